// Substitute product application. It owns one top-level window whose class and title are
// given on the command line and answers the update plug-in's close request (message 1048)
// as it is told.
//
//   oxm_product_app [options]
//     --class NAME          window class (default "OxmProductAppWindow")
//     --title TEXT          window title (default "Quorv Pellion")
//     --document NAME       the title carries a document name: "TEXT - NAME"
//     --on-close MODE       close: close at once (default); ignore: never close;
//                           delay:MS: close MS milliseconds after the first request
//     --window-after MS     create the window only after MS milliseconds
//     --ready-event NAME    set this named event once the window exists
//     --record FILE         append one line "1048" to FILE for every close request
//     --lifetime MS         end by itself after MS milliseconds (default 120000; 0: never)
//     --ask MS              the first close request asks "Save changes?" first: a modal question
//                           (the main window disabled) that is answered Cancel after MS ms; the
//                           requests after it are handled as --on-close says. A request that
//                           arrives while the question is up is recorded as "1048 while asking"
//     --limited-dacl        give its own process a DACL granting only
//                           PROCESS_QUERY_LIMITED_INFORMATION, as an elevated instance looks to
//                           a host without administrator rights
//     --report FILE         write to FILE, as UTF-8 lines: the command line it was started with,
//                           then the file types of its standard output and standard error
//                           ("pipe", "disk", "char", "none" or "unknown")
//
// Started without arguments (as the plug-in restarts it), it reads them from the file next to
// the executable named like it with the extension ".args" (one line), if there is one.
#include "platform/handles.h"
#include "protocol/host_protocol.h"

#include <windows.h>
#include <aclapi.h>
#include <shellapi.h>

#include <cstring>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr UINT kCloseRequest = oxm_protocol::kCloseRequestMessage;
constexpr UINT_PTR kDelayedCloseTimer = 1;
constexpr UINT_PTR kLifetimeTimer = 2;
constexpr UINT_PTR kAskTimer = 3;
constexpr DWORD kQueryLimitedInformation = 0x1000;

enum class CloseMode { kClose, kIgnore, kDelay };

struct Options {
    std::wstring windowClass = L"OxmProductAppWindow";
    std::wstring title = L"Quorv Pellion";
    CloseMode closeMode = CloseMode::kClose;
    UINT closeDelayMs = 0;
    DWORD windowAfterMs = 0;
    std::wstring readyEvent;
    std::wstring recordFile;
    std::wstring reportFile;
    UINT lifetimeMs = 120000;
    std::wstring document;
    UINT askMs = 0;
    bool ask = false;
    bool limitedDacl = false;
};

Options g_options;
bool g_closePending = false;
bool g_asked = false;
bool g_asking = false;

std::wstring ArgsFilePath()
{
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    const size_t dot = path.find_last_of(L'.');
    const size_t slash = path.find_last_of(L'\\');
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash))
        path.erase(dot);
    return path + L".args";
}

// The command line's arguments, or the arguments file's when there are none.
std::vector<std::wstring> Arguments()
{
    std::vector<std::wstring> args;
    std::wstring line = GetCommandLineW();
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
    for (int i = 1; argv && i < count; ++i)
        args.push_back(argv[i]);
    LocalFree(argv);
    if (!args.empty())
        return args;

    std::ifstream in(ArgsFilePath().c_str(), std::ios::binary);
    if (!in)
        return args;
    std::stringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        return args;
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> wide(wideLength > 0 ? wideLength : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), wideLength);
    const std::wstring fileLine = std::wstring(L"app ") + wide.data();
    argv = CommandLineToArgvW(fileLine.c_str(), &count);
    for (int i = 1; argv && i < count; ++i)
        args.push_back(argv[i]);
    LocalFree(argv);
    return args;
}

bool ParseOptions(const std::vector<std::wstring>& args, Options& options)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& name = args[i];
        if (name == L"--limited-dacl") {
            options.limitedDacl = true;
            continue;
        }
        if (i + 1 >= args.size())
            return false;
        const std::wstring& value = args[++i];
        if (name == L"--class") {
            options.windowClass = value;
        } else if (name == L"--title") {
            options.title = value;
        } else if (name == L"--on-close") {
            if (value == L"close") {
                options.closeMode = CloseMode::kClose;
            } else if (value == L"ignore") {
                options.closeMode = CloseMode::kIgnore;
            } else if (value.rfind(L"delay:", 0) == 0) {
                options.closeMode = CloseMode::kDelay;
                options.closeDelayMs = static_cast<UINT>(std::wcstoul(value.c_str() + 6, nullptr, 10));
            } else {
                return false;
            }
        } else if (name == L"--window-after") {
            options.windowAfterMs = std::wcstoul(value.c_str(), nullptr, 10);
        } else if (name == L"--ready-event") {
            options.readyEvent = value;
        } else if (name == L"--record") {
            options.recordFile = value;
        } else if (name == L"--report") {
            options.reportFile = value;
        } else if (name == L"--document") {
            options.document = value;
        } else if (name == L"--ask") {
            options.ask = true;
            options.askMs = static_cast<UINT>(std::wcstoul(value.c_str(), nullptr, 10));
        } else if (name == L"--lifetime") {
            options.lifetimeMs = static_cast<UINT>(std::wcstoul(value.c_str(), nullptr, 10));
        } else {
            return false;
        }
    }
    return true;
}

void RecordCloseRequest(bool asking)
{
    if (g_options.recordFile.empty())
        return;
    UniqueFileHandle file(CreateFileW(g_options.recordFile.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
    if (!file)
        return;
    DWORD written = 0;
    const char* line = asking ? "1048 while asking\r\n" : "1048\r\n";
    WriteFile(file.get(), line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
}

const char* HandleKind(DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return "none";
    switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE: return "pipe";
    case FILE_TYPE_DISK: return "disk";
    case FILE_TYPE_CHAR: return "char";
    default: return "unknown";
    }
}

void WriteReport()
{
    if (g_options.reportFile.empty())
        return;
    const wchar_t* commandLine = GetCommandLineW();
    const int length = WideCharToMultiByte(CP_UTF8, 0, commandLine, -1, nullptr, 0, nullptr, nullptr);
    std::string text(length > 0 ? length : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, commandLine, -1, &text[0], length, nullptr, nullptr);
    text.resize(text.size() - 1);
    text += "\r\n";
    text += HandleKind(STD_OUTPUT_HANDLE);
    text += "\r\n";
    text += HandleKind(STD_ERROR_HANDLE);
    text += "\r\n";
    std::ofstream out(g_options.reportFile.c_str(), std::ios::binary | std::ios::trunc);
    out << text;
}

// A modal "Save changes?" question owned by the main window, answered Cancel after askMs: the
// main window is disabled meanwhile, as under a message box.
void AskSaveChanges(HWND window)
{
    g_asked = true;
    g_asking = true;
    HWND question = CreateWindowExW(0, L"STATIC", L"Save changes?", WS_POPUP | WS_CAPTION | WS_VISIBLE, 60, 60, 240, 100,
                                    window, nullptr, GetModuleHandleW(nullptr), nullptr);
    EnableWindow(window, FALSE);
    SetTimer(window, kAskTimer, g_options.askMs, nullptr);
    MSG message;
    while (g_asking) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            PostQuitMessage(0);
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    KillTimer(window, kAskTimer);
    EnableWindow(window, TRUE);
    if (question)
        DestroyWindow(question);
}

// Only PROCESS_QUERY_LIMITED_INFORMATION for everyone: opening it to list its modules is refused.
bool LimitOwnDacl()
{
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
        return false;
    std::vector<unsigned char> storage(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(everyone));
    PACL acl = reinterpret_cast<PACL>(storage.data());
    bool done = InitializeAcl(acl, static_cast<DWORD>(storage.size()), ACL_REVISION) &&
                AddAccessAllowedAce(acl, ACL_REVISION, kQueryLimitedInformation, everyone) &&
                SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                acl, nullptr) == ERROR_SUCCESS;
    FreeSid(everyone);
    return done;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kCloseRequest:
        RecordCloseRequest(g_asking);
        if (g_asking)
            return 0;
        if (g_options.ask && !g_asked) {
            AskSaveChanges(window);
            return 0;
        }
        if (g_options.closeMode == CloseMode::kClose) {
            DestroyWindow(window);
        } else if (g_options.closeMode == CloseMode::kDelay && !g_closePending) {
            g_closePending = true;
            SetTimer(window, kDelayedCloseTimer, g_options.closeDelayMs, nullptr);
        }
        return 0;
    case WM_TIMER:
        if (wParam == kAskTimer) {
            g_asking = false;
            return 0;
        }
        if (wParam == kDelayedCloseTimer || wParam == kLifetimeTimer)
            DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    if (!ParseOptions(Arguments(), g_options))
        return 2;
    if (g_options.limitedDacl && !LimitOwnDacl())
        return 5;
    WriteReport();
    if (g_options.windowAfterMs)
        Sleep(g_options.windowAfterMs);

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = g_options.windowClass.c_str();
    if (!RegisterClassExW(&windowClass))
        return 3;
    const std::wstring title =
        g_options.document.empty() ? g_options.title : g_options.title + L" - " + g_options.document;
    HWND window = CreateWindowExW(0, g_options.windowClass.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 480, 320, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 4;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    if (g_options.lifetimeMs)
        SetTimer(window, kLifetimeTimer, g_options.lifetimeMs, nullptr);
    if (!g_options.readyEvent.empty()) {
        if (UniqueHandle ready{OpenEventW(EVENT_MODIFY_STATE, FALSE, g_options.readyEvent.c_str())})
            SetEvent(ready.get());
    }

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

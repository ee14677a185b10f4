#include "prepost/restart.h"

#include "log/diagnostic_log.h"
#include "platform/clock.h"
#include "platform/handles.h"
#include "prepost/app_locator.h"
#include "prepost/app_path.h"
#include "prepost/param_parser.h"
#include "prepost/prepost_blob.h"
#include "prepost/shutdown_flag.h"
#include "prepost/string_toolbox.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace {
constexpr uint64_t kWindowWaitMs = 10000;
constexpr DWORD kWindowPollMs = 1000;

// Waits up to ten seconds for the restarted application's main window.
void AwaitAppWindow(const WideString& windowClass, const WideString& altClass, const WideString& title)
{
    LogLine("  checking for presence of app window");
    if (windowClass.empty() && altClass.empty() && title.empty()) {
        LogLine("  app window not found");
        return;
    }
    const uint64_t start = GetTicks();
    LogLine("  start ticks " + std::to_string(start));
    HWND window = nullptr;
    for (;;) {
        const uint64_t elapsed = GetTicks() - start;
        if (elapsed >= kWindowWaitMs)
            break;
        LogLine("  elapsed ticks " + std::to_string(elapsed));
        window = FindAppWindowEither(windowClass, altClass, title);
        if (window) {
            LogLine("  app window detected");
            break;
        }
        LogLine("  app window not detected - waiting 1 second");
        Sleep(kWindowPollMs);
    }
    if (window) {
        LogLine("  app window found");
        Sleep(kWindowPollMs);
    } else {
        LogLine("  app window not found");
    }
}
}  // namespace

WideString QuoteCommandLine(const WideString& path)
{
    const bool opens = !path.empty() && path.front() == L'"';
    const bool closes = !path.empty() && path.back() == L'"';
    WideString quoted = path;
    if (!opens)
        quoted.insert(quoted.begin(), L'"');
    if (!closes)
        quoted += L'"';
    return quoted;
}

namespace {
// Looked up at run time: a host may report an older Windows version than the one it runs on, and
// where these are missing the child inherits nothing.
using InitializeAttributesFn = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD, PSIZE_T);
using UpdateAttributeFn = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID,
                                        PSIZE_T);
using DeleteAttributesFn = VOID(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST);

struct AttributeFunctions {
    InitializeAttributesFn initialize = nullptr;
    UpdateAttributeFn update = nullptr;
    DeleteAttributesFn remove = nullptr;
    bool Present() const { return initialize && update && remove; }
};

template <typename Fn>
Fn Kernel32Function(const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

const AttributeFunctions& Attributes()
{
    static const AttributeFunctions functions = {
        Kernel32Function<InitializeAttributesFn>("InitializeProcThreadAttributeList"),
        Kernel32Function<UpdateAttributeFn>("UpdateProcThreadAttribute"),
        Kernel32Function<DeleteAttributesFn>("DeleteProcThreadAttributeList"),
    };
    return functions;
}

// A list with one attribute: the handles the child may inherit.
class InheritList {
public:
    InheritList(const AttributeFunctions& functions, HANDLE* handles, size_t count) : functions_(functions)
    {
        SIZE_T size = 0;
        functions_.initialize(nullptr, 1, 0, &size);
        if (size == 0)
            return;
        storage_.assign(size, 0);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!functions_.initialize(list, 1, 0, &size))
            return;
        initialized_ = true;
        if (functions_.update(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE), nullptr,
                              nullptr))
            list_ = list;
    }
    ~InheritList()
    {
        if (initialized_)
            functions_.remove(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()));
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return list_; }

private:
    const AttributeFunctions& functions_;
    std::vector<unsigned char> storage_;
    bool initialized_ = false;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

bool StartProcess(WideString commandLine, BOOL inherit, DWORD flags, STARTUPINFOW& startup)
{
    PROCESS_INFORMATION started = {};
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');  // CreateProcessW may write into its command line
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr, &startup,
                        &started))
        return false;
    UniqueHandle process(started.hProcess);
    UniqueHandle thread(started.hThread);
    return true;
}
}  // namespace

void LaunchApp(const WideString& path)
{
    SetLastError(NO_ERROR);
    const WideString commandLine = QuoteCommandLine(path);

    const AttributeFunctions& functions = Attributes();
    if (!functions.Present()) {
        // Inheriting is all or nothing here: every inheritable handle of the host would go along.
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        (void)StartProcess(commandLine, FALSE, CREATE_NO_WINDOW, startup);
        return;
    }

    SECURITY_ATTRIBUTES inheritable = {};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    UniqueHandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.put(), writeEnd.put(), &inheritable, 0))
        return;
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);

    // Only the pipe's write end goes to the child; whoever reads the host's own output must not
    // wait for the application to end.
    HANDLE inherited[] = {writeEnd.get()};
    InheritList list(functions, inherited, 1);
    if (!list.Get()) {
        STARTUPINFOW plain = {};
        plain.cb = sizeof plain;
        (void)StartProcess(commandLine, FALSE, CREATE_NO_WINDOW, plain);
        return;
    }
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = writeEnd.get();
    startup.StartupInfo.hStdError = writeEnd.get();
    startup.lpAttributeList = list.Get();
    (void)StartProcess(commandLine, TRUE, CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, startup.StartupInfo);
}

PostAppOutcome RunPostApp(const std::string&, const std::string& blob, HWND, const Utf8String&)
{
    StringToolbox toolbox;
    Utf8String parameters;
    // Unread, the blob names no application to start: nothing is restarted, as for an empty one.
    (void)ParsePrePostApp(blob, parameters, toolbox);
    PrePostAppParamParser parser;
    parser.Parse(parameters);

    if (parser.Get(kParamRemv))
        (void)DeleteRVfile();
    if (parser.Get(kParamMdiwc))
        LogLine("  got timer window class");
    const WideString windowClass = ParamText(parser, kParamMdiwc);
    const WideString altClass = ParamText(parser, kParamMdiwcalt);
    const WideString title = ParamText(parser, kParamMdiwn);

    // A blob that names the edition reads only that edition's flag: a flag the other edition left
    // behind says nothing about this one. Without "app", the full edition's flag is read only when
    // the viewer's does not ask for a restart.
    bool restart = false;
    if (parser.Get(kParamApp))
        restart = ReadShutdownFlag(IsViewerEdition(AppEditionText(parser)));
    else
        restart = ReadShutdownFlag(true) || ReadShutdownFlag(false);
    PostAppOutcome outcome = PostAppOutcome::kNotAsked;
    if (restart) {
        outcome = PostAppOutcome::kNoAppPath;
        WideString path;
        if (GetAppPath(parser, path)) {
            std::optional<uint32_t> pid;
            // Started again by the user meanwhile: a second instance is not wanted.
            if (FindRunningApp(path, pid, true) && pid) {
                LogLine("  app is already running - not launching it");
                outcome = PostAppOutcome::kAlreadyRunning;
            } else {
                LogLine("  launching app");
                LaunchApp(path);
                outcome = PostAppOutcome::kLaunched;
            }
        }
        AwaitAppWindow(windowClass, altClass, title);
    } else {
        LogLine("  app was not shut down by updater so we are not restarting it");
    }

    // Cleared whatever happened, so a later call without a new shutdown does not restart again.
    (void)WriteShutdownFlag(false, false);
    (void)WriteShutdownFlag(true, false);
    toolbox.Clear();
    return outcome;
}

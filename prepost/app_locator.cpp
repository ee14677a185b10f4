#include "prepost/app_locator.h"

#include "log/diagnostic_log.h"
#include "platform/handles.h"
#include "platform/platform_facts.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {
// Query information and read memory: what a module listing needs. Terminate is never used, and
// asking for it would be refused for an elevated instance.
constexpr DWORD kAppProcessAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
// Not in the headers of every target the library is built for.
constexpr DWORD kQueryLimitedAccess = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION
constexpr DWORD kMaxModules = 1024;
constexpr DWORD kModuleNameChars = 520;
constexpr int kMaxTitleChars = 2048;
// A module snapshot taken while the process loads a module may fail with ERROR_BAD_LENGTH.
constexpr int kSnapshotAttempts = 3;

using QueryImageNameFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);

// Present from Vista on; looked up, as the version a host reports may be older than the system.
QueryImageNameFn QueryImageName()
{
    static const QueryImageNameFn function = reinterpret_cast<QueryImageNameFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameW")));
    return function;
}

struct TitleSearch {
    const WideString* prefix;
    DWORD pid;  // 0: any process
    HWND exclude;
    HWND found;
};

DWORD WindowProcess(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

BOOL CheckOneWindowTitle(HWND window, TitleSearch* search)
{
    if (window == search->exclude || (search->pid && WindowProcess(window) != search->pid))
        return TRUE;
    std::vector<wchar_t> title(kMaxTitleChars + 1, L'\0');
    const int length = GetWindowTextW(window, title.data(), kMaxTitleChars + 1);
    if (length < 0 || !IsAppWindowTitle(WideString(title.data(), static_cast<size_t>(length)), *search->prefix))
        return TRUE;
    search->found = window;
    return FALSE;
}

// Nothing thrown may cross the system's enumeration: a window that cannot be checked ends the
// search with nothing found.
BOOL CALLBACK CheckWindowTitle(HWND window, LPARAM param)
{
    try {
        return CheckOneWindowTitle(window, reinterpret_cast<TitleSearch*>(param));
    } catch (...) {
        return FALSE;
    }
}

HWND FindByTitlePrefix(const WideString& title, DWORD pid, HWND exclude)
{
    TitleSearch search = {&title, pid, exclude, nullptr};
    EnumWindows(CheckWindowTitle, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

UniqueFileHandle ModuleSnapshot(uint32_t pid)
{
    for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
        UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
        if (snapshot || GetLastError() != ERROR_BAD_LENGTH)
            return snapshot;
    }
    return UniqueFileHandle();
}

// An entry's path fills szExePath and may be cut: the module's own name query gives it whole.
bool LongModuleNameMatches(uint32_t pid, UniqueHandle& process, HMODULE module, const WideString& appPath)
{
    if (!process)
        process.reset(OpenProcess(kAppProcessAccess, FALSE, pid));
    if (!process)
        return false;
    std::vector<wchar_t> name(kModuleNameChars, L'\0');
    const DWORD length = GetModuleFileNameExW(process.get(), module, name.data(), kModuleNameChars);
    return length != 0 && EqualIgnoringAsciiCase(WideString(name.data(), length), appPath);
}
}  // namespace

bool IsAppImage(uint32_t pid, const WideString& appPath)
{
    const QueryImageNameFn query = QueryImageName();
    if (!query)
        return false;
    UniqueHandle process(OpenProcess(kQueryLimitedAccess, FALSE, pid));
    if (!process)
        return false;
    // An ended process may still be opened while someone holds it; its image path still reads.
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.get(), &exitCode) || exitCode != STILL_ACTIVE)
        return false;
    std::vector<wchar_t> name(kModuleNameChars, L'\0');
    DWORD length = kModuleNameChars;
    if (!query(process.get(), 0, name.data(), &length) || length == 0)
        return false;
    return EqualIgnoringAsciiCase(WideString(name.data(), length), appPath);
}

bool IsAppProcess(uint32_t pid, const WideString& appPath)
{
    // A module snapshot of id 0 would be of this process, which no open of id 0 gives.
    if (pid == 0)
        return false;
    UniqueFileHandle snapshot = ModuleSnapshot(pid);
    if (!snapshot)
        return IsAppImage(pid, appPath);
    UniqueHandle process;  // opened only for a name that fills szExePath
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    DWORD examined = 0;
    for (BOOL more = Module32FirstW(snapshot.get(), &entry); more && examined < kMaxModules;
         more = Module32NextW(snapshot.get(), &entry), ++examined) {
        const size_t length = wcsnlen(entry.szExePath, MAX_PATH);
        if (length + 1 >= MAX_PATH) {
            if (LongModuleNameMatches(pid, process, entry.hModule, appPath))
                return true;
        } else if (EqualIgnoringAsciiCase(WideString(entry.szExePath, length), appPath)) {
            return true;
        }
    }
    return false;
}

bool FindRunningApp(const WideString& appPath, std::optional<uint32_t>& pid, bool defaultResult)
{
    bool result = defaultResult;
    LogLine("FindRunningApp()");
    if (pid) {
        char line[64];
        std::snprintf(line, sizeof line, "pid passed in: %d", static_cast<int>(*pid));
        LogLine(line);
        UniqueHandle process(OpenProcess(kAppProcessAccess, FALSE, *pid));
        if (!process)
            process.reset(OpenProcess(kQueryLimitedAccess, FALSE, *pid));
        if (!process) {
            result = false;
        } else {
            std::snprintf(line, sizeof line, "The hProcess is: %p", static_cast<void*>(process.get()));
            LogLine(line);
            result = IsAppProcess(*pid, appPath);
            if (!result)
                LogLine("The pid points to a valid process, but it is not lumera/pellion");
        }
    } else {
        int32_t platformId = -1, major = -1, minor = -1;
        (void)GetWindowsPlatform(platformId, major, minor);
        if (platformId != -1 && major != -1 && minor != -1) {
            UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
            PROCESSENTRY32W entry = {};
            entry.dwSize = sizeof entry;
            if (snapshot && Process32FirstW(snapshot.get(), &entry)) {
                do {
                    result = IsAppProcess(entry.th32ProcessID, appPath);
                    if (result) {
                        pid = entry.th32ProcessID;
                        break;
                    }
                } while (Process32NextW(snapshot.get(), &entry));
            }
        }
    }
    LogLine(result ? "FindRunningApp() - found app" : "FindRunningApp() - didn't find app");
    return result;
}

std::optional<uint32_t> FindAnotherInstance(const WideString& appPath)
{
    std::optional<uint32_t> other;
    // A search that could not read the process list answers true without an id: nothing to watch.
    if (!FindRunningApp(appPath, other, true) || !other)
        return std::nullopt;
    LogLine("Another instance of the app is running, pid: " + std::to_string(static_cast<int>(*other)));
    return other;
}

HWND FindAppWindow(const WideString& windowClass, const WideString& title)
{
    if (windowClass.empty() && title.empty())
        return nullptr;
    if (HWND exact = FindWindowW(windowClass.empty() ? nullptr : windowClass.c_str(),
                                 title.empty() ? nullptr : title.c_str()))
        return exact;
    if (title.empty())
        return nullptr;
    return FindByTitlePrefix(title, 0, nullptr);
}

HWND FindAppWindowEither(const WideString& windowClass, const WideString& altClass, const WideString& title)
{
    if (HWND window = FindAppWindow(windowClass, title))
        return window;
    return FindAppWindow(altClass, title);
}

HWND FindProcessWindow(uint32_t pid, const WideString& windowClass, const WideString& title, HWND exclude)
{
    if (windowClass.empty() && title.empty())
        return nullptr;
    const wchar_t* cls = windowClass.empty() ? nullptr : windowClass.c_str();
    const wchar_t* name = title.empty() ? nullptr : title.c_str();
    for (HWND window = FindWindowExW(nullptr, nullptr, cls, name); window;
         window = FindWindowExW(nullptr, window, cls, name)) {
        if (window != exclude && WindowProcess(window) == pid)
            return window;
    }
    if (title.empty())
        return nullptr;
    return FindByTitlePrefix(title, pid, exclude);
}

HWND FindProcessWindowEither(uint32_t pid, const WideString& windowClass, const WideString& altClass,
                             const WideString& title, HWND exclude)
{
    if (HWND window = FindProcessWindow(pid, windowClass, title, exclude))
        return window;
    return FindProcessWindow(pid, altClass, title, exclude);
}

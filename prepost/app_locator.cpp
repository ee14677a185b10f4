#include "prepost/app_locator.h"

#include "log/diagnostic_log.h"
#include "platform/handles.h"
#include "pluginfinder/platform_facts.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <vector>

namespace {
// Query information, read memory and terminate: what a module listing needs (terminate is
// never used).
constexpr DWORD kAppProcessAccess = 0x0411;
constexpr DWORD kMaxModules = 1024;
constexpr DWORD kModuleNameChars = 520;
constexpr int kMaxTitleChars = 2048;

struct TitleSearch {
    const WideString* prefix;
    HWND found;
};

BOOL CALLBACK CheckWindowTitle(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<TitleSearch*>(param);
    std::vector<wchar_t> title(kMaxTitleChars + 1, L'\0');
    const int length = GetWindowTextW(window, title.data(), kMaxTitleChars + 1);
    if (length < 0 || !IsAppWindowTitle(WideString(title.data(), static_cast<size_t>(length)), *search->prefix))
        return TRUE;
    search->found = window;
    return FALSE;
}
}  // namespace

bool IsAppProcess(uint32_t pid, const WideString& appPath)
{
    UniqueHandle process(OpenProcess(kAppProcessAccess, FALSE, pid));
    if (!process)
        return false;
    std::vector<HMODULE> modules(kMaxModules, nullptr);
    DWORD needed = 0;
    if (!EnumProcessModules(process.get(), modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)),
                            &needed))
        return false;
    DWORD count = needed / sizeof(HMODULE);
    if (count > kMaxModules)
        count = kMaxModules;
    std::vector<wchar_t> name(kModuleNameChars, L'\0');
    for (DWORD i = 0; i < count; ++i) {
        const DWORD length = GetModuleFileNameExW(process.get(), modules[i], name.data(), kModuleNameChars);
        if (length == 0)
            continue;
        if (EqualIgnoringAsciiCase(WideString(name.data(), length), appPath))
            return true;
    }
    return false;
}

bool FindRunningApp(const WideString& appPath, std::unique_ptr<uint32_t>& pid, bool defaultResult)
{
    bool result = defaultResult;
    LogLine("FindRunningApp()");
    if (pid) {
        char line[64];
        std::snprintf(line, sizeof line, "pid passed in: %d", static_cast<int>(*pid));
        LogLine(line);
        UniqueHandle process(OpenProcess(kAppProcessAccess, FALSE, *pid));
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
                        pid = std::make_unique<uint32_t>(entry.th32ProcessID);
                        break;
                    }
                } while (Process32NextW(snapshot.get(), &entry));
            }
        }
    }
    LogLine(result ? "FindRunningApp() - found app" : "FindRunningApp() - didn't find app");
    return result;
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
    TitleSearch search = {&title, nullptr};
    EnumWindows(CheckWindowTitle, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindAppWindowEither(const WideString& windowClass, const WideString& altClass, const WideString& title)
{
    if (HWND window = FindAppWindow(windowClass, title))
        return window;
    return FindAppWindow(altClass, title);
}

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

void LaunchApp(const WideString& path)
{
    SetLastError(NO_ERROR);
    const WideString commandLine = QuoteCommandLine(path);

    SECURITY_ATTRIBUTES inheritable = {};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    UniqueHandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.put(), writeEnd.put(), &inheritable, 0))
        return;
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
    PROCESS_INFORMATION started = {};
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');  // CreateProcessW may write into its command line
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &started))
        return;
    UniqueHandle process(started.hProcess);
    UniqueHandle thread(started.hThread);
}

OXMPlugInReturnCode RunPostApp(const std::string&, const std::string& blob, HWND, const Utf8String&)
{
    StringToolbox toolbox;
    Utf8String parameters;
    ParsePrePostApp(blob, parameters, toolbox);
    PrePostAppParamParser parser;
    parser.Parse(parameters);

    if (parser.Get(kParamRemv))
        (void)DeleteRVfile();
    if (parser.Get(kParamMdiwc))
        LogLine("  got timer window class");
    const WideString windowClass = ParamText(parser, kParamMdiwc);
    const WideString altClass = ParamText(parser, kParamMdiwcalt);
    const WideString title = ParamText(parser, kParamMdiwn);

    // The full edition's flag is read only when the viewer's does not ask for a restart.
    if (ReadShutdownFlag(true) || ReadShutdownFlag(false)) {
        WideString path;
        if (GetAppPath(parser, path)) {
            LogLine("  launching app");
            LaunchApp(path);
        }
        AwaitAppWindow(windowClass, altClass, title);
    } else {
        LogLine("  app was not shut down by updater so we are not restarting it");
    }

    // Cleared whatever happened, so a later call without a new shutdown does not restart again.
    (void)WriteShutdownFlag(false, false);
    (void)WriteShutdownFlag(true, false);
    toolbox.Clear();
    return OXMPlugInSuccess;
}

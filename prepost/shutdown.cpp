#include "prepost/shutdown.h"

#include "log/diagnostic_log.h"
#include "prepost/app_locator.h"
#include "prepost/app_path.h"
#include "prepost/param_parser.h"
#include "prepost/prepost_blob.h"
#include "prepost/shutdown_dialog.h"
#include "prepost/shutdown_flag.h"
#include "prepost/shutdown_texts.h"
#include "prepost/string_toolbox.h"

#include <windows.h>

#include <memory>

CloseAppResult CloseRunningApp(const WideString& appPath, int32_t edition, const WideString& windowClass,
                               const WideString& altWindowClass, const WideString& windowTitle, HWND hostWindow,
                               const Utf8String& language, StringToolbox& toolbox)
{
    const bool hostFlag = ReadHostFlag();
    std::unique_ptr<uint32_t> pid;
    if (!FindRunningApp(appPath, pid, true))
        return kAppNotRunning;
    // Running, but the process list was unreadable: there is no process to watch.
    if (!pid)
        return kAppNotRunning;

    bool appClosed = false;
    if (RunShutdownDialog(language, appPath, edition, hostWindow, toolbox, hostFlag ? kPromptHostFlag : kPromptFirst,
                          *pid, windowClass, altWindowClass, windowTitle, appClosed))
        return kAppCloseCancelled;
    if (appClosed) {
        if (hostWindow)
            SetForegroundWindow(hostWindow);
        return kAppClosed;
    }
    for (;;) {
        appClosed = false;
        if (RunShutdownDialog(language, appPath, edition, hostWindow, toolbox,
                              hostFlag ? kPromptHostFlag : kPromptAgain, *pid, windowClass, altWindowClass,
                              windowTitle, appClosed))
            return kAppCloseCancelled;
        if (FindRunningApp(appPath, pid, true))
            continue;
        // Seen gone while waiting means no instance was left then; after a give-up another may run.
        if (appClosed || !FindAnotherInstance(appPath, *pid))
            return kAppClosed;
    }
}

PreAppOutcome RunPreApp(const std::string&, const std::string& blob, HWND hostWindow, const Utf8String& language)
{
    PreAppOutcome outcome = PreAppOutcome::kNothingToClose;

    StringToolbox toolbox;
    Utf8String parameters;
    ParsePrePostApp(blob, parameters, toolbox);
    PrePostAppParamParser parser;
    parser.Parse(parameters);

    const WideString app = AppEditionText(parser);
    const WideString windowClass = ParamText(parser, kParamMdiwc);
    const WideString altWindowClass = ParamText(parser, kParamMdiwcalt);
    const WideString windowTitle = ParamText(parser, kParamMdiwn);

    if (parser.Get(kParamRemv))
        WriteRVfile();

    const bool viewer = IsViewerEdition(app);
    const int32_t edition = viewer ? kEditionViewer : kEditionFull;
    WriteShutdownFlag(viewer, false);

    const bool haveWindow = !windowClass.empty() || !altWindowClass.empty() || !windowTitle.empty();
    WideString appPath;
    if (GetAppPath(parser, appPath) && !app.empty() && haveWindow && !language.empty()) {
        switch (CloseRunningApp(appPath, edition, windowClass, altWindowClass, windowTitle, hostWindow, language,
                                toolbox)) {
        case kAppCloseCancelled:
            outcome = PreAppOutcome::kCancelled;
            break;
        case kAppClosed:
            WriteShutdownFlag(viewer, true);
            outcome = PreAppOutcome::kAppClosed;
            break;
        case kAppNotRunning:
            break;
        }
    }

    toolbox.Clear();
    return outcome;
}

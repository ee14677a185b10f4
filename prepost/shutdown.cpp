/*
 * Gets a running application closed with the user's consent and records the result for the later
 * restart. RunPreApp reads the blob, clears the edition's shutdown flag and fills in the prompt;
 * CloseRunningApp adds the mode and process id and prompts until the application is gone or the
 * user cancels. The flag is set again only after a close, and RunPostApp restarts the application
 * on the strength of it.
 */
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

#include <optional>
#include <utility>

CloseAppResult CloseRunningApp(ShutdownPrompt prompt, StringToolbox& toolbox)
{
    const bool hostFlag = ReadHostFlag();
    std::optional<uint32_t> pid;
    if (!FindRunningApp(prompt.appPath, pid, true))
        return kAppNotRunning;
    // Running, but the process list was unreadable: there is no process to watch.
    if (!pid)
        return kAppNotRunning;

    prompt.mode = hostFlag ? PromptMode::kHostFlag : PromptMode::kFirst;
    prompt.processId = *pid;
    PromptResult answer = RunShutdownDialog(prompt, toolbox);
    if (answer.end == PromptEnd::kCancelled)
        return kAppCloseCancelled;
    // An exit seen during the first prompt settles the matter without another search. Any other
    // end that is not a cancel goes on to the loop.
    if (answer.end == PromptEnd::kAppClosed) {
        if (prompt.hostWindow)
            SetForegroundWindow(prompt.hostWindow);
        return kAppClosed;
    }
    *pid = answer.processId;
    prompt.mode = hostFlag ? PromptMode::kHostFlag : PromptMode::kAgain;
    // There is no limit on the rounds: only a cancel or finding no instance left ends them. Each
    // round watches the process id that the last answer or search left in pid.
    for (;;) {
        prompt.processId = *pid;
        answer = RunShutdownDialog(prompt, toolbox);
        if (answer.end == PromptEnd::kCancelled)
            return kAppCloseCancelled;
        *pid = answer.processId;
        if (FindRunningApp(prompt.appPath, pid, true))
            continue;
        // Seen gone while waiting means no instance was left then; after a give-up another may run.
        if (answer.end == PromptEnd::kAppClosed)
            return kAppClosed;
        const std::optional<uint32_t> other = FindAnotherInstance(prompt.appPath);
        if (!other)
            return kAppClosed;
        *pid = *other;
    }
}

PreAppOutcome RunPreApp(const std::string&, const std::string& blob, HWND hostWindow, const Utf8String& language)
{
    PreAppOutcome outcome = PreAppOutcome::kNothingToClose;

    StringToolbox toolbox;
    Utf8String parameters;
    // Leaving here, before any flag or file is written, keeps the state of an earlier run.
    if (!ParsePrePostApp(blob, parameters, toolbox))
        return PreAppOutcome::kNotReadNow;
    PrePostAppParamParser parser;
    parser.Parse(parameters);

    const WideString app = AppEditionText(parser);
    const WideString windowClass = ParamText(parser, kParamMdiwc);
    const WideString altWindowClass = ParamText(parser, kParamMdiwcalt);
    const WideString windowTitle = ParamText(parser, kParamMdiwn);

    if (parser.Get(kParamRemv))
        WriteRVfile();

    const bool viewer = IsViewerEdition(app);
    // Cleared before the prompt, so that a cancel or an application that is not running leaves no
    // old restart request behind.
    WriteShutdownFlag(viewer, false);

    ShutdownPrompt prompt;
    prompt.language = language;
    prompt.edition = viewer ? Edition::kViewer : Edition::kFull;
    prompt.hostWindow = hostWindow;
    prompt.windowClass = windowClass;
    prompt.altWindowClass = altWindowClass;
    prompt.windowTitle = windowTitle;
    const bool haveWindow = !windowClass.empty() || !altWindowClass.empty() || !windowTitle.empty();
    // The path, the edition, the language and at least one of the three window texts are all
    // needed; if one is lacking, nobody is asked and the outcome stays kNothingToClose.
    if (GetAppPath(parser, prompt.appPath) && !app.empty() && haveWindow && !language.empty()) {
        // The prompt is moved from here and must not be read afterwards.
        switch (CloseRunningApp(std::move(prompt), toolbox)) {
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

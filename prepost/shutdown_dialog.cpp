#include "prepost/shutdown_dialog.h"

#include "log/diagnostic_log.h"
#include "prepost/app_locator.h"
#include "prepost/prompt_context.h"
#include "prepost/prompt_fit.h"
#include "prepost/shutdown_texts.h"
#include "prepost/string_toolbox.h"
#include "protocol/host_protocol.h"
#include "resources/resource.h"

#include <windows.h>

#include <cstdio>
#include <exception>

// The plug-in's own image, whatever name its file was loaded under.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// Timer ids; every timer is one-shot in use: its handler kills it and sets it again.
constexpr UINT_PTR kPollTimer = 9241967;
constexpr UINT_PTR kCloseRequestTimer = 7132000;
constexpr UINT_PTR kGiveUpTimer = 12251966;
constexpr UINT_PTR kDoneTimer = 8271994;

constexpr UINT kPollMs = 250;
constexpr UINT kFinishingPollMs = 15;
constexpr UINT kFirstCloseRequestMs = 1000;
constexpr UINT kCloseRequestMs = 2000;
constexpr UINT kHostFlagRetryMs = 1000;
constexpr UINT kGiveUpMs = 30000;
constexpr UINT kDoneMs = 1000;

constexpr UINT kCloseRequestMessage = oxm_protocol::kCloseRequestMessage;
// Posted once the dialog shows, to put it where its layout says.
constexpr UINT kPlaceMessage = WM_APP + 1;
constexpr UINT kHostFlagMessage = oxm_protocol::kHostFlagMessage;

// The prompt being shown; one at a time.
ShutdownDialogData* g_dialogData = nullptr;

void LogAddress(const char* label, const void* address)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", address);
    LogLine(Utf8String(label) + text);
}

// The host's message window: top-level, or else message-only.
HWND FindHostMessageWindow()
{
    if (HWND window = FindWindowW(oxm_protocol::kHostMessageWindowClass, nullptr))
        return window;
    return FindWindowExW(HWND_MESSAGE, nullptr, oxm_protocol::kHostMessageWindowClass, nullptr);
}

void HideHostIfShown(ShutdownDialogData& data)
{
    if (!data.hostShown)
        return;
    LogLine("Hiding OXM window.");
    ShowWindow(data.hostWindow, SW_HIDE);
    data.hostShown = false;
}

void OnEnd(HWND dialog, UINT_PTR timer);

// Sets a timer; one that cannot be set ends the prompt as the wait running out does (closed when
// the application was already seen gone), so that the prompt never waits for a tick that does
// not come.
bool Arm(HWND dialog, UINT_PTR timer, UINT ms)
{
    if (SetTimer(dialog, timer, ms, nullptr))
        return true;
    LogLine("  SetTimer failed: error " + std::to_string(GetLastError()) + " - the prompt ends");
    OnEnd(dialog, timer);
    return false;
}

void OnInit(HWND dialog, ShutdownDialogData* data)
{
    g_dialogData = data;
    LogAddress("Address of sd (in dialog init): ", data);
    if (!data)
        return;
    data->shown = true;
    // Texts are set as they are: no localized text is ever a format.
    SetDlgItemTextW(dialog, IDC_SHUTDOWN_CANCEL, data->cancelLabel.c_str());
    SetDlgItemTextW(dialog, IDC_SHUTDOWN_CONTINUE, data->continueLabel.c_str());
    SetWindowTextW(dialog, data->title.c_str());
    if (data->rightToLeft)
        SetRightToLeftReading(dialog);
    data->layout = ShowPromptMessage(dialog, data->message, data->rightToLeft);

    if (GetForegroundWindow() == dialog)
        return;
    if (SetForegroundWindow(dialog)) {
        LogLine("SetForegroundWindow success");
        return;
    }
    LogLine("SetForegroundWindow failure");
    // A hidden owner keeps the prompt from coming forward; show it for as long as the prompt needs.
    if (data->hostWindow && !IsWindowVisible(data->hostWindow)) {
        LogLine("Showing OXM window");
        ShowWindow(data->hostWindow, SW_SHOWNORMAL);
        data->hostShown = true;
        SetForegroundWindow(dialog);
    }
}

void OnContinue(HWND dialog)
{
    ShutdownDialogData* data = g_dialogData;
    LogAddress("Address of sd (in dialog continue): ", data);
    if (!data)
        return;
    if (!Arm(dialog, kPollTimer, kPollMs) || !Arm(dialog, kCloseRequestTimer, kFirstCloseRequestMs) ||
        !Arm(dialog, kGiveUpTimer, kGiveUpMs))
        return;
    EnableWindow(GetDlgItem(dialog, IDC_SHUTDOWN_CONTINUE), FALSE);
    const WideString waiting = data->toolbox.Lookup(data->language, WaitingTextId(data->edition)).value_or(WideString());
    data->layout = ShowPromptMessage(dialog, waiting, data->rightToLeft);
    HideHostIfShown(*data);
}

// Once the application was seen gone it is closed: the prompt only finishes its bar.
bool ClosedAlready(ShutdownDialogData* data, const char* what)
{
    if (!data || !data->appClosed)
        return false;
    LogLine(Utf8String("  app already closed - ") + what + " ignored");
    return true;
}

void OnCancel(HWND dialog)
{
    ShutdownDialogData* data = g_dialogData;
    LogAddress("Address of sd (in dialog cancel): ", data);
    if (ClosedAlready(data, "Cancel"))
        return;
    if (data) {
        data->cancelled = true;
        HideHostIfShown(*data);
    }
    g_dialogData = nullptr;
    EndDialog(dialog, IDCANCEL);
}

// The close box, and the window going away while a prompt is still open, count as Cancel until
// the application is gone.
void OnCloseOrDestroy(HWND dialog, UINT message)
{
    ShutdownDialogData* data = g_dialogData;
    if (message == WM_CLOSE && ClosedAlready(data, "close box"))
        return;
    if (data) {
        if (!data->appClosed)
            data->cancelled = true;
        HideHostIfShown(*data);
    }
    KillTimer(dialog, kPollTimer);
    KillTimer(dialog, kGiveUpTimer);
    KillTimer(dialog, kCloseRequestTimer);
    EndDialog(dialog, IDCANCEL);
    // Destroyed with its owner from a sent message, the modal loop would wait in GetMessage for a
    // message that never comes: a posted one lets it see that the dialog is gone.
    if (message == WM_DESTROY)
        PostMessageW(nullptr, WM_NULL, 0, 0);
}

void OnPoll(HWND dialog)
{
    KillTimer(dialog, kPollTimer);
    ShutdownDialogData* data = g_dialogData;
    if (!data)
        return;
    if (data->finishing && data->progress) {
        ProgressBar& bar = *data->progress;
        if (bar.Position() < bar.Maximum()) {
            bar.Step();
            Arm(dialog, kPollTimer, kFinishingPollMs);
        } else if (Arm(dialog, kDoneTimer, kDoneMs)) {
            KillTimer(dialog, kGiveUpTimer);
            KillTimer(dialog, kCloseRequestTimer);
        }
        return;
    }
    if (!data->progress) {
        data->progress = std::make_unique<ProgressBar>(dialog, data->layout.bar, 0, kProgressMaximum, 1);
        NameProgressBar(dialog, data->progress->Control());
    }
    data->progress->Step();
    // The watched instance gone, another may still run: it is asked to close in its turn.
    bool running = FindRunningApp(data->appPath, data->processId, true);
    if (!running) {
        if (const std::optional<uint32_t> other = FindAnotherInstance(data->appPath)) {
            data->processId = *other;
            running = true;
        }
    }
    if (running) {
        Arm(dialog, kPollTimer, kPollMs);
        return;
    }
    data->appClosed = true;
    data->finishing = true;
    data->progress->SetStep(FinishingStep(data->progress->Position(), data->progress->Maximum()));
    Arm(dialog, kPollTimer, kFinishingPollMs);
}

void OnCloseRequest(HWND dialog)
{
    KillTimer(dialog, kCloseRequestTimer);
    ShutdownDialogData* data = g_dialogData;
    if (!data)
        return;
    if (data->mode == PromptMode::kHostFlag) {
        // The host holds close requests back while its window is missing or says so.
        HWND host = FindHostMessageWindow();
        if (!host || SendMessageW(host, kHostFlagMessage, 0, 0) == 1) {
            Arm(dialog, kCloseRequestTimer, kHostFlagRetryMs);
            return;
        }
    }
    // Only a window of the watched process: a matching title elsewhere (the prompt among them)
    // must not get the request.
    if (HWND app = FindProcessWindowEither(*data->processId, data->windowClass, data->altWindowClass,
                                           data->windowTitle, dialog)) {
        if (!IsWindowEnabled(app)) {
            // A modal question of its own ("save changes?") is up: asking again would only repeat it.
            if (!data->requestHeld)
                LogLine("  app window is disabled - holding the close request back");
            data->requestHeld = true;
        } else {
            data->requestHeld = false;
            PostMessageW(app, kCloseRequestMessage, 0, 0);
            SetForegroundWindow(app);
        }
    }
    Arm(dialog, kCloseRequestTimer, kCloseRequestMs);
}

// Give-up and done both end the prompt without marking it cancelled.
void OnEnd(HWND dialog, UINT_PTR timer)
{
    KillTimer(dialog, timer);
    if (ShutdownDialogData* data = g_dialogData)
        data->progress.reset();
    g_dialogData = nullptr;
    // EndDialog rather than DestroyWindow: it re-enables the owner that the modal loop disabled.
    EndDialog(dialog, 0);
}

INT_PTR HandleDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInit(dialog, reinterpret_cast<ShutdownDialogData*>(lParam));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_SHUTDOWN_CONTINUE)
            OnContinue(dialog);
        else if (LOWORD(wParam) == IDC_SHUTDOWN_CANCEL)
            OnCancel(dialog);
        // Every other command, the Escape key's IDCANCEL among them, does nothing.
        return TRUE;
    case WM_TIMER:
        switch (wParam) {
        case kPollTimer:
            OnPoll(dialog);
            return TRUE;
        case kCloseRequestTimer:
            OnCloseRequest(dialog);
            return TRUE;
        case kGiveUpTimer:
        case kDoneTimer:
            OnEnd(dialog, wParam);
            return TRUE;
        }
        return FALSE;
    case WM_SHOWWINDOW:
        if (wParam)
            PostMessageW(dialog, kPlaceMessage, 0, 0);
        return FALSE;
    case kPlaceMessage:
        // A window manager may place a window anew when it first appears; the layout's place wins.
        if (ShutdownDialogData* data = g_dialogData) {
            const PromptBox& place = data->layout.window;
            SetWindowPos(dialog, nullptr, place.left, place.top, place.Width(), place.Height(),
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return TRUE;
    case WM_CLOSE:
    case WM_DESTROY:
        OnCloseOrDestroy(dialog, message);
        return TRUE;
    }
    return FALSE;
}

void EndAsCancelled(HWND dialog, const char* what) noexcept
{
    try {
        LogLine(Utf8String("  Shutdown prompt stopped by an exception: ") + what + " - treated as cancelled");
    } catch (...) {
        // No memory even for the line: the prompt still ends as cancelled.
    }
    if (ShutdownDialogData* data = g_dialogData) {
        data->cancelled = true;
        data->progress.reset();
    }
    g_dialogData = nullptr;
    EndDialog(dialog, 0);
}

// Nothing thrown may cross the system's dialog code: a handler that throws ends the prompt as
// cancelled, so that nothing is installed over an application that may still run.
INT_PTR CALLBACK ShutdownDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        return HandleDialogMessage(dialog, message, wParam, lParam);
    } catch (const std::exception& caught) {
        EndAsCancelled(dialog, caught.what());
    } catch (...) {
        EndAsCancelled(dialog, "unknown");
    }
    return TRUE;
}

}  // namespace

bool ChooseDialogStrings(ShutdownDialogData& data, Utf8String* missing)
{
    struct Wanted {
        const char* id;
        WideString* text;
    };
    const char* messageId = PromptMessageId(data.mode, data.edition);
    const Wanted wanted[] = {
        {messageId, &data.message},
        {kTitleId, &data.title},
        {kCancelLabelId, &data.cancelLabel},
        {kContinueLabelId, &data.continueLabel},
    };
    for (const Wanted& item : wanted) {
        const std::optional<WideString> text = item.id ? data.toolbox.Lookup(data.language, item.id) : std::nullopt;
        if (!text) {
            if (missing)
                *missing = item.id ? item.id : "message of mode " + std::to_string(static_cast<int32_t>(data.mode));
            return false;
        }
        *item.text = *text;
    }
    return true;
}

namespace {

// True, with the reason logged, when the prompt cannot be shown.
bool CannotShow(const std::optional<std::vector<DWORD>>& dialogTemplate, ShutdownDialogData& data)
{
    Utf8String missing;
    if (!ChooseDialogStrings(data, &missing)) {
        LogLine("  Shutdown prompt not shown: missing string " + missing);
        return true;
    }
    if (!dialogTemplate) {
        LogLine("  Shutdown prompt not shown: dialog template 1000 not found");
        return true;
    }
    return false;
}

PromptEnd EndOf(const ShutdownDialogData& data)
{
    if (data.cancelled)
        return PromptEnd::kCancelled;
    return data.appClosed ? PromptEnd::kAppClosed : PromptEnd::kGaveUp;
}

}  // namespace

PromptResult RunShutdownDialog(const ShutdownPrompt& prompt, StringToolbox& toolbox)
{
    ShutdownDialogData data(toolbox);
    data.edition = prompt.edition;
    data.language = prompt.language;
    data.mode = prompt.mode;
    data.processId = prompt.processId;
    data.appPath = prompt.appPath;
    data.windowClass = prompt.windowClass;
    data.altWindowClass = prompt.altWindowClass;
    data.windowTitle = prompt.windowTitle;
    data.hostWindow = prompt.hostWindow;
    data.rightToLeft = IsRightToLeftLanguage(prompt.language);

    // The resources come from this image itself, so that a renamed file still finds them.
    HMODULE module = reinterpret_cast<HMODULE>(&__ImageBase);
    LogAddress("Address of sd (before dialog): ", &data);

    // A prompt that cannot be shown counts as cancelled: nothing is installed over a running
    // application, and the caller does not ask again without end.
    const PromptResult notShown{PromptEnd::kCancelled, prompt.processId};
    // Mirrored in a copy of the template, never process-wide: the host's windows stay as they are.
    const std::optional<std::vector<DWORD>> dialogTemplate = CopyPromptTemplate(module, data.rightToLeft);
    if (CannotShow(dialogTemplate, data))
        return notShown;
    INT_PTR answer = 0;
    DWORD error = 0;
    {
        const ScopedManifestContext themed(module);
        const ScopedPerMonitorDpi sharp;
        answer = DialogBoxIndirectParamW(module, reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate->data()),
                                         prompt.hostWindow, ShutdownDialogProc, reinterpret_cast<LPARAM>(&data));
        error = GetLastError();
        // The bar goes while the context that made it is still active.
        data.progress.reset();
    }
    if (g_dialogData == &data)
        g_dialogData = nullptr;
    data.progress.reset();
    if (!data.shown) {
        LogLine("  Shutdown prompt not shown: DialogBoxParam answered " + std::to_string(answer) + ", error " +
                std::to_string(error));
        return notShown;
    }
    return PromptResult{EndOf(data), *data.processId};
}

bool ReadHostFlag()
{
    HWND host = FindHostMessageWindow();
    return host && SendMessageW(host, kHostFlagMessage, 0, 0) == 1;
}

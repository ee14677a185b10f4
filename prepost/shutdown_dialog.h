// One run of the modal shutdown prompt with its progress bar.
#pragma once

#include "platform/text.h"
#include "prepost/progress_bar.h"

#include <cstdint>
#include <memory>

struct HWND__;
typedef HWND__* HWND;
class StringToolbox;

// What one prompt works with; the dialog reaches it through a single process-wide slot.
struct ShutdownDialogData {
    explicit ShutdownDialogData(StringToolbox& strings) : toolbox(strings) {}

    int32_t edition = 0;
    WideString message;
    WideString title;
    WideString cancelLabel;
    WideString continueLabel;
    Utf8String language;
    int32_t mode = 0;
    std::unique_ptr<uint32_t> processId;
    WideString appPath;
    WideString windowClass;
    WideString altWindowClass;
    WideString windowTitle;
    StringToolbox& toolbox;
    HWND hostWindow = nullptr;
    bool cancelled = false;
    bool appClosed = false;
    std::unique_ptr<ProgressBar> progress;
    bool finishing = false;
    bool hostShown = false;
    // The dialog got as far as its initialisation, so the answer above is the user's.
    bool shown = false;
    // The application's window was last seen disabled (a modal question of its own is up).
    bool requestHeld = false;
};

// Looks up the mode's message, the caption and both button labels, stopping at the first
// one missing. True when all four were found; otherwise missing names the one not found.
bool ChooseDialogStrings(ShutdownDialogData& data, Utf8String* missing = nullptr);

// Returns cancelled; appClosed tells whether the application was seen gone while waiting (no
// instance left). processId is the instance watched, on return the one watched last.
// When the prompt cannot be shown it logs why and answers cancelled.
bool RunShutdownDialog(const Utf8String& language, const WideString& appPath, int32_t edition, HWND hostWindow,
                       StringToolbox& toolbox, int32_t mode, uint32_t& processId, const WideString& windowClass,
                       const WideString& altWindowClass, const WideString& windowTitle, bool& appClosed);

// The host flag: a window of class "OXMMsgWndClass" answering 1 to message 1025.
bool ReadHostFlag();

// One run of the modal shutdown prompt with its progress bar.
#pragma once

#include "platform/text.h"
#include "prepost/progress_bar.h"
#include "prepost/prompt_layout.h"
#include "prepost/shutdown_texts.h"

#include <cstdint>
#include <memory>
#include <optional>

struct HWND__;
typedef HWND__* HWND;
class StringToolbox;

// What a prompt is about: the application to close, how its window is found, and in which
// language and mode the prompt speaks.
struct ShutdownPrompt {
    Utf8String language;
    WideString appPath;
    Edition edition = Edition::kFull;
    PromptMode mode = PromptMode::kFirst;
    HWND hostWindow = nullptr;
    uint32_t processId = 0;  // the instance to watch
    WideString windowClass;
    WideString altWindowClass;
    WideString windowTitle;
};

// How a prompt ended.
enum class PromptEnd {
    kCancelled,  // by the user, or the prompt could not be shown
    kAppClosed,  // the application was seen gone while waiting (no instance left)
    kGaveUp,     // the wait ran out with the application still there
};

struct PromptResult {
    PromptEnd end = PromptEnd::kCancelled;
    uint32_t processId = 0;  // the instance watched last
};

// What one prompt works with; the dialog reaches it through a single process-wide slot.
struct ShutdownDialogData {
    explicit ShutdownDialogData(StringToolbox& strings) : toolbox(strings) {}

    Edition edition = Edition::kFull;
    WideString message;
    WideString title;
    WideString cancelLabel;
    WideString continueLabel;
    Utf8String language;
    PromptMode mode = PromptMode::kFirst;
    std::optional<uint32_t> processId;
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
    // The language is written right to left: the prompt is mirrored.
    bool rightToLeft = false;
    // The dialog as last laid out around its message; the progress bar goes to its bar place.
    PromptLayout layout;
};

// Looks up the mode's message, the caption and both button labels, stopping at the first
// one missing. True when all four were found; otherwise missing names the one not found.
[[nodiscard]] bool ChooseDialogStrings(ShutdownDialogData& data, Utf8String* missing = nullptr);

// Shows the prompt and waits in its modal loop until it ends. When the prompt cannot be shown
// it logs why and answers cancelled, with the process id given.
[[nodiscard]] PromptResult RunShutdownDialog(const ShutdownPrompt& prompt, StringToolbox& toolbox);

// The host flag: a window of class "OXMMsgWndClass" answering 1 to message 1025.
bool ReadHostFlag();

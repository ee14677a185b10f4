// Where the shutdown prompt's controls go: the message measured at the prompt's width, the
// buttons below it as wide as their labels, the whole centred in the work area. Pixels in and
// out; the template's own sizes are dialog units, turned into pixels by the dialog's base units.
#pragma once

#include <functional>
#include <string>

struct PromptBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const PromptBox& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
};

// What the layout needs to know about the dialog and the desktop it is on.
struct PromptMetrics {
    int baseX = 6;                  // pixels of 4 horizontal dialog units
    int baseY = 13;                 // pixels of 8 vertical dialog units
    int nonClientWidth = 0;         // the window's width less its client area's
    int nonClientHeight = 0;
    PromptBox workArea;             // of the monitor the prompt is on, in screen pixels
    int continueLabelWidth = 0;     // the labels as the buttons draw them
    int cancelLabelWidth = 0;
    int barHeight = 0;              // of the progress bar
    int minMessageHeight = 0;       // the message area is never lower than this
};

struct PromptLayout {
    int clientWidth = 0;
    int clientHeight = 0;
    PromptBox message;
    PromptBox continueButton;
    PromptBox cancelButton;
    PromptBox bar;      // where the progress bar goes, above the buttons
    PromptBox window;   // the whole dialog on the screen
    bool scrolls = false;  // the message does not fit in the work area and scrolls
};

// The height the message needs at a given width, in pixels.
using MessageMeasure = std::function<int(int width)>;

[[nodiscard]] PromptLayout LayOutPrompt(const PromptMetrics& metrics, const MessageMeasure& messageHeight);

// Whether the language of a tag such as "he_IL" (the part before "_") is written right to left.
[[nodiscard]] bool IsRightToLeftLanguage(const std::string& languageTag);

// A text for a multi-line edit control, which breaks lines only at "\r\n".
[[nodiscard]] std::wstring EditControlText(const std::wstring& text);

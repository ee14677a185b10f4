/*
 * Turns measured sizes into pixel rectangles by arithmetic alone, without touching a window. The
 * width is settled first, because the measured height of the message depends on it; the height
 * follows, then the boxes inside the client area, and last the window's place on the screen. The
 * two text helpers below share no state with the layout: one classifies a language tag, the other
 * prepares line ends for the scrolling message.
 */
#include "prepost/prompt_layout.h"

#include <algorithm>
#include <cstring>

namespace {

// The template's sizes, in dialog units.
constexpr int kDialogWidth = 278;
constexpr int kMessageLeft = 16;
constexpr int kMessageTop = 14;
constexpr int kMessageRightMargin = 21;  // 278 - 16 - 241
constexpr int kMessageHeight = 48;
constexpr int kMessageToButtons = 22;    // 62 to 84
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kButtonGap = 14;           // 206 to 220
constexpr int kButtonRightMargin = 8;    // 270 to 278
constexpr int kBottomMargin = 7;         // 98 to 105
constexpr int kButtonPadding = 8;        // around a label, both sides together
constexpr int kBarMargin = 10;           // left and right of the bar
constexpr int kBarToButtons = 4;

// MapDialogRect's arithmetic: rounded to the nearest pixel.
int Scale(int units, int base, int per)
{
    // Adding half the divisor rounds instead of truncating: 21 units at base 6 per 4 give (126 +
    // 2) / 4 = 32, for an exact 31.5. This holds for sizes that are not negative.
    return (units * base + per / 2) / per;
}

}  // namespace

PromptLayout LayOutPrompt(const PromptMetrics& m, const MessageMeasure& messageHeight)
{
    auto x = [&](int units) { return Scale(units, m.baseX, 4); };
    auto y = [&](int units) { return Scale(units, m.baseY, 8); };
    PromptLayout out;

    // Width: the template's, or more for long button labels, but never wider than the work area.
    const int maxClientWidth = std::max(0, m.workArea.Width() - m.nonClientWidth);
    const int buttonMargins = x(kMessageLeft) + x(kButtonGap) + x(kButtonRightMargin);
    int continueWidth = std::max(x(kButtonWidth), m.continueLabelWidth + x(kButtonPadding));
    int cancelWidth = std::max(x(kButtonWidth), m.cancelLabelWidth + x(kButtonPadding));
    const int roomForButtons = std::max(0, maxClientWidth - buttonMargins);
    if (continueWidth + cancelWidth > roomForButtons) {
        // Continue gives way first, but keeps at least half the room; Cancel then fits into the
        // rest. With room for 200, widths 150 and 80 become 120 and 80, while 150 and 150 become
        // 100 each.
        continueWidth = std::min(continueWidth, std::max(roomForButtons / 2, roomForButtons - cancelWidth));
        cancelWidth = std::min(cancelWidth, roomForButtons - continueWidth);
    }
    out.clientWidth = std::min(maxClientWidth, std::max(x(kDialogWidth), buttonMargins + continueWidth + cancelWidth));

    // Height: the message as tall as its text, the rest as in the template; the gap above the
    // buttons holds the progress bar.
    const int messageWidth = std::max(1, out.clientWidth - x(kMessageLeft) - x(kMessageRightMargin));
    // A tall bar widens the gap so that it keeps its margin on both sides. At base 13 the
    // template's gap is 36 and the margin 7, so a bar of 30 needs 44.
    const int gap = std::max(y(kMessageToButtons), m.barHeight + 2 * y(kBarToButtons));
    const int fixedHeight = y(kMessageTop) + gap + y(kButtonHeight) + y(kBottomMargin);
    // One text row of 8 units remains even when the work area has no room for it; the window is
    // then taller than the work area.
    const int maxMessageHeight = std::max(m.baseY, m.workArea.Height() - m.nonClientHeight - fixedHeight);
    int height = std::max({y(kMessageHeight), m.minMessageHeight, messageHeight(messageWidth)});
    if (height > maxMessageHeight) {
        out.scrolls = true;
        height = maxMessageHeight;
    }
    out.clientHeight = fixedHeight + height;

    out.message = {x(kMessageLeft), y(kMessageTop), x(kMessageLeft) + messageWidth, y(kMessageTop) + height};
    const int buttonTop = out.message.bottom + gap;
    const int buttonBottom = buttonTop + y(kButtonHeight);
    const int cancelRight = out.clientWidth - x(kButtonRightMargin);
    // The buttons are placed from the right edge leftwards, so Continue depends on Cancel's final
    // width.
    out.cancelButton = {cancelRight - cancelWidth, buttonTop, cancelRight, buttonBottom};
    const int continueRight = out.cancelButton.left - x(kButtonGap);
    out.continueButton = {continueRight - continueWidth, buttonTop, continueRight, buttonBottom};
    const int barBottom = buttonTop - y(kBarToButtons);
    out.bar = {x(kBarMargin), barBottom - m.barHeight, out.clientWidth - x(kBarMargin), barBottom};

    // Centred in the work area; a dialog larger than it starts at its top left corner.
    const int width = out.clientWidth + m.nonClientWidth;
    const int total = out.clientHeight + m.nonClientHeight;
    const int left = m.workArea.left + std::max(0, (m.workArea.Width() - width) / 2);
    const int top = m.workArea.top + std::max(0, (m.workArea.Height() - total) / 2);
    out.window = {left, top, left + width, top + total};
    return out;
}

bool IsRightToLeftLanguage(const std::string& languageTag)
{
    static const char* const kRightToLeft[] = {"ar", "he", "fa", "ur", "yi", "ps", "sd", "ug", "dv", "ckb"};
    // Without an underscore, find gives npos and substr keeps the whole tag.
    const std::string language = languageTag.substr(0, languageTag.find('_'));
    for (const char* code : kRightToLeft)
        if (language.size() == std::strlen(code) &&
            std::equal(language.begin(), language.end(), code, [](char a, char b) {
                // Only the tag's letters are lowered, so the codes in the list must be lower case.
                return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
            }))
            return true;
    return false;
}

std::wstring EditControlText(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // An existing "\r\n" is kept as it is: "a\nb\r\nc" becomes "a\r\nb\r\nc".
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r'))
            out += L'\r';
        out += text[i];
    }
    return out;
}

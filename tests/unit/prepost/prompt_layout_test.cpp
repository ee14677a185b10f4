// The prompt's layout arithmetic with measured sizes given, and the right-to-left languages.
#include "prepost/prompt_layout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// 96 DPI with MS Shell Dlg 8: 6 by 13 pixels per 4 by 8 dialog units.
PromptMetrics Desktop(int workWidth, int workHeight)
{
    PromptMetrics m;
    m.baseX = 6;
    m.baseY = 13;
    // The frame's share of the window: a client area of 417 by 171 makes a window of 423 by 196.
    m.nonClientWidth = 6;
    m.nonClientHeight = 25;
    m.workArea = {0, 0, workWidth, workHeight};
    m.continueLabelWidth = 45;
    m.cancelLabelWidth = 35;
    m.barHeight = 21;
    return m;
}

// A message of a fixed area: its height at a width is area / width, rounded up.
MessageMeasure Area(int pixels)
{
    // Captures the area by value, since the function is used after this call has returned. The
    // width must be above zero. An area of 100 at width 361 gives (100 + 360) / 361 = 1 line of
    // pixels.
    return [pixels](int width) { return (pixels + width - 1) / width; };
}

bool Inside(const PromptBox& inner, const PromptBox& outer)
{
    // Shared edges count as inside, so a window that fills the work area exactly still passes.
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The rules that hold whatever the text or labels: message, bar and buttons stacked in that order
// without overlap, Continue left of Cancel, and the window within the work area. The checks are
// non-fatal, so one broken rule does not hide the others.
void ExpectSound(const PromptLayout& l, const PromptMetrics& m)
{
    // The controls are placed relative to the client area's corner, the window relative to the
    // screen, hence two different outer boxes.
    const PromptBox client = {0, 0, l.clientWidth, l.clientHeight};
    for (const PromptBox& box : {l.message, l.continueButton, l.cancelButton, l.bar})
        EXPECT_TRUE(Inside(box, client));
    EXPECT_LE(l.message.bottom, l.bar.top);
    EXPECT_LE(l.bar.bottom, l.continueButton.top);
    EXPECT_LE(l.continueButton.right, l.cancelButton.left);
    EXPECT_TRUE(Inside(l.window, m.workArea));
    EXPECT_EQ(l.window.Width(), l.clientWidth + m.nonClientWidth);
    EXPECT_EQ(l.window.Height(), l.clientHeight + m.nonClientHeight);
}

TEST(PromptLayoutTest, AShortTextKeepsTheTemplateAt96Dpi)
{
    const PromptMetrics m = Desktop(1024, 768);
    const PromptLayout l = LayOutPrompt(m, Area(100));
    ExpectSound(l, m);
    EXPECT_FALSE(l.scrolls);
    // The template's 278 x 105 units, its message at 16,14 241 x 48, its buttons at 84, 50 x 14.
    EXPECT_EQ(l.clientWidth, 417);
    // 105 units * 13 / 8 = 170.6, rounded to 171.
    EXPECT_EQ(l.clientHeight, 171);
    // The width is what the margins leave: 417 - 24 - 32 = 361. The text itself needs one pixel of
    // height, so the 78 is the template's 48 units * 13 / 8.
    EXPECT_EQ(l.message, (PromptBox{24, 23, 24 + 361, 23 + 78}));
    EXPECT_EQ(l.cancelButton, (PromptBox{330, 137, 405, 160}));
    EXPECT_EQ(l.continueButton, (PromptBox{234, 137, 309, 160}));
    // Where the bar always went: 15 pixels in, 40 above the client's bottom... at this size.
    EXPECT_EQ(l.bar.left, 15);
    EXPECT_EQ(l.bar.bottom, 130);
    // Centred in the work area.
    EXPECT_EQ(l.window.left, (1024 - 423) / 2);
    EXPECT_EQ(l.window.top, (768 - 196) / 2);
}

TEST(PromptLayoutTest, ALongTextGrowsTheMessageAndMovesTheButtonsDown)
{
    const PromptMetrics m = Desktop(1024, 768);
    // The area is a multiple of 361, the message width at this size, so the height comes out at
    // exactly 300.
    const PromptLayout l = LayOutPrompt(m, Area(361 * 300));
    ExpectSound(l, m);
    EXPECT_FALSE(l.scrolls);
    EXPECT_EQ(l.message.Height(), 300);
    EXPECT_EQ(l.continueButton.top - l.message.bottom, 36);  // the template's gap, 22 units
}

TEST(PromptLayoutTest, ATextTallerThanTheWorkAreaScrollsInsideIt)
{
    const PromptMetrics m = Desktop(800, 600);
    // 5000 pixels of text against 600 of screen: the window takes the full height and starts at
    // the top.
    const PromptLayout l = LayOutPrompt(m, Area(361 * 5000));
    ExpectSound(l, m);
    EXPECT_TRUE(l.scrolls);
    EXPECT_EQ(l.window.top, 0);
    EXPECT_EQ(l.window.Height(), 600);
}

TEST(PromptLayoutTest, LongLabelsWidenTheButtonsAndTheDialog)
{
    PromptMetrics m = Desktop(1024, 768);
    m.continueLabelWidth = 300;
    m.cancelLabelWidth = 250;
    const PromptLayout l = LayOutPrompt(m, Area(100));
    ExpectSound(l, m);
    // At least 12 pixels go on top of each label. The two buttons then need 312 + 262 = 574
    // pixels, more than the template's 417, so the client must widen and the message with it.
    EXPECT_GE(l.continueButton.Width(), 300 + 12);
    EXPECT_GE(l.cancelButton.Width(), 250 + 12);
    EXPECT_GT(l.clientWidth, 417);
    EXPECT_EQ(l.message.Width(), l.clientWidth - 24 - 32);
}

TEST(PromptLayoutTest, LabelsWiderThanTheWorkAreaShareWhatThereIs)
{
    PromptMetrics m = Desktop(640, 480);
    m.continueLabelWidth = 900;
    m.cancelLabelWidth = 900;
    const PromptLayout l = LayOutPrompt(m, Area(100));
    ExpectSound(l, m);
    EXPECT_EQ(l.window.Width(), 640);
    // Equal labels get equal shares; the pixel of tolerance is for an odd width that cannot be
    // halved.
    EXPECT_NEAR(l.continueButton.Width(), l.cancelButton.Width(), 1);
}

TEST(PromptLayoutTest, TheMessageNeverShrinksBelowItsFloor)
{
    PromptMetrics m = Desktop(1024, 768);
    // Above the 78 pixels the template would give, so this floor must be what decides the height.
    m.minMessageHeight = 250;
    const PromptLayout l = LayOutPrompt(m, Area(10));
    EXPECT_EQ(l.message.Height(), 250);
}

TEST(PromptLayoutTest, AtTwiceTheDpiEverythingIsTwiceAsLarge)
{
    // A work area large enough that neither layout is cut down to fit, which would spoil the
    // comparison.
    const PromptMetrics small = Desktop(3000, 2000);
    PromptMetrics large = small;
    large.baseX *= 2;
    large.baseY *= 2;
    const PromptLayout a = LayOutPrompt(small, Area(100));
    const PromptLayout b = LayOutPrompt(large, Area(100));
    EXPECT_NEAR(b.clientWidth, 2 * a.clientWidth, 1);
    // Each size is rounded by itself: 105 units are 171 pixels at base 13 but 341 at base 26, not
    // 342.
    EXPECT_NEAR(b.clientHeight, 2 * a.clientHeight, 2);
}

struct LanguageCase {
    const char* tag;
    bool rightToLeft;
};

// GoogleTest finds this through the type's namespace and shows the tag when a case fails.
void PrintTo(const LanguageCase& c, std::ostream* os)
{
    *os << c.tag;
}

class RightToLeftTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(RightToLeftTest, GoesByTheLanguageBeforeTheUnderscore)
{
    EXPECT_EQ(IsRightToLeftLanguage(GetParam().tag), GetParam().rightToLeft);
}

// Besides the plain tags: one without a region, one in swapped case, "ck" and "hex" that only
// resemble "ckb" and "he", and two with nothing before the underscore.
INSTANTIATE_TEST_SUITE_P(
    Tags, RightToLeftTest,
    ::testing::Values(LanguageCase{"ar_SA", true}, LanguageCase{"he_IL", true}, LanguageCase{"fa_IR", true},
                      LanguageCase{"ur_PK", true}, LanguageCase{"yi", true}, LanguageCase{"ps_AF", true},
                      LanguageCase{"sd_PK", true}, LanguageCase{"ug_CN", true}, LanguageCase{"dv_MV", true},
                      LanguageCase{"ckb_IQ", true}, LanguageCase{"HE_il", true}, LanguageCase{"en_US", false},
                      LanguageCase{"de_DE", false}, LanguageCase{"ck_XX", false}, LanguageCase{"hex_IL", false},
                      LanguageCase{"", false}, LanguageCase{"_he", false}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) {
        // Test names must be non-empty, unique and free of punctuation: "he_IL" becomes "hexIL",
        // while "hex_IL" becomes "hexxIL" and stays distinct.
        std::string name = info.param.tag;
        for (char& c : name)
            if (c == '_')
                c = 'x';
        return name.empty() ? std::string("Empty") : name;
    });

TEST(EditControlTextTest, BreaksLinesAsTheEditControlWants)
{
    // A lone line feed gains a carriage return, and a pair already there is not doubled.
    EXPECT_EQ(EditControlText(L"a\nb\r\nc\n"), L"a\r\nb\r\nc\r\n");
    EXPECT_EQ(EditControlText(L"\n"), L"\r\n");
    EXPECT_EQ(EditControlText(L"plain"), L"plain");
}

}  // namespace

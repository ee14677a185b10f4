// The prompt's progress bar: its step arithmetic, and a real control in a real window.
#include "prepost/progress_bar.h"

#include "log/diagnostic_log.h"
#include "support/log_fixture.h"
#include "support/test_support.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using namespace testing_support;

namespace {

// One call of StepWithinRange: expected is the step that may still be taken, not the position
// reached.
struct StepCase {
    uint32_t position;
    uint32_t maximum;
    int32_t step;
    int32_t expected;
};

// GoogleTest finds this overload by argument type and uses it to describe the parameter in its
// output.
void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << "position " << c.position << ", step " << c.step;
}

class StepWithinRangeTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepWithinRangeTest, NeverPassesTheMaximum)
{
    const StepCase& c = GetParam();
    EXPECT_EQ(StepWithinRange(c.position, c.maximum, c.step), c.expected);
}

// From 113 a step of 14 would reach 127, so it is cut to 120 - 113 = 7; from 106 it reaches
// exactly 120 and stays 14. Position 121 is already past the maximum, where an unsigned 120 - 121
// would wrap to a huge number; the answer must be 0.
INSTANTIATE_TEST_SUITE_P(Steps, StepWithinRangeTest,
                         ::testing::Values(StepCase{0, 120, 1, 1}, StepCase{119, 120, 1, 1},
                                           StepCase{120, 120, 1, 0},    // full: nothing left to step
                                           StepCase{113, 120, 14, 7},   // the last of the finishing steps
                                           StepCase{106, 120, 14, 14},  // lands exactly on the end
                                           StepCase{0, 120, 500, 120}, StepCase{121, 120, 1, 0}),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores. Two cases that differ only in maximum would collide,
                             // and a negative step would put a minus sign into the name.
                             return "At" + std::to_string(info.param.position) + "Step" +
                                    std::to_string(info.param.step);
                         });

struct FinishingCase {
    uint32_t position;
    int32_t expected;
};

void PrintTo(const FinishingCase& c, std::ostream* os)
{
    *os << "position " << c.position;
}

class FinishingStepTest : public ::testing::TestWithParam<FinishingCase> {};

TEST_P(FinishingStepTest, IsAnEighthOfWhatIsLeftAndAtLeastOne)
{
    EXPECT_EQ(FinishingStep(GetParam().position, kProgressMaximum), GetParam().expected);
}

// The division drops the remainder: at 1, 119 / 8 gives 14; at 9, 111 / 8 gives 13. From 113 on
// the quotient is 0 and is raised to 1, so a loop that steps until the bar is full keeps moving. A
// full bar also gets 1.
INSTANTIATE_TEST_SUITE_P(Steps, FinishingStepTest,
                         ::testing::Values(FinishingCase{0, 15}, FinishingCase{1, 14}, FinishingCase{8, 14},
                                           FinishingCase{9, 13}, FinishingCase{112, 1}, FinishingCase{115, 1},
                                           FinishingCase{119, 1}, FinishingCase{120, 1}),
                         [](const ::testing::TestParamInfo<FinishingCase>& info) {
                             return "At" + std::to_string(info.param.position);
                         });

// A plain top-level window to hold the bar.
class ProgressBarTest : public LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"OxmProgressParent";
        // The class stays registered for the life of the process. In later tests this call fails
        // without effect, and the window is created from the existing class.
        RegisterClassW(&wc);
        parent_ = CreateWindowExW(0, wc.lpszClassName, L"bar", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 460, 200,
                                  nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(parent_, nullptr);
    }
    void TearDown() override
    {
        // A bar made in a test body is a local object, so it is already gone when its parent is
        // destroyed here.
        DestroyWindow(parent_);
        LogFixture::TearDown();
    }

    // Closes the log before reading it. A test may go on logging afterwards: the new lines are
    // added to the earlier ones, so a second call returns both.
    static std::vector<std::string> EndOfBarLines()
    {
        CloseLog();
        std::vector<std::string> found;
        for (const std::string& line : LogTexts())
            if (line.rfind("Hit prog bar end.", 0) == 0)
                found.push_back(line);
        return found;
    }

    HWND parent_ = nullptr;
};

TEST_F(ProgressBarTest, SitsAtTheBottomOfItsParentWithRangeAndStep)
{
    ProgressBar bar(parent_);
    HWND control = bar.Control();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), parent_);
    EXPECT_TRUE(IsWindowVisible(control));
    wchar_t className[64] = {};
    GetClassNameW(control, className, 64);
    EXPECT_STREQ(className, L"msctls_progress32");

    RECT client = {};
    GetClientRect(parent_, &client);
    RECT rect = {};
    GetWindowRect(control, &rect);
    // Converts the bar's screen rectangle, as two points, to the parent's client coordinates, in
    // which the layout is expressed.
    MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&rect), 2);
    // The cast drops the fraction: a scroll bar 17 pixels wide gives 21.25, so a height of 21.
    const int height = static_cast<int>(GetSystemMetrics(SM_CXVSCROLL) * 1.25);
    EXPECT_EQ(rect.left, client.left + 15);
    // Leaves 40 pixels free below the bar; the width checked next leaves 15 on either side.
    EXPECT_EQ(rect.top, client.bottom - height - 40);
    EXPECT_EQ(rect.right - rect.left, client.right - 30);
    EXPECT_EQ(rect.bottom - rect.top, height);

    PBRANGE range = {};
    SendMessageW(control, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 120);
    EXPECT_EQ(bar.Position(), 0u);
    EXPECT_EQ(bar.Maximum(), 120u);
    bar.Step();
    EXPECT_EQ(bar.Position(), 1u);
    // The object's own count and the control's position must agree after a step.
    EXPECT_EQ(SendMessageW(control, PBM_GETPOS, 0, 0), 1);
}

TEST_F(ProgressBarTest, ShrinksTheLastStepToTheEndAndLogsIt)
{
    ProgressBar bar(parent_);
    bar.Step();
    // At position 1 the step is 119 / 8 = 14. Eight such steps reach 113, and the ninth would pass
    // 120, so it is cut to 7, the number in the log line.
    bar.SetStep(FinishingStep(bar.Position(), bar.Maximum()));  // 14
    while (bar.Position() < bar.Maximum())
        bar.Step();
    EXPECT_EQ(bar.Position(), 120u);
    EXPECT_EQ(SendMessageW(bar.Control(), PBM_GETPOS, 0, 0), 120);
    EXPECT_EQ(EndOfBarLines(), std::vector<std::string>{"Hit prog bar end.  Changing step size to 7"});

    // Stepping a full bar shrinks the step to nothing, once, and leaves it full.
    bar.SetStep(1);
    // The first step on the full bar is cut from 1 to 0 and logged. The second is already 0, fits,
    // and logs nothing, so together with the earlier line there are two.
    bar.Step();
    bar.Step();
    EXPECT_EQ(bar.Position(), 120u);
    EXPECT_EQ(SendMessageW(bar.Control(), PBM_GETPOS, 0, 0), 120);
    EXPECT_EQ(EndOfBarLines().size(), 2u);
}

TEST_F(ProgressBarTest, StepsThatMeetTheEndExactlyLogNothing)
{
    ProgressBar bar(parent_);
    for (int i = 0; i < 8; ++i)
        bar.Step();
    // At position 8 the step is 112 / 8 = 14, and 8 + 8 * 14 = 120, so no step has to be cut.
    bar.SetStep(FinishingStep(bar.Position(), bar.Maximum()));  // 14, eight of them reach 120
    while (bar.Position() < bar.Maximum())
        bar.Step();
    EXPECT_EQ(bar.Position(), 120u);
    EXPECT_TRUE(EndOfBarLines().empty());
}

TEST_F(ProgressBarTest, GoesAwayWithItsObject)
{
    // Declared outside the block so that the handle can still be tested after the bar's destructor
    // has run. The parent is still alive then, so it is the object that removed the control.
    HWND control = nullptr;
    {
        ProgressBar bar(parent_);
        control = bar.Control();
        ASSERT_TRUE(IsWindow(control));
    }
    EXPECT_FALSE(IsWindow(control));
}

}  // namespace

/*
 * Creates a progress control and advances it in step with its own copy of position, maximum and
 * step size. Both constructors end in Create; Step trims the step first, then moves the control
 * and the copy by the same amount. The copy keeps counting even when the control could not be
 * created.
 */
#include "prepost/progress_bar.h"

#include "log/diagnostic_log.h"

#include <windows.h>
#include <commctrl.h>

int ProgressBarHeight()
{
    // The fraction is cut off: a scroll bar width of 17 gives 21.
    return static_cast<int>(GetSystemMetrics(SM_CXVSCROLL) * 1.25);
}

ProgressBar::ProgressBar(HWND parent, uint32_t minimum, uint32_t maximum, int32_t step)
    : parent_(parent), position_(minimum), maximum_(maximum), step_(step)
{
    RECT client = {};
    GetClientRect(parent, &client);
    const int height = ProgressBarHeight();
    // Leaves 40 pixels below the bar and 15 on each side: a client area of 400 by 300 with a
    // height of 21 gives left 15, top 239, right 385, bottom 260.
    const int top = client.bottom - height - 40;
    Create({client.left + 15, top, client.left + 15 + client.right - 30, top + height}, minimum, maximum);
}

ProgressBar::ProgressBar(HWND parent, const PromptBox& place, uint32_t minimum, uint32_t maximum, int32_t step)
    : parent_(parent), position_(minimum), maximum_(maximum), step_(step)
{
    Create(place, minimum, maximum);
}

void ProgressBar::Create(const PromptBox& place, uint32_t minimum, uint32_t maximum)
{
    // The control class lives in the common controls library, which may not be set up yet.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    control_ = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, place.left, place.top,
                               place.Width(), place.Height(), parent_, nullptr,
                               reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent_, GWLP_HINSTANCE)), nullptr);
    if (control_) {
        SendMessageW(control_, PBM_SETRANGE32, minimum, maximum);
        SendMessageW(control_, PBM_SETSTEP, static_cast<WPARAM>(step_), 0);
    }
}

// Window handles can be reused, so the parent is compared too before anything is destroyed.
ProgressBar::~ProgressBar()
{
    // Gone already when its parent was destroyed first.
    if (control_ && IsWindow(control_) && GetParent(control_) == parent_)
        DestroyWindow(control_);
}

void ProgressBar::Step()
{
    // At position 118 of 120 a step of 5 becomes 2, and the next call makes it 0. The control has
    // to get the smaller step before PBM_STEPIT, which starts over from the beginning once it
    // passes the maximum.
    const int32_t step = StepWithinRange(position_, maximum_, step_);
    if (step != step_) {
        SetStep(step);
        LogLine("Hit prog bar end.  Changing step size to " + std::to_string(step));
    }
    if (control_)
        SendMessageW(control_, PBM_STEPIT, 0, 0);
    position_ += static_cast<uint32_t>(step_);
}

void ProgressBar::SetStep(int32_t step)
{
    step_ = step;
    if (control_)
        SendMessageW(control_, PBM_SETSTEP, static_cast<WPARAM>(step), 0);
}

// The progress bar of the shutdown prompt: a progress control at the bottom of its parent.
#pragma once

#include "prepost/progress_steps.h"

#include <cstdint>

struct HWND__;
typedef HWND__* HWND;

class ProgressBar {
public:
    // Creates the control in the parent's client area, range minimum..maximum, the given step.
    ProgressBar(HWND parent, uint32_t minimum = 0, uint32_t maximum = kProgressMaximum, int32_t step = 1);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Advances by one step; a step that would pass the maximum shrinks to what is left.
    void Step();
    void SetStep(int32_t step);

    uint32_t Position() const { return position_; }
    uint32_t Maximum() const { return maximum_; }
    int32_t StepSize() const { return step_; }
    HWND Control() const { return control_; }

private:
    HWND control_ = nullptr;
    HWND parent_ = nullptr;
    uint32_t position_ = 0;
    uint32_t maximum_ = kProgressMaximum;
    int32_t step_ = 1;
};

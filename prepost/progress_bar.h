// The progress bar of the shutdown prompt: a progress control at the bottom of its parent.
#pragma once

#include "prepost/progress_steps.h"
#include "prepost/prompt_layout.h"

#include <cstdint>

struct HWND__;
typedef HWND__* HWND;

// The bar's height: one and a quarter of a vertical scroll bar's width.
int ProgressBarHeight();

class ProgressBar {
public:
    // Creates the control in the parent's client area, range minimum..maximum, the given step.
    ProgressBar(HWND parent, uint32_t minimum = 0, uint32_t maximum = kProgressMaximum, int32_t step = 1);
    // The same at a place of the parent's client area.
    ProgressBar(HWND parent, const PromptBox& place, uint32_t minimum = 0, uint32_t maximum = kProgressMaximum,
                int32_t step = 1);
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
    void Create(const PromptBox& place, uint32_t minimum, uint32_t maximum);

    HWND control_ = nullptr;
    HWND parent_ = nullptr;
    uint32_t position_ = 0;
    uint32_t maximum_ = kProgressMaximum;
    int32_t step_ = 1;
};

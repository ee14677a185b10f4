// Step arithmetic of the shutdown prompt's progress bar, apart from the control.
#pragma once

#include <cstdint>

constexpr uint32_t kProgressMaximum = 120;

// The step to use next: the given one, or what is left to the maximum when the step would
// overshoot it (the position never passes the maximum).
int32_t StepWithinRange(uint32_t position, uint32_t maximum, int32_t step);
// The step once the application is gone: an eighth of the distance left, at least 1.
int32_t FinishingStep(uint32_t position, uint32_t maximum);

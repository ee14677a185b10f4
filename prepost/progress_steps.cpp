/*
 * Works out step sizes from position and maximum alone, counting a position at or past the maximum
 * as nothing left so the unsigned subtraction cannot wrap.
 */
#include "prepost/progress_steps.h"

int32_t StepWithinRange(uint32_t position, uint32_t maximum, int32_t step)
{
    const int64_t left = position < maximum ? static_cast<int64_t>(maximum - position) : 0;
    if (left < static_cast<int64_t>(step))
        return static_cast<int32_t>(left);
    return step;
}

int32_t FinishingStep(uint32_t position, uint32_t maximum)
{
    const uint32_t left = position < maximum ? maximum - position : 0;
    // 80 left gives 10; 7 left gives 0, which is raised to 1.
    const uint32_t step = left / 8;
    return step < 1 ? 1 : static_cast<int32_t>(step);
}

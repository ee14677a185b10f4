/*
 * Scales the system time down to whole milliseconds.
 */
#include "platform/clock.h"

#include <windows.h>

uint64_t GetTicks()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Widening before the shift keeps the high half.
    const uint64_t units = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return units / 10000;
}

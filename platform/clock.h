// The millisecond clock the waits of the library run on.
#pragma once

#include <cstdint>

// The system time as a file time divided by 10,000: milliseconds since 1601, in UTC.
uint64_t GetTicks();

// The millisecond clock of the waits: system time since 1 January 1601 (UTC).
#pragma once

#include <cstdint>

uint64_t GetTicks();

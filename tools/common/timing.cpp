/*
 * Reads the performance counter as milliseconds and picks a median by sorting its own copy.
 */
#include "common/timing.h"

#include <windows.h>

#include <algorithm>

double NowMs()
{
    // Fixed while the system runs, so it is queried once.
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Time and medians for the figures the tools print.
#pragma once

#include <vector>

// A monotonic clock in milliseconds (the performance counter), for measuring spans.
double NowMs();
// The middle value (the upper one of an even count); 0 for none.
double Median(std::vector<double> values);

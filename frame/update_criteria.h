// Product-specific update criteria the host cannot decide by itself.
#pragma once

#include "frame/plugin_interface.h"

// The host's code for a comparison type; result is set only for the types decided here.
[[nodiscard]] OXMPlugInReturnCode EvaluateCriteria(OXMComparisonCriteriaData& data, const char* comparisonType,
                                                   bool& result);

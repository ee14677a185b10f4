// Product-specific update criteria the host cannot decide by itself.
#pragma once

#include "frame/plugin_interface.h"

OXMPlugInReturnCode EvaluateCriteria(OXMComparisonCriteriaData& data, const char* comparisonType, bool& result);

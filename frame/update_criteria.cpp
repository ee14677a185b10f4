#include "frame/update_criteria.h"

OXMPlugInReturnCode EvaluateCriteria(OXMComparisonCriteriaData&, const char*, bool&)
{
    return OXMPlugInFailure;
}

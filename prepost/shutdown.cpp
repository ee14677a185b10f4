#include "prepost/shutdown.h"

#include "log/diagnostic_log.h"

OXMPlugInReturnCode RunPreApp(const std::string&, const std::string&, HWND, const Utf8String&)
{
    LogLine("Entering PellionComparisonCriteria::PreApp()");
    LogLine("OXMPlugInReturnCode: 0");
    LogLine("Exiting PellionComparisonCriteria::PreApp()");
    return OXMPlugInSuccess;
}

#include "prepost/restart.h"

OXMPlugInReturnCode RunPostApp(const std::string&, const std::string&, HWND, const Utf8String&)
{
    return OXMPlugInSuccess;
}

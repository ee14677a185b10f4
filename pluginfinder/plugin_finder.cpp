#include "pluginfinder/plugin_finder.h"

OXMPlugInReturnCode FormatForPluginFinder(const std::string&, const std::string&, std::string& out)
{
    out.clear();
    return OXMPlugInFailure;
}

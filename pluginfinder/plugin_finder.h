// The plug-in finder query built from a missing component's URL.
#pragma once

#include "frame/plugin_interface.h"

#include <string>

OXMPlugInReturnCode FormatForPluginFinder(const std::string& text, const std::string& url, std::string& out);

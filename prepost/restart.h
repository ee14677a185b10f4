// Restarting the product application after an update, when the plug-in closed it.
#pragma once

#include "frame/plugin_interface.h"
#include "platform/text.h"

#include <string>

struct HWND__;
typedef HWND__* HWND;

OXMPlugInReturnCode RunPostApp(const std::string& first, const std::string& blob, HWND hostWindow,
                               const Utf8String& language);

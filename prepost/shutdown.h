// Closing the running product application before an update.
#pragma once

#include "frame/plugin_interface.h"
#include "platform/text.h"

#include <string>

struct HWND__;
typedef HWND__* HWND;

OXMPlugInReturnCode RunPreApp(const std::string& first, const std::string& blob, HWND hostWindow,
                              const Utf8String& language);

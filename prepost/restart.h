// Restarting the product application after an update, when the plug-in closed it.
#pragma once

#include "frame/plugin_interface.h"
#include "platform/text.h"

#include <string>

struct HWND__;
typedef HWND__* HWND;

OXMPlugInReturnCode RunPostApp(const std::string& first, const std::string& blob, HWND hostWindow,
                               const Utf8String& language);

// Starts the executable with its quoted path as the whole command line, without a console
// window and with its output going to a pipe nobody reads; does not wait for it.
void LaunchApp(const WideString& path);
// The path in double quotes, leaving a quote that is already there at either end.
WideString QuoteCommandLine(const WideString& path);

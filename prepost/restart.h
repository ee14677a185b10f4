// Restarting the product application after an update, when the plug-in closed it.
#pragma once

#include "platform/text.h"

#include <string>

struct HWND__;
typedef HWND__* HWND;

// What the post-app step did; the shutdown flags are cleared whichever it was.
enum class PostAppOutcome {
    kNotAsked,        // the flag does not say that the plug-in closed the application
    kLaunched,        // asked the system to start it, then awaited its window
    kAlreadyRunning,  // started again by the user meanwhile: not started twice; its window awaited
    kNoAppPath,       // a restart was asked for but the application's path is not known; its window awaited
};

PostAppOutcome RunPostApp(const std::string& first, const std::string& blob, HWND hostWindow,
                          const Utf8String& language);

// Starts the executable with its quoted path as the whole command line, without a console
// window and with its output going to a pipe nobody reads; does not wait for it.
void LaunchApp(const WideString& path);
// The path in double quotes, leaving a quote that is already there at either end.
WideString QuoteCommandLine(const WideString& path);

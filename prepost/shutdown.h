// Closing the running product application before an update.
#pragma once

#include "platform/text.h"
#include "prepost/shutdown_dialog.h"

#include <cstdint>
#include <string>

struct HWND__;
typedef HWND__* HWND;
class StringToolbox;

// What the pre-app step did about the running application.
enum class PreAppOutcome {
    kNothingToClose,  // not running, or the blob does not say which application and window
    kAppClosed,       // closed on the user's word; the shutdown flag says so
    kCancelled,       // the user cancelled (or the prompt could not be shown): no update now
    kNotReadNow,      // no memory to read the blob: whether the application runs is not known
};

[[nodiscard]] PreAppOutcome RunPreApp(const std::string& first, const std::string& blob, HWND hostWindow,
                                      const Utf8String& language);

// What CloseRunningApp found.
enum CloseAppResult : int32_t {
    kAppClosed = 0,      // it was running and is gone
    kAppCloseCancelled = 1,  // the user cancelled (or the prompt could not be shown)
    kAppNotRunning = 2,
};

// Asks the user, as often as needed, to let the running application be closed. The prompt's
// mode and process id are chosen here.
CloseAppResult CloseRunningApp(ShutdownPrompt prompt, StringToolbox& toolbox);

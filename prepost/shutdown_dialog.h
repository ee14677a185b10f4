// One run of the modal shutdown prompt with its progress bar.
#pragma once

#include "platform/text.h"

#include <cstdint>
#include <memory>

struct HWND__;
typedef HWND__* HWND;
class StringToolbox;

// Returns cancelled; appClosed tells whether the application was seen gone while waiting.
// When the prompt cannot be shown it logs why and answers cancelled.
bool RunShutdownDialog(const Utf8String& language, const WideString& appPath, int32_t edition, HWND hostWindow,
                       StringToolbox& toolbox, int32_t mode, uint32_t processId, const WideString& windowClass,
                       const WideString& altWindowClass, const WideString& windowTitle, bool& appClosed);

// The host flag: a window of class "OXMMsgWndClass" answering 1 to message 1025.
bool ReadHostFlag();

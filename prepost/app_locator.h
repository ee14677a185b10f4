// Finding the running product application by its module path and its main window.
#pragma once

#include "platform/text.h"
#include "prepost/app_match.h"

#include <cstdint>
#include <memory>

struct HWND__;
typedef HWND__* HWND;

// pid: null on entry for a search of all processes (filled with a new id when found), or an
// id found earlier for a follow-up check of that process (left as it is).
bool FindRunningApp(const WideString& appPath, std::unique_ptr<uint32_t>& pid, bool defaultResult);
bool IsAppProcess(uint32_t pid, const WideString& appPath);
HWND FindAppWindow(const WideString& windowClass, const WideString& title);
// FindAppWindow(class, title), then FindAppWindow(alternative class, title).
HWND FindAppWindowEither(const WideString& windowClass, const WideString& altClass, const WideString& title);

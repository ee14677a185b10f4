// Finding the running product application by its module path and its main window.
#pragma once

#include "platform/text.h"
#include "prepost/app_match.h"

#include <cstdint>
#include <optional>

struct HWND__;
typedef HWND__* HWND;

// pid: none on entry for a search of all processes (set to the id found), or an
// id found earlier for a follow-up check of that process (left as it is).
bool FindRunningApp(const WideString& appPath, std::optional<uint32_t>& pid, bool defaultResult);
// After the watched instance ended: a search of every process for another one; its id when one
// runs.
[[nodiscard]] std::optional<uint32_t> FindAnotherInstance(const WideString& appPath);
// Whether the process has the application's executable loaded: its module snapshot, or, where
// the snapshot is refused (too few rights), its image path.
bool IsAppProcess(uint32_t pid, const WideString& appPath);
// The image path through the limited query right alone; false when it cannot be read.
bool IsAppImage(uint32_t pid, const WideString& appPath);
HWND FindAppWindow(const WideString& windowClass, const WideString& title);
// FindAppWindow(class, title), then FindAppWindow(alternative class, title).
HWND FindAppWindowEither(const WideString& windowClass, const WideString& altClass, const WideString& title);
// The same searches among the top-level windows of one process only, never taking `exclude`
// (the prompt): where the close request may go.
HWND FindProcessWindow(uint32_t pid, const WideString& windowClass, const WideString& title, HWND exclude);
HWND FindProcessWindowEither(uint32_t pid, const WideString& windowClass, const WideString& altClass,
                             const WideString& title, HWND exclude);

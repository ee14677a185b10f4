// The update manager's per-user folders below the local application-data folder.
#pragma once

#include "platform/text.h"

// The shell's local application-data folder of the current user (CSIDL 28), asked once per
// process: a successful answer is kept, a failure is asked again at the next call.
[[nodiscard]] bool GetLocalAppDataFolder(WideString& folder);
// ...\Quorv\Updater6
[[nodiscard]] bool GetLogFolder(Utf8String& folder);
// ...\Quorv\Updater6\Data
[[nodiscard]] bool GetUpdaterDataFolder(Utf8String& folder);

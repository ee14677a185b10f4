// The update manager's per-user folders below the local application-data folder.
#pragma once

#include "platform/text.h"

#include <optional>

// The shell's local application-data folder of the current user (CSIDL 28), asked once per
// process: a successful answer is kept, a failure is asked again at the next call.
[[nodiscard]] std::optional<WideString> GetLocalAppDataFolder();
// ...\Quorv\Updater6
[[nodiscard]] std::optional<Utf8String> GetLogFolder();
// ...\Quorv\Updater6\Data
[[nodiscard]] std::optional<Utf8String> GetUpdaterDataFolder();

// The registry's predefined keys by the names callers spell them. Blob keys and the registry
// tree take the long names only ("HKEY_LOCAL_MACHINE"); the pre-app "rk" parameter takes the
// short names only ("HKLM"), and only for the four roots it has ever named.
#pragma once

#include <optional>
#include <string>

enum class RegistryRoot {
    kClassesRoot,
    kCurrentUser,
    kLocalMachine,
    kUsers,
    kPerformanceData,
    kCurrentConfig,
    kDynData,
    kPerformanceText,
    kPerformanceNlsText,
};

enum class RootSpelling {
    kLong,   // "HKEY_CURRENT_USER"
    kShort,  // "HKCU"
};

// The root a name stands for in that spelling, compared exactly (upper case, no spaces).
std::optional<RegistryRoot> FindRegistryRoot(const std::string& name, RootSpelling spelling);
// The long name of a root, as a root RegistryKey carries it.
const char* RegistryRootName(RegistryRoot root);

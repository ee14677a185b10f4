/*
 * Translates between predefined registry roots and their spellings by scanning one table. Both
 * directions use the same rows, so the long name given for a root is found again as that root.
 */
#include "platform/registry_roots.h"

namespace {

struct RootNames {
    RegistryRoot root;
    const char* longName;
    const char* shortName;  // null: no short spelling is taken
};

// A root without a row here can be neither found by name nor named.
const RootNames kRoots[] = {
    {RegistryRoot::kClassesRoot, "HKEY_CLASSES_ROOT", "HKCR"},
    {RegistryRoot::kCurrentUser, "HKEY_CURRENT_USER", "HKCU"},
    {RegistryRoot::kLocalMachine, "HKEY_LOCAL_MACHINE", "HKLM"},
    {RegistryRoot::kUsers, "HKEY_USERS", "HKU"},
    {RegistryRoot::kPerformanceData, "HKEY_PERFORMANCE_DATA", nullptr},
    {RegistryRoot::kCurrentConfig, "HKEY_CURRENT_CONFIG", nullptr},
    {RegistryRoot::kDynData, "HKEY_DYN_DATA", nullptr},
    {RegistryRoot::kPerformanceText, "HKEY_PERFORMANCE_TEXT", nullptr},
    {RegistryRoot::kPerformanceNlsText, "HKEY_PERFORMANCE_NLSTEXT", nullptr},
};

}  // namespace

std::optional<RegistryRoot> FindRegistryRoot(const std::string& name, RootSpelling spelling)
{
    for (const RootNames& entry : kRoots) {
        const char* spelled = spelling == RootSpelling::kLong ? entry.longName : entry.shortName;
        // The null test must come first, since comparing a std::string with a null pointer is
        // undefined. "HKEY_USERS" looked up as kShort matches no row.
        if (spelled && name == spelled)
            return entry.root;
    }
    return std::nullopt;
}

const char* RegistryRootName(RegistryRoot root)
{
    for (const RootNames& entry : kRoots)
        if (entry.root == root)
            return entry.longName;
    return "";
}

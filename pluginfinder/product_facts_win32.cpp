// The installed version as the installer left it in the registry.
#include "pluginfinder/product_facts.h"

#include "platform/registry_key.h"

#include <windows.h>  // Windows only: the registry layer sits on the wide-character registry functions

std::string GetInstalledVersion(const std::string& productName)
{
    RegistryKey root(kInstallerRoot);
    RegistryKey installer(root, InstallerKeyPath(productName));
    const DWordRV* major = installer.AddValue("major", std::make_unique<DWordRV>("VersionMax"));
    const DWordRV* minor = installer.AddValue("minor", std::make_unique<DWordRV>("VersionMin"));

    uint32_t versionMax = 0, versionMin = 0;
    // Both values or neither: half a version is no version.
    if (installer.ReadAll(sizeof(uint32_t)) == kRegistryReadSucceeded && major && minor) {
        versionMax = major->Data();
        versionMin = minor->Data();
    }
    return FormatInstalledVersion(versionMax, versionMin);
}

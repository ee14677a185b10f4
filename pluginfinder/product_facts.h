// What is installed and in which language: product names, language codes, installed version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// "Lumera" or "Pellion" from the edition code after the first '9' of an application id;
// empty when there is none.
std::string GetProductName(const std::string& appId);
// The three-letter code of a locale such as "en_US" (exact case); nothing when unknown.
std::optional<std::string> GetLanguageCode(const std::string& locale);
// The installed version of the edition the product name selects, read from its Installer key;
// 0.0.0 when the key or its values are missing.
std::string GetInstalledVersion(const std::string& productName);

// Root and path of the Installer key for a product name: "lumera" in any case is the viewer.
constexpr const char kInstallerRoot[] = "HKEY_LOCAL_MACHINE";
std::string InstallerKeyPath(const std::string& productName);
// a.b.c, a.b.c.d or b.c.d from the halves of VersionMax (a, b) and VersionMin (c, d).
std::string FormatInstalledVersion(uint32_t versionMax, uint32_t versionMin);

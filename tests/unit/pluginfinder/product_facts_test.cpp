/*
 * Checks the small lookups that describe an installed product: locale to language code, a type
 * string to a product name, and a product name to its installer key and version. The first tests
 * are tables over functions that need nothing but their arguments. The last two write installer
 * values through InstallerGuard and read them back with GetInstalledVersion, so they cover the key
 * choice, the registry types and the formatting in one pass. Unknown input gives an empty result
 * or "0.0.0", not an error.
 */
#include "pluginfinder/product_facts.h"

#include "support/facts_fixtures.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using testing_support::InstallerGuard;
using testing_support::kLumeraInstaller;
using testing_support::kPellionInstaller;

TEST(LanguageCode, KnowsExactlyTheTableRows)
{
    const std::pair<const char*, const char*> rows[] = {
        {"zh_CN", "CHS"}, {"zh_TW", "CHT"}, {"da_DK", "DAN"}, {"de_DE", "DEU"}, {"es_ES", "ESP"},
        {"en_US", "ENU"}, {"fr_FR", "FRA"}, {"it_IT", "ITA"}, {"ja_JP", "JPN"}, {"ko_KR", "KOR"},
        {"nl_NL", "NLD"}, {"nb_NO", "NOR"}, {"pt_BR", "PTB"}, {"fi_FI", "SUO"}, {"sv_SE", "SVE"},
        {"ar_AE", "ARA"}, {"cs_CZ", "CZE"}, {"el_GR", "GRE"}, {"he_IL", "HEB"}, {"hu_HU", "HUN"},
        {"pl_PL", "POL"}, {"ru_RU", "RUM"}, {"tr_TR", "TUR"}, {"sl_SI", "SLV"}, {"ro_RO", "RUM"},
        {"hr_HR", "HRV"}, {"uk_UA", "UKR"},
    };
    std::set<std::string> locales;
    for (const auto& row : rows) {
        EXPECT_EQ(GetLanguageCode(row.first), std::optional<std::string>(row.second)) << row.first;
        locales.insert(row.first);
    }
    // Counts locales, not codes: a locale entered twice would leave fewer than 27 distinct names
    // and show that a row is missing.
    EXPECT_EQ(locales.size(), 27u);
}

TEST(LanguageCode, UnknownLocalesHaveNoCode)
{
    // The whole string has to match: there is no trimming, no case folding and no fallback from
    // "en_GB" to "en_US".
    for (const char* locale : {"en_us", "EN_US", "en", "en_GB", "en_US ", " en_US", "", "pt_PT", "no_NO", "zh_HK"})
        EXPECT_EQ(GetLanguageCode(locale), std::nullopt) << '"' << locale << '"';
}

TEST(ProductName, ComesFromTheThreeCharactersAfterTheFirstNine)
{
    // In "App9lum" the first '9' is at index 3, so "lum" decides. In "99lum" it is at index 0, so
    // the three characters are "9lu" and no name results.
    const std::pair<const char*, const char*> cases[] = {
        {"App9lum", "Lumera"},
        {"9pro", "Pellion"},
        {"X9std-extra", "Pellion"},
        {"Y9man", "Pellion"},
        {"A9lum9pro", "Lumera"},   // the first '9' decides
        {"A9x9lum", ""},           // "x9l" is no edition
        {"A9PRO", ""},             // edition codes are lower case
        {"A9lu", ""},              // two characters only
        {"lum", ""},               // no '9'
        {"", ""},
        {"Lumera8lum", ""},
        {"99lum", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetProductName(c.first), c.second) << c.first;
}

TEST(InstalledVersion, FormatsTheFourHalves)
{
    struct Case {
        uint32_t versionMax, versionMin;
        const char* text;
    };
    // Each value splits into a high and a low 16-bit half. 0x00090003 with 0x0000000A gives 9, 3,
    // 0, 10; a last half of zero is left off. When the first half is zero, the other three are
    // printed: 0x00000009 with 0x00030004 gives "9.3.4".
    const Case cases[] = {
        {0x00090003, 0x00000000, "9.3.0"},
        {0x00090003, 0x0000000A, "9.3.0.10"},
        {0x00000009, 0x00030000, "9.3.0"},
        {0x00000009, 0x00030004, "9.3.4"},
        {0x00000000, 0x00000000, "0.0.0"},
        {0x00090003, 0x00020001, "9.3.2.1"},
        {0xFFFFFFFF, 0xFFFFFFFF, "65535.65535.65535.65535"},
        {0x000A0000, 0x00000000, "10.0.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatInstalledVersion(c.versionMax, c.versionMin), c.text) << c.text;
}

TEST(InstalledVersion, TheProductNameChoosesTheInstallerKey)
{
    for (const char* name : {"LUMERA", "Lumera", "lumera", "lUmErA"})
        EXPECT_EQ(InstallerKeyPath(name), "SOFTWARE\\Quorv\\Pellion Lumera\\9.0\\Installer") << name;
    // Every other name gets the Pellion key, even "Lumera " with its trailing space, because the
    // whole name is compared.
    for (const char* name : {"Pellion", "viewer", "", "Lumera ", "lumera2"})
        EXPECT_EQ(InstallerKeyPath(name), "SOFTWARE\\Quorv\\Quorv Pellion\\9.0\\Installer") << name;
}

// Against the prefix's HKLM, with both editions installed at different versions.
TEST(InstalledVersion, ReadsTheEditionsInstallerValues)
{
    InstallerGuard guard;
    guard.Install(kLumeraInstaller, 0x00090003, 0);
    guard.Install(kPellionInstaller, 0x00080001, 5);
    for (const char* name : {"LUMERA", "Lumera", "lumera"})
        EXPECT_EQ(GetInstalledVersion(name), "9.3.0") << name;
    for (const char* name : {"Pellion", "viewer", "pro"})
        EXPECT_EQ(GetInstalledVersion(name), "8.1.0.5") << name;
}

TEST(InstalledVersion, AnythingLessThanTwoDwordsIsNoVersion)
{
    InstallerGuard guard;
    EXPECT_EQ(GetInstalledVersion("Lumera"), "0.0.0") << "no key at all";

    guard.Install(kLumeraInstaller, 0x00090003, 0x00000001);
    guard.Uninstall(kLumeraInstaller);
    // The bytes are little-endian: {3, 0, 9, 0} is 0x00090003, the 9.3 half of a version.
    guard.SetRaw(kLumeraInstaller, L"VersionMax", REG_DWORD, {3, 0, 9, 0});
    EXPECT_EQ(GetInstalledVersion("Lumera"), "0.0.0") << "VersionMin missing";

    // Four bytes, so the size suits a DWORD and just the type is wrong.
    guard.SetRaw(kLumeraInstaller, L"VersionMin", REG_SZ, {'1', 0, 0, 0});
    EXPECT_EQ(GetInstalledVersion("Lumera"), "0.0.0") << "VersionMin not a DWORD";

    // With both values in order the same key yields a version, so the earlier "0.0.0" results came
    // from VersionMin alone.
    guard.SetRaw(kLumeraInstaller, L"VersionMin", REG_DWORD, {1, 0, 0, 0});
    EXPECT_EQ(GetInstalledVersion("Lumera"), "9.3.0.1");
}

}  // namespace

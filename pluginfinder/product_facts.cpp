// Table lookups and version formatting; no system calls, so it builds natively as well.
#include "pluginfinder/product_facts.h"

#include "platform/text.h"

#include <map>

namespace {

const std::map<std::string, std::string>& ProductTable()
{
    // Built on the first call and kept, so iterators and references into it stay valid between
    // calls.
    static const std::map<std::string, std::string> products = {
        {"lum", "Lumera"},
        {"pro", "Pellion"},
        {"std", "Pellion"},
        {"man", "Pellion"},
    };
    return products;
}

// Codes of this service's own, not the system's language abbreviations; two locales share RUM.
const std::map<std::string, std::string>& LanguageTable()
{
    static const std::map<std::string, std::string> languages = {
        {"zh_CN", "CHS"}, {"zh_TW", "CHT"}, {"da_DK", "DAN"}, {"de_DE", "DEU"}, {"es_ES", "ESP"},
        {"en_US", "ENU"}, {"fr_FR", "FRA"}, {"it_IT", "ITA"}, {"ja_JP", "JPN"}, {"ko_KR", "KOR"},
        {"nl_NL", "NLD"}, {"nb_NO", "NOR"}, {"pt_BR", "PTB"}, {"fi_FI", "SUO"}, {"sv_SE", "SVE"},
        {"ar_AE", "ARA"}, {"cs_CZ", "CZE"}, {"el_GR", "GRE"}, {"he_IL", "HEB"}, {"hu_HU", "HUN"},
        {"pl_PL", "POL"}, {"ru_RU", "RUM"}, {"tr_TR", "TUR"}, {"sl_SI", "SLV"}, {"ro_RO", "RUM"},
        {"hr_HR", "HRV"}, {"uk_UA", "UKR"},
    };
    return languages;
}

}  // namespace

// For "xyz9pro1" the '9' is at index 3 with four characters after it, so "pro" is looked up and
// gives "Pellion". Only the first '9' counts, fewer than three characters after it give an empty
// name, and the code must match in lower case.
std::string GetProductName(const std::string& appId)
{
    const size_t nine = appId.find('9');
    if (nine == std::string::npos || appId.size() - nine - 1 < 3)
        return std::string();
    const auto found = ProductTable().find(appId.substr(nine + 1, 3));
    return found == ProductTable().end() ? std::string() : found->second;
}

std::optional<std::string> GetLanguageCode(const std::string& locale)
{
    const auto found = LanguageTable().find(locale);
    if (found == LanguageTable().end())
        return std::nullopt;
    return found->second;
}

// Every name other than "lumera" takes the second path, including the empty name of an unknown
// application id.
std::string InstallerKeyPath(const std::string& productName)
{
    if (AsciiLower(productName) == "lumera")
        return "SOFTWARE\\Quorv\\Pellion Lumera\\9.0\\Installer";
    return "SOFTWARE\\Quorv\\Quorv Pellion\\9.0\\Installer";
}

std::string FormatInstalledVersion(uint32_t versionMax, uint32_t versionMin)
{
    const uint32_t a = versionMax >> 16, b = versionMax & 0xFFFFu;
    const uint32_t c = versionMin >> 16, d = versionMin & 0xFFFFu;
    std::string text;
    if (a != 0)
        text = std::to_string(a) + ".";
    text += std::to_string(b) + "." + std::to_string(c);
    // A zero d is dropped only when a was written, so there are at least three parts: 9, 3, 0, 0
    // gives "9.3.0" and all zeros give "0.0.0".
    if (a == 0 || d != 0)
        text += "." + std::to_string(d);
    return text;
}

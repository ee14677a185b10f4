// The plug-in finder request with the facts of this machine and installation.
#include "pluginfinder/plugin_finder.h"

#include "platform/platform_facts.h"
#include "pluginfinder/product_facts.h"

PluginFinderFacts SystemPluginFinderFacts()
{
    // Nothing is looked up yet: the parse calls these functions as it reaches the matching fields.
    PluginFinderFacts facts;
    facts.languageCode = GetLanguageCode;
    facts.platformName = GetPlatformName;
    facts.installedVersion = GetInstalledVersion;
    facts.productName = GetProductName;
    return facts;
}

// Delegating lets the parse, which runs during construction, already see the system's facts.
PluginFinder::PluginFinder(const std::string& url, const std::string& text)
    : PluginFinder(url, text, SystemPluginFinderFacts())
{
}

// Builds a fresh set of facts per call, so no state is kept between requests.
std::optional<std::string> FormatForPluginFinder(const std::string& text, const std::string& url)
{
    return FormatForPluginFinder(text, url, SystemPluginFinderFacts());
}

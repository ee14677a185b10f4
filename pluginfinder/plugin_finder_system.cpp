// The plug-in finder request with the facts of this machine and installation.
#include "pluginfinder/plugin_finder.h"

#include "platform/platform_facts.h"
#include "pluginfinder/product_facts.h"

PluginFinderFacts SystemPluginFinderFacts()
{
    // Only the functions are stored here; each lookup runs when the parse asks for it, so the
    // installed version is read anew for every request.
    PluginFinderFacts facts;
    facts.languageCode = GetLanguageCode;
    facts.platformName = GetPlatformName;
    facts.installedVersion = GetInstalledVersion;
    facts.productName = GetProductName;
    return facts;
}

// The delegated constructor parses at once, so the facts have to be complete before it is entered.
PluginFinder::PluginFinder(const std::string& url, const std::string& text)
    : PluginFinder(url, text, SystemPluginFinderFacts())
{
}

OXMPlugInReturnCode FormatForPluginFinder(const std::string& text, const std::string& url, std::string& out)
{
    return FormatForPluginFinder(text, url, out, SystemPluginFinderFacts());
}

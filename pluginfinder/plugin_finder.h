// The plug-in finder query built from a missing component's URL and this machine's facts.
#pragma once

#include "frame/plugin_interface.h"

#include <functional>
#include <string>

// Where the parse gets its facts about this machine and installation; the default ones ask
// the system, tests and native builds may hand in their own.
struct PluginFinderFacts {
    std::function<bool(const std::string& locale, std::string& code)> languageCode;
    std::function<std::string()> platformName;
    std::function<std::string(const std::string& product)> installedVersion;
    std::function<std::string(const std::string& appId)> productName;
};

// The facts of this machine: language and product tables, the version query, the registry.
PluginFinderFacts SystemPluginFinderFacts();

// Scheme, host and path of the outgoing URL, up to and including the "?".
std::string PluginFinderBase();

class PluginFinder {
public:
    // Parses url at once; text is handed along by the caller and not used.
    PluginFinder(const std::string& url, const std::string& text);
    PluginFinder(const std::string& url, const std::string& text, PluginFinderFacts facts);

    bool Parse(const std::string& url);
    // The outgoing URL, or empty when the parse failed.
    std::string GetProcessedURL();
    bool IsParsed() const { return parsed_; }

private:
    std::string type_;
    std::string name_;
    std::string lang_;
    std::string os_;
    std::string osver_;
    std::string prod_;
    std::string vers_;
    std::string fragment_;  // "#" and what follows it in the incoming URL, or empty
    bool parsed_ = false;
    PluginFinderFacts facts_;
};

// The end marker of a query position: no pair is left.
constexpr size_t kQueryEnd = std::string::npos;

// The next key=value pair of query from position: the key runs to the next "=", the value
// to the next "&" after it. position moves past the "&", or to kQueryEnd after the last pair.
// False, with position and the outputs untouched, when no "=" is left.
bool NextQueryPair(const std::string& query, size_t& position, std::string& key, std::string& value);

// text with every byte that cannot stand in a URL (space, control bytes, 0x80 and above)
// written as %XX; everything else, "%" included, is kept, so encoded text stays as it is.
std::string PercentEncodeUnsafe(const std::string& text);

// "9.3.0" becomes "9.30", "9.3.0.10" becomes "9.30.10"; fewer than two dots: unchanged.
std::string RemoveSecondDot(const std::string& version);

OXMPlugInReturnCode FormatForPluginFinder(const std::string& text, const std::string& url, std::string& out);
OXMPlugInReturnCode FormatForPluginFinder(const std::string& text, const std::string& url, std::string& out,
                                          const PluginFinderFacts& facts);

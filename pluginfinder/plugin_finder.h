// The plug-in finder query built from a missing component's URL and this machine's facts.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

// Where the parse gets its facts about this machine and installation; the default ones ask
// the system, tests and native builds may hand in their own.
struct PluginFinderFacts {
    std::function<std::optional<std::string>(const std::string& locale)> languageCode;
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

    [[nodiscard]] bool Parse(const std::string& url);
    // The outgoing URL, or empty when the parse failed.
    std::string GetProcessedURL();
    bool IsParsed() const { return parsed_; }

private:
    // The incoming query's fields by lower-cased key; each known one is taken out when handled.
    using QueryFields = std::map<std::string, std::string>;

    void Clear();
    std::string SetFragmentAside(const std::string& url);
    void Check(bool condition);
    QueryFields ReadQuery(const std::string& query);
    void TakeVerbatim(QueryFields& fields, const char* key, std::string& field);
    void RequireKey(QueryFields& fields, const char* key);
    void TakeLanguage(QueryFields& fields);
    void TakePlatform(QueryFields& fields);
    void TakeOsVersion(QueryFields& fields);
    void TakeProduct(QueryFields& fields);
    void TakeInstalledVersion();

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

struct QueryPair {
    std::string key;
    std::string value;
};

// The next key=value pair of query from position: the key runs to the next "=", the value
// to the next "&" after it. position moves past the "&", or to kQueryEnd after the last pair.
// Nothing, with position untouched, when no "=" is left.
[[nodiscard]] std::optional<QueryPair> NextQueryPair(const std::string& query, size_t& position);

// text with every byte that cannot stand in a URL (space, control bytes, 0x80 and above)
// written as %XX; everything else, "%" included, is kept, so encoded text stays as it is.
std::string PercentEncodeUnsafe(const std::string& text);

// "9.3.0" becomes "9.30", "9.3.0.10" becomes "9.30.10"; fewer than two dots: unchanged.
std::string RemoveSecondDot(const std::string& version);

// The query URL for a missing component's url, or nothing when the request is refused.
[[nodiscard]] std::optional<std::string> FormatForPluginFinder(const std::string& text, const std::string& url);
[[nodiscard]] std::optional<std::string> FormatForPluginFinder(const std::string& text, const std::string& url,
                                                               const PluginFinderFacts& facts);

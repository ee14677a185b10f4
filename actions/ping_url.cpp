#include "actions/ping_url.h"

const char* PingProductWord(bool viewer)
{
    return viewer ? "lumera" : "viewer";
}

std::string BuildPingURL(const std::string& url, const PingFacts& facts)
{
    const Utf8String& id = facts.productId;
    std::string language, country;
    if (id.size() >= 5) {
        language = id.substr(id.size() - 5, 2);
        country = id.substr(id.size() - 2);
    }
    std::string out = url;
    out += "?p=";
    out += facts.viewer ? "r" : "a";
    out += "&l=" + language;
    out += "&c=" + country;
    out += "&r=" + facts.installedVersion;
    out += "&o=w";
    out += "&v=" + std::to_string(facts.platformId) + "." + std::to_string(facts.major) + "." +
           std::to_string(facts.minor);
    return out;
}

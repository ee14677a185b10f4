/*
 * Turns an item's service address and a set of facts into the full ping URL, and tells beforehand
 * whether such a URL would be refused. The locale comes from the product id and the version is
 * escaped; both then go into a fixed run of pairs placed between any existing query and the
 * fragment. The refusal check builds its URL by the same path as the real ping, so both judge the
 * same host and path. Nothing here keeps state.
 */
#include "actions/ping_url.h"

namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where the authority of a URL ends: at the first "/", "?" or "#" after "scheme://" (or from the
// start when there is no "://", as the URL reader takes it).
size_t AuthorityEnd(const std::string& url)
{
    const size_t scheme = url.find("://");
    const bool hasScheme = scheme != std::string::npos && scheme < url.find_first_of("/?#");
    const size_t start = hasScheme ? scheme + 3 : 0;
    const size_t end = url.find_first_of("/?#", start);
    return end == std::string::npos ? url.size() : end;
}

}  // namespace

const char* PingProductWord(bool viewer)
{
    return viewer ? "lumera" : "viewer";
}

PingLocale PingLocaleOf(const Utf8String& productId)
{
    // The size test also keeps the unsigned subtraction from wrapping for short ids. "ABCen_US"
    // gives "en" and "US"; letter case is passed on as it stands.
    if (productId.size() >= 5) {
        const std::string tail = productId.substr(productId.size() - 5);
        if (IsAsciiLetter(tail[0]) && IsAsciiLetter(tail[1]) && tail[2] == '_' && IsAsciiLetter(tail[3]) &&
            IsAsciiLetter(tail[4]))
            return {tail.substr(0, 2), tail.substr(3)};
    }
    return {"en", "US"};
}

std::string BuildPingURL(const std::string& url, const PingFacts& facts)
{
    const PingLocale locale = PingLocaleOf(facts.productId);
    // The predicate answers true for the bytes to escape, so "9.1 b" becomes "9.1%20b" and a
    // version cannot add pairs of its own with "&" or "=".
    const std::string version = PercentEncodeBytes(facts.installedVersion, [](unsigned char byte) {
        const bool plain = (byte >= '0' && byte <= '9') || IsAsciiLetter(static_cast<char>(byte)) || byte == '.' ||
                           byte == '-';
        return !plain;
    });
    std::string pairs = "p=";
    pairs += facts.viewer ? "r" : "a";
    pairs += "&l=" + locale.language;
    pairs += "&c=" + locale.country;
    pairs += "&r=" + version;
    pairs += "&o=w";
    pairs += "&v=" + std::to_string(facts.platformId) + "." + std::to_string(facts.major) + "." +
             std::to_string(facts.minor);

    // The fragment is cut off first, so a "?" inside it is not taken for the start of a query.
    const size_t hash = url.find('#');
    const std::string fragment = hash == std::string::npos ? std::string() : url.substr(hash);
    std::string out = url.substr(0, hash == std::string::npos ? url.size() : hash);
    const size_t authorityEnd = AuthorityEnd(out);
    if (authorityEnd == out.size() || out[authorityEnd] != '/')
        out.insert(authorityEnd, "/");
    const size_t query = out.find('?');
    if (query == std::string::npos)
        out += "?";
    else if (out.back() != '?' && out.back() != '&')
        out += "&";
    return out + pairs + fragment;
}

URLRefusal PingURLRefusal(const std::string& url)
{
    // This has to come before building, because BuildPingURL makes a non-empty text even from an
    // empty address.
    if (url.empty())
        return URLRefusal::kEmptyHost;
    ParsedURL parsed;
    return ParseURL(BuildPingURL(url, PingFacts()), parsed);
}

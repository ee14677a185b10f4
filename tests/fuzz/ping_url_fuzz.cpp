// The ping's URL: the pairs always reach the query of what is sent, the fragment stays at the
// end, and a URL the client accepts is still accepted, for the same host and port, once the
// pairs are added.
#include "actions/ping_url.h"
#include "fuzz_check.h"
#include "http/http_text.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The last eight bytes (when there are more than eight) are the product id's end.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t split = size > 8 ? size - 8 : size;
    const std::string url = bytes.substr(0, split);
    PingFacts facts;
    facts.productId = "P" + bytes.substr(split);
    facts.installedVersion = "9.1.0";
    facts.platformId = 2;
    facts.major = 6;
    facts.minor = 1;

    const PingLocale locale = PingLocaleOf(facts.productId);
    for (const std::string* part : {&locale.language, &locale.country}) {
        FUZZ_CHECK(part->size() == 2);
        for (const char c : *part)
            FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    }
    const std::string pairs = "p=a&l=" + locale.language + "&c=" + locale.country + "&r=9.1.0&o=w&v=2.6.1";

    const std::string built = BuildPingURL(url, facts);
    const size_t hash = url.find('#');
    const std::string fragment = hash == std::string::npos ? std::string() : url.substr(hash);
    const std::string base = url.substr(0, hash == std::string::npos ? url.size() : hash);
    FUZZ_CHECK(built.size() >= fragment.size() + pairs.size());
    FUZZ_CHECK(built.compare(built.size() - fragment.size(), fragment.size(), fragment) == 0);
    const std::string sent = built.substr(0, built.size() - fragment.size());
    FUZZ_CHECK(sent.compare(sent.size() - pairs.size(), pairs.size(), pairs) == 0);
    FUZZ_CHECK(sent.find('#') == std::string::npos);
    // What comes before the pairs is the URL with at most one "/" added, and "?" or "&" after it.
    const std::string head = sent.substr(0, sent.size() - pairs.size());
    FUZZ_CHECK(!head.empty() && (head.back() == '?' || head.back() == '&'));
    FUZZ_CHECK(head.size() >= base.size() && head.size() <= base.size() + 2);
    FUZZ_CHECK(head.find('?') != std::string::npos);

    ParsedURL before;
    if (ParseURL(url, before) == URLRefusal::kNone) {
        ParsedURL after;
        FUZZ_CHECK(ParseURL(built, after) == URLRefusal::kNone);
        FUZZ_CHECK(after.host == before.host);
        FUZZ_CHECK(after.port == before.port);
        FUZZ_CHECK(after.path.size() >= pairs.size() &&
                   after.path.compare(after.path.size() - pairs.size(), pairs.size(), pairs) == 0);
        FUZZ_CHECK(after.path.find('#') == std::string::npos);
        FUZZ_CHECK(PingURLRefusal(url) == URLRefusal::kNone || url.empty());
    }
    return 0;
}

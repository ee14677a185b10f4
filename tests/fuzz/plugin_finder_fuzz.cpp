// Any incoming URL, with facts drawn from the input: the query walk covers exactly the bytes it
// consumed, and a parse succeeds exactly when the walk's pairs (of the query before any "#")
// hold every field the request needs, the outgoing URL then carrying the first value of each,
// the fragment at its end, and no byte a URL cannot hold. A parse depends on its URL
// alone, not on what the same finder parsed before.
#include "platform/platform_facts.h"
#include "platform/text.h"
#include "pluginfinder/plugin_finder.h"
#include "pluginfinder/product_facts.h"
#include "tests/fuzz/fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace {

// The pairs of query as NextQueryPair hands them out, each checked against the bytes it covers;
// complete when the walk reached the end rather than a stretch without "=".
std::map<std::string, std::string> WalkQuery(const std::string& query, bool& complete)
{
    std::map<std::string, std::string> pairs;
    size_t position = 0;
    complete = false;
    while (true) {
        const size_t before = position;
        const std::optional<QueryPair> pair = NextQueryPair(query, position);
        if (!pair) {
            FUZZ_CHECK(position == before);
            FUZZ_CHECK(query.find('=', before) == std::string::npos);
            return pairs;
        }
        const std::string& key = pair->key;
        const std::string& value = pair->value;
        FUZZ_CHECK(key.find('=') == std::string::npos && value.find('&') == std::string::npos);
        if (position == kQueryEnd) {
            FUZZ_CHECK(query.compare(before, std::string::npos, key + "=" + value) == 0);
            complete = true;
            pairs.emplace(AsciiLower(key), value);
            return pairs;
        }
        FUZZ_CHECK(position > before && position <= query.size());
        FUZZ_CHECK(query.compare(before, position - before, key + "=" + value + "&") == 0);
        pairs.emplace(AsciiLower(key), value);
    }
}

// What a URL carries of text copied into it: bytes from 0x21 to 0x7E as they are, others as %XX.
std::string Encoded(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            out += escape;
        }
    }
    return out;
}

// The outgoing URL the walk's pairs call for, or empty when they do not make a request.
std::string Expected(const std::string& url, const PluginFinderFacts& facts)
{
    const size_t hash = url.find('#');
    const std::string beforeFragment = url.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? std::string() : url.substr(hash);
    const size_t question = beforeFragment.find('?');
    if (question == std::string::npos)
        return std::string();
    bool complete = false;
    std::map<std::string, std::string> pairs = WalkQuery(beforeFragment.substr(question + 1), complete);
    if (!complete)
        return std::string();
    for (const auto& pair : pairs) {
        static const char* const kKnown[] = {"type", "name", "version", "lang", "os", "osver", "appid", "cpu"};
        bool known = false;
        for (const char* name : kKnown)
            known = known || pair.first == name;
        if (!known)
            return std::string();
    }
    for (const char* required : {"type", "name", "version", "lang", "osver", "appid", "cpu"})
        if (pairs.count(required) == 0)
            return std::string();
    const std::optional<std::string> lang = facts.languageCode(pairs["lang"]);
    if (!lang)
        return std::string();
    std::string os;
    if (pairs.count("os")) {
        os = facts.platformName();
        if (AsciiLower(pairs["os"]) != "windows" || os.empty())
            return std::string();
    }
    const std::string prod = facts.productName(pairs["appid"]);
    const std::string installed = facts.installedVersion(prod);
    if (pairs["osver"].empty() || prod.empty() || installed.empty())
        return std::string();
    return PluginFinderBase() + "type=" + Encoded(pairs["type"]) + "&name=" + Encoded(pairs["name"]) + "&lang=" + *lang +
           "&os=" + os + "&osver=" + Encoded(pairs["osver"]) + "&prod=" + prod + "&vers=" + RemoveSecondDot(installed) +
           Encoded(fragment);
}

const char kComplete[] =
    "http://x/?type=T0&name=N0&version=1&lang=en_US&os=Windows&osver=5.1&appid=App9lum&cpu=x86";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // The facts: the library's own tables and formats, over a machine drawn from the input.
    VersionFacts version;
    version.queried = input.ConsumeBool();
    version.platformId = input.ConsumeIntegralInRange<int32_t>(0, 3);
    version.major = input.ConsumeIntegralInRange<int32_t>(0, 10);
    version.minor = input.ConsumeIntegralInRange<int32_t>(0, 10);
    version.productType = input.ConsumeIntegralInRange<int32_t>(0, 3);
    version.serverR2 = input.ConsumeIntegralInRange<int32_t>(0, 1);
    version.nativeArchitecture = input.ConsumeBool() ? 9 : 0;
    const bool platformKnown = input.ConsumeBool();
    const bool installedKnown = input.ConsumeBool();
    const uint32_t versionMax = input.ConsumeIntegral<uint32_t>();
    const uint32_t versionMin = input.ConsumeIntegral<uint32_t>();
    const std::string url = input.ConsumeRemainingBytesAsString();

    PluginFinderFacts facts;
    facts.languageCode = GetLanguageCode;
    facts.productName = GetProductName;
    facts.platformName = [=] { return platformKnown ? std::string(PlatformNameOf(ClassifyPlatform(version))) : ""; };
    facts.installedVersion = [=](const std::string& product) {
        return installedKnown && !product.empty() ? FormatInstalledVersion(versionMax, versionMin) : "";
    };

    const std::string expected = Expected(url, facts);
    PluginFinder fresh(url, "", facts);
    FUZZ_CHECK(fresh.IsParsed() == !expected.empty());
    FUZZ_CHECK(fresh.GetProcessedURL() == expected);
    for (const char c : expected)
        FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F);

    PluginFinder reused(kComplete, "", facts);
    FUZZ_CHECK(reused.Parse(url) == !expected.empty());
    FUZZ_CHECK(reused.GetProcessedURL() == expected);

    const std::optional<std::string> query = FormatForPluginFinder("", url, facts);
    FUZZ_CHECK(query.has_value() == !expected.empty() && query.value_or(std::string()) == expected);
    return 0;
}

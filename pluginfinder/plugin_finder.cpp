// Parsing the incoming URL and composing the outgoing one; the facts come in from outside,
// so this file needs no system call and builds natively as well.
#include "pluginfinder/plugin_finder.h"

#include "log/diagnostic_log.h"
#include "platform/text.h"
#include "pluginfinder/updater_assert.h"

#include <map>
#include <utility>

#ifndef OXM_PLUGIN_FINDER_HOST
#error "OXM_PLUGIN_FINDER_HOST (the PluginFinderHost build setting) must be defined"
#endif

namespace {

// Hands out the value of key and forgets it; nothing when the query did not carry it.
std::optional<std::string> TakeField(std::map<std::string, std::string>& fields, const char* key)
{
    const auto found = fields.find(key);
    if (found == fields.end())
        return std::nullopt;
    std::string value = std::move(found->second);
    fields.erase(found);
    return value;
}

// What follows the first "?", or nothing when the URL has no query.
std::optional<std::string> QueryOf(const std::string& url)
{
    const size_t question = url.find('?');
    if (question == std::string::npos)
        return std::nullopt;
    return url.substr(question + 1);
}

}  // namespace

std::string PluginFinderBase()
{
    return std::string("http://") + OXM_PLUGIN_FINDER_HOST + "/special/pellion/pluginfinder/pluginfinder.cgi?";
}

PluginFinder::PluginFinder(const std::string& url, const std::string&, PluginFinderFacts facts)
    : facts_(std::move(facts))
{
    LogLine("PluginFinder::PluginFinder");
    parsed_ = Parse(url);
}

bool PluginFinder::Parse(const std::string& url)
{
    LogLine("PluginFinder::Parse");
    Clear();
    // A URL without a query fails without an assert line.
    if (const std::optional<std::string> query = QueryOf(SetFragmentAside(url))) {
        parsed_ = true;
        // Every check runs even after one has failed, each logging its own assert.
        QueryFields fields = ReadQuery(*query);
        TakeVerbatim(fields, "type", type_);
        TakeVerbatim(fields, "name", name_);
        RequireKey(fields, "version");
        TakeLanguage(fields);
        TakePlatform(fields);
        TakeOsVersion(fields);
        TakeProduct(fields);
        RequireKey(fields, "cpu");
        TakeInstalledVersion();
        Check(fields.empty());  // a key this request does not know
    }
    LogLine("Exiting PluginFinder::Parse");
    return parsed_;
}

// Nothing of an earlier parse may reach the URL of this one (an absent "os" leaves os_ alone).
void PluginFinder::Clear()
{
    parsed_ = false;
    for (std::string* field : {&type_, &name_, &lang_, &os_, &osver_, &prod_, &vers_, &fragment_})
        field->clear();
}

// The fragment is not part of the query: it goes back on the end of the outgoing URL.
std::string PluginFinder::SetFragmentAside(const std::string& url)
{
    const size_t hash = url.find('#');
    if (hash != std::string::npos)
        fragment_ = url.substr(hash);
    return url.substr(0, hash);
}

void PluginFinder::Check(bool condition)
{
    UpdaterAssert(condition);
    if (!condition)
        parsed_ = false;
}

PluginFinder::QueryFields PluginFinder::ReadQuery(const std::string& query)
{
    QueryFields fields;
    size_t position = 0;
    do {
        const std::optional<QueryPair> pair = NextQueryPair(query, position);
        if (!pair) {
            Check(false);
            break;
        }
        fields.emplace(AsciiLower(pair->key), pair->value);  // the first occurrence of a key wins
    } while (position != kQueryEnd);
    return fields;
}

void PluginFinder::TakeVerbatim(QueryFields& fields, const char* key, std::string& field)
{
    const std::optional<std::string> value = TakeField(fields, key);
    if (value)
        field = *value;
    Check(value.has_value());
}

// A field the request must carry although its value is not used.
void PluginFinder::RequireKey(QueryFields& fields, const char* key)
{
    Check(TakeField(fields, key).has_value());
}

void PluginFinder::TakeLanguage(QueryFields& fields)
{
    const std::optional<std::string> locale = TakeField(fields, "lang");
    const std::optional<std::string> code =
        locale && facts_.languageCode ? facts_.languageCode(*locale) : std::nullopt;
    if (code)
        lang_ = *code;
    Check(code.has_value());
}

// The incoming "os" only says that a platform is wanted; the value sent is this machine's.
void PluginFinder::TakePlatform(QueryFields& fields)
{
    const std::optional<std::string> wanted = TakeField(fields, "os");
    if (!wanted)
        return;
    Check(AsciiLower(*wanted) == "windows");
    os_ = facts_.platformName ? facts_.platformName() : std::string();
    Check(!os_.empty());
}

void PluginFinder::TakeOsVersion(QueryFields& fields)
{
    const std::optional<std::string> value = TakeField(fields, "osver");
    if (value)
        osver_ = *value;
    Check(value && !value->empty());
}

void PluginFinder::TakeProduct(QueryFields& fields)
{
    const std::optional<std::string> appId = TakeField(fields, "appid");
    if (appId && facts_.productName)
        prod_ = facts_.productName(*appId);
    Check(!prod_.empty());
}

// The version of the product the query named, asked even when there is none, as the checks
// before it do not stop the parse.
void PluginFinder::TakeInstalledVersion()
{
    const std::string installed = facts_.installedVersion ? facts_.installedVersion(prod_) : std::string();
    if (!installed.empty())
        vers_ = RemoveSecondDot(installed);
    Check(!installed.empty());
}

std::string PluginFinder::GetProcessedURL()
{
    LogLine("Got in PluginFinder::GetProcessedURL");
    if (!parsed_)
        return std::string();
    // Values copied from the incoming URL may hold what a URL cannot carry as it is.
    return PluginFinderBase() + "type=" + PercentEncodeUnsafe(type_) + "&name=" + PercentEncodeUnsafe(name_) +
           "&lang=" + lang_ + "&os=" + os_ + "&osver=" + PercentEncodeUnsafe(osver_) + "&prod=" + prod_ +
           "&vers=" + vers_ + PercentEncodeUnsafe(fragment_);
}

std::optional<QueryPair> NextQueryPair(const std::string& query, size_t& position)
{
    if (position == kQueryEnd || position > query.size())
        return std::nullopt;
    const size_t equals = query.find('=', position);
    if (equals == std::string::npos)
        return std::nullopt;
    const size_t ampersand = query.find('&', equals + 1);
    QueryPair pair;
    pair.key = query.substr(position, equals - position);
    if (ampersand == std::string::npos) {
        pair.value = query.substr(equals + 1);
        position = kQueryEnd;
    } else {
        pair.value = query.substr(equals + 1, ampersand - equals - 1);
        position = ampersand + 1;
    }
    return pair;
}

std::string PercentEncodeUnsafe(const std::string& text)
{
    return PercentEncodeBytes(text, [](unsigned char byte) { return byte <= 0x20 || byte >= 0x7F; });
}

std::string RemoveSecondDot(const std::string& version)
{
    const size_t first = version.find('.');
    if (first == std::string::npos)
        return version;
    const size_t second = version.find('.', first + 1);
    if (second == std::string::npos)
        return version;
    return version.substr(0, second) + version.substr(second + 1);
}

std::optional<std::string> FormatForPluginFinder(const std::string& text, const std::string& url,
                                                 const PluginFinderFacts& facts)
{
    PluginFinder finder(url, text, facts);
    std::string processed = finder.GetProcessedURL();
    if (processed.empty())
        return std::nullopt;
    return processed;
}

// Parsing the incoming URL and composing the outgoing one; the facts come in from outside,
// so this file needs no system call and builds natively as well.
#include "pluginfinder/plugin_finder.h"

#include "log/diagnostic_log.h"
#include "platform/text.h"
#include "pluginfinder/updater_assert.h"

#include <map>

#ifndef OXM_PLUGIN_FINDER_HOST
#error "OXM_PLUGIN_FINDER_HOST (the PluginFinderHost build setting) must be defined"
#endif

namespace {

// Hands out the value of key and forgets it; false when the query did not carry it.
bool TakeField(std::map<std::string, std::string>& fields, const char* key, std::string& value)
{
    const auto found = fields.find(key);
    if (found == fields.end())
        return false;
    value = found->second;
    fields.erase(found);
    return true;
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
    parsed_ = false;
    // Nothing of an earlier parse may reach the URL of this one (an absent "os" leaves os_ alone).
    for (std::string* field : {&type_, &name_, &lang_, &os_, &osver_, &prod_, &vers_, &fragment_})
        field->clear();
    std::map<std::string, std::string> fields;

    // The fragment is not part of the query: it goes back on the end of the outgoing URL.
    const size_t hash = url.find('#');
    const std::string beforeFragment = url.substr(0, hash);
    if (hash != std::string::npos)
        fragment_ = url.substr(hash);

    const size_t question = beforeFragment.find('?');
    if (question != std::string::npos) {
        parsed_ = true;
        // Every check below runs even after one has failed, each logging its own assert.
        auto check = [this](bool condition) {
            UpdaterAssert(condition);
            if (!condition)
                parsed_ = false;
        };

        const std::string query = beforeFragment.substr(question + 1);
        size_t position = 0;
        do {
            std::string key, value;
            if (!NextQueryPair(query, position, key, value)) {
                check(false);
                break;
            }
            fields.emplace(AsciiLower(key), value);  // the first occurrence of a key wins
        } while (position != kQueryEnd);

        std::string value;
        if (TakeField(fields, "type", value))
            type_ = value;
        else
            check(false);

        if (TakeField(fields, "name", value))
            name_ = value;
        else
            check(false);

        check(TakeField(fields, "version", value));

        if (TakeField(fields, "lang", value)) {
            std::string code;
            const bool known = facts_.languageCode && facts_.languageCode(value, code);
            if (known)
                lang_ = code;
            check(known);
        } else {
            check(false);
        }

        // The incoming "os" only says that a platform is wanted; the value sent is this machine's.
        if (TakeField(fields, "os", value)) {
            check(AsciiLower(value) == "windows");
            os_ = facts_.platformName ? facts_.platformName() : std::string();
            check(!os_.empty());
        }

        if (TakeField(fields, "osver", value)) {
            osver_ = value;
            check(!osver_.empty());
        } else {
            check(false);
        }

        if (TakeField(fields, "appid", value)) {
            prod_ = facts_.productName ? facts_.productName(value) : std::string();
            check(!prod_.empty());
        } else {
            check(false);
        }

        check(TakeField(fields, "cpu", value));

        const std::string installed = facts_.installedVersion ? facts_.installedVersion(prod_) : std::string();
        if (installed.empty())
            check(false);
        else
            vers_ = RemoveSecondDot(installed);

        check(fields.empty());
    }

    LogLine("Exiting PluginFinder::Parse");
    return parsed_;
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

bool NextQueryPair(const std::string& query, size_t& position, std::string& key, std::string& value)
{
    if (position == kQueryEnd || position > query.size())
        return false;
    const size_t equals = query.find('=', position);
    if (equals == std::string::npos)
        return false;
    const size_t ampersand = query.find('&', equals + 1);
    key = query.substr(position, equals - position);
    if (ampersand == std::string::npos) {
        value = query.substr(equals + 1);
        position = kQueryEnd;
    } else {
        value = query.substr(equals + 1, ampersand - equals - 1);
        position += key.size() + value.size() + 2;
    }
    return true;
}

std::string PercentEncodeUnsafe(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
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

OXMPlugInReturnCode FormatForPluginFinder(const std::string& text, const std::string& url, std::string& out,
                                          const PluginFinderFacts& facts)
{
    PluginFinder finder(url, text, facts);
    const std::string processed = finder.GetProcessedURL();
    if (processed.empty()) {
        out.clear();
        return OXMPlugInFailure;
    }
    out = processed;
    return OXMPlugInSuccess;
}

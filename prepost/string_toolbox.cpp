/*
 * Holds the prompt's texts in one static table, keyed by language and then identifier. Every
 * object works on that table, so clearing through one empties it for all. Nothing here locks it.
 */
#include "prepost/string_toolbox.h"

#include "log/diagnostic_log.h"

#include <map>

namespace {
using StringTable = std::map<Utf8String, std::map<Utf8String, WideString>>;

// Shared by every StringToolbox object; filled and cleared within one pre- or post-app call.
StringTable& Table()
{
    static StringTable table;
    return table;
}

const char kFallbackLanguage[] = "en_US";

bool LookupIn(const Utf8String& language, const Utf8String& identifier, WideString& out)
{
    const StringTable& table = Table();
    const auto strings = table.find(language);
    if (strings == table.end())
        return false;
    const auto text = strings->second.find(identifier);
    if (text == strings->second.end() || text->second.empty())
        return false;
    out = text->second;
    return true;
}
}  // namespace

bool StringToolbox::Insert(const Utf8String& language, const Utf8String& identifier, const WideString& text)
{
    // emplace leaves an existing entry alone. An empty text is stored too and blocks a later one,
    // yet lookups treat it as missing and fall back to en_US.
    if (!Table()[language].emplace(identifier, text).second)
        return false;
    LogLine("Inserting string into toolbox : " + language + "/" + identifier + "/" + ToUtf8(text));
    return true;
}

std::optional<WideString> StringToolbox::Lookup(const Utf8String& language, const Utf8String& identifier) const
{
    WideString text;
    // The text is a copy, so it stays valid after Clear.
    if (LookupIn(language, identifier, text) || LookupIn(kFallbackLanguage, identifier, text))
        return text;
    return std::nullopt;
}

void StringToolbox::Clear()
{
    Table().clear();
}

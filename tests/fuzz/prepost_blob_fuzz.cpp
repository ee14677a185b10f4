// Any pre/post-app blob: the parameter string is the text of the last "CmdLine", and every
// localized string it carries is found in the table under its language and identifier, the
// first text of the pair winning. The same input is also taken as a parameter string: what
// the parser stores, written back as "/keyword "value"" pairs, parses into the same values,
// and writing those again gives the same text.
#include "prepost/param_parser.h"
#include "prepost/prepost_blob.h"
#include "prepost/string_toolbox.h"
#include "tests/fuzz/fuzz_check.h"
#include "xml/xml_tree.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace {

// The keywords of the pre/post-app parameters, in the order of PrePostParam.
const char* const kKeywords[] = {"remv", "mdiwc", "mdiwcalt", "mdiwn", "app", "rk", "rsk", "rv", "exeapp"};
constexpr int32_t kKeywordCount = static_cast<int32_t>(sizeof(kKeywords) / sizeof(kKeywords[0]));

using StoredParams = std::map<int32_t, Utf8String>;

StoredParams Stored(const PrePostAppParamParser& parser)
{
    StoredParams stored;
    for (int32_t index = 0; index < kKeywordCount; ++index)
        if (const ParsedParam* param = parser.Get(index))
            stored.emplace(index, param->value);
    return stored;
}

// Each stored value quoted (a stored value holds no quote and never starts with "/"); an empty
// one as the bare keyword, which reads back empty before the next keyword or at the end.
Utf8String WriteBack(const StoredParams& stored)
{
    Utf8String text;
    for (const auto& [index, value] : stored) {
        FUZZ_CHECK(value.find('"') == Utf8String::npos && (value.empty() || value[0] != '/'));
        if (!text.empty())
            text += ' ';
        text += '/';
        text += kKeywords[index];
        if (!value.empty())
            text += " \"" + value + "\"";
    }
    return text;
}

void CheckParameterRoundTrip(const Utf8String& input)
{
    PrePostAppParamParser parser;
    parser.Parse(input);
    const StoredParams stored = Stored(parser);
    const Utf8String written = WriteBack(stored);

    PrePostAppParamParser again;
    again.Parse(written);
    FUZZ_CHECK(Stored(again) == stored);
    FUZZ_CHECK(WriteBack(Stored(again)) == written);
}

// The table the blob should leave: the first convertible, non-empty text of each language and
// identifier, in document order.
std::map<std::pair<Utf8String, Utf8String>, WideString> ExpectedStrings(const XmlElement& root)
{
    std::map<std::pair<Utf8String, Utf8String>, WideString> strings;
    for (const auto& child : root.children) {
        if (child->name != "LocalizedStrings")
            continue;
        for (const auto& entry : child->children) {
            const std::optional<Utf8String> identifier = FindAttribute(*entry, "Identification");
            if (!identifier)
                continue;
            for (const auto& translation : entry->children) {
                WideString text;
                if (Utf8ToWide(translation->text, text) > 0 && !text.empty())
                    strings.emplace(std::make_pair(translation->name, *identifier), text);
            }
        }
    }
    return strings;
}

void CheckBlob(const std::string& blob)
{
    StringToolbox toolbox;
    toolbox.Clear();
    Utf8String parameters = "untouched";
    (void)ParsePrePostApp(blob, parameters, toolbox);

    const XmlDocument document = ParseXml(SkipLeadingXmlSpace(blob));
    if (document.status != XmlParseStatus::kOk || !document.root) {
        FUZZ_CHECK(parameters == "untouched");
        FUZZ_CHECK(!toolbox.Lookup("en_US", ""));
        return;
    }
    const XmlElement* commandLine = FindChild(*document.root, "CmdLine");
    FUZZ_CHECK(parameters == (commandLine ? commandLine->text : Utf8String("untouched")));
    for (const auto& [key, text] : ExpectedStrings(*document.root)) {
        FUZZ_CHECK(toolbox.Lookup(key.first, key.second) == text);
    }
    CheckParameterRoundTrip(parameters);
    toolbox.Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    CheckParameterRoundTrip(input);
    CheckBlob(input);
    return 0;
}

/*
 * Supplies the checkers with their text helpers, the positions of start tags and the two output
 * forms. StartTagPositions parses the text once with Expat and keeps a table from byte offset to
 * line and column, which Sink looks up to place a finding. Finished findings leave as one line of
 * text each or as a JSON array.
 */
#include "tools/oxm_blob/findings.h"

#include "tools/common/quoting.h"

#include <expat.h>

#include <algorithm>
#include <cstdio>

namespace {

void JsonString(std::string& out, const std::string& text)
{
    out += '"';
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

namespace blob_check {

// The text as written between quotes, so that a path reads as the blob has it; only a quote
// and control bytes are escaped.
std::string Quoted(const std::string& text)
{
    return ::Quoted(text, Backslashes::kAsWritten);
}

// Accepts an optional minus and at least one digit, with the digits no larger than INT32_MAX.
// "-12" passes; "", "-", "+1" and " 1" do not.
bool IsWholeNumber(const std::string& text)
{
    size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
        // Tested after every digit, so value is at most INT32_MAX before it is multiplied and the
        // 64-bit sum cannot overflow, however long the text is.
        if (value > INT32_MAX)
            return false;
    }
    return true;
}

void Sink::NotWellFormed(const XmlParseError& error)
{
    Add(error.line, error.column, Severity::kError, "xml-not-well-formed",
        (error.message.empty() ? std::string("not a usable XML document") : error.message) +
            ": the library reads no item from the blob");
}

const XmlElement* Child(const XmlElement& element, const char* name)
{
    return FindChild(element, name);
}

// A missing child and an empty one look the same here; use Child where the difference matters.
std::string ChildText(const XmlElement& element, const char* name)
{
    const XmlElement* child = Child(element, name);
    return child ? child->text : std::string();
}

}  // namespace blob_check

StartTagPositions::StartTagPositions(const std::string& text)
{
    // The length goes to Expat as an int and offsets are kept in 32 bits. The table stays empty
    // for a longer text, At then returns {0, 0}, and Sink::Add places the finding at the start of
    // the document.
    if (text.size() >= static_cast<size_t>(INT32_MAX))
        return;
    struct Parse {
        XML_Parser parser;
        std::vector<Entry>* entries;
    };
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return;
    Parse parse{parser, &entries_};
    XML_SetUserData(parser, &parse);
    // The handler is a plain C callback and cannot capture, hence the Parse struct as user data.
    // Expat counts lines from 1 but columns from 0, which is why only the column gets 1 added.
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char**) {
        const Parse& at = *static_cast<Parse*>(data);
        at.entries->push_back(Entry{static_cast<int32_t>(XML_GetCurrentByteIndex(at.parser)),
                                    TextPosition{static_cast<int32_t>(XML_GetCurrentLineNumber(at.parser)),
                                                 static_cast<int32_t>(XML_GetCurrentColumnNumber(at.parser)) + 1}});
    });
    (void)XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
    // If the text is malformed, the tags before the error remain in the table.
    XML_ParserFree(parser);
}

TextPosition StartTagPositions::At(int32_t offset) const
{
    // The binary search works because Expat reports start tags in document order, so offsets
    // ascend.
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), offset,
                                     [](const Entry& entry, int32_t key) { return entry.offset < key; });
    return it != entries_.end() && it->offset == offset ? it->position : TextPosition{};
}

std::string FormatFinding(const std::string& file, const Finding& finding)
{
    return file + ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column) + ": " +
           (finding.severity == Severity::kError ? "error" : "warning") + ": " + finding.text + " [" + finding.id +
           "]";
}

std::string FormatFindingsJson(const std::vector<std::pair<std::string, Finding>>& findings)
{
    std::string out = "[";
    for (size_t i = 0; i < findings.size(); ++i) {
        const Finding& finding = findings[i].second;
        out += i ? ",\n  {" : "\n  {";
        out += "\"file\": ";
        JsonString(out, findings[i].first);
        out += ", \"line\": " + std::to_string(finding.line) + ", \"column\": " + std::to_string(finding.column);
        out += ", \"severity\": ";
        JsonString(out, finding.severity == Severity::kError ? "error" : "warning");
        out += ", \"id\": ";
        JsonString(out, finding.id);
        out += ", \"message\": ";
        JsonString(out, finding.text);
        out += "}";
    }
    // No findings give "[]" on one line.
    out += findings.empty() ? "]\n" : "\n]\n";
    return out;
}

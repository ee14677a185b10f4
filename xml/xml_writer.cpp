#include "xml/xml_writer.h"

#include <algorithm>
#include <vector>

namespace {

constexpr size_t kMaxIndent = 10;

void AppendIndent(Utf8String& out, size_t depth)
{
    out.append(std::min(depth, kMaxIndent), '\t');
}

// Tab, LF and CR go out as character references: a parser turns them into spaces inside an
// attribute value, so written raw they would not read back.
void AppendAttributeValue(Utf8String& out, const Utf8String& value)
{
    for (const char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c; break;
        }
    }
}

// A CR goes out as a character reference: a parser turns a raw one into LF.
void AppendText(Utf8String& out, const Utf8String& text)
{
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c; break;
        }
    }
}

bool HasNonSpace(const Utf8String& text)
{
    return text.find_first_not_of("\t\n\r ") != Utf8String::npos;
}

void AppendStartTag(Utf8String& out, const XmlElement& element, size_t depth)
{
    out += '\n';
    AppendIndent(out, depth);
    out += '<';
    out += element.name;
    if (!element.attributes.empty()) {
        out += ' ';
        bool first = true;
        for (const auto& [name, value] : element.attributes) {
            if (!first)
                out += ' ';
            first = false;
            out += name;
            out += "=\"";
            AppendAttributeValue(out, value);
            out += '"';
        }
    }
    out += '>';
}

void AppendTextAndEndTag(Utf8String& out, const XmlElement& element, size_t depth)
{
    if (HasNonSpace(element.text)) {
        out += '\n';
        AppendIndent(out, depth + 1);
        AppendText(out, element.text);
    }
    out += '\n';
    AppendIndent(out, depth);
    out += "</";
    out += element.name;
    out += '>';
}

}  // namespace

Utf8String SerializeXml(const XmlDocumentFile& document)
{
    return document.root ? SerializeXmlTree(*document.root) : Utf8String();
}

Utf8String SerializeXmlTree(const XmlElement& root)
{
    Utf8String out = "<?xml version=\"1.0\"?>";

    // Depth-first with a work list instead of recursion, so that depth costs no stack.
    struct Frame {
        const XmlElement* element;
        size_t nextChild;
    };
    std::vector<Frame> open;
    AppendStartTag(out, root, 0);
    open.push_back({&root, 0});
    while (!open.empty()) {
        Frame& frame = open.back();
        if (frame.nextChild < frame.element->children.size()) {
            const XmlElement& child = *frame.element->children[frame.nextChild++];
            AppendStartTag(out, child, open.size());
            open.push_back({&child, 0});
        } else {
            AppendTextAndEndTag(out, *frame.element, open.size() - 1);
            open.pop_back();
        }
    }
    return out;
}

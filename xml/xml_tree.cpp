#include "xml/xml_tree.h"

#include <expat.h>

#include <cstdio>
#include <utility>

namespace {

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using UniqueParser = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

// Texts this long do not fit expat's int length.
constexpr size_t kXmlTextLimit = 2147483647u;

// The handlers get the parser (XML_UseParserAsHandlerArg), so that a start can ask for its position.
XmlDocument& DocumentOf(void* parser)
{
    return *static_cast<XmlDocument*>(XML_GetUserData(static_cast<XML_Parser>(parser)));
}

void XMLCALL OnStartElement(void* parser, const XML_Char* name, const XML_Char** attributes)
{
    XmlDocument& document = DocumentOf(parser);
    XmlStartElement(document, name, attributes);
    if (document.status == kXmlOk && !document.openElements.empty()) {
        XmlElement& added = *document.openElements.back();
        added.line = static_cast<int32_t>(XML_GetCurrentLineNumber(static_cast<XML_Parser>(parser)));
        added.column = static_cast<int32_t>(XML_GetCurrentColumnNumber(static_cast<XML_Parser>(parser))) + 1;
    }
}

void XMLCALL OnEndElement(void* parser, const XML_Char*)
{
    XmlEndElement(DocumentOf(parser));
}

void XMLCALL OnCharacterData(void* parser, const XML_Char* bytes, int length)
{
    XmlCharacterData(DocumentOf(parser), bytes, length);
}

}  // namespace

XmlElement::XmlElement(Utf8String elementName, Utf8String elementText, XmlAttributes elementAttributes)
    : name(std::move(elementName)), text(std::move(elementText)), attributes(std::move(elementAttributes))
{
}

XmlElement::~XmlElement()
{
    // Tear the subtree down with a list of our own rather than by recursion, so that a deeply
    // nested document cannot exhaust the stack.
    std::vector<std::unique_ptr<XmlElement>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<XmlElement> element = std::move(pending.back());
        pending.pop_back();
        for (auto& child : element->children)
            pending.push_back(std::move(child));
        element->children.clear();
    }
}

void XmlStartElement(XmlDocument& document, const char* name, const char** attributes)
{
    if (document.status != kXmlOk)
        return;
    auto element = std::make_unique<XmlElement>(name ? name : "");
    for (const char** pair = attributes; pair && pair[0]; pair += 2) {
        if (!element->attributes.emplace(pair[0], pair[1] ? pair[1] : "").second) {
            element->attributes.clear();
            document.status = kXmlDuplicateAttribute;
            break;
        }
    }
    XmlElement* added = element.get();
    if (!document.openElements.empty()) {
        document.openElements.back()->children.push_back(std::move(element));
    } else if (document.root) {
        document.status = kXmlSecondRoot;
        return;
    } else {
        document.root = std::move(element);
    }
    document.openElements.push_back(added);
}

void XmlEndElement(XmlDocument& document)
{
    if (document.status != kXmlOk)
        return;
    if (document.openElements.empty()) {
        document.status = kXmlEndOutsideElement;
        return;
    }
    document.openElements.pop_back();
}

void XmlCharacterData(XmlDocument& document, const char* bytes, int length)
{
    if (document.status != kXmlOk)
        return;
    if (document.openElements.empty()) {
        document.status = kXmlTextOutsideElement;
        return;
    }
    if (bytes && length > 0)
        document.openElements.back()->text.append(bytes, static_cast<size_t>(length));
}

XmlDocument ParseXml(const Utf8String& text, XmlParseError* error)
{
    XmlDocument document;
    if (text.size() >= kXmlTextLimit) {
        document.status = kXmlTooLong;
        if (error)
            *error = XmlParseError{0, 0, "text too long"};
        return document;
    }
    UniqueParser parser(XML_ParserCreate(nullptr));
    if (!parser) {
        if (error)
            *error = XmlParseError{0, 0, "out of memory"};
        document.status = kXmlParserError;
        return document;
    }
    XML_SetUserData(parser.get(), &document);
    XML_UseParserAsHandlerArg(parser.get());
    XML_SetElementHandler(parser.get(), OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(parser.get(), OnCharacterData);
    if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_ERROR) {
        const char* message = XML_ErrorString(XML_GetErrorCode(parser.get()));
        const int line = static_cast<int>(XML_GetCurrentLineNumber(parser.get()));
        if (error)
            *error = XmlParseError{line, static_cast<int32_t>(XML_GetCurrentColumnNumber(parser.get())) + 1,
                                   message ? message : ""};
        else
            std::fprintf(stderr, "%s at line %d\n", message, line);
        document.status = kXmlParserError;
    }
    document.openElements.clear();
    return document;
}

XmlElement* FindChild(const XmlElement& element, const Utf8String& name)
{
    for (auto it = element.children.rbegin(); it != element.children.rend(); ++it) {
        if ((*it)->name == name)
            return it->get();
    }
    return nullptr;
}

Utf8String GetAttribute(const XmlElement& element, const Utf8String& name)
{
    const auto it = element.attributes.find(name);
    return it == element.attributes.end() ? Utf8String() : it->second;
}

bool FindAttribute(const XmlElement& element, const Utf8String& name, Utf8String* value)
{
    const auto it = element.attributes.find(name);
    if (it == element.attributes.end())
        return false;
    if (value)
        *value = it->second;
    return true;
}

bool SetAttribute(XmlElement& element, const Utf8String& name, const Utf8String& value)
{
    return element.attributes.insert_or_assign(name, value).second;
}

std::unique_ptr<XmlElement> CloneElement(const XmlElement& element)
{
    // Copies level by level with a work list, for the same reason the destructor does.
    auto clone = std::make_unique<XmlElement>(element.name, element.text, element.attributes);
    std::vector<std::pair<const XmlElement*, XmlElement*>> pending{{&element, clone.get()}};
    while (!pending.empty()) {
        const auto [source, copy] = pending.back();
        pending.pop_back();
        copy->children.reserve(source->children.size());
        for (const auto& child : source->children) {
            copy->children.push_back(std::make_unique<XmlElement>(child->name, child->text, child->attributes));
            pending.emplace_back(child.get(), copy->children.back().get());
        }
    }
    return clone;
}

Utf8String SkipLeadingXmlSpace(const Utf8String& text)
{
    const size_t start = text.find_first_not_of(" \t\r\n");
    return start == Utf8String::npos ? Utf8String() : text.substr(start);
}

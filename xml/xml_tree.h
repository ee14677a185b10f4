// An element tree built from the events of the expat parser.
#pragma once

#include "platform/text.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

using XmlAttributes = std::map<Utf8String, Utf8String>;  // ascending byte order of names

struct XmlElement {
    Utf8String name;
    Utf8String text;
    XmlAttributes attributes;
    std::vector<std::unique_ptr<XmlElement>> children;
    // Where the start tag begins in the parsed text, 1-based; 0 for an element not parsed.
    int32_t line = 0;
    int32_t column = 0;

    explicit XmlElement(Utf8String elementName, Utf8String elementText = Utf8String(),
                        XmlAttributes elementAttributes = XmlAttributes());
    // Destroys the whole subtree without recursing, however deep it is.
    ~XmlElement();
    XmlElement(XmlElement&&) = default;
    XmlElement& operator=(XmlElement&&) = default;
};

using XmlParseStatus = int32_t;
constexpr XmlParseStatus kXmlOk = 0;
constexpr XmlParseStatus kXmlDuplicateAttribute = 2;
constexpr XmlParseStatus kXmlTooLong = 4;
constexpr XmlParseStatus kXmlSecondRoot = 5;
constexpr XmlParseStatus kXmlTextOutsideElement = 7;
constexpr XmlParseStatus kXmlEndOutsideElement = 8;
constexpr XmlParseStatus kXmlParserError = 9;  // the parser rejected the text

struct XmlDocument {
    std::unique_ptr<XmlElement> root;
    XmlParseStatus status = kXmlOk;
    std::vector<XmlElement*> openElements;  // only while parsing
};

// Where and why the parser rejected a text.
struct XmlParseError {
    int32_t line = 0;    // 1-based; 0 when the text was not parsed at all
    int32_t column = 0;  // 1-based
    Utf8String message;
};

// One parser per call; a text the parser rejects gets "MESSAGE at line N" on standard error,
// or, when error is given, only goes there.
XmlDocument ParseXml(const Utf8String& text, XmlParseError* error = nullptr);

// The tree builder behind ParseXml, one function per parser event. Exposed so that its guards
// can be driven with event sequences a conforming parser never delivers.
void XmlStartElement(XmlDocument& document, const char* name, const char** attributes);
void XmlEndElement(XmlDocument& document);
void XmlCharacterData(XmlDocument& document, const char* bytes, int length);

// The last child of that name, or null.
XmlElement* FindChild(const XmlElement& element, const Utf8String& name);
// The value, or an empty string when the attribute is absent.
Utf8String GetAttribute(const XmlElement& element, const Utf8String& name);
// Presence and value, where absence must be told from an empty value.
bool FindAttribute(const XmlElement& element, const Utf8String& name, Utf8String* value = nullptr);
// True when the attribute was new, false when an existing value was overwritten.
bool SetAttribute(XmlElement& element, const Utf8String& name, const Utf8String& value);
// A deep copy: name, text, attributes and clones of all children in the same order.
std::unique_ptr<XmlElement> CloneElement(const XmlElement& element);

// Drops leading " \t\r\n", as callers do before ParseXml.
Utf8String SkipLeadingXmlSpace(const Utf8String& text);

// The pre/post-app blob: the parameter string and the localized strings.
#pragma once

#include "platform/text.h"

#include <cstddef>
#include <string>
#include <vector>

class StringToolbox;
struct XmlElement;
struct XmlParseError;

// One localized text offered to the string table, in blob order.
struct LocalizedText {
    Utf8String language;
    Utf8String identifier;
    WideString text;
};

struct PrePostBlobContent {
    Utf8String parameters;  // text of the last "CmdLine"
    bool hasCmdLine = false;
    std::vector<LocalizedText> texts;
    // Why the blob was not read when a bound stopped it ("too long", "declares an entity", "out
    // of memory"); null otherwise.
    const char* notRead = nullptr;
    bool outOfMemory = false;  // no verdict on the blob, unlike the other bounds
};

// Told what the reader does with each part of a blob, for tools that explain it.
class PrePostBlobObserver {
public:
    virtual ~PrePostBlobObserver() = default;
    // The blob is empty, all white space or not well-formed: no parameters, no strings.
    virtual void NotWellFormed(const XmlParseError& error) = 0;
    // Each child of the document element; used when it is "CmdLine" or "LocalizedStrings".
    virtual void Child(const XmlElement& child, bool used) = 0;
    // Each child of "LocalizedStrings"; ignored without "Identification".
    virtual void Entry(const XmlElement& entry, bool ignored) = 0;
    // Each text of an entry; offered is false for one that is empty or does not convert.
    virtual void Translation(const XmlElement& entry, const XmlElement& translation, bool offered) = 0;
};

// The longest pre/post-app blob read; a longer one gives no parameters and no strings.
constexpr size_t kPrePostBlobLimit = 1u << 20;

// Reads the blob without touching the string table or the log. One longer than
// kPrePostBlobLimit, that declares an entity or that the parser has no memory for gives nothing
// but the reason in notRead. With an observer, the parser's complaint goes to it instead of
// standard error.
PrePostBlobContent ReadPrePostBlob(const std::string& blob, PrePostBlobObserver* observer = nullptr);

// Takes the blob's parameters and texts, logging why a bound stopped it. False when the parser had
// no memory for it: nothing of the blob is known then, not even which application it names.
[[nodiscard]] bool ParsePrePostApp(const std::string& blob, Utf8String& parameters, StringToolbox& toolbox);

// An element tree built from the events of the expat parser.
#pragma once

#include "platform/text.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Small blocks for the tree's elements and arrays, carved from slabs shared by all trees: a
// tree of thousands of elements costs a few allocations from the system heap instead of
// several per element. A slab goes back to the heap once its last block is released (up to 16
// empty slabs are kept for the next tree). A block is released with the size it was allocated
// with.
void* AllocateXmlBlock(size_t size);
void ReleaseXmlBlock(void* block, size_t size) noexcept;

template <typename T>
struct XmlBlockAllocator {
    using value_type = T;
    XmlBlockAllocator() = default;
    template <typename U>
    XmlBlockAllocator(const XmlBlockAllocator<U>&) noexcept {}
    T* allocate(size_t count) { return static_cast<T*>(AllocateXmlBlock(count * sizeof(T))); }
    void deallocate(T* block, size_t count) noexcept { ReleaseXmlBlock(block, count * sizeof(T)); }
    friend bool operator==(const XmlBlockAllocator&, const XmlBlockAllocator&) { return true; }
    friend bool operator!=(const XmlBlockAllocator&, const XmlBlockAllocator&) { return false; }
};

// An element's attributes in one sorted array rather than a node per attribute: unique names,
// iterated in ascending byte order of the names. It answers the ordered map's members that
// callers use; entries are read-only through its iterators, so the order cannot be broken.
class XmlAttributes {
public:
    using value_type = std::pair<Utf8String, Utf8String>;
    using const_iterator = std::vector<value_type, XmlBlockAllocator<value_type>>::const_iterator;
    using iterator = const_iterator;
    using size_type = size_t;

    XmlAttributes() = default;
    // As the map's constructor: a later pair of an equal name is ignored.
    XmlAttributes(std::initializer_list<value_type> pairs);

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }

    const_iterator find(const Utf8String& name) const;
    size_t count(const Utf8String& name) const { return find(name) == end() ? 0 : 1; }
    // Adds the pair unless the name is there; the bool tells whether it was added.
    std::pair<const_iterator, bool> emplace(Utf8String name, Utf8String value);
    // Adds or overwrites; the bool tells whether the name was new.
    std::pair<const_iterator, bool> insert_or_assign(const Utf8String& name, Utf8String value);
    Utf8String& operator[](const Utf8String& name);
    size_t erase(const Utf8String& name);

    // Takes a parser's NULL-ended name/value list. False, and nothing kept, when a name repeats.
    [[nodiscard]] bool AssignUnique(const char* const* pairs);

    friend bool operator==(const XmlAttributes& a, const XmlAttributes& b) { return a.entries_ == b.entries_; }
    friend bool operator!=(const XmlAttributes& a, const XmlAttributes& b) { return !(a == b); }

private:
    using Entries = std::vector<value_type, XmlBlockAllocator<value_type>>;
    Entries::iterator LowerBound(const Utf8String& name);
    Entries entries_;
};

struct XmlElement;
using XmlChildren = std::vector<std::unique_ptr<XmlElement>, XmlBlockAllocator<std::unique_ptr<XmlElement>>>;

struct XmlElement {
    Utf8String name;
    Utf8String text;
    XmlAttributes attributes;
    XmlChildren children;
    // Byte index of the start tag in the parsed text; -1 for an element not parsed. Line and
    // column are left to the tools that print them: counting them costs every parse.
    int32_t offset = -1;

    // No name, text, attributes or children; the tree builder fills the fields in place.
    XmlElement() = default;
    explicit XmlElement(Utf8String elementName, Utf8String elementText = Utf8String(),
                        XmlAttributes elementAttributes = XmlAttributes());
    // Destroys the whole subtree without recursing, however deep it is.
    ~XmlElement();
    XmlElement(XmlElement&&) = default;
    XmlElement& operator=(XmlElement&&) = default;

    static void* operator new(size_t size) { return AllocateXmlBlock(size); }
    static void operator delete(void* block, size_t size) noexcept { ReleaseXmlBlock(block, size); }
};

// Anything but kOk means the tree is not to be used. The numbers are kept where a status is
// shown.
enum class XmlParseStatus : int32_t {
    kOk = 0,
    kDuplicateAttribute = 2,
    kTooLong = 4,
    kSecondRoot = 5,
    kTextOutsideElement = 7,
    kEndOutsideElement = 8,
    kParserError = 9,       // the parser rejected the text
    kOutOfMemory = 10,      // the parse ran out of its memory budget or of memory: not an answer about the text
    kEntityDeclared = 11,   // the text declares an entity: refused, whatever the entity would expand to
};

struct XmlDocument {
    std::unique_ptr<XmlElement> root;
    XmlParseStatus status = XmlParseStatus::kOk;
    std::vector<XmlElement*> openElements;  // only while parsing
};

// Where and why the parser rejected a text.
struct XmlParseError {
    int32_t line = 0;    // 1-based; 0 when the text was not parsed at all
    int32_t column = 0;  // 1-based
    Utf8String message;
    // The parser ran out of memory: no verdict on the text.
    bool outOfMemory = false;
};

// What one parse may take: the text's length (a longer one is kTooLong, not read at all) and the
// memory the parser itself may hold (past it the parse is kOutOfMemory). Each kind of document
// states its own text limit; the budget is far above what a text within the limit needs.
constexpr size_t kXmlDefaultTextLimit = 16u << 20;
constexpr size_t kXmlParserMemoryBudget = 64u << 20;
// Why a parse was not made: "too long", "declares an entity" or "out of memory" for the three
// statuses that bound what a document may take, null for every other status.
const char* XmlBoundText(XmlParseStatus status);

struct XmlParseLimits {
    size_t maxTextBytes = kXmlDefaultTextLimit;
    size_t parserMemory = kXmlParserMemoryBudget;
};

// One parser per call; a text the parser rejects gets "MESSAGE at line N" on standard error,
// or, when error is given, only goes there. A document that declares an entity (general or
// parameter) is refused (a DOCTYPE without declarations is read); entity expansion is held to a
// low amplification besides. The tree's attributes are ordered in n log n.
[[nodiscard]] XmlDocument ParseXml(const Utf8String& text, XmlParseError* error = nullptr,
                                   const XmlParseLimits& limits = XmlParseLimits());

// The tree builder behind ParseXml, one function per parser event. Exposed so that its guards
// can be driven with event sequences a conforming parser never delivers.
void XmlStartElement(XmlDocument& document, const char* name, const char** attributes);
void XmlEndElement(XmlDocument& document);
void XmlCharacterData(XmlDocument& document, const char* bytes, int length);

// The last child of that name, or null.
XmlElement* FindChild(const XmlElement& element, const Utf8String& name);
// The value, or an empty string when the attribute is absent.
Utf8String GetAttribute(const XmlElement& element, const Utf8String& name);
// The value, or none when the attribute is absent: where absence must be told from an empty value.
std::optional<Utf8String> FindAttribute(const XmlElement& element, const Utf8String& name);
// True when the attribute was new, false when an existing value was overwritten.
bool SetAttribute(XmlElement& element, const Utf8String& name, const Utf8String& value);
// A deep copy: name, text, attributes and clones of all children in the same order.
std::unique_ptr<XmlElement> CloneElement(const XmlElement& element);

// Drops leading " \t\r\n", as callers do before ParseXml.
Utf8String SkipLeadingXmlSpace(const Utf8String& text);
// What SkipLeadingXmlSpace drops, in lines (CR LF, CR or LF, as the parser counts them) and the
// columns on the last of them: the parser's positions in the rest, put back into the whole text,
// are line + lines, and on the first line column + columns.
struct XmlLeadingSpace {
    int32_t lines = 0;
    int32_t columns = 0;
    explicit XmlLeadingSpace(const Utf8String& text);
};

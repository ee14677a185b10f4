#include "xml/xml_tree.h"

// Both the cross-built expat and the system's are built with DTD support; the header declares
// the amplification limits only when it is told so.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <new>
#include <tuple>
#include <utility>

namespace {

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using UniqueParser = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

// Texts this long do not fit expat's int length.
constexpr size_t kXmlTextLimit = 2147483647u;

// The handlers get the parser (XML_UseParserAsHandlerArg), so that a start can ask for its offset.
XmlDocument& DocumentOf(void* parser)
{
    return *static_cast<XmlDocument*>(XML_GetUserData(static_cast<XML_Parser>(parser)));
}

// Ends the parse with that status: the parser answers XML_ERROR_ABORTED and the status stays.
void StopWith(void* parser, XmlParseStatus status)
{
    XmlDocument& document = DocumentOf(parser);
    if (document.status == XmlParseStatus::kOk)
        document.status = status;
    XML_StopParser(static_cast<XML_Parser>(parser), XML_FALSE);
}

// Nothing thrown may cross the parser's C code: a tree that cannot grow ends the parse.
void XMLCALL OnStartElement(void* parser, const XML_Char* name, const XML_Char** attributes)
{
    XmlDocument& document = DocumentOf(parser);
    try {
        XmlStartElement(document, name, attributes);
    } catch (...) {
        StopWith(parser, XmlParseStatus::kOutOfMemory);
        return;
    }
    if (document.status == XmlParseStatus::kOk && !document.openElements.empty())
        document.openElements.back()->offset =
            static_cast<int32_t>(XML_GetCurrentByteIndex(static_cast<XML_Parser>(parser)));
}

void XMLCALL OnEndElement(void* parser, const XML_Char*)
{
    XmlEndElement(DocumentOf(parser));
}

void XMLCALL OnCharacterData(void* parser, const XML_Char* bytes, int length)
{
    try {
        XmlCharacterData(DocumentOf(parser), bytes, length);
    } catch (...) {
        StopWith(parser, XmlParseStatus::kOutOfMemory);
    }
}

void XMLCALL OnEntityDeclaration(void* parser, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*)
{
    StopWith(parser, XmlParseStatus::kEntityDeclared);
}

// The parser's own memory, counted against one pool that each parse under way adds its budget
// to: the parsers in flight never hold more than the sum of their budgets. A pool, not a budget
// per thread, since the allocator hooks get no context, and thread-local storage in this DLL is
// emulated with allocations of its own that a process short of memory answers with a crash.
// Each block carries its size in front, so that a free or a realloc can give it back.
std::atomic<size_t> g_parserMemoryLeft{0};
// Counts the blocks the pool refused, so that a parse can tell its failure was for want of it.
std::atomic<unsigned> g_parserRefusals{0};
constexpr size_t kBudgetHeader = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t)
                                                                            : sizeof(size_t);

// Takes size from the pool; false, and counted, when the pool has less.
bool TakeFromPool(size_t size)
{
    size_t left = g_parserMemoryLeft.load();
    do {
        if (size > left) {
            g_parserRefusals.fetch_add(1);
            return false;
        }
    } while (!g_parserMemoryLeft.compare_exchange_weak(left, left - size));
    return true;
}

void* BudgetMalloc(size_t size)
{
    if (size > SIZE_MAX - kBudgetHeader || !TakeFromPool(size))
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kBudgetHeader));
    if (!block) {
        g_parserMemoryLeft.fetch_add(size);
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    return block + kBudgetHeader;
}

void BudgetFree(void* pointer)
{
    if (!pointer)
        return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kBudgetHeader;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    std::free(block);
    g_parserMemoryLeft.fetch_add(size);
}

void* BudgetRealloc(void* pointer, size_t size)
{
    if (!pointer)
        return BudgetMalloc(size);
    unsigned char* block = static_cast<unsigned char*>(pointer) - kBudgetHeader;
    size_t old;
    std::memcpy(&old, block, sizeof old);
    if (size > SIZE_MAX - kBudgetHeader || (size > old && !TakeFromPool(size - old)))
        return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kBudgetHeader));
    if (!grown) {
        if (size > old)
            g_parserMemoryLeft.fetch_add(size - old);
        return nullptr;  // the old block stays, with its old size
    }
    if (old > size)
        g_parserMemoryLeft.fetch_add(old - size);
    std::memcpy(grown, &size, sizeof size);
    return grown + kBudgetHeader;
}

// A parse's budget, in the pool from the parser's creation until after it is freed.
class PoolShare {
public:
    explicit PoolShare(size_t budget) : budget_(budget), refusals_(g_parserRefusals.load())
    {
        g_parserMemoryLeft.fetch_add(budget_);
    }
    ~PoolShare()
    {
        // Every block was given back when the parser was freed: the pool holds this share again.
        g_parserMemoryLeft.fetch_sub(budget_);
    }
    PoolShare(const PoolShare&) = delete;
    PoolShare& operator=(const PoolShare&) = delete;
    // The pool refused a block since the parse began (another parse's refusal counts too, which
    // only makes a failure read as "out of memory", never a bad document).
    bool Refused() const { return g_parserRefusals.load() != refusals_; }

private:
    const size_t budget_;
    const unsigned refusals_;
};

// Entity expansion may at most double the bytes the parser reads, from the first 64 KiB on.
constexpr float kMaxAmplification = 2.0f;
constexpr unsigned long long kAmplificationThreshold = 64u << 10;

// Names and values are short: a loop the compiler keeps inline beats a call into the C runtime.
inline size_t TextLength(const char* text)
{
    const char* end = text;
    while (*end)
        ++end;
    return static_cast<size_t>(end - text);
}

// Children of a new parent start with room for a few, so that the usual element with a handful
// of children grows its array once.
constexpr size_t kFirstChildren = 4;

#if defined(__SANITIZE_ADDRESS__)
#define OXM_XML_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OXM_XML_BLOCKS 0
#endif
#endif
#ifndef OXM_XML_BLOCKS
#define OXM_XML_BLOCKS 1
#endif

#if OXM_XML_BLOCKS
// Blocks of up to 512 bytes in slabs of 256 KiB aligned to their size, one list of slabs with
// free blocks per size. A block carries no header: its slab is its address rounded down, and
// the caller gives back the size it asked for, which tells a block too large for any size (from
// the heap) from a slab's. Sizes step by 16 bytes up to 128, so that an element wastes little of
// its block: a tree's memory is touched once per parse, and less of it is less time. Under Wine,
// slabs this large built a tree measurably faster than slabs of 16 to 128 KiB; a slab's pages
// are touched only as its blocks are carved. A slab is freed when its last block is, unless
// fewer than 16 empty slabs are kept: those serve the next tree's blocks of any size, so that a
// caller building and dropping trees does not take fresh memory for each of them. Under
// the address sanitizer everything comes from the ordinary heap, so that misuse is still caught
// there.
constexpr size_t kLargestBlock = 512;
constexpr size_t kBlockSizes[] = {16, 32, 48, 64, 80, 96, 112, 128, 160, 192, 256, 384, 512};
constexpr size_t kClasses = sizeof kBlockSizes / sizeof kBlockSizes[0];

// The class of each size in steps of 16 bytes: the smallest block that holds it.
struct BlockClassTable {
    uint8_t of[kLargestBlock / 16 + 1] = {};
    constexpr BlockClassTable()
    {
        size_t sizeClass = 0;
        for (size_t i = 0; i <= kLargestBlock / 16; ++i) {
            while (kBlockSizes[sizeClass] < i * 16)
                ++sizeClass;
            of[i] = static_cast<uint8_t>(sizeClass);
        }
    }
};
constexpr BlockClassTable kBlockClassOf;

class BlockPool {
public:
    void* Allocate(size_t size)
    {
        if (size > kLargest)
            return ::operator new(size);
        const size_t sizeClass = kClassOf[(size + 15) / 16];
        Lock lock(busy_);
        Class& owner = classes_[sizeClass];
        if (!owner.available) {
            Slab* slab = spare_;
            if (slab) {
                spare_ = slab->next;
                --spareCount_;
            } else {
                slab = static_cast<Slab*>(::operator new(kSlabBytes, std::align_val_t(kSlabBytes)));
            }
            slab->sizeClass = static_cast<uint32_t>(sizeClass);
            slab->freeList = nullptr;
            slab->live = slab->carved = 0;
            Link(owner, slab);
        }
        Slab* slab = owner.available;
        void* block;
        if (slab->freeList) {
            block = slab->freeList;
            slab->freeList = slab->freeList->next;
        } else {
            block = reinterpret_cast<unsigned char*>(slab) + kSlabHeader + slab->carved++ * kBlockSize[sizeClass];
        }
        if (++slab->live == Capacity(sizeClass))
            Unlink(owner, slab);
        return block;
    }

    void Release(void* block, size_t size) noexcept
    {
        if (size > kLargest) {
            ::operator delete(block);
            return;
        }
        auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{kSlabBytes} - 1));
        Lock lock(busy_);
        Class& owner = classes_[slab->sizeClass];
        if (slab->live-- == Capacity(slab->sizeClass))
            Link(owner, slab);
        auto* free = static_cast<FreeBlock*>(block);
        free->next = slab->freeList;
        slab->freeList = free;
        if (slab->live != 0)
            return;
        Unlink(owner, slab);
        if (spareCount_ >= keptSpares_) {
            ::operator delete(slab, std::align_val_t(kSlabBytes));
            return;
        }
        slab->next = spare_;
        spare_ = slab;
        ++spareCount_;
    }

    // Frees the empty slabs kept for later trees and keeps none from now on: the module is
    // being unloaded, and what it keeps would stay behind in the host's address space.
    void ReleaseSpares() noexcept
    {
        Lock lock(busy_);
        keptSpares_ = 0;
        while (Slab* slab = spare_) {
            spare_ = slab->next;
            ::operator delete(slab, std::align_val_t(kSlabBytes));
        }
        spareCount_ = 0;
    }

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    struct Slab {
        Slab* prev;
        Slab* next;
        FreeBlock* freeList;
        uint32_t sizeClass;
        uint32_t live;
        uint32_t carved;
    };
    struct Class {
        Slab* available = nullptr;  // slabs with at least one free block
    };
    class Lock {
    public:
        explicit Lock(std::atomic_flag& flag) : flag_(flag)
        {
            while (flag_.test_and_set(std::memory_order_acquire)) {
            }
        }
        ~Lock() { flag_.clear(std::memory_order_release); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        std::atomic_flag& flag_;
    };

    static constexpr size_t kSlabBytes = 262144;
    // 4 MiB: fresh slabs for every tree measured about a tenth of building one of a few MiB again
    // and again, as a host does blob after blob.
    static constexpr uint32_t kSpareSlabs = 16;
    static constexpr size_t kSlabHeader = (sizeof(Slab) + 15) / 16 * 16;
    static constexpr size_t kLargest = kLargestBlock;
    static constexpr const size_t* kBlockSize = kBlockSizes;
    static constexpr const uint8_t* kClassOf = kBlockClassOf.of;
    static constexpr uint32_t Capacity(size_t sizeClass)
    {
        return static_cast<uint32_t>((kSlabBytes - kSlabHeader) / kBlockSize[sizeClass]);
    }

    static void Link(Class& owner, Slab* slab)
    {
        slab->prev = nullptr;
        slab->next = owner.available;
        if (owner.available)
            owner.available->prev = slab;
        owner.available = slab;
    }
    static void Unlink(Class& owner, Slab* slab)
    {
        if (slab->prev)
            slab->prev->next = slab->next;
        else if (owner.available == slab)
            owner.available = slab->next;
        if (slab->next)
            slab->next->prev = slab->prev;
        slab->prev = slab->next = nullptr;
    }

    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    Class classes_[kClasses];
    Slab* spare_ = nullptr;  // empty slabs kept for the next tree's blocks of any size
    uint32_t spareCount_ = 0;
    uint32_t keptSpares_ = kSpareSlabs;
};

BlockPool* g_pool = nullptr;

BlockPool& Pool()
{
    // Never destroyed: trees that outlive static destruction still return their blocks.
    static BlockPool* pool = g_pool = new BlockPool;
    return *pool;
}

// At unloading, the spare slabs go back; a tree freed after this returns its empty slabs at once.
struct SpareSlabsAtUnload {
    ~SpareSlabsAtUnload()
    {
        if (g_pool)
            g_pool->ReleaseSpares();
    }
} g_spareSlabsAtUnload;
#endif

}  // namespace

void* AllocateXmlBlock(size_t size)
{
#if OXM_XML_BLOCKS
    return Pool().Allocate(size);
#else
    return ::operator new(size);
#endif
}

void ReleaseXmlBlock(void* block, size_t size) noexcept
{
    if (!block)
        return;
#if OXM_XML_BLOCKS
    Pool().Release(block, size);
#else
    ::operator delete(block);
#endif
}

XmlAttributes::XmlAttributes(std::initializer_list<value_type> pairs)
{
    entries_.reserve(pairs.size());
    for (const value_type& pair : pairs)
        (void)emplace(pair.first, pair.second);
}

XmlAttributes::Entries::iterator XmlAttributes::LowerBound(const Utf8String& name)
{
    return std::lower_bound(entries_.begin(), entries_.end(), name,
                            [](const value_type& entry, const Utf8String& key) { return entry.first < key; });
}

XmlAttributes::const_iterator XmlAttributes::find(const Utf8String& name) const
{
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                     [](const value_type& entry, const Utf8String& key) { return entry.first < key; });
    return it != entries_.end() && it->first == name ? it : entries_.end();
}

std::pair<XmlAttributes::const_iterator, bool> XmlAttributes::emplace(Utf8String name, Utf8String value)
{
    auto it = LowerBound(name);
    if (it != entries_.end() && it->first == name)
        return {it, false};
    it = entries_.emplace(it, std::move(name), std::move(value));
    return {it, true};
}

std::pair<XmlAttributes::const_iterator, bool> XmlAttributes::insert_or_assign(const Utf8String& name,
                                                                                Utf8String value)
{
    auto it = LowerBound(name);
    if (it != entries_.end() && it->first == name) {
        it->second = std::move(value);
        return {it, false};
    }
    it = entries_.emplace(it, name, std::move(value));
    return {it, true};
}

Utf8String& XmlAttributes::operator[](const Utf8String& name)
{
    auto it = LowerBound(name);
    if (it == entries_.end() || it->first != name)
        it = entries_.emplace(it, name, Utf8String());
    return it->second;
}

size_t XmlAttributes::erase(const Utf8String& name)
{
    const auto it = LowerBound(name);
    if (it == entries_.end() || it->first != name)
        return 0;
    entries_.erase(it);
    return 1;
}

bool XmlAttributes::AssignUnique(const char* const* pairs)
{
    entries_.clear();
    size_t count = 0;
    for (const char* const* pair = pairs; pair && pair[0]; pair += 2)
        ++count;
    if (count == 0)
        return true;
    entries_.reserve(count);
    for (const char* const* pair = pairs; pair[0]; pair += 2) {
        const char* value = pair[1] ? pair[1] : "";
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(pair[0], TextLength(pair[0])),
                              std::forward_as_tuple(value, TextLength(value)));
    }
    // n log n, however many attributes an element has; a handful already in order costs little.
    if (!std::is_sorted(entries_.begin(), entries_.end(),
                        [](const value_type& a, const value_type& b) { return a.first < b.first; }))
        std::sort(entries_.begin(), entries_.end(),
                  [](const value_type& a, const value_type& b) { return a.first < b.first; });
    const bool unique = std::adjacent_find(entries_.begin(), entries_.end(), [](const value_type& a, const value_type& b) {
                            return a.first == b.first;
                        }) == entries_.end();
    if (!unique)
        entries_.clear();
    return unique;
}

XmlElement::XmlElement(Utf8String elementName, Utf8String elementText, XmlAttributes elementAttributes)
    : name(std::move(elementName)), text(std::move(elementText)), attributes(std::move(elementAttributes))
{
}

XmlElement::~XmlElement()
{
    // Tear the subtree down with a list of our own rather than by recursion, so that a deeply
    // nested document cannot exhaust the stack.
    XmlChildren pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<XmlElement> element = std::move(pending.back());
        pending.pop_back();
        if (!element)
            continue;  // a child moved out by its owner
        for (auto& child : element->children)
            pending.push_back(std::move(child));
        element->children.clear();
    }
}

void XmlStartElement(XmlDocument& document, const char* name, const char** attributes)
{
    if (document.status != XmlParseStatus::kOk)
        return;
    // Default-initialised: the members' own initialisers are all it needs, not a zeroing first.
    std::unique_ptr<XmlElement> element(new XmlElement);
    if (name)
        element->name.assign(name, TextLength(name));
    if (!element->attributes.AssignUnique(attributes))
        document.status = XmlParseStatus::kDuplicateAttribute;
    XmlElement* added = element.get();
    if (!document.openElements.empty()) {
        auto& siblings = document.openElements.back()->children;
        if (siblings.empty())
            siblings.reserve(kFirstChildren);
        siblings.push_back(std::move(element));
    } else if (document.root) {
        document.status = XmlParseStatus::kSecondRoot;
        return;
    } else {
        document.root = std::move(element);
    }
    document.openElements.push_back(added);
}

void XmlEndElement(XmlDocument& document)
{
    if (document.status != XmlParseStatus::kOk)
        return;
    if (document.openElements.empty()) {
        document.status = XmlParseStatus::kEndOutsideElement;
        return;
    }
    document.openElements.pop_back();
}

void XmlCharacterData(XmlDocument& document, const char* bytes, int length)
{
    if (document.status != XmlParseStatus::kOk)
        return;
    if (document.openElements.empty()) {
        document.status = XmlParseStatus::kTextOutsideElement;
        return;
    }
    if (bytes && length > 0)
        document.openElements.back()->text.append(bytes, static_cast<size_t>(length));
}

const char* XmlBoundText(XmlParseStatus status)
{
    switch (status) {
    case XmlParseStatus::kTooLong:
        return "too long";
    case XmlParseStatus::kEntityDeclared:
        return "declares an entity";
    case XmlParseStatus::kOutOfMemory:
        return "out of memory";
    default:
        return nullptr;
    }
}

XmlDocument ParseXml(const Utf8String& text, XmlParseError* error, const XmlParseLimits& limits)
{
    XmlDocument document;
    if (text.size() >= kXmlTextLimit || text.size() > limits.maxTextBytes) {
        document.status = XmlParseStatus::kTooLong;
        if (error)
            *error = XmlParseError{0, 0, "text too long"};
        return document;
    }
    const PoolShare share(limits.parserMemory);
    static const XML_Memory_Handling_Suite kBudgetSuite = {BudgetMalloc, BudgetRealloc, BudgetFree};
    // The parser is freed (and its blocks given back) before the share leaves the pool.
    UniqueParser parser(XML_ParserCreate_MM(nullptr, &kBudgetSuite, nullptr));
    if (!parser) {
        if (error)
            *error = XmlParseError{0, 0, "out of memory", true};
        document.status = XmlParseStatus::kOutOfMemory;
        return document;
    }
    XML_SetUserData(parser.get(), &document);
    XML_UseParserAsHandlerArg(parser.get());
    XML_SetElementHandler(parser.get(), OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(parser.get(), OnCharacterData);
    XML_SetEntityDeclHandler(parser.get(), OnEntityDeclaration);
    (void)XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(), kMaxAmplification);
    (void)XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), kAmplificationThreshold);
    if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_ERROR) {
        const XML_Error code = XML_GetErrorCode(parser.get());
        if (document.status == XmlParseStatus::kOk)
            document.status = code == XML_ERROR_NO_MEMORY || share.Refused() ? XmlParseStatus::kOutOfMemory
                                                                             : XmlParseStatus::kParserError;
        const char* message = document.status == XmlParseStatus::kEntityDeclared ? "entity declarations are refused"
                              : document.status == XmlParseStatus::kOutOfMemory   ? "out of memory"
                                                                                  : XML_ErrorString(code);
        const int line = static_cast<int>(XML_GetCurrentLineNumber(parser.get()));
        if (error)
            *error = XmlParseError{line, static_cast<int32_t>(XML_GetCurrentColumnNumber(parser.get())) + 1,
                                   message ? message : "",
                                   document.status == XmlParseStatus::kOutOfMemory};
        else
            std::fprintf(stderr, "%s at line %d\n", message ? message : "", line);
    }
    parser.reset();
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

std::optional<Utf8String> FindAttribute(const XmlElement& element, const Utf8String& name)
{
    const auto it = element.attributes.find(name);
    if (it == element.attributes.end())
        return std::nullopt;
    return it->second;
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

XmlLeadingSpace::XmlLeadingSpace(const Utf8String& text)
{
    const size_t end = std::min(text.find_first_not_of(" \t\r\n"), text.size());
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < end && text[i + 1] == '\n')
                ++i;
            ++lines;
            columns = 0;
        } else {
            ++columns;
        }
    }
}

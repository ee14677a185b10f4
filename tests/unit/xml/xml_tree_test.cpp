#include "xml/xml_tree.h"

#include "xml/xml_writer.h"

#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

XmlDocument ParseCapturing(const Utf8String& text, std::string* message)
{
    CaptureStderr();
    XmlDocument document = ParseXml(text);
    *message = GetCapturedStderr();
    return document;
}

TEST(XmlTree, BuildsNamesAttributesTextsAndChildrenInDocumentOrder)
{
    std::string message;
    const XmlDocument document = ParseCapturing(
        "<?xml version=\"1.0\"?>\n"
        "<ns:root b=\"2\" a=\"1\">head<first k=\"v\">one</first>mid<second/><first>two</first>tail</ns:root>",
        &message);
    ASSERT_EQ(document.status, XmlParseStatus::kOk);
    EXPECT_EQ(message, "");
    ASSERT_TRUE(document.root);
    const XmlElement& root = *document.root;
    EXPECT_EQ(root.name, "ns:root");  // no namespace processing
    EXPECT_EQ(root.text, "headmidtail");
    EXPECT_EQ(root.attributes, (XmlAttributes{{"a", "1"}, {"b", "2"}}));
    ASSERT_EQ(root.children.size(), 3u);
    EXPECT_EQ(root.children[0]->name, "first");
    EXPECT_EQ(root.children[0]->text, "one");
    EXPECT_EQ(GetAttribute(*root.children[0], "k"), "v");
    EXPECT_EQ(root.children[1]->name, "second");
    EXPECT_EQ(root.children[1]->text, "");
    EXPECT_EQ(root.children[2]->text, "two");
    EXPECT_TRUE(document.openElements.empty());
}

TEST(XmlTree, KeepsWhitespaceAroundAnIndentedChild)
{
    const XmlDocument document = ParseXml("<a>\n\t<b>x</b>\n</a>");
    ASSERT_EQ(document.status, XmlParseStatus::kOk);
    EXPECT_EQ(document.root->text, "\n\t\n");
    EXPECT_EQ(document.root->children[0]->text, "x");
}

TEST(XmlTree, DecodesReferencesAndKeepsUtf8)
{
    const XmlDocument document = ParseXml(
        "<a v=\"x&amp;y&quot;&lt;&#x20AC;\">&amp;&lt;&gt;&apos;&#65;<![CDATA[<raw&>]]>"
        "Gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x98\x80</a>");
    ASSERT_EQ(document.status, XmlParseStatus::kOk);
    EXPECT_EQ(GetAttribute(*document.root, "v"), "x&y\"<\xE2\x82\xAC");
    EXPECT_EQ(document.root->text, "&<>'A<raw&>Gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x98\x80");
}

TEST(XmlTree, FindChildAnswersTheLastMatch)
{
    const XmlDocument document = ParseXml("<a><b>x</b><c/><b>y</b><B>z</B></a>");
    ASSERT_EQ(document.status, XmlParseStatus::kOk);
    const XmlElement* found = FindChild(*document.root, "b");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->text, "y");
    EXPECT_EQ(FindChild(*document.root, "d"), nullptr);
    EXPECT_EQ(FindChild(*document.root, "B")->text, "z");  // byte for byte, case-sensitive
}

TEST(XmlTree, AttributeLookupsTellAbsenceFromEmpty)
{
    XmlElement element("e", "", {{"empty", ""}, {"set", "1"}});
    EXPECT_EQ(GetAttribute(element, "missing"), "");
    EXPECT_EQ(FindAttribute(element, "missing"), std::nullopt);
    EXPECT_EQ(FindAttribute(element, "empty"), Utf8String());
    EXPECT_EQ(FindAttribute(element, "set"), Utf8String("1"));

    EXPECT_TRUE(SetAttribute(element, "new", "a"));
    EXPECT_FALSE(SetAttribute(element, "set", "2"));
    EXPECT_EQ(GetAttribute(element, "set"), "2");
    EXPECT_EQ(GetAttribute(element, "new"), "a");
}

TEST(XmlTree, CloneIsDeepAndIndependent)
{
    const XmlDocument document = ParseXml("<a x=\"1\">t<b y=\"2\"><c>deep</c></b><d/></a>");
    ASSERT_EQ(document.status, XmlParseStatus::kOk);
    std::unique_ptr<XmlElement> clone = CloneElement(*document.root);
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->name, "a");
    EXPECT_EQ(clone->text, "t");
    EXPECT_EQ(clone->attributes, document.root->attributes);
    ASSERT_EQ(clone->children.size(), 2u);
    EXPECT_EQ(clone->children[0]->name, "b");
    EXPECT_EQ(GetAttribute(*clone->children[0], "y"), "2");
    EXPECT_EQ(clone->children[0]->children[0]->text, "deep");
    EXPECT_EQ(clone->children[1]->name, "d");

    clone->children[0]->children[0]->text = "changed";
    EXPECT_NE(clone->children[0]->children[0].get(), document.root->children[0]->children[0].get());
    EXPECT_EQ(document.root->children[0]->children[0]->text, "deep");
}

TEST(XmlTree, SkipLeadingXmlSpaceDropsOnlyTheLeadingSet)
{
    EXPECT_EQ(SkipLeadingXmlSpace(" \t\r\n<a/> \n"), "<a/> \n");
    EXPECT_EQ(SkipLeadingXmlSpace(" \t\r\n"), "");
    EXPECT_EQ(SkipLeadingXmlSpace(""), "");
    EXPECT_EQ(SkipLeadingXmlSpace("\v<a/>"), "\v<a/>");
    // A declaration is only allowed at the very start, which is why callers skip first.
    EXPECT_NE(ParseXml("\n<?xml version=\"1.0\"?><a/>").status, XmlParseStatus::kOk);
    EXPECT_EQ(ParseXml(SkipLeadingXmlSpace("\n<?xml version=\"1.0\"?><a/>")).status, XmlParseStatus::kOk);
}

struct RejectedCase {
    const char* label;
    std::string text;
    const char* message;
};

void PrintTo(const RejectedCase& c, std::ostream* os)
{
    *os << c.label;
}

class XmlTreeRejects : public testing::TestWithParam<RejectedCase> {};

TEST_P(XmlTreeRejects, WithTheParserStatusAndOneMessageLine)
{
    std::string message;
    const XmlDocument document = ParseCapturing(GetParam().text, &message);
    EXPECT_EQ(document.status, XmlParseStatus::kParserError);
    EXPECT_EQ(message, GetParam().message);
    EXPECT_TRUE(document.openElements.empty());
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, XmlTreeRejects,
    testing::Values(
        RejectedCase{"Empty", "", "no element found at line 1\n"},
        RejectedCase{"OnlyWhitespace", " \n\t\n", "no element found at line 3\n"},
        RejectedCase{"NoElement", "just some text", "syntax error at line 1\n"},
        RejectedCase{"Unclosed", "<a><b>x</b>", "no element found at line 1\n"},
        RejectedCase{"MismatchedOnThirdLine", "<a>\n<b>\n</a>", "mismatched tag at line 3\n"},
        RejectedCase{"SecondRoot", "<a/><b/>", "junk after document element at line 1\n"},
        RejectedCase{"TextAfterRoot", "<a/>tail", "junk after document element at line 1\n"},
        RejectedCase{"DuplicateAttribute", "<a x=\"1\" x=\"2\"/>", "duplicate attribute at line 1\n"},
        RejectedCase{"NulByte", std::string("<a>x\0y</a>", 10), "not well-formed (invalid token) at line 1\n"},
        RejectedCase{"BadUtf8", "<a>\xC3(</a>", "not well-formed (invalid token) at line 1\n"},
        RejectedCase{"UndefinedEntity", "<a>&nope;</a>", "undefined entity at line 1\n"},
        RejectedCase{"UnescapedAmpersand", "<a>fish & chips</a>", "not well-formed (invalid token) at line 1\n"}),
    [](const testing::TestParamInfo<RejectedCase>& info) { return info.param.label; });

TEST(XmlTree, KeepsTheTreeBuiltBeforeAnError)
{
    std::string message;
    const XmlDocument document = ParseCapturing("<a><b>x</b><c>", &message);
    EXPECT_EQ(document.status, XmlParseStatus::kParserError);
    ASSERT_TRUE(document.root);
    ASSERT_EQ(document.root->children.size(), 2u);
    EXPECT_EQ(document.root->children[0]->text, "x");
}

// A conforming parser never delivers these sequences; the builder's own guards catch them.
struct EventCase {
    const char* label;
    std::vector<std::string> events;  // "<name k v ...", ">" for an end tag, "'text" for character data
    XmlParseStatus status;
    const char* tree;  // root name and child names, "-" for no root
};

std::string Shape(const XmlDocument& document)
{
    if (!document.root)
        return "-";
    std::string shape = document.root->name;
    for (const auto& child : document.root->children)
        shape += " " + child->name;
    return shape;
}

void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << c.label;
}

class XmlTreeBuilder : public testing::TestWithParam<EventCase> {};

TEST_P(XmlTreeBuilder, GuardsAgainstEventsOutOfPlace)
{
    XmlDocument document;
    for (const std::string& event : GetParam().events) {
        if (event[0] == '<') {
            std::vector<std::string> words;
            size_t start = 1;
            while (start <= event.size()) {
                const size_t space = std::min(event.find(' ', start), event.size());
                words.push_back(event.substr(start, space - start));
                start = space + 1;
            }
            std::vector<const char*> attributes;
            for (size_t i = 1; i < words.size(); ++i)
                attributes.push_back(words[i].c_str());
            attributes.push_back(nullptr);
            XmlStartElement(document, words[0].c_str(), attributes.data());
        } else if (event == ">") {
            XmlEndElement(document);
        } else {
            XmlCharacterData(document, event.data() + 1, static_cast<int>(event.size() - 1));
        }
    }
    EXPECT_EQ(document.status, GetParam().status);
    EXPECT_EQ(Shape(document), GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(
    Events, XmlTreeBuilder,
    testing::Values(
        EventCase{"WellFormed", {"<a k v", "<b", "'x", ">", "<c", ">", ">"}, XmlParseStatus::kOk, "a b c"},
        EventCase{"DuplicateAttribute", {"<a x 1 y 2 x 3", "<b", ">", ">"}, XmlParseStatus::kDuplicateAttribute, "a"},
        EventCase{"SecondRoot", {"<a", ">", "<b", ">"}, XmlParseStatus::kSecondRoot, "a"},
        EventCase{"TextBeforeRoot", {"'x", "<a", ">"}, XmlParseStatus::kTextOutsideElement, "-"},
        EventCase{"TextAfterRoot", {"<a", ">", "'x"}, XmlParseStatus::kTextOutsideElement, "a"},
        EventCase{"EndWithoutStart", {">"}, XmlParseStatus::kEndOutsideElement, "-"},
        EventCase{"ExtraEnd", {"<a", ">", ">", "<b", "'x"}, XmlParseStatus::kEndOutsideElement, "a"},
        EventCase{"FirstGuardSticks", {"<a", ">", "'x", ">", "<b"}, XmlParseStatus::kTextOutsideElement, "a"}),
    [](const testing::TestParamInfo<EventCase>& info) { return info.param.label; });

TEST(XmlTreeBuilder, DuplicateAttributeEmptiesTheSet)
{
    XmlDocument document;
    const char* attributes[] = {"x", "1", "y", "2", "x", "3", nullptr};
    XmlStartElement(document, "a", attributes);
    EXPECT_EQ(document.status, XmlParseStatus::kDuplicateAttribute);
    ASSERT_TRUE(document.root);
    EXPECT_TRUE(document.root->attributes.empty());
}

// What a parse may take: each row the smallest text that shows one bound.
struct BoundCase {
    const char* label;
    std::string text;
    XmlParseLimits limits;
    XmlParseStatus status;
};

void PrintTo(const BoundCase& c, std::ostream* os)
{
    *os << c.label;
}

XmlParseLimits Limits(size_t maxTextBytes, size_t parserMemory)
{
    XmlParseLimits limits;
    limits.maxTextBytes = maxTextBytes;
    limits.parserMemory = parserMemory;
    return limits;
}

class XmlBoundTest : public testing::TestWithParam<BoundCase> {};

TEST_P(XmlBoundTest, EachBoundHasItsOwnStatus)
{
    const BoundCase& c = GetParam();
    XmlParseError error;
    const XmlDocument document = ParseXml(c.text, &error, c.limits);
    EXPECT_EQ(document.status, c.status) << error.message;
    EXPECT_EQ(XmlBoundText(c.status) != nullptr,
              c.status == XmlParseStatus::kTooLong || c.status == XmlParseStatus::kEntityDeclared ||
                  c.status == XmlParseStatus::kOutOfMemory);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, XmlBoundTest,
    testing::Values(
        BoundCase{"AtTheTextLimit", "<a/>", Limits(4, kXmlParserMemoryBudget), XmlParseStatus::kOk},
        BoundCase{"PastTheTextLimit", "<a/> ", Limits(4, kXmlParserMemoryBudget), XmlParseStatus::kTooLong},
        BoundCase{"DoctypeAlone", "<!DOCTYPE a><a/>", XmlParseLimits(), XmlParseStatus::kOk},
        BoundCase{"DoctypeWithAnElementDeclaration", "<!DOCTYPE a [<!ELEMENT a EMPTY>]><a/>", XmlParseLimits(),
                  XmlParseStatus::kOk},
        BoundCase{"GeneralEntity", "<!DOCTYPE a [<!ENTITY e 'x'>]><a/>", XmlParseLimits(),
                  XmlParseStatus::kEntityDeclared},
        BoundCase{"UnusedParameterEntity", "<!DOCTYPE a [<!ENTITY % p 'x'>]><a/>", XmlParseLimits(),
                  XmlParseStatus::kEntityDeclared},
        BoundCase{"ExternalEntity", "<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>",
                  XmlParseLimits(), XmlParseStatus::kEntityDeclared},
        BoundCase{"NoMemoryForTheParser", "<a/>", Limits(kXmlDefaultTextLimit, 256), XmlParseStatus::kOutOfMemory},
        BoundCase{"NoMemoryForALongName", "<" + std::string(100000, 'n') + "/>", Limits(kXmlDefaultTextLimit, 64u << 10),
                  XmlParseStatus::kOutOfMemory},
        BoundCase{"ALongNameWithinTheBudget", "<" + std::string(100000, 'n') + "/>", XmlParseLimits(),
                  XmlParseStatus::kOk}),
    [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.label); });

// Each parse gives back all it took: a parse after many others has no more and no less memory
// than its own budget, and a parse out of it says so in its error too.
TEST(XmlTree, EachParseHasItsOwnBudgetWhateverCameBefore)
{
    const std::string longName = "<" + std::string(100000, 'n') + "/>";
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(ParseXml(longName, nullptr, Limits(kXmlDefaultTextLimit, 1u << 20)).status, XmlParseStatus::kOk)
            << round;
        XmlParseError error;
        EXPECT_EQ(ParseXml(longName, &error, Limits(kXmlDefaultTextLimit, 64u << 10)).status,
                  XmlParseStatus::kOutOfMemory)
            << round;
        EXPECT_TRUE(error.outOfMemory) << round;
        XmlParseError refused;
        EXPECT_EQ(ParseXml("<a><b></a>", &refused).status, XmlParseStatus::kParserError);
        EXPECT_FALSE(refused.outOfMemory) << refused.message;
    }
}

// Attributes in any order come out sorted and a repeated name is still found among many.
TEST(XmlTree, ManyAttributesAreSortedAndTheirDuplicatesFound)
{
    std::string text = "<a";
    for (int i = 60000; i > 0; --i)
        text += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
    const XmlDocument document = ParseXml(text + "/>");
    ASSERT_EQ(document.status, XmlParseStatus::kOk);
    ASSERT_EQ(document.root->attributes.size(), 60000u);
    EXPECT_TRUE(std::is_sorted(document.root->attributes.begin(), document.root->attributes.end()));
    EXPECT_EQ(GetAttribute(*document.root, "n31337"), "31337");

    std::vector<const char*> pairs;
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i)
        names.push_back("m" + std::to_string(999 - i));
    names.push_back("m500");
    for (const std::string& name : names) {
        pairs.push_back(name.c_str());
        pairs.push_back("v");
    }
    pairs.push_back(nullptr);
    XmlAttributes attributes;
    EXPECT_FALSE(attributes.AssignUnique(pairs.data()));
    EXPECT_TRUE(attributes.empty());
}

size_t PeakPrivateBytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PeakPagefileUsage;
}

TEST(XmlTree, RefusesEntityExpansionWithinBoundedMemory)
{
    // Ten levels of ten references: fully expanded, a thousand million copies of "lol".
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        text += "<!ENTITY lol" + std::to_string(level) + " \"";
        const std::string previous = level == 1 ? "lol" : "lol" + std::to_string(level - 1);
        for (int i = 0; i < 10; ++i)
            text += "&" + previous + ";";
        text += "\">\n";
    }
    text += "]>\n<lolz>&lol9;</lolz>";

    const size_t before = PeakPrivateBytes();
    std::string message;
    const XmlDocument document = ParseCapturing(text, &message);
    const size_t growth = PeakPrivateBytes() - before;

    EXPECT_EQ(document.status, XmlParseStatus::kEntityDeclared);
    EXPECT_NE(message.find(" at line "), std::string::npos) << message;
    std::printf("entity expansion refused (%s), peak private bytes grew by %zu KiB\n",
                message.substr(0, message.size() - 1).c_str(), growth / 1024);
    EXPECT_LT(growth, size_t(256) << 20);
}

TEST(XmlTree, ParsesClonesAndFreesVeryDeepNesting)
{
    // Deep enough that a recursive copy or teardown would run out of stack.
    const size_t depth = 200000;
    std::string text;
    text.reserve(depth * 7);
    for (size_t i = 0; i < depth; ++i)
        text += "<a>";
    text += "x";
    for (size_t i = 0; i < depth; ++i)
        text += "</a>";

    XmlDocument document = ParseXml(text);
    ASSERT_EQ(document.status, XmlParseStatus::kOk);
    std::unique_ptr<XmlElement> clone = CloneElement(*document.root);
    const XmlElement* innermost = clone.get();
    size_t levels = 1;
    while (!innermost->children.empty()) {
        innermost = innermost->children[0].get();
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(innermost->text, "x");
    clone.reset();

    XmlDocumentFile holder("unused");
    holder.root = std::move(document.root);
    const XmlDocument again = ParseXml(SerializeXml(holder));
    EXPECT_EQ(again.status, XmlParseStatus::kOk);
}

// Attributes in the order written, and the byte order in which the tree and the writer hold them.
struct AttributeOrderCase {
    const char* label;
    std::vector<std::string> written;
    std::vector<std::string> held;
};

void PrintTo(const AttributeOrderCase& c, std::ostream* os)
{
    *os << c.label;
}

class XmlAttributeOrder : public testing::TestWithParam<AttributeOrderCase> {};

TEST_P(XmlAttributeOrder, IsAscendingByteOrderInTheTreeAndTheWriter)
{
    const AttributeOrderCase& c = GetParam();
    std::string text = "<a";
    for (size_t i = 0; i < c.written.size(); ++i)
        text += " " + c.written[i] + "=\"" + std::to_string(i) + "\"";
    text += "/>";
    const XmlDocument document = ParseXml(text);
    ASSERT_EQ(document.status, XmlParseStatus::kOk) << text;
    std::vector<std::string> names;
    std::string expectedTag = "<a";
    for (const auto& [name, value] : document.root->attributes) {
        names.push_back(name);
        const size_t at = std::find(c.written.begin(), c.written.end(), name) - c.written.begin();
        EXPECT_EQ(value, std::to_string(at)) << name;
        expectedTag += " " + name + "=\"" + value + "\"";
    }
    EXPECT_EQ(names, c.held);
    EXPECT_NE(SerializeXmlTree(*document.root).find(expectedTag + ">"), std::string::npos);
}

std::vector<std::string> Numbered(int count, bool reversed)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "n%02d", reversed ? count - 1 - i : i);
        names.push_back(name);
    }
    return names;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, XmlAttributeOrder,
    testing::Values(
        AttributeOrderCase{"None", {}, {}},
        AttributeOrderCase{"One", {"only"}, {"only"}},
        AttributeOrderCase{"Reversed", {"c", "b", "a"}, {"a", "b", "c"}},
        // Upper case before lower, a prefix before its extensions, bytes above 0x7F last.
        AttributeOrderCase{"Bytes", {"z", "\xC3\xA9t\xC3\xA9", "a1", "B", "a", "_"}, {"B", "_", "a", "a1", "z", "\xC3\xA9t\xC3\xA9"}},
        AttributeOrderCase{"Many", Numbered(40, true), Numbered(40, false)}),
    [](const testing::TestParamInfo<AttributeOrderCase>& info) { return std::string(info.param.label); });

TEST(XmlTree, AttributeSetAnswersAsAnOrderedMap)
{
    XmlAttributes set{{"b", "first"}, {"a", "1"}, {"b", "second"}};  // a later equal name is ignored
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set.begin()->first, "a");
    EXPECT_EQ(set.find("b")->second, "first");
    EXPECT_EQ(set.find("c"), set.end());
    EXPECT_FALSE(set.emplace("b", "third").second);
    EXPECT_EQ(set.find("b")->second, "first");
    EXPECT_TRUE(set.emplace("0", "zero").second);
    EXPECT_FALSE(set.insert_or_assign("b", "fourth").second);
    EXPECT_EQ(set.find("b")->second, "fourth");
    set["c"] = "3";
    EXPECT_EQ(set.count("c"), 1u);
    EXPECT_EQ(set.erase("a"), 1u);
    EXPECT_EQ(set.erase("a"), 0u);
    EXPECT_EQ(set, (XmlAttributes{{"0", "zero"}, {"b", "fourth"}, {"c", "3"}}));
    EXPECT_NE(set, XmlAttributes{});
}

// Elements of many trees share slabs; trees dropped in any order, and subtrees moved from one
// tree into another that outlives it, keep every element intact.
TEST(XmlTree, TreesDroppedAndMovedInAnyOrderKeepTheirElements)
{
    unsigned seed = 12345;
    auto next = [&seed](unsigned bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    auto textOf = [](unsigned tree, unsigned item) {
        return "<i n=\"" + std::to_string(tree) + "\"><t>element " + std::to_string(item) +
               " of a tree, long enough not to fit inline</t></i>";
    };
    struct Tree {
        XmlDocument document;
        std::string expected;
    };
    std::vector<std::unique_ptr<Tree>> trees;
    XmlElement collector("moved");
    std::string collected;
    for (unsigned round = 0; round < 300; ++round) {
        auto tree = std::make_unique<Tree>();
        std::string text = "<r>";
        const unsigned items = 1 + next(200);
        for (unsigned i = 0; i < items; ++i)
            text += textOf(round, i);
        text += "</r>";
        tree->document = ParseXml(text);
        ASSERT_EQ(tree->document.status, XmlParseStatus::kOk);
        tree->expected = SerializeXmlTree(*tree->document.root);
        trees.push_back(std::move(tree));
        if (next(3) == 0 && !trees.empty()) {
            // Drop a tree from anywhere, after moving its last item into the collector.
            const size_t victim = next(static_cast<unsigned>(trees.size()));
            auto& children = trees[victim]->document.root->children;
            collected += SerializeXmlTree(*children.back()).substr(std::strlen("<?xml version=\"1.0\"?>"));
            collector.children.push_back(std::move(children.back()));
            children.pop_back();
            trees.erase(trees.begin() + static_cast<std::ptrdiff_t>(victim));
        }
    }
    for (const auto& tree : trees)
        EXPECT_EQ(SerializeXmlTree(*tree->document.root), tree->expected);
    trees.clear();
    std::string written;
    for (const auto& child : collector.children)
        written += SerializeXmlTree(*child).substr(std::strlen("<?xml version=\"1.0\"?>"));
    EXPECT_EQ(written, collected);
}

// A tree of more elements than the kept empty slabs hold leaves some freed and some kept; the
// kept ones then serve a tree whose blocks are of other sizes (attribute arrays of 1 to 10).
TEST(XmlTree, SlabsLeftByALargeTreeServeBlocksOfOtherSizes)
{
    std::string large = "<r>";
    for (int i = 0; i < 70000; ++i)
        large += "<e/>";
    large += "</r>";
    {
        const XmlDocument document = ParseXml(large);
        ASSERT_EQ(document.status, XmlParseStatus::kOk);
        ASSERT_EQ(document.root->children.size(), 70000u);
    }
    std::string text = "<r>";
    for (int i = 0; i < 3000; ++i) {
        text += "<e";
        for (int a = 0; a <= i % 10; ++a)
            text += " a" + std::to_string(a) + "=\"" + std::to_string(i) + "\"";
        text += "/>";
    }
    text += "</r>";
    const XmlDocument document = ParseXml(text);
    ASSERT_EQ(document.status, XmlParseStatus::kOk);
    ASSERT_EQ(document.root->children.size(), 3000u);
    for (size_t i = 0; i < 3000; ++i) {
        const XmlElement& child = *document.root->children[i];
        ASSERT_EQ(child.attributes.size(), i % 10 + 1);
        for (const auto& [name, value] : child.attributes)
            ASSERT_EQ(value, std::to_string(i)) << name;
    }
    const std::unique_ptr<XmlElement> copy = CloneElement(*document.root);
    EXPECT_EQ(SerializeXmlTree(*copy), SerializeXmlTree(*document.root));
}

}  // namespace

/*
 * Checks SerializeXml in two ways: against the exact text expected for small documents, and by
 * parsing its output with ParseXml and comparing the two trees. Both ways are parameterised suites
 * whose cases carry a build function, so a document is made afresh for each test. Reading back
 * does not return the texts unchanged: TextAfterReading works out how the written indentation
 * lands in an element's text, and ExpectReadBack walks both trees with it. Separate tests cover
 * the indentation limit, a missing root and a tree that is read and then written again.
 */
#include "xml/xml_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

const char kDeclaration[] = "<?xml version=\"1.0\"?>";

// The parent owns the new element and the returned pointer is borrowed. It stays valid when more
// children are added, because the vector moves the owning pointers and not the elements.
XmlElement* Add(XmlElement& parent, const Utf8String& name, const Utf8String& text = Utf8String(),
                const XmlAttributes& attributes = XmlAttributes())
{
    parent.children.push_back(std::make_unique<XmlElement>(name, text, attributes));
    return parent.children.back().get();
}

std::unique_ptr<XmlDocumentFile> Document(const Utf8String& rootName, const XmlAttributes& attributes = {})
{
    return std::make_unique<XmlDocumentFile>(rootName, attributes);
}

// A chain of `depth` + 1 elements e0 .. e<depth>, each with a text naming its level.
void BuildChain(XmlDocumentFile& document, int depth)
{
    // The root keeps the name its document was made with, so the chain starts at "a" in the form
    // cases and at "e0" in the round trip.
    XmlElement* element = document.root.get();
    element->text = "level0";
    for (int level = 1; level <= depth; ++level)
        element = Add(*element, "e" + std::to_string(level), "level" + std::to_string(level));
}

// The expected text leaves out the XML declaration, which the test puts in front, and so starts
// with the line break after it.
struct FormCase {
    const char* label;
    std::function<void(XmlDocumentFile&)> build;
    std::string expected;
};

// GoogleTest finds this by argument lookup and prints the label for a failing case, not the bytes
// of the struct.
void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << c.label;
}

class XmlWriterForm : public testing::TestWithParam<FormCase> {};

TEST_P(XmlWriterForm, WritesTheExactText)
{
    XmlDocumentFile document("a");
    GetParam().build(document);
    EXPECT_EQ(SerializeXml(document), kDeclaration + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlWriterForm,
    testing::Values(
        FormCase{"RootWithOneAttribute", [](XmlDocumentFile& d) { SetAttribute(*d.root, "version", "1"); },
                 "\n<a version=\"1\">\n</a>"},
        FormCase{"BareRootIsNeverSelfClosed", [](XmlDocumentFile&) {}, "\n<a>\n</a>"},
        FormCase{"AttributesInByteOrder",
                 [](XmlDocumentFile& d) {
                     // Set as b, a, Z and a non-ASCII name, expected as Z (0x5A), a (0x61), b
                     // (0x62) and then 0xC3, so the order follows unsigned bytes and not insertion
                     // or letter case.
                     SetAttribute(*d.root, "b", "2");
                     SetAttribute(*d.root, "a", "1");
                     SetAttribute(*d.root, "Z", "0");
                     SetAttribute(*d.root, "\xC3\xA9", "4");
                 },
                 "\n<a Z=\"0\" a=\"1\" b=\"2\" \xC3\xA9=\"4\">\n</a>"},
        FormCase{"WhitespaceOnlyTextIsLeftOut", [](XmlDocumentFile& d) { d.root->text = " \t\r\n \n"; },
                 "\n<a>\n</a>"},
        FormCase{"TextAfterChildrenIndentedOneDeeper",
                 [](XmlDocumentFile& d) {
                     // The text is set before the children but written after them. Its two leading
                     // spaces follow the tab, and its own line break leaves an empty line before
                     // the closing tag.
                     d.root->text = "  own text\n";
                     Add(*d.root, "b", "x");
                     Add(*d.root, "c");
                 },
                 "\n<a>\n\t<b>\n\t\tx\n\t</b>\n\t<c>\n\t</c>\n\t  own text\n\n</a>"},
        FormCase{"ReservedCharacters",
                 [](XmlDocumentFile& d) {
                     // A double quote is escaped in the attribute but not in the text; the
                     // apostrophe stays as it is in both.
                     SetAttribute(*d.root, "v", "a&b\"c<d>e'f");
                     d.root->text = "1 < 2 & \"3\" > 'x' ]]>";
                 },
                 "\n<a v=\"a&amp;b&quot;c&lt;d&gt;e'f\">\n\t1 &lt; 2 &amp; \"3\" &gt; 'x' ]]&gt;\n</a>"},
        FormCase{"WhitespaceInsideValuesAsReferences",
                 [](XmlDocumentFile& d) {
                     // A parser turns a literal tab or line break in an attribute value into a
                     // space, so these become references. In text just the carriage return needs
                     // one, since a parser reads a literal CR LF as LF.
                     SetAttribute(*d.root, "v", "a\tb\nc\rd");
                     d.root->text = "x\r\ny\tz";
                 },
                 "\n<a v=\"a&#9;b&#10;c&#13;d\">\n\tx&#13;\ny\tz\n</a>"},
        FormCase{"NamesUnchanged",
                 [](XmlDocumentFile& d) { Add(*d.root, "ns:b.c-d_e", "", {{"xml:lang", "en"}}); },
                 "\n<a>\n\t<ns:b.c-d_e xml:lang=\"en\">\n\t</ns:b.c-d_e>\n</a>"},
        FormCase{"IndentStopsAtTenTabs", [](XmlDocumentFile& d) { BuildChain(d, 12); },
                 [] {
                     // e10 .. e12 and the texts from level 9 on share the ten-tab indentation.
                     auto tabs = [](int n) { return std::string(std::min(n, 10), '\t'); };
                     std::string out = "\n<a>";
                     for (int level = 1; level <= 12; ++level)
                         out += "\n" + tabs(level) + "<e" + std::to_string(level) + ">";
                     // Texts and closing tags come from the deepest level upwards, because a text
                     // follows the children. The text of level 9 asks for 10 tabs and that of
                     // level 12 for 13, cut to 10.
                     for (int level = 12; level >= 0; --level) {
                         out += "\n" + tabs(level + 1) + "level" + std::to_string(level);
                         out += "\n" + tabs(level) + "</" + (level ? "e" + std::to_string(level) : "a") + ">";
                     }
                     return out;
                 }()}),
    [](const testing::TestParamInfo<FormCase>& info) { return info.param.label; });

TEST(XmlWriter, DepthTwelveLineHasTenTabs)
{
    XmlDocumentFile document("a");
    BuildChain(document, 12);
    const std::string text = SerializeXml(document);
    EXPECT_NE(text.find("\n" + std::string(10, '\t') + "<e12>"), std::string::npos);
    // The texts of the chain hold no tabs, so a run of eleven could come from indentation alone.
    EXPECT_EQ(text.find(std::string(11, '\t')), std::string::npos);
}

TEST(XmlWriter, DocumentWithoutRootWritesNothing)
{
    XmlDocumentFile document("a");
    // Without a root even the declaration is left out.
    document.root.reset();
    EXPECT_EQ(SerializeXml(document), "");
}

// --- Round trip: what is written parses back into the same tree, the texts gaining the
// indentation around children and before their own text.

std::string Indent(size_t depth)
{
    // Repeats the writer's limit of ten tabs and has to change together with it.
    return std::string(std::min<size_t>(depth, 10), '\t');
}

bool HasNonSpace(const Utf8String& text)
{
    return text.find_first_not_of("\t\n\r ") != Utf8String::npos;
}

// The parser joins an element's character data into one text. For a root with one child and the
// text "t" this gives "\n\t" before the child, "\n\tt" for the text and "\n" before the closing
// tag.
std::string TextAfterReading(const XmlElement& element, size_t depth)
{
    std::string text;
    for (size_t i = 0; i < element.children.size(); ++i)
        text += "\n" + Indent(depth + 1);
    if (HasNonSpace(element.text))
        text += "\n" + Indent(depth + 1) + element.text;
    return text + "\n" + Indent(depth);
}

void ExpectReadBack(const XmlElement& written, const XmlElement& read, size_t depth, const std::string& path)
{
    SCOPED_TRACE(path);
    EXPECT_EQ(read.name, written.name);
    EXPECT_EQ(read.attributes, written.attributes);
    EXPECT_EQ(read.text, TextAfterReading(written, depth));
    // Stops this call before the loop could index a missing child; the callers further up go on
    // with their other children.
    ASSERT_EQ(read.children.size(), written.children.size());
    for (size_t i = 0; i < written.children.size(); ++i)
        ExpectReadBack(*written.children[i], *read.children[i], depth + 1, path + "/" + written.children[i]->name);
}

struct TreeCase {
    const char* label;
    std::function<std::unique_ptr<XmlDocumentFile>()> build;
};

void PrintTo(const TreeCase& c, std::ostream* os)
{
    *os << c.label;
}

class XmlRoundTrip : public testing::TestWithParam<TreeCase> {};

TEST_P(XmlRoundTrip, ParsesBackIntoTheSameTree)
{
    const std::unique_ptr<XmlDocumentFile> document = GetParam().build();
    const std::string text = SerializeXml(*document);
    const XmlDocument read = ParseXml(text);
    // Has to pass before the root is dereferenced below, and shows the written text when it fails.
    ASSERT_EQ(read.status, XmlParseStatus::kOk) << text;
    ExpectReadBack(*document->root, *read.root, 0, document->root->name);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, XmlRoundTrip,
    testing::Values(
        TreeCase{"BareRoot", [] { return Document("root"); }},
        TreeCase{"ActionRecordLike",
                 [] {
                     auto d = Document("Actions", {{"version", "1"}});
                     for (int i = 0; i < 3; ++i)
                         Add(*d->root, "Action", "", {{"name", "a" + std::to_string(i)}, {"version", "9.0." + std::to_string(i)}});
                     return d;
                 }},
        TreeCase{"ReservedCharacters",
                 [] {
                     // The value "&amp;" must come back as these five characters, so its ampersand
                     // has to be escaped again.
                     auto d = Document("r", {{"q", "\"quoted\" & <angled> 'single'"}, {"amp", "&amp;"}});
                     d->root->text = "a < b && c > d; <!-- not a comment --> ]]> &lt;";
                     Add(*d->root, "c", "<![CDATA[x]]>", {{"empty", ""}});
                     return d;
                 }},
        TreeCase{"Utf8BeyondAscii",
                 [] {
                     // The last letter is written \x65 because a plain e would be taken as a
                     // further digit of the escape before it.
                     auto d = Document("\xC3\xA9l\xC3\xA9ment", {{"gr\xC3\xB6\xC3\x9F\x65", "\xE2\x82\xAC 10"}});
                     d->root->text = "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80";
                     Add(*d->root, "\xD0\xB4", "\xD0\xB4\xD0\xB0");
                     return d;
                 }},
        TreeCase{"TextsWithSurroundingWhitespace",
                 [] {
                     auto d = Document("r");
                     d->root->text = "  lead and trail  \n\tsecond line\n";
                     // White space alone is not written, so this child reads back with the same
                     // text as the empty one below, "\n\t".
                     Add(*d->root, "ws", " \t\n ");
                     Add(*d->root, "ws", "x");
                     Add(*d->root, "ws", "");
                     return d;
                 }},
        TreeCase{"WhitespaceInsideValues",
                 [] {
                     auto d = Document("r", {{"v", "tab\there\nnew line\rcarriage"}});
                     d->root->text = "crlf\r\nlone cr\rend";
                     return d;
                 }},
        TreeCase{"DepthTwelve",
                 [] {
                     auto d = Document("e0");
                     BuildChain(*d, 12);
                     // Gives e1 a second child after e2, so one level of the chain has siblings as
                     // well as a text.
                     Add(*d->root->children[0], "sibling", "s", {{"k", "v"}});
                     return d;
                 }}),
    [](const testing::TestParamInfo<TreeCase>& info) { return info.param.label; });

TEST(XmlRoundTrip, WritingAReadTreeAgainKeepsItsWhitespace)
{
    XmlDocumentFile document("a");
    Add(*document.root, "b", "x");
    document.root->text = "t";

    XmlDocument first = ParseXml(SerializeXml(document));
    ASSERT_EQ(first.status, XmlParseStatus::kOk);
    // The indentation is now part of the text, so the second writing adds its own around it and
    // the white space grows.
    EXPECT_EQ(first.root->text, "\n\t\n\tt\n");

    XmlDocumentFile again("unused");
    again.root = std::move(first.root);
    EXPECT_EQ(SerializeXml(again),
              std::string(kDeclaration) + "\n<a>\n\t<b>\n\t\t\n\t\tx\n\t\n\t</b>\n\t\n\t\n\tt\n\n</a>");
}

}  // namespace

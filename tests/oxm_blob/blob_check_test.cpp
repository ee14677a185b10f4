// The blob checker against blobs whose findings are known, the readers' observers against the
// readers themselves, and the example blobs of the authoring guide.
#include "tools/oxm_blob/blob_check.h"

#include "actions/action_blob_reader.h"
#include "prepost/param_parser.h"
#include "prepost/prepost_blob.h"
#include "xml/xml_tree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifndef OXM_SOURCE_DIR
#error OXM_SOURCE_DIR names the checkout
#endif

namespace {

using IdLine = std::pair<std::string, int32_t>;

// One row of the table below: a blob, the kind it is checked as, and the findings it must give.
// Each row runs through two tests, one comparing the checker's findings with the expected ones and
// one showing that the readers give the same result with an observer attached as without. The
// order of the expected findings does not matter, but their number does, so a finding given seven
// times is listed seven times. The name also becomes part of the test's name.
struct BlobCase {
    const char* name;
    BlobKind kind;
    const char* blob;
    std::vector<IdLine> expected;  // every finding, by id and line
};

// GoogleTest prints a parameter through this operator; without it, a failing row would be shown as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const BlobCase& c)
{
    return out << c.name;
}

// A multiset drops the order of the findings but keeps repeats, so seven missing strings reported
// on one line are not mistaken for one.
std::multiset<IdLine> IdsAndLines(const std::vector<Finding>& findings)
{
    std::multiset<IdLine> out;
    for (const Finding& finding : findings)
        out.emplace(finding.id, finding.line);
    return out;
}

// Used only as the message of a failed expectation, where it shows the columns and texts that the
// comparison by id and line leaves out.
std::string Describe(const std::vector<Finding>& findings)
{
    std::string out;
    for (const Finding& finding : findings)
        out += FormatFinding("blob", finding) + "\n";
    return out;
}

// Lines of a well-formed action blob, for the cases below: a usable chain that writes.
#define OXM_CHAIN_START                                                                            \
    "<DoActions>\n"                                                                                \
    "<RegistryDoActionItem name=\"A\" version=\"1\"><Key>HKEY_CURRENT_USER\\Software\\X</Key>"    \
    "<Operation>AddValue</Operation><ValueName>V</ValueName><ValueType>String</ValueType>"        \
    "<Data>x</Data></RegistryDoActionItem>\n"
#define OXM_CHAIN_WRITE                                                                             \
    "<RegistryDoActionItem name=\"W\" version=\"1\" continue=\"yes\"><Operation>WriteKey</Operation>" \
    "</RegistryDoActionItem>\n"

const BlobCase kCases[] = {
    {"clean_chain", BlobKind::kAuto, OXM_CHAIN_START OXM_CHAIN_WRITE "</DoActions>\n", {}},
    {"not_well_formed", BlobKind::kAuto, "<DoActions>\n<FileDoActionItem>\n</DoActions>\n",
     {{"xml-not-well-formed", 3}}},
    {"empty_text", BlobKind::kActions, "  \r\n", {{"xml-not-well-formed", 2}}},  // at the end of the text
    {"no_items", BlobKind::kAuto, "<DoActions/>", {{"blob-empty", 1}}},
    // The readers drop leading white space before they parse; positions still count it.
    {"leading_space_counts_in_positions", BlobKind::kAuto, "\r\n\r  <DoActions>\n<Foo/></DoActions>",
     {{"element-skipped", 4}, {"blob-empty", 3}}},
    {"leading_space_before_a_broken_blob", BlobKind::kAuto, "\n\n<DoActions>\n<Foo>\n</DoActions>",
     {{"xml-not-well-formed", 5}}},
    {"skipped_element_and_ignored_parts", BlobKind::kAuto,
     OXM_CHAIN_START "<Note/>\n"
                     "<RegistryDoActionItem name=\"W\" version=\"1\" continue=\"yes\" colour=\"red\">"
                     "<Operation>WriteKey</Operation>\n<Comment/></RegistryDoActionItem>\n</DoActions>\n",
     {{"element-skipped", 3}, {"attribute-ignored", 4}, {"child-ignored", 5}}},
    {"continue_on_first_item_refuses_the_blob", BlobKind::kAuto,
     "<DoActions>\n<FileDoActionItem name=\"F\" version=\"1\"><File>C:\\f</File><Operation>Write</Operation>"
     "</FileDoActionItem>\n" OXM_CHAIN_WRITE "</DoActions>\n",
     {{"blob-refused", 3}}},
    {"value_without_type_refuses_and_later_items_are_not_read", BlobKind::kAuto,
     "<DoActions>\n<RegistryDoActionItem name=\"A\" version=\"1\"><Key>HKEY_CURRENT_USER\\X</Key>"
     "<Operation>AddValue</Operation><ValueName>V</ValueName></RegistryDoActionItem>\n" OXM_CHAIN_WRITE
     "<Unknown/>\n</DoActions>\n",
     {{"blob-refused", 2}}},
    {"operation_texts", BlobKind::kAuto,
     OXM_CHAIN_START
     "<RegistryDoActionItem name=\"B\" version=\"1\" continue=\"yes\">\n<Operation>DeleteValue</Operation>"
     "</RegistryDoActionItem>\n"
     "<RegistryDoActionItem name=\"C\" version=\"1\" continue=\"yes\">\n<Operation>addvalue</Operation>"
     "</RegistryDoActionItem>\n"
     "<FileDoActionItem name=\"F\" version=\"1\"><File>C:\\f</File>\n<Operation>Append</Operation>"
     "</FileDoActionItem>\n"
     "<URLDoActionItem name=\"U\" version=\"1\"><URL>http://h/</URL></URLDoActionItem>\n" OXM_CHAIN_WRITE
     "</DoActions>\n",
     {{"operation-no-effect", 4}, {"operation-unknown", 6}, {"operation-unknown", 8}, {"operation-unknown", 9}}},
    {"attached_but_never_written", BlobKind::kAuto,
     OXM_CHAIN_START
     "<RegistryDoActionItem name=\"K\" version=\"1\"><Key>HKEY_CURRENT_USER\\Y</Key><Operation>AddKey</Operation>"
     "<SubKeyName>S</SubKeyName></RegistryDoActionItem>\n" OXM_CHAIN_WRITE "</DoActions>\n",
     // The WriteKey continues the second key, so the first chain's value is never written.
     {{"registry-not-written", 2}}},
    {"binary_and_integer_data", BlobKind::kAuto,
     "<DoActions>\n<RegistryDoActionItem name=\"B\" version=\"1\"><Key>HKEY_CURRENT_USER\\X</Key>"
     "<Operation>AddValue</Operation><ValueName>B</ValueName><ValueType>Binary</ValueType>\n<Data>00ff</Data>"
     "</RegistryDoActionItem>\n"
     "<RegistryDoActionItem name=\"I\" version=\"1\" continue=\"yes\"><Operation>AddValue</Operation>"
     "<ValueName>I</ValueName><ValueType>Integer</ValueType>\n<Data>5</Data></RegistryDoActionItem>\n"
     "<RegistryDoActionItem name=\"Z\" version=\"1\" continue=\"yes\"><Operation>AddValue</Operation>"
     "<ValueName>Z</ValueName><ValueType>Integer</ValueType><Data>0</Data></RegistryDoActionItem>\n" OXM_CHAIN_WRITE
     "</DoActions>\n",
     {{"data-not-written", 3}, {"data-not-written", 5}}},
    {"names_and_versions", BlobKind::kAuto,
     "<DoActions>\n"
     "<FileDoActionItem version=\"1\"><File>C:\\a</File><Operation>Write</Operation></FileDoActionItem>\n"
     "<FileDoActionItem name=\"2x\" version=\"1\"><File>C:\\b</File><Operation>Write</Operation></FileDoActionItem>\n"
     "<FileDoActionItem name=\"N\"><File>C:\\c</File><Operation>Write</Operation></FileDoActionItem>\n"
     "<FileDoActionItem name=\"M\" version=\"1.5\"><File>C:\\d</File><Operation>Write</Operation></FileDoActionItem>\n"
     "<FileDoActionItem name=\"N\" version=\"0\"><File>C:\\e</File><Operation>Write</Operation></FileDoActionItem>\n"
     "<FileDoActionItem name=\"M\" version=\"2\"><File>C:\\f</File><Operation>Write</Operation></FileDoActionItem>\n"
     "</DoActions>\n",
     {{"name-empty", 2},
      {"name-not-recordable", 3},
      {"version-missing", 4},
      {"version-not-numeric", 5},
      {"name-duplicate", 6},
      {"name-duplicate", 7}}},
    {"keys", BlobKind::kAuto,
     "<DoActions>\n"
     "<RegistryDoActionItem name=\"A\" version=\"1\">\n<Key>HKEY_CURRENT_USR\\X</Key><Operation>WriteKey</Operation>"
     "</RegistryDoActionItem>\n"
     "<RegistryDoActionItem name=\"B\" version=\"1\" continue=\"yes\">\n<Key>HKEY_CURRENT_USER\\Y</Key>"
     "<Operation>WriteKey</Operation></RegistryDoActionItem>\n"
     "<RegistryDoActionItem name=\"C\" version=\"1\" continue=\"Yes\">\n<Key> </Key><Operation>WriteKey</Operation>"
     "</RegistryDoActionItem>\n"
     "</DoActions>\n",
     {{"key-root-unknown", 3}, {"key-ignored", 5}, {"continue-not-yes", 6}, {"key-missing", 7}}},
    {"file_paths", BlobKind::kAuto,
     "<DoActions>\n"
     "<FileDoActionItem name=\"A\" version=\"1\"><Operation>Write</Operation>\n<File>notes.txt</File></FileDoActionItem>\n"
     "<FileDoActionItem name=\"B\" version=\"1\"><Operation>Write</Operation>\n<File>\\notes.txt</File></FileDoActionItem>\n"
     "<FileDoActionItem name=\"C\" version=\"1\"><Operation>Write</Operation></FileDoActionItem>\n"
     "<FileDoActionItem name=\"D\" version=\"1\"><Operation>Write</Operation><File>\\\\server\\share\\n</File>"
     "</FileDoActionItem>\n"
     "<FileDoActionItem name=\"E\" version=\"1\" continue=\"yes\"><Operation>Write</Operation><File>c:/n</File>"
     "</FileDoActionItem>\n"
     "<FileDoActionItem name=\"F\" version=\"1\"><Operation>Write</Operation><File>C:\\x\\n.txt </File>"
     "</FileDoActionItem>\n"
     "<FileDoActionItem name=\"G\" version=\"1\"><Operation>Write</Operation><File>C:\\x\\n.txt.</File>"
     "</FileDoActionItem>\n"
     "<FileDoActionItem name=\"H\" version=\"1\"><Operation>Write</Operation><File>//server/share/n</File>"
     "</FileDoActionItem>\n"
     "</DoActions>\n",
     {{"path-not-absolute", 3},
      {"path-not-absolute", 5},
      {"path-empty", 6},
      {"attribute-ignored", 8},
      {"path-trailing-space", 9},
      {"path-trailing-space", 10}}},
    {"urls", BlobKind::kAuto,
     "<DoActions>\n"
     "<URLDoActionItem name=\"A\" version=\"1\"><Operation>LocVerPing</Operation>\n<URL>https://h/p</URL></URLDoActionItem>\n"
     "<URLDoActionItem name=\"B\" version=\"1\"><Operation>LocVerPing</Operation>\n<URL>http://h:99999/p</URL></URLDoActionItem>\n"
     "<URLDoActionItem name=\"C\" version=\"1\"><Operation>LocVerPing</Operation>\n<URL>http://h:8x/p</URL></URLDoActionItem>\n"
     "<URLDoActionItem name=\"D\" version=\"1\"><Operation>LocVerPing</Operation>\n<URL>http:///p</URL></URLDoActionItem>\n"
     "<URLDoActionItem name=\"E\" version=\"1\"><Operation>LocVerPing</Operation>\n<URL>http://u@h/p</URL></URLDoActionItem>\n"
     "<URLDoActionItem name=\"F\" version=\"1\"><Operation>LocVerPing</Operation>\n<URL>http://h/a b</URL></URLDoActionItem>\n"
     // The scheme in any letter case is http, as the ping reads it.
     "<URLDoActionItem name=\"G\" version=\"1\"><Operation>LocVerPing</Operation>\n<URL>HTTP://h/p</URL></URLDoActionItem>\n"
     "<URLDoActionItem name=\"H\" version=\"1\"><Operation>LocVerPing</Operation>\n<URL></URL></URLDoActionItem>\n"
     "<URLDoActionItem name=\"I\" version=\"1\"><Operation>LocVerPing</Operation><URL>h:82/p</URL>"
     "\n<Lumera>yes</Lumera></URLDoActionItem>\n"
     "<URLDoActionItem name=\"J\" version=\"1\"><Operation>LocVerPing</Operation><URL>http://h:8080/p?q=1</URL>"
     "<Lumera>0</Lumera></URLDoActionItem>\n"
     "</DoActions>\n",
     {{"url-not-accepted", 3},
      {"url-not-accepted", 5},
      {"url-not-accepted", 7},
      {"url-not-accepted", 9},
      {"url-not-accepted", 11},
      {"url-not-accepted", 13},
      {"url-empty", 17},
      {"lumera-not-numeric", 19}}},
    {"prepost_clean_parameters_without_strings", BlobKind::kAuto,
     "<P>\n<CmdLine>/app Pellion /mdiwc C /rk HKCU /rsk S</CmdLine>\n<LocalizedStrings/>\n</P>\n",
     // Every text of the full edition's prompt is missing.
     {{"string-missing", 3},
      {"string-missing", 3},
      {"string-missing", 3},
      {"string-missing", 3},
      {"string-missing", 3},
      {"string-missing", 3},
      {"string-missing", 3}}},
    {"prepost_without_cmdline", BlobKind::kAuto, "<P>\n<LocalizedStrings/>\n</P>",
     {{"cmdline-missing", 1},
      {"string-missing", 2},
      {"string-missing", 2},
      {"string-missing", 2},
      {"string-missing", 2},
      {"string-missing", 2},
      {"string-missing", 2},
      {"string-missing", 2}}},
    {"prepost_parameters", BlobKind::kPrePost,
     "<P>\n<CmdLine>ignored</CmdLine>\n<Other/>\n"
     "<CmdLine>stray /APP Lumera /app Lumera /app Pellion /mdiwn /rk hkcu /rsk \"\" /rv V</CmdLine>\n</P>\n",
     {{"child-repeated", 2},
      {"element-skipped", 3},
      {"param-not-keyword", 4},
      {"param-unknown", 4},
      {"param-repeated", 4},
      {"param-parse-stopped", 4},
      {"param-no-value", 4},
      {"param-no-value", 4},
      {"param-missing", 4},
      {"param-value-invalid", 4},
      {"string-missing", 1},
      {"string-missing", 1},
      {"string-missing", 1},
      {"string-missing", 1},
      {"string-missing", 1},
      {"string-missing", 1},
      {"string-missing", 1}}},
    {"prepost_strings", BlobKind::kAuto,
     "<P><CmdLine>/app Lumera /mdiwc C /rk HKCU /rsk S</CmdLine>\n<LocalizedStrings>\n"
     "<S Identification=\"IDS_SHUTDOWN_TITLE\"><en_US>T</en_US><de_DE>T</de_DE></S>\n"
     "<S Identification=\"IDS_SHUTDOWN_CANCEL\"><en_US>C</en_US>\n<en_US>again</en_US><de_DE>C</de_DE></S>\n"
     "<S Identification=\"IDS_SHUTDOWN_CONTINUE\"><en_US>Go</en_US>\n<de_DE></de_DE></S>\n"
     "<S Identification=\"IDS_AUTOSHUTDOWN_MSG_LUM\"><en_US>M</en_US><de_DE>M</de_DE></S>\n"
     "<S Identification=\"IDS_SHUTDOWN_MSG_LUM\"><en_US>M</en_US><de_DE>M</de_DE></S>\n"
     "<S Identification=\"IDS_PDFINBROWSER_MSG_LUM\"><en_US>M</en_US><de_DE>M</de_DE></S>\n"
     "<S><en_US>no identifier</en_US></S>\n"
     "</LocalizedStrings></P>\n",
     {{"string-repeated", 5},
      {"string-empty", 7},
      {"string-fallback", 6},
      {"string-no-identification", 11},
      {"string-missing", 2}}},
};

// Adds nothing to the base; it only ties the tests below to the row type, and
// INSTANTIATE_TEST_SUITE_P supplies the rows.
class BlobCheckTest : public testing::TestWithParam<BlobCase> {};

// The exact comparison covers ids and lines. Columns and texts are only required to be present,
// apart from the one row whose columns are spelled out.
TEST_P(BlobCheckTest, GivesItsFindings)
{
    const BlobCase& c = GetParam();
    const std::vector<Finding> findings = CheckBlob(c.blob, c.kind);
    const std::multiset<IdLine> expected(c.expected.begin(), c.expected.end());
    // Both sides are multisets, so an extra, a missing or a repeated finding fails the row.
    EXPECT_EQ(IdsAndLines(findings), expected) << Describe(findings);
    if (std::string(c.name) == "leading_space_counts_in_positions") {
        // Stops the test before the indexing below if the number of findings is not two.
        ASSERT_EQ(findings.size(), 2u);
        EXPECT_EQ(findings[0].column, 3);  // the document element, after two spaces
        EXPECT_EQ(findings[1].column, 1);
    }
    // Lines and columns count from 1, and a position that could not be looked up is 0, so this
    // catches a finding that lost its place.
    for (const Finding& finding : findings) {
        EXPECT_GE(finding.column, 1) << finding.id;
        EXPECT_FALSE(finding.text.empty()) << finding.id;
    }
}

// Reads each blob twice, plain and observed, and compares the results. Both readers get each row
// whatever its kind, so they also meet blobs meant for the other one and blobs that do not parse.
TEST_P(BlobCheckTest, ObserversLeaveTheReadersUnchanged)
{
    // Implements all three observer interfaces, so the same object can be handed to both blob
    // readers and to the parameter parser. It does nothing with what it is told, which leaves the
    // act of observing as the only difference between the runs.
    class Quiet : public ActionBlobObserver, public PrePostBlobObserver, public ParamParseObserver {
    public:
        void NotWellFormed(const XmlParseError&) override {}
        void Element(const XmlElement&, const ActionElementReport&, const ActionBlobPlan&) override {}
        void Child(const XmlElement&, bool) override {}
        void Entry(const XmlElement&, bool) override {}
        void Translation(const XmlElement&, const XmlElement&, bool) override {}
        void Token(const ParamToken&) override {}
    } quiet;
    const std::string blob = GetParam().blob;
    // Whatever the runs without an observer print to stderr is caught and dropped, to keep it out
    // of the test log. The capture has to be closed by GetCapturedStderr before another one may
    // start.
    testing::internal::CaptureStderr();
    const ActionBlobPlan plain = ReadActionBlob(blob);
    const PrePostBlobContent plainContent = ReadPrePostBlob(blob);
    testing::internal::GetCapturedStderr();
    const ActionBlobPlan observed = ReadActionBlob(blob, &quiet);
    EXPECT_EQ(plain.accepted, observed.accepted);
    // An assertion and not an expectation, because the loop uses one index for both lists.
    ASSERT_EQ(plain.items.size(), observed.items.size());
    for (size_t i = 0; i < plain.items.size(); ++i) {
        EXPECT_EQ(plain.items[i].name, observed.items[i].name);
        EXPECT_EQ(plain.items[i].operation, observed.items[i].operation);
        EXPECT_EQ(plain.items[i].keyTree, observed.items[i].keyTree);
    }
    const PrePostBlobContent observedContent = ReadPrePostBlob(blob, &quiet);
    EXPECT_EQ(plainContent.parameters, observedContent.parameters);
    // Only the number of texts is compared here, not what they say.
    EXPECT_EQ(plainContent.texts.size(), observedContent.texts.size());

    // Both parsers are given the parameters of the plain read, so a difference between them can
    // come only from the observer and not from the blob reader.
    PrePostAppParamParser plainParser, observedParser;
    plainParser.Parse(plainContent.parameters);
    observedParser.Parse(plainContent.parameters, &quiet);
    // Walks the parameter indexes from kParamRemv to kParamExeapp, both included; a parameter
    // numbered outside that range would not be compared.
    for (int32_t index = kParamRemv; index <= kParamExeapp; ++index) {
        const ParsedParam* a = plainParser.Get(index);
        const ParsedParam* b = observedParser.Get(index);
        // A parameter must be absent from both or present in both. Once this holds, testing a
        // alone is enough before b is dereferenced.
        ASSERT_EQ(a == nullptr, b == nullptr) << index;
        if (a)
            EXPECT_EQ(a->value, b->value) << index;
    }
}

// The row's name becomes the test's suffix. GoogleTest accepts only letters, digits and
// underscores there and wants each name once, so a new row's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Blobs, BlobCheckTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BlobCase>& info) { return std::string(info.param.name); });

// Reads in binary mode, so line ends reach the checker as they are in the file. A file that cannot
// be opened gives an empty string and no error; the caller has to test for that.
std::string ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(OXM_SOURCE_DIR) + "/tools/host/fixtures/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each example must be recognised as its kind, give no finding at all, and read into the expected
// content. A change to a fixture may therefore need new numbers here.
TEST(BlobCheckFixtures, EveryExampleIsCleanAndMakesWhatItShows)
{
    // The items field is compared only for action blobs; the 0 in the pre/post row is a filler.
    struct Example {
        const char* file;
        BlobKind kind;
        size_t items;
    };
    const Example examples[] = {
        {"registry_item.xml", BlobKind::kActions, 3},
        {"file_item.xml", BlobKind::kActions, 1},
        {"url_item.xml", BlobKind::kActions, 1},
        {"prepost.xml", BlobKind::kPrePost, 0},
    };
    for (const Example& example : examples) {
        const std::string blob = ReadFixture(example.file);
        // An empty text here mostly means that the fixture was not found, so the test stops with
        // the file's name.
        ASSERT_FALSE(blob.empty()) << example.file;
        // Detection is checked by itself because CheckBlob is called with kAuto below and would
        // otherwise hide which kind it settled on.
        EXPECT_EQ(DetectBlobKind(blob), example.kind) << example.file;
        const std::vector<Finding> findings = CheckBlob(blob, BlobKind::kAuto);
        EXPECT_TRUE(findings.empty()) << example.file << "\n" << Describe(findings);
        if (example.kind == BlobKind::kActions) {
            const ActionBlobPlan plan = ReadActionBlob(blob);
            EXPECT_TRUE(plan.accepted) << example.file;
            EXPECT_EQ(plan.items.size(), example.items) << example.file;
        } else {
            // The blob reader only extracts the CmdLine text; the parser then splits it into
            // parameters, so the value of kParamRsk tests both steps together.
            const PrePostBlobContent content = ReadPrePostBlob(blob);
            PrePostAppParamParser parser;
            parser.Parse(content.parameters);
            // Get returns null for a parameter that was not given, and the next line dereferences
            // the result.
            ASSERT_NE(parser.Get(kParamRsk), nullptr);
            EXPECT_EQ(parser.Get(kParamRsk)->value, "SOFTWARE\\Quorv\\Pellion Lumera\\9.0\\InstallPath");
            EXPECT_EQ(content.texts.size(), 14u);
        }
    }
}

// Follows one small text through both stages: the parser stores a byte offset in each element, and
// StartTagPositions turns such an offset into a line and column.
TEST(BlobCheckPositions, ElementsCarryTheirOffsetAndTheCheckerTheParsersLineAndColumn)
{
    // By offset: <a> is 0 to 2, the line break 3, two spaces 4 and 5, <b/> 6 to 9, <c> 10 to 12,
    // the line break 13, the tab 14, and <d starts at 15.
    const std::string text = "<a>\n  <b/><c>\n\t<d x='1'/></c></a>";
    XmlParseError error;
    const XmlDocument document = ParseXml(text, &error);
    ASSERT_EQ(document.status, XmlParseStatus::kOk);
    const XmlElement& a = *document.root;
    ASSERT_EQ(a.children.size(), 2u);
    const XmlElement& d = *a.children[1]->children.at(0);
    EXPECT_EQ(a.offset, 0);
    EXPECT_EQ(a.children[0]->offset, 6);
    EXPECT_EQ(a.children[1]->offset, 10);
    EXPECT_EQ(d.offset, 15);
    // An element made in code and not by the parser has no place in a text, which -1 stands for.
    EXPECT_EQ(XmlElement("made").offset, -1);

    // Built from the same text that was parsed; offsets taken from another text would not match
    // its start tags.
    const StartTagPositions positions(text);
    const auto at = [&](int32_t offset) {
        const TextPosition p = positions.At(offset);
        return std::make_pair(p.line, p.column);
    };
    EXPECT_EQ(at(a.offset), std::make_pair(1, 1));
    EXPECT_EQ(at(a.children[0]->offset), std::make_pair(2, 3));
    EXPECT_EQ(at(a.children[1]->offset), std::make_pair(2, 7));
    // The tab counts as one column, so d is at column 2.
    EXPECT_EQ(at(d.offset), std::make_pair(3, 2));
    EXPECT_EQ(at(-1), std::make_pair(0, 0));
    EXPECT_EQ(at(3), std::make_pair(0, 0));  // no start tag there
}

// Lines and columns as the parser counts them, whatever ends the lines and however many bytes a
// character takes; the last start tag of each text is looked up.
TEST(BlobCheckPositions, CountLineEndsAndCharactersAsTheParserDoes)
{
    struct Case {
        const char* text;
        int32_t line, column;
    } cases[] = {
        {"<a>\r\n<b/></a>", 2, 1},
        {"<a>\r<b/></a>", 2, 1},
        {"<a>\n\r\n\r<b/></a>", 4, 1},
        {"<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80<b/></a>", 1, 7},  // three characters of 2, 3, 4 bytes
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>\xE9\xE9<b/></a>", 2, 6},
        {"\xEF\xBB\xBF<a><b/></a>", 1, 5},  // the byte order mark is a character to the parser
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        const XmlDocument document = ParseXml(text);
        ASSERT_EQ(document.status, XmlParseStatus::kOk) << text;
        // The child is taken by index below, so a text with another shape has to stop the test
        // here.
        ASSERT_EQ(document.root->children.size(), 1u) << text;
        const TextPosition p = StartTagPositions(text).At(document.root->children[0]->offset);
        EXPECT_EQ(std::make_pair(p.line, p.column), std::make_pair(c.line, c.column)) << text;
    }
}

// Lists the keys and texts that were found, so that a failed lookup shows what was there instead.
std::string Dump(const std::map<std::string, std::string>& texts)
{
    std::string out;
    for (const auto& text : texts)
        out += text.first + " " + text.second + "\n";
    return out;
}

// A line named in a finding's text counts the white space before the document, as the
// finding's own line does.
TEST(BlobCheckPositions, LinesQuotedInTextsCountLeadingSpace)
{
    const std::string actions =
        "\n\n<DoActions>\n"
        "<FileDoActionItem name=\"F\" version=\"1\"><File>C:\\a.txt</File><Operation>Write</Operation>\n"
        "<File>C:\\b.txt</File></FileDoActionItem>\n"
        "<FileDoActionItem name=\"F\" version=\"1\"><File>C:\\c.txt</File><Operation>Write</Operation>"
        "</FileDoActionItem>\n</DoActions>";
    // Keyed by id and line, such as child-repeated:4. Two findings with the same id on the same
    // line would share a key, and only the later text would be kept.
    std::map<std::string, std::string> texts;
    for (const Finding& finding : CheckBlob(actions, BlobKind::kActions))
        texts[finding.id + ":" + std::to_string(finding.line)] = finding.text;
    // The count is asserted before the text is read, since operator[] would quietly add an empty
    // entry for a missing key.
    ASSERT_EQ(texts.count("child-repeated:4"), 1u) << Dump(texts);
    EXPECT_NE(texts["child-repeated:4"].find("given again at line 5"), std::string::npos) << texts["child-repeated:4"];
    ASSERT_EQ(texts.count("name-duplicate:6"), 1u) << Dump(texts);
    EXPECT_NE(texts["name-duplicate:6"].find("also used at line 4"), std::string::npos) << texts["name-duplicate:6"];

    const std::string prepost =
        "\r\n<PrePost>\n<CmdLine>/app Lumera</CmdLine>\n<CmdLine>/app Lumera</CmdLine>\n<LocalizedStrings>\n"
        "<S Identification=\"IDS_SHUTDOWN_TITLE\"><en_US>A</en_US>\n<en_US>B</en_US></S>\n"
        "</LocalizedStrings></PrePost>";
    // Emptied so that findings of the first blob cannot satisfy the lookups for the second.
    texts.clear();
    for (const Finding& finding : CheckBlob(prepost, BlobKind::kPrePost))
        texts[finding.id + ":" + std::to_string(finding.line)] = finding.text;
    ASSERT_EQ(texts.count("child-repeated:3"), 1u);
    EXPECT_NE(texts["child-repeated:3"].find("given again at line 4"), std::string::npos) << texts["child-repeated:3"];
    // The two repeats are reported from opposite ends: child-repeated sits at the first element
    // and names the later line, while string-repeated sits at the second translation and names the
    // earlier one.
    ASSERT_EQ(texts.count("string-repeated:7"), 1u);
    EXPECT_NE(texts["string-repeated:7"].find("(line 6)"), std::string::npos) << texts["string-repeated:7"];
}

// When the caller passes an error object, the failure is described there and nothing goes to
// stderr.
TEST(BlobCheckPositions, ParserErrorsCarryLineAndColumn)
{
    XmlParseError error;
    testing::internal::CaptureStderr();
    const XmlDocument bad = ParseXml("<a>\n<b></c></a>", &error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // reported to the caller only
    EXPECT_NE(bad.status, XmlParseStatus::kOk);
    EXPECT_EQ(error.line, 2);
    EXPECT_EQ(error.column, 6);
    EXPECT_EQ(error.message, "mismatched tag");
}

TEST(BlobCheckOutput, CompilerFormAndJson)
{
    Finding finding;
    finding.line = 12;
    finding.column = 5;
    finding.severity = Severity::kWarning;
    finding.id = "url-empty";
    finding.text = "no \"URL\"\tat all";
    EXPECT_EQ(FormatFinding("dir/blob.xml", finding), "dir/blob.xml:12:5: warning: no \"URL\"\tat all [url-empty]");
    // No findings still give a complete JSON array with a line end.
    EXPECT_EQ(FormatFindingsJson({}), "[]\n");
    EXPECT_EQ(FormatFindingsJson({{"a\\b.xml", finding}}),
              "[\n  {\"file\": \"a\\\\b.xml\", \"line\": 12, \"column\": 5, \"severity\": \"warning\", "
              "\"id\": \"url-empty\", \"message\": \"no \\\"URL\\\"\\u0009at all\"}\n]\n");
}

// What the host hands over stops at the first NUL byte: a blob that holds one is not UTF-8 text,
// and the rest of the check is of what the plug-in reads.
struct EncodingCase {
    const char* name;
    // A std::string and not a character pointer as in BlobCase, because these blobs hold NUL bytes
    // and a pointer would lose all that follows the first one.
    std::string blob;
    std::vector<IdLine> expected;
    const char* text;  // the start of the encoding finding's text
};

std::ostream& operator<<(std::ostream& out, const EncodingCase& c)
{
    return out << c.name;
}

// A suite of its own, since a GoogleTest fixture takes one parameter type and these rows carry a
// different one.
class BlobCheckEncoding : public ::testing::TestWithParam<EncodingCase> {};

// Compares ids and lines as the main table does, then looks at the severity and the opening words
// of the encoding finding. The loop alone would pass if there were no such finding; the comparison
// before it is what requires one.
TEST_P(BlobCheckEncoding, NulBytesAreNotUtf8)
{
    const EncodingCase& c = GetParam();
    const std::vector<Finding> findings = CheckBlob(c.blob, BlobKind::kAuto);
    EXPECT_EQ(IdsAndLines(findings), std::multiset<IdLine>(c.expected.begin(), c.expected.end())) << Describe(findings);
    for (const Finding& finding : findings)
        if (finding.id == "encoding-not-utf8") {
            EXPECT_EQ(finding.severity, Severity::kError);
            // Searching backwards from position 0 can match only at the very start, so this tests
            // for a prefix.
            EXPECT_EQ(finding.text.rfind(c.text, 0), 0u) << finding.text;
        }
}

// Writes each character as its byte followed by a zero byte, which is little-endian UTF-16 for
// ASCII input only: "<D" becomes 3C 00 44 00. With bom set, the byte order mark FF FE goes first.
std::string Utf16(const std::string& text, bool bom)
{
    std::string out = bom ? "\xFF\xFE" : "";
    for (const char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

const char kCleanFile[] =
    "<DoActions><FileDoActionItem name=\"A\" version=\"1\"><Operation>Write</Operation><File>C:\\n.txt</File>"
    "</FileDoActionItem></DoActions>";

INSTANTIATE_TEST_SUITE_P(
    Table, BlobCheckEncoding,
    ::testing::Values(
        EncodingCase{"Utf16WithMark", Utf16(kCleanFile, true),
                     {{"encoding-not-utf8", 1}, {"xml-not-well-formed", 1}},
                     "the blob is UTF-16 text, not UTF-8"},
        EncodingCase{"Utf16WithoutMark", Utf16(kCleanFile, false),
                     {{"encoding-not-utf8", 1}, {"xml-not-well-formed", 1}},
                     "the blob is UTF-16 text, not UTF-8"},
        EncodingCase{"NulInside", std::string("<DoActions>\n<A>\0</A></DoActions>", 32),
                     {{"encoding-not-utf8", 2}, {"xml-not-well-formed", 2}},
                     "a NUL byte: the blob is not UTF-8 text"},
        // The plug-in reads a whole blob before the NUL: it runs, and the check says so.
        EncodingCase{"NulAfterTheDocument", std::string(kCleanFile) + std::string("\0junk", 5),
                     {{"encoding-not-utf8", 1}},
                     "a NUL byte: the blob is not UTF-8 text"}),
    [](const auto& info) { return std::string(info.param.name); });

// Paths are quoted as the blob writes them, and JSON carries the same text.
TEST(BlobCheckQuoting, PathsAsWritten)
{
    const std::vector<Finding> findings = CheckBlob(
        "<DoActions><FileDoActionItem name=\"A\" version=\"1\"><Operation>Write</Operation>"
        "<File>C:\\x\\n.txt </File></FileDoActionItem></DoActions>",
        BlobKind::kActions);
    // The single finding is then read by index, so any other number stops the test.
    ASSERT_EQ(findings.size(), 1u) << Describe(findings);
    // The backslashes in the message are single, as in the blob, and the trailing space stays
    // inside the first pair of quotes; the second path shows the name without it.
    EXPECT_EQ(findings[0].text, "the path \"C:\\x\\n.txt \" ends in a space or a dot, which Windows drops: the file "
                                "written is \"C:\\x\\n.txt\"");
    // In the JSON form each backslash of the path is doubled and each quote escaped, so a JSON
    // reader gets back exactly the text compared above.
    EXPECT_NE(FormatFindingsJson({{"b.xml", findings[0]}}).find("\"message\": \"the path \\\"C:\\\\x\\\\n.txt \\\""),
              std::string::npos);
}

}  // namespace

/*
 * Follows a plug-in request URL from its single query pairs to the answer in the caller's buffer.
 * The pair splitter and the dot remover are tested directly, then the parse runs with a platform
 * name and version handed in, then a host process sends whole requests, and last the DLL is called
 * in this process to test the copy. An outgoing URL is a fixed base, chosen or replaced pairs in a
 * fixed order, and the fragment. Failed checks are counted through the assert lines in the log, so
 * the log fixture has to be set up before a request and read after it.
 */
#include "pluginfinder/plugin_finder.h"

#include "log/diagnostic_log.h"
#include "pluginfinder/product_facts.h"
#include "pluginfinder/updater_assert.h"
#include "support/facts_fixtures.h"
#include "support/loaded_plugin.h"
#include "support/log_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

using testing_support::InstallerGuard;
using testing_support::kLumeraInstaller;
using testing_support::kPellionInstaller;
using testing_support::LogTexts;

// Ends in the question mark, so expected URLs are this base with the pairs appended directly.
// Scheme, host and path of the incoming URL do not reach the result.
const std::string kBase = std::string("http://") + OXM_PLUGIN_FINDER_HOST + "/special/pellion/pluginfinder/pluginfinder.cgi?";

int CountAsserts(const std::vector<std::string>& lines)
{
    // Compares whole lines, so a line that merely contains the assert text is not counted.
    return static_cast<int>(std::count(lines.begin(), lines.end(), std::string(kUpdaterAssertLine)));
}

// --- the query pairs ---

struct PairCase {
    const char* query;
    size_t start;
    bool found;
    const char* key;
    const char* value;
    size_t next;  // where the position is afterwards; untouched when nothing is found
};

// GoogleTest finds this overload by argument-dependent lookup and shows its text for a failing
// case instead of a dump of the struct's bytes.
void PrintTo(const PairCase& c, std::ostream* out)
{
    *out << '"' << c.query << "\" from " << c.start;
}

class NextQueryPairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(NextQueryPairTest, SplitsAtTheNextEqualsAndTheAmpersandAfterIt)
{
    const PairCase& c = GetParam();
    size_t position = c.start;
    // The position is passed by reference and moves on after a match, so repeated calls walk the
    // query. In "a=1&b=2" the first call leaves it at 4, and a call from 4 finds b and sets
    // kQueryEnd.
    const std::optional<QueryPair> pair = NextQueryPair(c.query, position);
    ASSERT_EQ(pair.has_value(), c.found);
    if (c.found) {
        EXPECT_EQ(pair->key, c.key);
        EXPECT_EQ(pair->value, c.value);
        EXPECT_EQ(position, c.next);
    } else {
        EXPECT_EQ(position, c.start);
    }
}

// The equals sign is looked for first and the ampersand after it. In "a&b=1&c" the equals sign is
// at 3, so the key is "a&b"; the value ends at the ampersand at 5 and the next position is 6,
// where no equals sign is left. A later equals sign belongs to the value, as in "b=c". Starting at
// the end, at kQueryEnd or past the end finds nothing.
INSTANTIATE_TEST_SUITE_P(Pairs, NextQueryPairTest,
                         ::testing::Values(PairCase{"a=1&b=2", 0, true, "a", "1", 4},
                                           PairCase{"a=1&b=2", 4, true, "b", "2", kQueryEnd},
                                           PairCase{"type=T", 0, true, "type", "T", kQueryEnd},
                                           PairCase{"a&b=1&c", 0, true, "a&b", "1", 6},
                                           PairCase{"a&b=1&c", 6, false, "", "", 0},
                                           PairCase{"a=b=c&d=1", 0, true, "a", "b=c", 6},
                                           PairCase{"=v", 0, true, "", "v", kQueryEnd},
                                           PairCase{"k=&x=1", 0, true, "k", "", 3},
                                           PairCase{"a=1&", 0, true, "a", "1", 4},
                                           PairCase{"a=1&", 4, false, "", "", 0},
                                           PairCase{"a=1&&b=2", 4, true, "&b", "2", kQueryEnd},
                                           PairCase{"", 0, false, "", "", 0},
                                           PairCase{"abc", 0, false, "", "", 0},
                                           PairCase{"a=1", kQueryEnd, false, "", "", 0},
                                           PairCase{"a=1", 7, false, "", "", 0}));

TEST(RemoveSecondDot, OnlyTheSecondDotGoes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"9.3.0", "9.30"}, {"9.3.0.10", "9.30.10"}, {"0.0.0", "0.00"}, {"10.12.3", "10.123"},
        {"1.2", "1.2"},    {"7", "7"},              {"", ""},          {"..", "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoveSecondDot(c.first), c.second) << c.first;
}

// --- the parse with facts handed in ---

class PluginFinderParseTest : public testing_support::LogFixture {
protected:
    // Language and product come from the real lookup functions, while platform and version are
    // fixed by the test. The strings are captured by value because the parameters are gone when
    // the lambdas run. The version lambda also captures the fixture, so a finder must not use
    // these facts after the fixture has ended.
    PluginFinderFacts Facts(std::string platform, std::string version)
    {
        PluginFinderFacts facts;
        facts.languageCode = GetLanguageCode;
        facts.productName = GetProductName;
        facts.platformName = [platform] { return platform; };
        facts.installedVersion = [this, version](const std::string& product) {
            askedFor_.push_back(product);
            return version;
        };
        return facts;
    }

    // Product names in the order in which a version was requested; this shows both which product
    // was derived from the appid and how often the lookup ran.
    std::vector<std::string> askedFor_;
};

TEST_F(PluginFinderParseTest, FillsTheOutgoingPairsFromTheFacts)
{
    PluginFinder finder("anything://before/the?type=T&name=N&version=1&lang=pt_BR&os=Windows&osver=5.1&appid=x9man&cpu=x86",
                        "unused", Facts("FakeOS", "1.2.3.4"));
    EXPECT_TRUE(finder.IsParsed());
    EXPECT_EQ(finder.GetProcessedURL(),
              kBase + "type=T&name=N&lang=PTB&os=FakeOS&osver=5.1&prod=Pellion&vers=1.23.4");
    EXPECT_EQ(askedFor_, std::vector<std::string>{"Pellion"});
    CloseLog();
    // The constructor parses by itself, which gives the first three lines. The fourth comes from
    // the GetProcessedURL call above, so moving that call below CloseLog would change what is
    // expected here.
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"PluginFinder::PluginFinder", "PluginFinder::Parse",
                                                    "Exiting PluginFinder::Parse",
                                                    "Got in PluginFinder::GetProcessedURL"}));
}

TEST_F(PluginFinderParseTest, EveryCheckRunsAndLogsItsOwnAssert)
{
    // One pair only: seven required keys missing, a wrong os, no platform name, no version.
    PluginFinder finder("http://x/?os=linux", "", Facts("", ""));
    EXPECT_FALSE(finder.IsParsed());
    EXPECT_EQ(finder.GetProcessedURL(), "");
    CloseLog();
    // Seven missing keys and three bad values make ten, so the parse does not stop at its first
    // failed check. The missing lang and appid are not counted a second time for having no
    // language code or product.
    EXPECT_EQ(CountAsserts(LogTexts()), 10);
    EXPECT_EQ(askedFor_, std::vector<std::string>{""}) << "the version is asked for even without a product";
}

TEST_F(PluginFinderParseTest, AnEmptyPlatformNameOrVersionFails)
{
    // The same valid URL serves all three finders, so the empty fact alone decides the result.
    const std::string url = "http://x/?type=T&name=N&version=1&lang=en_US&os=windows&osver=5.1&appid=9lum&cpu=x86";
    EXPECT_FALSE(PluginFinder(url, "", Facts("", "9.3.0")).IsParsed());
    EXPECT_FALSE(PluginFinder(url, "", Facts("WinXP", "")).IsParsed());
    EXPECT_TRUE(PluginFinder(url, "", Facts("WinXP", "9.3.0")).IsParsed());
    CloseLog();
    // One assert for the empty platform name, one for the empty version, and none for the finder
    // that succeeds.
    EXPECT_EQ(CountAsserts(LogTexts()), 2);
}

TEST_F(PluginFinderParseTest, ASecondParseKeepsNothingOfTheFirst)
{
    PluginFinder finder("http://x/?type=A&name=B&version=1&lang=en_US&os=windows&osver=5.1&appid=9lum&cpu=x86", "",
                        Facts("WinXP", "9.3.0"));
    ASSERT_TRUE(finder.IsParsed());
    // No "os" this time: the platform name of the first parse must not come along.
    EXPECT_TRUE(finder.Parse("http://x/?type=T&name=N&version=1&lang=de_DE&osver=6.0&appid=9pro&cpu=x86"));
    // Type, name, language and product also differ from the first URL, so a leftover of any of
    // them would show up here. Without an os field the pair is still sent, with an empty value.
    EXPECT_EQ(finder.GetProcessedURL(), kBase + "type=T&name=N&lang=DEU&os=&osver=6.0&prod=Pellion&vers=9.30");
}

struct ComposeCase {
    const char* label;
    std::string url;
    // An empty string doubles as the mark for failure, which works because a successful result has
    // at least its fixed pair names.
    std::string pairs;  // the outgoing query after the base, or empty when the parse fails
};

void PrintTo(const ComposeCase& c, std::ostream* out)
{
    *out << c.label;
}

// The base fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PluginFinderComposeTest : public PluginFinderParseTest, public ::testing::WithParamInterface<ComposeCase> {};

// The query ends at the first "#"; copied values carry only what a URL can.
TEST_P(PluginFinderComposeTest, OutgoingURLIsWellFormed)
{
    const ComposeCase& c = GetParam();
    PluginFinder finder(c.url, "", Facts("WinXP", "9.3.0"));
    EXPECT_EQ(finder.IsParsed(), !c.pairs.empty());
    // After a failed parse the URL is completely empty, without even the base.
    EXPECT_EQ(finder.GetProcessedURL(), c.pairs.empty() ? std::string() : kBase + c.pairs);
}

// The osver pair is left out here so that the cases can put it last, directly before a fragment or
// stray bytes. In the result it still stands before prod, since the outgoing order does not follow
// the incoming one.
const std::string kRest = "&version=1&lang=en_US&os=Windows&appid=9lum&cpu=x86";
const std::string kPairs = "&lang=ENU&os=WinXP&osver=5.1&prod=Lumera&vers=9.30";

// A space, control bytes, 7F and high bytes become a percent sign and two upper-case hex digits:
// C3 A9 turns into %C3%A9. A percent sign is left alone, so %20 is not escaped twice and even %zz
// passes. The CR LF after 5.1 belongs to the osver value and is escaped before prod is added. A
// fragment is cut off first and put back after the last pair, so a question mark found only behind
// the "#" does not start a query.
INSTANTIATE_TEST_SUITE_P(
    Compose, PluginFinderComposeTest,
    ::testing::Values(
        ComposeCase{"FragmentAfterTheLastPair", "http://x/?type=T&name=N" + kRest + "&osver=5.1#sec",
                    "type=T&name=N" + kPairs + "#sec"},
        ComposeCase{"EmptyFragment", "http://x/?type=T&name=N" + kRest + "&osver=5.1#", "type=T&name=N" + kPairs + "#"},
        ComposeCase{"FragmentHoldingQuerySyntax", "http://x/?type=T&name=N" + kRest + "&osver=5.1#a=1&b?c",
                    "type=T&name=N" + kPairs + "#a=1&b?c"},
        ComposeCase{"QuestionMarkOnlyInTheFragment", "http://x/#?type=T&name=N" + kRest + "&osver=5.1", ""},
        ComposeCase{"RawSpace", "http://x/?type=a b&name=N" + kRest + "&osver=5.1", "type=a%20b&name=N" + kPairs},
        ComposeCase{"EncodedValueStaysAsItIs", "http://x/?type=a%20b&name=%25%zz" + kRest + "&osver=5.1",
                    "type=a%20b&name=%25%zz" + kPairs},
        ComposeCase{"ControlAndHighBytes", "http://x/?type=\x01\t\x7f&name=\xc3\xa9" + kRest + "&osver=5.1\r\n",
                    "type=%01%09%7F&name=%C3%A9&lang=ENU&os=WinXP&osver=5.1%0D%0A&prod=Lumera&vers=9.30"},
        ComposeCase{"SpaceInTheFragment", "http://x/?type=T&name=N" + kRest + "&osver=5.1#a b\xff",
                    "type=T&name=N" + kPairs + "#a%20b%FF"},
        ComposeCase{"PrintableSymbolsKept", "http://x/?type=<>\"{}|\\^`&name=N" + kRest + "&osver=5.1",
                    "type=<>\"{}|\\^`&name=N" + kPairs}),
    [](const ::testing::TestParamInfo<ComposeCase>& info) { return std::string(info.param.label); });

TEST_F(PluginFinderParseTest, FormatForPluginFinderGivesTheQueryOrNothing)
{
    // Without a question mark there is no optional value at all, rather than an empty string.
    EXPECT_EQ(FormatForPluginFinder("", "no query here", Facts("WinXP", "9.3.0")), std::nullopt);
    CloseLog();
    // The log is read before the second call, so the count covers the first one alone.
    EXPECT_EQ(CountAsserts(LogTexts()), 0) << "a URL without '?' fails silently";
    EXPECT_EQ(FormatForPluginFinder("", "http://x/?type=T&name=N&version=1&lang=en_US&osver=5.1&appid=9lum&cpu=x86",
                                    Facts("WinXP", "9.3.0")),
              kBase + "type=T&name=N&lang=ENU&os=&osver=5.1&prod=Lumera&vers=9.30");
}

// --- the request end to end: a host process under Windows XP, the DLL, the prefix's registry ---

enum class Installed { Both, LumeraMissing };

struct MapCase {
    const char* label;
    const char* url;
    Installed installed;
    // What MapMissingCompURL returns: 0 with a URL, 1 for a failure.
    int code;
    const char* pairs;  // the outgoing query after the base; unused on failure
    // Can be 0 together with code 1, because a URL without a question mark is rejected before a
    // check logs anything.
    int asserts;
};

void PrintTo(const MapCase& c, std::ostream* out)
{
    *out << c.label;
}

// Shared by the typical case and the one with Lumera missing, so the installation is the sole
// difference between them.
const char kTypicalLumera[] =
    "http://x/?type=T&name=N&version=1&lang=en_US&os=Windows&osver=5.1&appid=App9lum&cpu=x86";

// Keys and the os value match in any letter case, but the locale and the edition in the appid do
// not: en_us and App9PRO fail. The first of two equal keys wins. Version and cpu may be empty as
// long as they are present, whereas an empty osver fails. An unknown key or a trailing ampersand
// is enough to reject a request. A product that is not installed is no failure; it is sent as
// vers=0.00.
const MapCase kMapCases[] = {
    {"TypicalLumera", kTypicalLumera, Installed::Both, 0,
     "type=T&name=N&lang=ENU&os=WinXP&osver=5.1&prod=Lumera&vers=9.30", 0},
    {"Pellion", "http://x/?type=T&name=N&version=1&lang=de_DE&os=windows&osver=5.1&appid=Suite9pro&cpu=x86",
     Installed::Both, 0, "type=T&name=N&lang=DEU&os=WinXP&osver=5.1&prod=Pellion&vers=9.30.10", 0},
    {"KeysInAnyCase", "http://x/?Type=a&NAME=b&Version=1&LANG=fr_FR&OS=WINDOWS&OsVer=6.0&AppId=X9std&CPU=x64",
     Installed::Both, 0, "type=a&name=b&lang=FRA&os=WinXP&osver=6.0&prod=Pellion&vers=9.30.10", 0},
    {"NoOsField", "http://x/?type=T&name=N&version=1&lang=en_US&osver=5.1&appid=App9lum&cpu=x86", Installed::Both,
     0, "type=T&name=N&lang=ENU&os=&osver=5.1&prod=Lumera&vers=9.30", 0},
    {"RepeatedKeyKeepsTheFirst",
     "http://x/?type=T&type=U&name=N&version=1&lang=en_US&os=Windows&osver=5.1&appid=App9lum&cpu=x86",
     Installed::Both, 0, "type=T&name=N&lang=ENU&os=WinXP&osver=5.1&prod=Lumera&vers=9.30", 0},
    {"ValuesVerbatim", "http://x/?type=a%20b&name=c=d&version=&lang=en_US&os=Windows&osver=5.1&appid=9lum&cpu=",
     Installed::Both, 0, "type=a%20b&name=c=d&lang=ENU&os=WinXP&osver=5.1&prod=Lumera&vers=9.30", 0},
    {"MissingInstallation", kTypicalLumera, Installed::LumeraMissing, 0,
     "type=T&name=N&lang=ENU&os=WinXP&osver=5.1&prod=Lumera&vers=0.00", 0},
    {"RussianLocale", "http://x/?type=T&name=N&version=1&lang=ru_RU&os=Windows&osver=5.1&appid=App9lum&cpu=x86",
     Installed::Both, 0, "type=T&name=N&lang=RUM&os=WinXP&osver=5.1&prod=Lumera&vers=9.30", 0},
    {"RomanianLocale", "http://x/?type=T&name=N&version=1&lang=ro_RO&os=Windows&osver=5.1&appid=App9lum&cpu=x86",
     Installed::Both, 0, "type=T&name=N&lang=RUM&os=WinXP&osver=5.1&prod=Lumera&vers=9.30", 0},
    {"LocaleInWrongCase", "http://x/?type=T&name=N&version=1&lang=en_us&os=Windows&osver=5.1&appid=App9lum&cpu=x86",
     Installed::Both, 1, "", 1},
    {"OsLinux", "http://x/?type=T&name=N&version=1&lang=en_US&os=Linux&osver=5.1&appid=App9lum&cpu=x86",
     Installed::Both, 1, "", 1},
    {"ExtraKey", "http://x/?type=T&name=N&version=1&lang=en_US&os=Windows&osver=5.1&appid=App9lum&cpu=x86&foo=1",
     Installed::Both, 1, "", 1},
    {"EmptyQuery", "http://x/?", Installed::Both, 1, "", 8},
    {"TrailingAmpersand", "http://x/?type=T&name=N&version=1&lang=en_US&os=Windows&osver=5.1&appid=App9lum&cpu=x86&",
     Installed::Both, 1, "", 1},
    {"NoQuestionMark", "http://x/type=T&name=N", Installed::Both, 1, "", 0},
    {"EmptyOsver", "http://x/?type=T&name=N&version=1&lang=en_US&os=Windows&osver=&appid=App9lum&cpu=x86",
     Installed::Both, 1, "", 1},
    {"AppIdWithoutNine", "http://x/?type=T&name=N&version=1&lang=en_US&os=Windows&osver=5.1&appid=Applum&cpu=x86",
     Installed::Both, 1, "", 1},
    {"AppIdUpperCaseEdition",
     "http://x/?type=T&name=N&version=1&lang=en_US&os=Windows&osver=5.1&appid=App9PRO&cpu=x86", Installed::Both, 1,
     "", 1},
    {"MissingCpu", "http://x/?type=T&name=N&version=1&lang=en_US&os=Windows&osver=5.1&appid=App9lum",
     Installed::Both, 1, "", 1},
    // The added pairs go before the fragment, where the service sees them.
    {"FragmentAfterTheQuery",
     "http://x/?type=T&name=N&version=1&lang=en_US&os=Windows&appid=App9lum&cpu=x86&osver=5.1#sec", Installed::Both,
     0, "type=T&name=N&lang=ENU&os=WinXP&osver=5.1&prod=Lumera&vers=9.30#sec", 0},
    {"RawSpaceInAValue", "http://x/?type=T&name=a b&version=1&lang=en_US&os=Windows&osver=5.1&appid=App9lum&cpu=x86",
     Installed::Both, 0, "type=T&name=a%20b&lang=ENU&os=WinXP&osver=5.1&prod=Lumera&vers=9.30", 0},
};

class MapMissingCompURLTest : public testing_support::LogFixture, public ::testing::WithParamInterface<MapCase> {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the host's folder exists only
        // while the log fixture is active.
        LogFixture::SetUp();
        folder_ = testing_support::MakeTempFolder(L"map");
        // The host and the plug-in side by side, the host under a name of this test's own.
        exeName_ = L"oxm_host_map_" + std::to_wstring(GetCurrentProcessId()) + L".exe";
        exe_ = testing_support::CopyFromBin(L"oxm_host.exe", folder_, exeName_);
        testing_support::CopyFromBin(L"OXMProduct.oxp", folder_, L"OXMProduct.oxp");
    }
    void TearDown() override
    {
        // The temporary folder holds copies of the host and the plug-in, so the whole tree can go.
        testing_support::RemoveTree(folder_);
        LogFixture::TearDown();
    }

    WideString folder_, exeName_, exe_;
};

// Splits at line feeds and drops one carriage return before each. "a\r\nb\n" gives "a" and "b":
// after the final line feed start equals the size and the loop ends, so no empty line is added.
// Empty lines in the middle are kept.
std::vector<std::string> OutputLines(const std::string& output)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        // A last line without a line feed is taken up to the end of the output; start then lands
        // one past the size, which also ends the loop.
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

TEST_P(MapMissingCompURLTest, HostGetsTheQueryForThisMachine)
{
    const MapCase& c = GetParam();
    // This guard and the version below live until the end of the test, so the host process started
    // in between runs against these installations.
    InstallerGuard installer;
    // Pellion is installed in both variants. With Lumera missing, vers=0.00 therefore shows that
    // the lookup goes by product and does not settle for another installation. The last arguments
    // 0 and 10 keep the products apart: vers is 9.30 for Lumera and 9.30.10 for Pellion.
    if (c.installed == Installed::Both)
        installer.Install(kLumeraInstaller, 0x00090003, 0);
    installer.Install(kPellionInstaller, 0x00090003, 10);
    // The setting goes by executable name, which is why the host was copied under a name with the
    // process id in it. It makes the host report WinXP, as the expected os pairs require.
    testing_support::ScopedWineVersion version(exeName_, L"winxp");

    const auto result =
        testing_support::RunCaptured(exe_, L"--show-log map \"" + ToWide(c.url) + L"\"");
    // Fatal, since the checks below would judge the output of a process that did not run.
    ASSERT_TRUE(result.ran);
    const std::string expectedUrl = c.code == 0 ? kBase + c.pairs : std::string();

    // What the host printed: the code, the URL on success, the log lines with --show-log.
    const auto printed = OutputLines(result.output);
    EXPECT_NE(std::find(printed.begin(), printed.end(), "MapMissingCompURL -> " + std::to_string(c.code)),
              printed.end())
        << result.output;
    // Compares presence with success, so it works both ways. For a failure the expected URL is
    // empty, and a bare "  URL: " line must then be absent.
    EXPECT_EQ(std::find(printed.begin(), printed.end(), "  URL: " + expectedUrl) != printed.end(), c.code == 0)
        << result.output;
    const std::string assertTail = std::string(" : ") + kUpdaterAssertLine;
    EXPECT_EQ(std::count_if(printed.begin(), printed.end(),
                            [&](const std::string& line) {
                                // The size test has to come before the subtraction: for a shorter
                                // line the unsigned difference would wrap around and compare would
                                // throw out_of_range. What stands between the prefix and the tail
                                // is not checked.
                                return line.rfind("  log| ", 0) == 0 && line.size() >= assertTail.size() &&
                                       line.compare(line.size() - assertTail.size(), assertTail.size(),
                                                    assertTail) == 0;
                            }),
              c.asserts)
        << result.output;
    EXPECT_EQ(result.output.find("BUFFER OVERRUN"), std::string::npos);

    // The log, line by line.
    std::vector<std::string> expectedLog = {"Entering MapMissingCompURL()", std::string("  In URL:") + c.url,
                                            "PluginFinder::PluginFinder", "PluginFinder::Parse"};
    // Assert lines fall between entering and leaving Parse. The empty query has eight, which makes
    // 4 + 8 + 5 = 17 lines in all. The closing lines are the same for a failure, with an empty
    // line in place of the URL.
    expectedLog.insert(expectedLog.end(), c.asserts, kUpdaterAssertLine);
    expectedLog.insert(expectedLog.end(), {"Exiting PluginFinder::Parse", "Got in PluginFinder::GetProcessedURL",
                                           "  Out URL:", expectedUrl, "Exiting MapMissingCompURL()"});
    // The whole log is compared, so an added, lost or reordered log line in the DLL breaks this
    // test.
    EXPECT_EQ(LogTexts(), expectedLog);
    if (c.code == 0) {
        // Four lines before the asserts and five after them, with no assert in between.
        EXPECT_EQ(LogTexts().size(), 9u);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, MapMissingCompURLTest, ::testing::ValuesIn(kMapCases),
                         [](const ::testing::TestParamInfo<MapCase>& info) { return info.param.label; });

// --- the copy into the host's buffer, through the DLL in this process ---

class MapBufferTest : public testing_support::LogFixture {
protected:
    // The plug-in is loaded here and not as a plain member, so that the log fixture and the
    // installation are in place before the DLL comes in.
    void SetUp() override
    {
        LogFixture::SetUp();
        installer_.Install(kLumeraInstaller, 0x00090003, 0);
        plugin_.emplace();
        // Tests the loaded plug-in itself and not whether the optional is filled, which it is
        // after emplace. A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(*plugin_);
    }
    void TearDown() override
    {
        // Unloads the DLL before the log fixture is torn down. Left to the destructor, that would
        // happen only after TearDown had finished.
        plugin_.reset();
        LogFixture::TearDown();
    }

    // The capacity stays a reference down to the DLL, so a test can see whether the call wrote to
    // it.
    int Map(char* buffer, unsigned long& capacity)
    {
        return testing_support::Code(plugin_->Object().MapMissingCompURL("ignored", "text", kUrl, buffer, capacity));
    }

    // No "os" field: the answer does not depend on the version this test process runs under.
    static constexpr const char* kUrl =
        "http://x/?type=T&name=N&version=1&lang=en_US&osver=5.1&appid=App9lum&cpu=x86";
    const std::string expected_ = kBase + "type=T&name=N&lang=ENU&os=&osver=5.1&prod=Lumera&vers=9.30";

    InstallerGuard installer_;
    std::optional<testing_support::LoadedPlugin> plugin_;
};

TEST_F(MapBufferTest, AResultIsCopiedOnlyWithItsNulInsideTheCapacity)
{
    // One byte more than the text, for the terminating NUL.
    const unsigned long exact = static_cast<unsigned long>(expected_.size() + 1);
    struct Case {
        unsigned long capacity;
        int code;
        bool copied;
    };
    // The limit lies between exact and exact - 1: the latter has room for all characters but not
    // for the NUL, and is refused. Capacities 1 and 0 must not yield a shortened or empty string
    // either.
    const Case cases[] = {{exact + 100, 0, true}, {exact, 0, true}, {exact - 1, 1, false}, {1, 1, false},
                          {0, 1, false}};
    for (const Case& c : cases) {
        // The memory is larger than any capacity passed in, so a write beyond the stated capacity
        // would hit a '#' inside the vector and be noticed.
        std::vector<char> buffer(exact + 200, '#');
        unsigned long capacity = c.capacity;
        EXPECT_EQ(Map(buffer.data(), capacity), c.code) << c.capacity;
        EXPECT_EQ(capacity, c.capacity) << "the capacity is only read";
        if (c.copied) {
            // Building the string from the pointer stops at the NUL, so this also proves that the
            // copy is terminated. The line below proves that nothing follows it, such as padding
            // up to the capacity.
            EXPECT_EQ(std::string(buffer.data()), expected_);
            EXPECT_TRUE(std::all_of(buffer.begin() + exact, buffer.end(), [](char ch) { return ch == '#'; }));
        } else {
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char ch) { return ch == '#'; }))
                << "a result that does not fit is not copied at all; capacity " << c.capacity;
        }
    }
}

// A null buffer is answered as one too small: the host that hears success must find the URL.
TEST_F(MapBufferTest, ANullBufferStillComputesAndLogsTheURLAndFails)
{
    // Large enough for the URL, so the null pointer is the only reason left for the failure.
    unsigned long capacity = 4096;
    EXPECT_EQ(Map(nullptr, capacity), 1);
    const auto lines = LogTexts();
    // Nine lines is the length of a successful request's log, so no check failed although the call
    // returns 1. Being fatal, it also protects the indexing below.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[6], "  Out URL:");
    EXPECT_EQ(lines[7], expected_);
}

TEST_F(MapBufferTest, AFailedRequestLeavesTheBufferAlone)
{
    // The buffer is not even given an empty string. A host has to go by the return code and must
    // not read the buffer after a failure.
    std::vector<char> buffer(64, '#');
    unsigned long capacity = static_cast<unsigned long>(buffer.size());
    EXPECT_EQ(testing_support::Code(plugin_->Object().MapMissingCompURL(nullptr, nullptr, "http://x/?foo=1",
                                                                        buffer.data(), capacity)),
              1);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char ch) { return ch == '#'; }));
    const auto lines = LogTexts();
    // Guards the unsigned subtractions below against wrapping around.
    ASSERT_GE(lines.size(), 3u);
    // Counted from the end, because the number of assert lines before it is not fixed here. The
    // last line is the exit message, the one before it the empty URL, and before that the label.
    EXPECT_EQ(lines[lines.size() - 3], "  Out URL:");
    EXPECT_EQ(lines[lines.size() - 2], "");
}

}  // namespace

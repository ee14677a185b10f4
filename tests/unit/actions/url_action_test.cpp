// URL ping items through the built plug-in, against a loopback version-location service.
#include "support/action_test_support.h"

#include "common/loopback_server.h"
#include "support/facts_fixtures.h"

#include <algorithm>
#include <ostream>

using namespace testing_support;

namespace {

// Runs URL ping items through the plug-in and compares what a loopback server received, what the
// log says and what the record document holds. The fixture installs two products with different
// versions, because the ping's query carries the version of the edition the item selects.
// Parameterised tests cover the query, the service's answers, URLs that are refused and URLs that
// are sent; plain tests cover pings that get no answer at all. In most tests a marker file item
// follows the ping, to show that the run went on after it.
class URLActionTest : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        // Each version is two 32-bit numbers with 16 bits per part: (9 << 16) | 1 with 0 reads
        // 9.1.0, where the zero fourth part is left out of the query, while a second number of 10
        // gives the ending 0.10.
        installers_.Install(testing_support::kLumeraInstaller, (9u << 16) | 1u, 0u);             // 9.1.0
        installers_.Install(testing_support::kPellionInstaller, (9u << 16) | 3u, (0u << 16) | 10u);  // 9.3.0.10
    }
    std::string MarkerItem() const { return FileItem("Marker", 1, Utf8(temp_ + L"\\marker.txt"), "m"); }
    bool MarkerWritten() const { return PathExists(temp_ + L"\\marker.txt"); }

    testing_support::InstallerGuard installers_;
};

struct EditionCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* label;
    const char* lumera;  // text of "Lumera", or empty for none
    // Starts right after "p=" and ends before "&o=w", where the test adds the rest.
    const char* query;   // p and r
};

// GoogleTest finds this overload through the type's namespace; without it a failing case would be
// printed as raw bytes.
void PrintTo(const EditionCase& c, std::ostream* os)
{
    *os << c.label;
}

class URLEditionTest : public URLActionTest, public ::testing::WithParamInterface<EditionCase> {};

TEST_P(URLEditionTest, PingCarriesTheEditionAndReportsTheSize)
{
    // The header says 1234 while the body has 4 bytes, so the logged size can only come from the
    // header.
    LoopbackServer server(LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\nbody"));
    ASSERT_TRUE(server.Started());
    const std::string base = "http://" + server.Authority() + "/loc/ver";
    EXPECT_EQ(Run(Blob(URLItem("Ping", 1, base, GetParam().lumera) + MarkerItem())), 0);

    // The Windows version depends on the machine running the test, so it is asked for rather than
    // written out.
    const std::string ping = "/loc/ver?p=" + std::string(GetParam().query) + "&o=w&v=" + WindowsVersion();
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    const std::vector<std::string> requests = server.Requests();
    // Must stop the test here, since the next line indexes the list.
    ASSERT_EQ(requests.size(), 1u);
    // Comparing the whole request also shows that Host is the only header sent.
    EXPECT_EQ(requests[0], "GET " + ping + " HTTP/1.0\r\nHost: " + server.Authority() + "\r\n\r\n");
    const auto lines = LogTexts();
    EXPECT_TRUE(HasLine(lines, "URL is http://" + server.Authority() + ping)) << ::testing::PrintToString(lines);
    EXPECT_TRUE(HasLine(lines, "URLDoAction LocVerPing returned file size: 1234")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(MarkerWritten());
    Unload();
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Ping", 1}, {"Marker", 1}}));
}

// p, then l and c from the product id's locale, then the installed version of the edition.
INSTANTIATE_TEST_SUITE_P(Editions, URLEditionTest,
                         ::testing::Values(EditionCase{"Viewer", "1", "r&l=en&c=US&r=9.1.0"},
                                           EditionCase{"ViewerAnyNonZero", "7", "r&l=en&c=US&r=9.1.0"},
                                           EditionCase{"Full", "0", "a&l=en&c=US&r=9.3.0.10"},
                                           EditionCase{"FullWithoutLumera", "", "a&l=en&c=US&r=9.3.0.10"}),
                         [](const ::testing::TestParamInfo<EditionCase>& info) { return std::string(info.param.label); });

struct AnswerCase {
    const char* label;
    std::string response;
    const char* sizeLine;  // the size line expected, or null for none
};

// Prints the label alone, which keeps the line breaks of the raw response out of the test output.
void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.label;
}

class URLAnswerTest : public URLActionTest, public ::testing::WithParamInterface<AnswerCase> {};

// Whatever the service answers, the ping succeeds; only a length gives the size line.
TEST_P(URLAnswerTest, PingAlwaysSucceeds)
{
    LoopbackServer server(LoopbackAnswer::Text(GetParam().response));
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(Run(Blob(URLItem("Ping", 1, "http://" + server.Authority() + "/v", "0") + MarkerItem())), 0);
    const auto lines = LogTexts();
    if (GetParam().sizeLine)
        EXPECT_TRUE(HasLine(lines, GetParam().sizeLine)) << ::testing::PrintToString(lines);
    else
        EXPECT_FALSE(HasLineStarting(lines, "URLDoAction LocVerPing returned file size: "))
            << ::testing::PrintToString(lines);
    EXPECT_TRUE(MarkerWritten());
}

// A size is reported only from a usable length in the final answer. "-5" and "abc" are no lengths,
// and two different lengths contradict each other, while 8 given twice still counts as 8. In the
// 102 case the 9 belongs to the interim block and the final answer has no length, so no size line
// may appear.
INSTANTIATE_TEST_SUITE_P(
    Answers, URLAnswerTest,
    ::testing::Values(
        AnswerCase{"NotFoundWithLength", "HTTP/1.0 404 Not Found\r\nContent-Length: 56\r\n\r\n",
                   "URLDoAction LocVerPing returned file size: 56"},
        AnswerCase{"ZeroLength", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n",
                   "URLDoAction LocVerPing returned file size: 0"},
        AnswerCase{"NoLength", "HTTP/1.0 200 OK\r\nServer: t\r\n\r\nabc", nullptr},
        // Names in any letter case, as a reverse proxy may write them.
        AnswerCase{"LowerCaseName", "HTTP/1.0 200 OK\r\ncontent-length: 9\r\n\r\n",
                   "URLDoAction LocVerPing returned file size: 9"},
        AnswerCase{"NegativeLength", "HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n", nullptr},
        AnswerCase{"LettersForLength", "HTTP/1.0 200 OK\r\nContent-Length: abc\r\n\r\n", nullptr},
        AnswerCase{"NoStatusLine", "\r\nContent-Length: 4\r\n\r\n", nullptr},
        AnswerCase{"Empty", "", nullptr},
        // The size line says what the final answer says: interim blocks are skipped.
        AnswerCase{"ContinueFirst", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n",
                   "URLDoAction LocVerPing returned file size: 1234"},
        AnswerCase{"InterimBlockWithItsOwnLength",
                   "HTTP/1.1 102 Processing\r\nContent-Length: 9\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", nullptr},
        AnswerCase{"TwoDifferentLengths", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
                   nullptr},
        AnswerCase{"TwoEqualLengths", "HTTP/1.0 200 OK\r\nContent-Length: 8\r\ncontent-length: 8\r\n\r\n",
                   "URLDoAction LocVerPing returned file size: 8"},
        AnswerCase{"TabBeforeTheValue", "HTTP/1.0 200 OK\r\nContent-Length:\t77\r\n\r\n",
                   "URLDoAction LocVerPing returned file size: 77"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.label); });

TEST_F(URLActionTest, UnreachableServiceStillSucceeds)
{
    // Nothing listens on this port, so the connection itself fails and there is no answer to read.
    const std::string url = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/v";
    EXPECT_EQ(Run(Blob(URLItem("Ping", 1, url, "1") + MarkerItem())), 0);
    const auto lines = LogTexts();
    // The URL with its query is logged even though the request never arrives; p=r comes from the
    // item's "1".
    EXPECT_TRUE(HasLineStarting(lines, "URL is " + url + "?p=r&")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(HasLineStarting(lines, "URLDoAction LocVerPing returned file size: "));
    EXPECT_TRUE(MarkerWritten());
    Unload();
    // A ping that reached nobody is still recorded as done, with the same version as a successful
    // one.
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Ping", 1}, {"Marker", 1}}));
}

TEST_F(URLActionTest, UnresolvableHostStillSucceeds)
{
    // The top-level name "invalid" is reserved and never resolves, so the ping fails at the name
    // lookup, before any connection.
    EXPECT_EQ(Run(Blob(URLItem("Ping", 1, "http://no-such-host.invalid/v", "0") + MarkerItem())), 0);
    EXPECT_TRUE(MarkerWritten());
}

TEST_F(URLActionTest, EmptyURLSendsNothingAndSucceeds)
{
    EXPECT_EQ(Run(Blob(URLItem("Ping", 1, "", "1") + MarkerItem())), 0);
    // With an empty URL the ping ends before the line that would log it, yet it is recorded below
    // like any other.
    EXPECT_FALSE(HasLineStarting(LogTexts(), "URL is "));
    EXPECT_TRUE(MarkerWritten());
    Unload();
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Ping", 1}, {"Marker", 1}}));
}

struct RefusedPingCase {
    const char* label;
    // A function, because the server's port is known only once the test has started it. A lambda
    // without captures converts to this pointer.
    std::string (*url)(const LoopbackServer& server);  // the item's URL, as the blob's XML writes it
    // Also gives the record document its name, which the test builds from it.
    const char* productId;
    const char* urlLine;  // the start of the logged "URL is" line
};

void PrintTo(const RefusedPingCase& c, std::ostream* os)
{
    *os << c.label;
}

class URLRefusedTest : public URLActionTest, public ::testing::WithParamInterface<RefusedPingCase> {};

// A URL the client refuses is logged once and never sent; the ping still succeeds, and the next
// ping to the same server is the only request it sees.
TEST_P(URLRefusedTest, NothingIsSentAndThePingSucceeds)
{
    const RefusedPingCase& c = GetParam();
    LoopbackServer server(LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n"));
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(Run(Blob(URLItem("Refused", 1, c.url(server), "0") + MarkerItem()), c.productId), 0);
    EXPECT_TRUE(MarkerWritten());
    const auto lines = LogTexts();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The count must be exactly 1: a missing line and a repeated one both fail.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Refused URL: ", 0) == 0; }),
              1)
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(HasLineStarting(lines, std::string("URL is ") + c.urlLine)) << ::testing::PrintToString(lines);
    EXPECT_FALSE(HasLineStarting(lines, "URLDoAction LocVerPing returned file size: "));
    // A line break in the URL stays inside its log line, escaped.
    for (const std::string& line : lines)
        if (line.find("X-Injected") != std::string::npos)
            EXPECT_EQ(line.rfind("URL is http://127.0.0.1:", 0), 0u) << line;

    Unload();
    // The path is built from the case's product id, because that is the id the run was given.
    EXPECT_EQ(ReadFileBytes(DataFolder() + L"\\" + ToWide(c.productId) + L".oxp.xml"),
              RecordDocument({{"Refused", 1}, {"Marker", 1}}));

    // Uses the same server on purpose: anything the refused ping had sent would turn up beside
    // this request.
    EXPECT_EQ(Run(Blob(URLItem("Valid", 1, "http://" + server.Authority() + "/v", "0"))), 0);
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Only the start is compared; the rest of the query varies with the locale and the Windows
    // version.
    EXPECT_EQ(requests[0].rfind("GET /v?p=a&", 0), 0u) << requests[0];
    EXPECT_EQ(requests[0].find("X-Injected"), std::string::npos) << requests[0];
    // Counts connections and not requests, so a refused ping that connected without sending
    // anything would be caught too.
    EXPECT_EQ(server.Accepted(), 1);
}

// The XML character references &#13; and &#10; decode to real line breaks, which sent as they are
// would add a header or a second request. The port case adds 65536 so that cutting the number to
// 16 bits would give the server's own port again: 50000 becomes 115536, which wraps to 50000. A
// client that wrapped it would therefore reach this server and be noticed.
INSTANTIATE_TEST_SUITE_P(
    URLs, URLRefusedTest,
    ::testing::Values(
        RefusedPingCase{"CarriageReturnLineFeed",
                        [](const LoopbackServer& s) { return "http://" + s.Authority() + "/v&#13;&#10;X-Injected: 1"; },
                        kProductId, "http://127.0.0.1:"},
        RefusedPingCase{"LineFeedAndSecondRequest",
                        [](const LoopbackServer& s) {
                            return "http://" + s.Authority() + "/v HTTP/1.0&#10;&#10;GET /X-Injected";
                        },
                        kProductId, "http://127.0.0.1:"},
        RefusedPingCase{"PortPlus65536",
                        [](const LoopbackServer& s) { return "http://127.0.0.1:" + std::to_string(s.Port() + 65536) + "/v"; },
                        kProductId, "http://127.0.0.1:"},
        RefusedPingCase{"EmptyHost", [](const LoopbackServer& s) { return "http://:" + std::to_string(s.Port()) + "/v"; },
                        kProductId, "http://:"},
        RefusedPingCase{"UserInformation",
                        [](const LoopbackServer& s) { return "http://user:pass@" + s.Authority() + "/v"; }, kProductId,
                        "http://user:pass@"},
        RefusedPingCase{"Https", [](const LoopbackServer& s) { return "https://" + s.Authority() + "/v"; }, kProductId,
                        "https://"}),
    [](const ::testing::TestParamInfo<RefusedPingCase>& info) { return std::string(info.param.label); });

struct SentPingCase {
    const char* label;
    const char* productId;
    std::string (*url)(const LoopbackServer& server);  // the item's URL
    // Ends at "v=", because the value after it is the Windows version of the machine.
    const char* target;                                // the start of the request line's target
};

void PrintTo(const SentPingCase& c, std::ostream* os)
{
    *os << c.label;
}

class URLSentTest : public URLActionTest, public ::testing::WithParamInterface<SentPingCase> {};

// The request goes where the URL says, with the pairs in its query, and the size is reported.
TEST_P(URLSentTest, TheRequestCarriesThePairsInTheURLsQuery)
{
    const SentPingCase& c = GetParam();
    LoopbackServer server(LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n"));
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(Run(Blob(URLItem("Ping", 1, c.url(server), "1")), c.productId), 0);
    // Guards the index below as well: without a request the list would be empty.
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    EXPECT_EQ(server.Requests()[0].rfind(std::string("GET ") + c.target, 0), 0u) << server.Requests()[0];
    EXPECT_TRUE(HasLine(LogTexts(), "URLDoAction LocVerPing returned file size: 1"))
        << ::testing::PrintToString(LogTexts());
}

// A URL without a path gets "/", an existing query is continued with "&", and the fragment "#top"
// is dropped before the pairs are added. The last two ids have the shape of a locale at their end
// but hold a space, "#" or "&". Those characters would cut or split the request's target, so l=en
// and c=US are expected instead.
INSTANTIATE_TEST_SUITE_P(
    URLs, URLSentTest,
    ::testing::Values(
        SentPingCase{"NoPath", kProductId, [](const LoopbackServer& s) { return "http://" + s.Authority(); },
                     "/?p=r&l=en&c=US&r=9.1.0&o=w&v="},
        SentPingCase{"QueryWithoutPath", kProductId,
                     [](const LoopbackServer& s) { return "http://" + s.Authority() + "?k=1"; },
                     "/?k=1&p=r&l=en&c=US&r=9.1.0&o=w&v="},
        SentPingCase{"QueryAndFragment", kProductId,
                     [](const LoopbackServer& s) { return "http://" + s.Authority() + "/v?k=1#top"; },
                     "/v?k=1&p=r&l=en&c=US&r=9.1.0&o=w&v="},
        // A product id that does not end in "ll_CC" sends the default locale.
        SentPingCase{"ShortProductId", "P1", [](const LoopbackServer& s) { return "http://" + s.Authority() + "/v"; },
                     "/v?p=r&l=en&c=US&r=9.1.0&o=w&v="},
        SentPingCase{"SpaceInTheLocale", "OXMActionsTest x_US",
                     [](const LoopbackServer& s) { return "http://" + s.Authority() + "/v"; },
                     "/v?p=r&l=en&c=US&r=9.1.0&o=w&v="},
        SentPingCase{"HashInTheLocale", "OXMActionsTest_e#_U&",
                     [](const LoopbackServer& s) { return "http://" + s.Authority() + "/v"; },
                     "/v?p=r&l=en&c=US&r=9.1.0&o=w&v="}),
    [](const ::testing::TestParamInfo<SentPingCase>& info) { return std::string(info.param.label); });

}  // namespace


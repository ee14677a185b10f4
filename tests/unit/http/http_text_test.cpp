// URL splitting, request text and header-line parsing, without any socket.
#include "http/http_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

namespace {

struct URLCase {
    const char* name;
    const char* url;
    const char* host;
    int32_t port;
    const char* path;
};

const URLCase kURLCases[] = {
    {"PortPathQueryFragment", "http://h:81/a/b?x=1#frag", "h", 81, "/a/b?x=1"},
    {"HostOnly", "http://h", "h", 80, "/"},
    {"HostWithSlash", "http://h/", "h", 80, "/"},
    {"NoSchemePrefix", "h:82/p", "h", 82, "/p"},
    {"DottedLiteral", "http://127.0.0.1:8080/x", "127.0.0.1", 8080, "/x"},
    {"PortText15Chars", "http://h:000000000000081/p", "h", 81, "/p"},
    {"PortText16Chars", "http://h:0000000000000081/p", "h", 0, "/p"},
    {"PortWithoutDigits", "http://h:/p", "h", 0, "/p"},
    {"PortEndsAtFragment", "http://h:83#top", "h", 83, "/"},
    {"PortLeadingDigitsOnly", "http://h:84x/p", "h", 84, "/p"},
    {"FragmentOnlyPath", "http://h/#frag", "h", 80, "/"},
    {"ShorterThanScheme", "http:/", "", 80, "/"},
    {"OnlyScheme", "http", "", 80, "/"},
    // The first seven characters are skipped whatever they are.
    {"SchemeIsNotChecked", "https://h/p", "", 80, "/h/p"},
    {"UpperCaseSchemeIsHost", "HTTP://h/p", "HTTP", 0, "//h/p"},
    {"Empty", "", "", 80, "/"},
};

void PrintTo(const URLCase& c, std::ostream* os)
{
    *os << '"' << c.url << '"';
}

class ParseURLTest : public ::testing::TestWithParam<URLCase> {};

TEST_P(ParseURLTest, SplitsHostPortAndPath)
{
    const URLCase& c = GetParam();
    const ParsedURL parsed = ParseURL(c.url);
    EXPECT_EQ(parsed.host, c.host);
    EXPECT_EQ(parsed.port, c.port);
    EXPECT_EQ(parsed.path, c.path);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseURLTest, ::testing::ValuesIn(kURLCases),
                         [](const ::testing::TestParamInfo<URLCase>& info) { return std::string(info.param.name); });

TEST(HTTPTextTest, LeadingDecimalReadsDigitsOnlyAndCaps)
{
    EXPECT_EQ(LeadingDecimal("200 OK"), 200);
    EXPECT_EQ(LeadingDecimal("56"), 56);
    EXPECT_EQ(LeadingDecimal(""), 0);
    EXPECT_EQ(LeadingDecimal(" 56"), 0);
    EXPECT_EQ(LeadingDecimal("-5"), 0);
    EXPECT_EQ(LeadingDecimal("2147483647"), 2147483647);
    EXPECT_EQ(LeadingDecimal("99999999999999999999"), 2147483647);
    // The length bounds the read: digits past it do not count.
    EXPECT_EQ(LeadingDecimal("1234", 2), 12);
}

TEST(HTTPTextTest, RequestTextHasExactBytesAndHeadersInNameOrder)
{
    HTTPHeaderMap headers;
    headers["Host"] = FormatHostHeader("h", 80);
    headers["Accept"] = "*/*";
    const std::string expected = "GET /a/b?x=1 HTTP/1.0\r\nAccept: */*\r\nHost: h:80\r\n\r\n";
    ASSERT_EQ(RequestTextLength("/a/b?x=1", headers), expected.size());

    std::vector<char> out(expected.size());
    ASSERT_EQ(WriteRequestText("/a/b?x=1", headers, out.data(), out.size()), expected.size());
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
}

TEST(HTTPTextTest, RequestTextRefusesTooSmallBufferWithoutWriting)
{
    HTTPHeaderMap headers{{"Host", "h:81"}};
    const size_t length = RequestTextLength("/", headers);
    std::vector<char> out(length + 4, 'z');
    EXPECT_EQ(WriteRequestText("/", headers, out.data(), length - 1), 0u);
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(length + 4, 'z'));
}

// A response buffer with its parse state, fed the way the request feeds it.
struct HeaderFeed {
    char buffer[4096];
    int32_t buffered = 0;
    bool statusSeen = false;
    int32_t status = 0;
    HTTPHeaderMap headers;
    bool complete = false;
    int32_t linesWithoutCode = 0;

    void Feed(const std::string& bytes)
    {
        ASSERT_LE(buffered + static_cast<int32_t>(bytes.size()), 4095);
        std::memcpy(buffer + buffered, bytes.data(), bytes.size());
        buffered += static_cast<int32_t>(bytes.size());
        const HeaderLinesResult result = ParseHeaderLines(buffer, buffered, statusSeen, status, headers);
        buffered = result.buffered;
        complete = result.complete;
        linesWithoutCode += result.linesWithoutCode;
    }
    std::string Rest() const { return std::string(buffer, static_cast<size_t>(buffered)); }
};

TEST(HeaderLinesTest, ParsesStatusHeadersAndKeepsBodyBytes)
{
    HeaderFeed feed;
    feed.Feed("HTTP/1.0 404 Not Found\r\nContent-Length:    56\r\nServer: loop\r\n\r\nbody");
    EXPECT_TRUE(feed.complete);
    EXPECT_TRUE(feed.statusSeen);
    EXPECT_EQ(feed.status, 404);
    EXPECT_EQ(feed.headers["Content-Length"], "56");
    EXPECT_EQ(feed.headers["Server"], "loop");
    EXPECT_EQ(feed.Rest(), "body");
}

TEST(HeaderLinesTest, OneByteAtATimeGivesTheSameResult)
{
    const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: 1234\nX-A:b\r\n\r\nXY";
    HeaderFeed feed;
    for (size_t i = 0; i < response.size() && !feed.complete; ++i)
        feed.Feed(response.substr(i, 1));
    EXPECT_TRUE(feed.complete);
    EXPECT_EQ(feed.status, 200);
    EXPECT_EQ(feed.headers["Content-Length"], "1234");
    EXPECT_EQ(feed.headers["X-A"], "b");
    // Completed right after the empty line: no body byte consumed yet.
    EXPECT_EQ(feed.Rest(), "");
}

TEST(HeaderLinesTest, IncompleteLineStaysAtTheStartOfTheBuffer)
{
    HeaderFeed feed;
    feed.Feed("HTTP/1.0 200 OK\r\nContent-Le");
    EXPECT_FALSE(feed.complete);
    EXPECT_EQ(feed.status, 200);
    EXPECT_EQ(feed.Rest(), "Content-Le");
    feed.Feed("ngth: 7\r");
    EXPECT_EQ(feed.Rest(), "Content-Length: 7\r");
    feed.Feed("\n\r\n");
    EXPECT_TRUE(feed.complete);
    EXPECT_EQ(feed.headers["Content-Length"], "7");
}

TEST(HeaderLinesTest, NamesKeepTheirSpellingAndLaterHeadersReplaceEarlierOnes)
{
    HeaderFeed feed;
    feed.Feed(
        "HTTP/1.0 200 OK\r\ncontent-length: 9\r\nContent-Length : 8\r\nContent-Length: 1\r\n"
        "Content-Length: 2\r\nno colon here\r\nEmpty:\r\nTab:\tx\r\n\r\n");
    EXPECT_TRUE(feed.complete);
    EXPECT_EQ(feed.headers["content-length"], "9");
    EXPECT_EQ(feed.headers["Content-Length "], "8");
    EXPECT_EQ(feed.headers["Content-Length"], "2");
    EXPECT_EQ(feed.headers["Empty"], "");
    EXPECT_EQ(feed.headers["Tab"], "\tx");  // only spaces are skipped
    EXPECT_EQ(feed.headers.count("no colon here"), 0u);
    EXPECT_EQ(feed.headers.size(), 5u);
}

TEST(HeaderLinesTest, StatusLineWithoutSpaceIsCountedAndTheNextLineTried)
{
    HeaderFeed feed;
    feed.Feed("garbage\r\n\r\nHTTP/1.0 302 Found\r\n\r\n");
    EXPECT_EQ(feed.linesWithoutCode, 2);
    EXPECT_TRUE(feed.complete);
    EXPECT_EQ(feed.status, 302);
}

TEST(HeaderLinesTest, StatusIsTheDigitsRightAfterTheFirstSpace)
{
    HeaderFeed feed;
    feed.Feed("HTTP/1.0  200 OK\r\n");
    EXPECT_TRUE(feed.statusSeen);
    EXPECT_EQ(feed.status, 0);
}

TEST(HeaderLinesTest, FullBufferWithoutLineFeedIsLeftAsItIs)
{
    HeaderFeed feed;
    feed.Feed("HTTP/1.0 200 OK\r\n");
    feed.Feed("X-Long: " + std::string(4095 - 8, 'a'));
    EXPECT_EQ(feed.buffered, 4095);
    EXPECT_FALSE(feed.complete);
    EXPECT_EQ(feed.Rest().substr(0, 8), "X-Long: ");
    EXPECT_TRUE(feed.headers.empty());
}

TEST(HeaderLinesTest, NothingBufferedConsumesNothing)
{
    bool statusSeen = false;
    int32_t status = 7;
    HTTPHeaderMap headers;
    const HeaderLinesResult result = ParseHeaderLines(nullptr, 0, statusSeen, status, headers);
    EXPECT_EQ(result.buffered, 0);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(status, 7);
}

}  // namespace

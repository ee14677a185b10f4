// URL reading, request text and header-line parsing, without any socket.
#include "http/http_text.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    {"NoSchemeHostOnly", "h", "h", 80, "/"},
    {"DottedLiteral", "http://127.0.0.1:8080/x", "127.0.0.1", 8080, "/x"},
    {"PortText15Chars", "http://h:000000000000081/p", "h", 81, "/p"},
    {"PortEndsAtFragment", "http://h:83#top", "h", 83, "/"},
    {"HighestPort", "http://h:65535/", "h", 65535, "/"},
    {"FragmentOnlyPath", "http://h/#frag", "h", 80, "/"},
    {"UpperCaseScheme", "HTTP://h/p", "h", 80, "/p"},
    {"MixedCaseScheme", "hTtP://h:8/p", "h", 8, "/p"},
    {"AtSignInPath", "http://h/a@b?c=d@e", "h", 80, "/a@b?c=d@e"},
    {"PercentAndSymbolsInPath", "http://h/%41~!$&'()*+,;=", "h", 80, "/%41~!$&'()*+,;="},
    // The host and the port end where the query or the fragment begins; the path is then "/".
    {"HostThenQuery", "http://localhost?p=a&l=en", "localhost", 80, "/?p=a&l=en"},
    {"PortThenQuery", "http://h:8080?x=1", "h", 8080, "/?x=1"},
    {"HostThenFragment", "http://h#f?x", "h", 80, "/"},
    {"QueryThenFragment", "http://h?x=1#f", "h", 80, "/?x=1"},
};

void PrintTo(const URLCase& c, std::ostream* os)
{
    *os << '"' << c.url << '"';
}

class ParseURLTest : public ::testing::TestWithParam<URLCase> {};

TEST_P(ParseURLTest, SplitsHostPortAndPath)
{
    const URLCase& c = GetParam();
    ParsedURL parsed;
    ASSERT_EQ(ParseURL(c.url, parsed), URLRefusal::kNone);
    EXPECT_EQ(parsed.host, c.host);
    EXPECT_EQ(parsed.port, c.port);
    EXPECT_EQ(parsed.path, c.path);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseURLTest, ::testing::ValuesIn(kURLCases),
                         [](const ::testing::TestParamInfo<URLCase>& info) { return std::string(info.param.name); });

struct RefusedURLCase {
    const char* name;
    std::string url;
    URLRefusal refusal;
};

void PrintTo(const RefusedURLCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.url);
}

std::vector<RefusedURLCase> RefusedURLCases()
{
    return {
        {"Https", "https://h/p", URLRefusal::kScheme},
        {"Ftp", "ftp://h/p", URLRefusal::kScheme},
        {"HttpWithoutSlashes", "http:h/p", URLRefusal::kScheme},
        {"HttpOneSlash", "http:/h/p", URLRefusal::kScheme},
        {"BareHttp", "http", URLRefusal::kScheme},
        {"HostNamedLikeTheScheme", "httphost/p", URLRefusal::kScheme},
        {"EmptyAuthority", "http:///p", URLRefusal::kEmptyHost},
        {"EmptyHostWithPort", "http://:18081/", URLRefusal::kEmptyHost},
        {"SchemeOnly", "http://", URLRefusal::kEmptyHost},
        {"Empty", "", URLRefusal::kEmptyHost},
        {"QueryWithoutHost", "http://?x=1", URLRefusal::kEmptyHost},
        {"UserAndPassword", "http://user:pass@host/", URLRefusal::kUserInfo},
        {"UserOnly", "http://user@host:81/", URLRefusal::kUserInfo},
        {"UserWithoutScheme", "user:pass@host/p", URLRefusal::kUserInfo},
        {"PortPast16Bits", "http://h:99999/", URLRefusal::kPort},
        {"PortOneAbove", "http://h:65536/", URLRefusal::kPort},
        {"PortZero", "http://h:0/", URLRefusal::kPort},
        {"PortEmpty", "http://h:/p", URLRefusal::kPort},
        {"PortTrailingLetters", "http://h:84x/p", URLRefusal::kPort},
        {"PortSigned", "http://h:+80/", URLRefusal::kPort},
        {"PortText16Chars", "http://h:0000000000000081/p", URLRefusal::kPort},
        {"PortHuge", "http://h:99999999999999/", URLRefusal::kPort},
        {"CarriageReturnLineFeed", "http://h/p\r\nX-Injected: 1", URLRefusal::kUnsafeByte},
        {"LineFeedOnly", "http://h/p\nGET /second HTTP/1.0", URLRefusal::kUnsafeByte},
        {"Space", "http://h/a b", URLRefusal::kUnsafeByte},
        {"Tab", "http://h/a\tb", URLRefusal::kUnsafeByte},
        {"Delete", "http://h/a\x7f", URLRefusal::kUnsafeByte},
        {"NulInTheMiddle", std::string("http://h/a\0b", 12), URLRefusal::kUnsafeByte},
        {"ControlByteInFragment", "http://h/a#x\x01", URLRefusal::kUnsafeByte},
        {"ControlByteInHost", "http://h\x1b/", URLRefusal::kUnsafeByte},
    };
}

class RefusedURLTest : public ::testing::TestWithParam<RefusedURLCase> {};

TEST_P(RefusedURLTest, IsRefusedAndLeavesTheOutputAlone)
{
    ParsedURL parsed;
    parsed.host = "unchanged";
    parsed.port = 7;
    EXPECT_EQ(ParseURL(GetParam().url, parsed), GetParam().refusal);
    EXPECT_EQ(parsed.host, "unchanged");
    EXPECT_EQ(parsed.port, 7);
    EXPECT_STRNE(URLRefusalText(GetParam().refusal), URLRefusalText(URLRefusal::kNone));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedURLTest, ::testing::ValuesIn(RefusedURLCases()),
    [](const ::testing::TestParamInfo<RefusedURLCase>& info) { return std::string(info.param.name); });

TEST(HTTPTextTest, ContentLengthIsAPlainDecimalFittingIn31Bits)
{
    const std::pair<const char*, int32_t> good[] = {
        {"1234", 1234}, {"0", 0}, {"  56  ", 56}, {"0056", 56}, {"2147483647", 2147483647}};
    for (const auto& [text, value] : good)
        EXPECT_EQ(ParseContentLength(text), value) << text;
    // A tab is white space too; a repeated field's list counts when all its members agree.
    const std::pair<const char*, int32_t> lists[] = {{"\t5", 5}, {"5\t", 5}, {"7, 7", 7}, {"7,7 ,\t7", 7}};
    for (const auto& [text, value] : lists)
        EXPECT_EQ(ParseContentLength(text), value) << ::testing::PrintToString(text);
    for (const char* text : {"", "   ", "-5", "+5", "abc", "12abc", "1 2", "0x10", "2147483648", "99999999999999999999",
                             "1.5", "5, 6", "5,", ",5", "5, , 5"})
        EXPECT_EQ(ParseContentLength(text), std::nullopt) << ::testing::PrintToString(text);
}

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
    HeaderBlock block;
    HeaderBlockState state = HeaderBlockState::kIncomplete;

    void Feed(const std::string& bytes)
    {
        ASSERT_LE(buffered + static_cast<int32_t>(bytes.size()), 4095);
        std::memcpy(buffer + buffered, bytes.data(), bytes.size());
        buffered += static_cast<int32_t>(bytes.size());
        const HeaderLinesResult result = ParseHeaderLines(buffer, buffered, sizeof buffer, block);
        buffered = result.buffered;
        state = result.state;
    }
    std::string Rest() const { return std::string(buffer, static_cast<size_t>(buffered)); }
    bool Complete() const { return state == HeaderBlockState::kComplete; }
};

TEST(HeaderLinesTest, ParsesStatusHeadersAndKeepsBodyBytes)
{
    HeaderFeed feed;
    feed.Feed("HTTP/1.0 404 Not Found\r\nContent-Length:    56\r\nServer: loop\r\n\r\nbody");
    EXPECT_TRUE(feed.Complete());
    EXPECT_TRUE(feed.block.statusSeen);
    EXPECT_EQ(feed.block.status, 404);
    EXPECT_EQ(feed.block.headers["Content-Length"], "56");
    EXPECT_EQ(feed.block.headers["Server"], "loop");
    EXPECT_EQ(feed.block.lines, 4);
    EXPECT_EQ(feed.block.bytes, 24 + 23 + 14 + 2);
    EXPECT_EQ(feed.Rest(), "body");
}

TEST(HeaderLinesTest, OneByteAtATimeGivesTheSameResult)
{
    const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: 1234\nX-A:b\r\n\r\nXY";
    HeaderFeed feed;
    for (size_t i = 0; i < response.size() && !feed.Complete(); ++i)
        feed.Feed(response.substr(i, 1));
    EXPECT_TRUE(feed.Complete());
    EXPECT_EQ(feed.block.status, 200);
    EXPECT_EQ(feed.block.headers["Content-Length"], "1234");
    EXPECT_EQ(feed.block.headers["X-A"], "b");
    // Completed right after the empty line: no body byte consumed yet.
    EXPECT_EQ(feed.Rest(), "");
}

TEST(HeaderLinesTest, IncompleteLineStaysAtTheStartOfTheBuffer)
{
    HeaderFeed feed;
    feed.Feed("HTTP/1.0 200 OK\r\nContent-Le");
    EXPECT_EQ(feed.state, HeaderBlockState::kIncomplete);
    EXPECT_EQ(feed.block.status, 200);
    EXPECT_EQ(feed.Rest(), "Content-Le");
    feed.Feed("ngth: 7\r");
    EXPECT_EQ(feed.Rest(), "Content-Length: 7\r");
    feed.Feed("\n\r\n");
    EXPECT_TRUE(feed.Complete());
    EXPECT_EQ(feed.block.headers["Content-Length"], "7");
}

TEST(HeaderLinesTest, NamesMatchInAnyLetterCaseAndRepeatedFieldsJoinIntoOneList)
{
    HeaderFeed feed;
    feed.Feed(
        "HTTP/1.0 200 OK\r\ncontent-length: 9\r\nContent-Length : 8\r\nCONTENT-LENGTH: 1\r\n"
        "Content-length: 2\r\nno colon here\r\nEmpty:\r\nTab:\tx \t\r\n\r\n");
    EXPECT_TRUE(feed.Complete());
    // One entry for every spelling; the name is not trimmed, so "Content-Length " is another.
    EXPECT_EQ(feed.block.headers["Content-Length"], "9, 1, 2");
    EXPECT_EQ(feed.block.headers["content-LENGTH"], "9, 1, 2");
    EXPECT_EQ(ParseContentLength(feed.block.headers["Content-Length"]), std::nullopt);
    EXPECT_EQ(feed.block.headers["Content-Length "], "8");
    EXPECT_EQ(feed.block.headers["Empty"], "");
    EXPECT_EQ(feed.block.headers["Tab"], "x");  // tabs and spaces around the value are dropped
    EXPECT_EQ(feed.block.headers.count("no colon here"), 0u);
    EXPECT_EQ(feed.block.headers.size(), 4u);
}

TEST(HeaderLinesTest, InterimBlocksAreSkippedBeforeTheFinalStatus)
{
    HeaderFeed feed;
    feed.Feed("HTTP/1.1 100 Continue\r\nContent-Length: 3\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n");
    EXPECT_EQ(feed.state, HeaderBlockState::kIncomplete);
    EXPECT_FALSE(feed.block.statusSeen);
    feed.Feed("HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n");
    ASSERT_TRUE(feed.Complete());
    EXPECT_EQ(feed.block.status, 200);
    EXPECT_EQ(feed.block.headers["Content-Length"], "1234");
    EXPECT_EQ(feed.block.lines, 8);
}

struct NoResultCodeCase {
    const char* name;
    const char* response;
};

class NoResultCodeTest : public ::testing::TestWithParam<NoResultCodeCase> {};

// The first line decides: without a space it gives no code, and nothing after it is read.
TEST_P(NoResultCodeTest, FirstLineWithoutASpaceFailsAtOnce)
{
    HeaderFeed feed;
    feed.Feed(GetParam().response);
    EXPECT_EQ(feed.state, HeaderBlockState::kNoResultCode);
    EXPECT_FALSE(feed.block.statusSeen);
    EXPECT_EQ(feed.block.lines, 1);
    EXPECT_TRUE(feed.block.headers.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, NoResultCodeTest,
                         ::testing::Values(NoResultCodeCase{"Word", "garbage\r\nHTTP/1.0 302 Found\r\n\r\n"},
                                           NoResultCodeCase{"EmptyLine", "\r\n\r\n\r\n\r\n"},
                                           NoResultCodeCase{"BareLineFeeds", "\n\n\n\n\n\n"},
                                           NoResultCodeCase{"TabNotSpace", "HTTP/1.0\t200\r\nX: y\r\n\r\n"}),
                         [](const ::testing::TestParamInfo<NoResultCodeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(HeaderLinesTest, StatusIsTheDigitsRightAfterTheFirstSpace)
{
    HeaderFeed feed;
    feed.Feed("HTTP/1.0  200 OK\r\n");
    EXPECT_TRUE(feed.block.statusSeen);
    EXPECT_EQ(feed.block.status, 0);
    EXPECT_EQ(feed.state, HeaderBlockState::kIncomplete);
}

TEST(HeaderLinesTest, FullBufferWithoutLineFeedFails)
{
    HeaderFeed feed;
    feed.Feed("HTTP/1.0 200 OK\r\n");
    feed.Feed("X-Long: " + std::string(4095 - 9, 'a'));
    EXPECT_EQ(feed.state, HeaderBlockState::kIncomplete);  // one byte short of full
    feed.Feed("a");
    EXPECT_EQ(feed.buffered, 4095);
    EXPECT_EQ(feed.state, HeaderBlockState::kLineTooLong);
    EXPECT_TRUE(feed.block.headers.empty());
}

// Feeds a generated response through a buffer of the request's size, as receives would.
HeaderBlockState FeedThrough(const std::string& response, HeaderBlock& block, size_t& fed)
{
    char buffer[4096];
    int32_t buffered = 0;
    fed = 0;
    HeaderBlockState state = HeaderBlockState::kIncomplete;
    while (state == HeaderBlockState::kIncomplete && fed < response.size()) {
        const size_t room = sizeof buffer - 1 - static_cast<size_t>(buffered);
        const size_t take = std::min(room, response.size() - fed);
        std::memcpy(buffer + buffered, response.data() + fed, take);
        buffered += static_cast<int32_t>(take);
        fed += take;
        const HeaderLinesResult result = ParseHeaderLines(buffer, buffered, sizeof buffer, block);
        buffered = result.buffered;
        state = result.state;
    }
    return state;
}

std::string HeaderLines(int count, size_t valueLength)
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "X-" + std::to_string(i) + ": " + std::string(valueLength, 'v') + "\r\n";
    return lines;
}

struct BoundCase {
    const char* name;
    std::string response;
    HeaderBlockState state;
};

void PrintTo(const BoundCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<BoundCase> BoundCases()
{
    const std::string status = "HTTP/1.0 200 OK\r\n";  // 17 bytes
    // Status line, 198 headers and the empty line: exactly the line bound.
    const std::string lineBound = status + HeaderLines(198, 1) + "\r\n";
    // Lines of 1000 bytes: 65 of them pass the byte bound before the line bound.
    const std::string line1000 = "X-Big: " + std::string(1000 - 9, 'b') + "\r\n";
    std::string bytesBound = status;
    while (bytesBound.size() + line1000.size() + 2 <= static_cast<size_t>(kMaxHeaderBlockBytes))
        bytesBound += line1000;
    const std::string pad = "X-Pad: " + std::string(kMaxHeaderBlockBytes - bytesBound.size() - 2 - 9, 'p') + "\r\n";
    bytesBound += pad + "\r\n";
    std::string bytesOver = bytesBound;
    bytesOver.insert(bytesOver.size() - 4, "p");  // the pad line one byte longer
    return {
        {"ExactlyTheLineBound", lineBound, HeaderBlockState::kComplete},
        {"OneLineMore", status + HeaderLines(199, 1) + "\r\n", HeaderBlockState::kTooLarge},
        {"ExactlyTheByteBound", bytesBound, HeaderBlockState::kComplete},
        {"OneByteMore", bytesOver, HeaderBlockState::kTooLarge},
        {"EndlessDistinctLines", status + HeaderLines(5000, 20), HeaderBlockState::kTooLarge},
        {"EndlessLongLines", status + HeaderLines(500, 3000), HeaderBlockState::kTooLarge},
    };
}

class HeaderBoundTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(HeaderBoundTest, BlockPastEitherBoundFails)
{
    const BoundCase& c = GetParam();
    HeaderBlock block;
    size_t fed = 0;
    EXPECT_EQ(FeedThrough(c.response, block, fed), c.state);
    EXPECT_LE(block.lines, kMaxHeaderLines);
    EXPECT_LE(block.bytes, kMaxHeaderBlockBytes);
    // Reading stops at the bound, however much more the peer has to send.
    if (c.response.size() > 2 * static_cast<size_t>(kMaxHeaderBlockBytes))
        EXPECT_LE(fed, static_cast<size_t>(kMaxHeaderBlockBytes) + 4096);
}

INSTANTIATE_TEST_SUITE_P(Bounds, HeaderBoundTest, ::testing::ValuesIn(BoundCases()),
                         [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

TEST(HeaderLinesTest, NothingBufferedConsumesNothing)
{
    HeaderBlock block;
    block.status = 7;
    const HeaderLinesResult result = ParseHeaderLines(nullptr, 0, 4096, block);
    EXPECT_EQ(result.buffered, 0);
    EXPECT_EQ(result.state, HeaderBlockState::kIncomplete);
    EXPECT_EQ(block.status, 7);
}

}  // namespace

// URLPtr::Fetch against real loopback servers that answer in many ways.
#include "http/url_ptr.h"

#include "common/loopback_server.h"
#include "log/diagnostic_log.h"
#include "platform/clock.h"
#include "support/log_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using namespace testing_support;

namespace {

// Runs URLPtr::Fetch against loopback servers and checks that it returns the announced
// Content-Length, or -1 when there is no usable one. A table of scripted answers covers header
// parsing and delivery, while separate tests cover the exact request bytes, a refused port, an
// unknown host and the deadline. Each URLPtr puts its request into a shared registry that
// PumpHTTPRequests works through, and a newer object displaces an older one. The lifetime of these
// objects therefore matters, and several tests look at the registry after one is destroyed.
class URLPtrTest : public LogFixture {
protected:
    static std::vector<std::string> Log() { return TakeLog(false); }
};

const char kOkLength1234[] = "HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n";

struct AnswerCase {
    const char* name;
    LoopbackAnswer answer;
    // -1 stands for no usable length, whether the header was missing, malformed or never
    // completed.
    int32_t expected;
    const char* logLine;  // a line the fetch must have logged, or null
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

// The status code does not affect the result: a 404 with a length of 1234 still yields 1234. The
// field name matches in any case, and spaces around the number are ignored, but the rest must be
// digits only, so 12abc gives -1 and not 12. The result is a signed 32-bit value: 2147483647 is
// the largest that fits, and 2147483648 gives -1.
std::vector<AnswerCase> AnswerCases()
{
    // The line holds 8 + 5000 characters before its line end, well past the 4095 named in the case
    // that uses it.
    const std::string longLine = "X-Long: " + std::string(5000, 'a') + "\r\n";
    // The split case cuts the status line, a CR LF pair, the field name and the number, so "12"
    // and "34" must join to 1234. An answer held open must end the fetch at the blank line,
    // without waiting for a close. A length whose line never ends is not accepted. The 404 in the
    // expected log lines is the fetch's own error code: the servers in those cases sent either
    // nothing or a 200.
    return {
        {"WithLength", LoopbackAnswer::Text(kOkLength1234), 1234, nullptr},
        {"WithLengthAndBody", LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody"), 4, nullptr},
        {"WithoutLength", LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nServer: loop\r\n\r\nbody"), -1, nullptr},
        {"NotFoundWithLength", LoopbackAnswer::Text("HTTP/1.0 404 Not Found\r\nContent-Length: 1234\r\n\r\n"), 1234,
         nullptr},
        {"LowerCaseName", LoopbackAnswer::Text("HTTP/1.0 200 OK\r\ncontent-length: 1234\r\n\r\n"), 1234, nullptr},
        {"UpperCaseName", LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nCONTENT-LENGTH: 99\r\n\r\n"), 99, nullptr},
        {"SpacesAroundLength", LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length:  12  \r\n\r\n"), 12, nullptr},
        {"NegativeLength", LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n"), -1, nullptr},
        {"LettersForLength", LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: abc\r\n\r\n"), -1, nullptr},
        {"DigitsThenLetters", LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n"), -1, nullptr},
        {"LengthPast31Bits", LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 2147483648\r\n\r\n"), -1,
         nullptr},
        {"LargestLength", LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 2147483647\r\n\r\n"),
         2147483647, nullptr},
        {"SpacesAfterColon", LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length:      56\r\n\r\n"), 56, nullptr},
        {"LineFeedsOnly", LoopbackAnswer::Text("HTTP/1.0 200 OK\nContent-Length: 77\n\n"), 77, nullptr},
        {"AnswerHeldOpen", LoopbackAnswer::Text(kOkLength1234, false), 1234, nullptr},
        {"SplitAcrossPackets",
         LoopbackAnswer::Chunks({"HTTP/1.0 200 O", "K\r", "\nContent-Le", "ngth: 12", "34\r\n\r", "\n"}, 120), 1234, nullptr},
        {"OneByteAtATime", LoopbackAnswer::Pieces(kOkLength1234, 1, 3), 1234, nullptr},
        {"StatusLineWithoutCode", LoopbackAnswer::Text("garbage\r\nHTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n"), -1,
         "Did not get HTTP result code"},
        {"ClosesAtOnce", LoopbackAnswer::CloseAtOnce(), -1, "URLPtr::ErrorCallback passed error 404"},
        {"ClosesInsideTheHeader", LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 12"), -1,
         "URLPtr::ErrorCallback passed error 404"},
        {"HeaderLineOver4095Bytes",
         LoopbackAnswer::Text("HTTP/1.0 200 OK\r\n" + longLine + "Content-Length: 5\r\n\r\n", false), -1,
         "URLPtr::ErrorCallback passed error 404"},
    };
}

class URLPtrAnswerTest : public URLPtrTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(URLPtrAnswerTest, FetchAnswersTheContentLength)
{
    const AnswerCase& c = GetParam();
    LoopbackServer server(c.answer);
    ASSERT_TRUE(server.Started());
    int32_t result = 0;
    {
        URLPtr url("http://" + server.Authority() + "/a/b?x=1");
        ASSERT_TRUE(url.IsInitialized());
        result = url.Fetch();
        // Good and failed answers alike must finish in kRelease. The state is read inside the
        // block because the request goes away with url.
        EXPECT_EQ(url.Request().GetState(), HTTPRequest::State::kRelease);
    }
    EXPECT_EQ(result, c.expected);
    // The block above has destroyed url, so its request must have left the registry by now.
    EXPECT_TRUE(RegisteredHTTPRequests().empty());
    if (c.logLine) {
        const auto lines = Log();
        EXPECT_TRUE(HasLine(lines, c.logLine)) << ::testing::PrintToString(lines);
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Answers, URLPtrAnswerTest, ::testing::ValuesIn(AnswerCases()),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(URLPtrTest, ServerReceivesTheExactRequest)
{
    LoopbackServer server(LoopbackAnswer::Text(kOkLength1234));
    ASSERT_TRUE(server.Started());
    // The query belongs to the request, while #fragment must not reach the server.
    URLPtr url("http://" + server.Authority() + "/a/b?x=1#fragment");
    ASSERT_EQ(url.Fetch(), 1234);
    // The server runs alongside the test, so its record of the request is awaited before it is
    // compared.
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    const std::string expected = "GET /a/b?x=1 HTTP/1.0\r\nHost: " + server.Authority() + "\r\n\r\n";
    EXPECT_EQ(server.Requests(), std::vector<std::string>{expected});
}

TEST_F(URLPtrTest, HostOnlyURLRequestsTheRootAndNamesThePort)
{
    LoopbackServer server(LoopbackAnswer::Text(kOkLength1234));
    ASSERT_TRUE(server.Started());
    // With neither scheme nor path the text before the colon must be read as the host, not as a
    // scheme, and the target becomes "/".
    URLPtr url("127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_EQ(url.Fetch(), 1234);
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    EXPECT_EQ(server.Requests()[0], "GET / HTTP/1.0\r\nHost: " + server.Authority() + "\r\n\r\n");
}

TEST_F(URLPtrTest, SilentServerRunsIntoTheDeadline)
{
    LoopbackServer server(LoopbackAnswer::Silent());
    ASSERT_TRUE(server.Started());
    URLPtr url("http://" + server.Authority() + "/");
    const uint64_t start = GetTicks();
    EXPECT_EQ(url.Fetch(), -1);
    const uint64_t elapsed = GetTicks() - start;
    // The loop cannot end before the deadline when nothing ever arrives.
    EXPECT_GE(elapsed, URLPtr::kFetchTimeoutMs - 50);
    EXPECT_TRUE(server.WaitForRequests(1, 5000));
    // Running out of time is not recorded as an error: Error() stays 0, whereas a failed lookup
    // sets 404.
    EXPECT_EQ(url.Error(), 0);
}

TEST_F(URLPtrTest, RefusedPortAnswersMinusOneAndLogsOnlyTheIgnoredConnectError)
{
    URLPtr url("http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/");
    EXPECT_EQ(url.Fetch(), -1);
    const auto lines = Log();
    // The whole list is compared, so an ErrorCallback line would fail the test: a refused port,
    // unlike an unknown host, ends without one.
    EXPECT_EQ(lines, std::vector<std::string>{"Ignoring socket connect error 10035"});
}

TEST_F(URLPtrTest, UnresolvableHostAnswersMinusOneAndLogsWhy)
{
    URLPtr url("http://no-such-host.invalid/ping");
    EXPECT_EQ(url.Fetch(), -1);
    // No server was contacted, so this 404 is set by the fetch itself.
    EXPECT_EQ(url.Error(), 404);
    const std::vector<std::string> expected = {"Could not get host address for no-such-host.invalid",
                                               "URLPtr::ErrorCallback passed error 404"};
    EXPECT_EQ(Log(), expected);
}

TEST_F(URLPtrTest, NewURLPtrTakesTheRegistryOver)
{
    URLPtr older("http://127.0.0.1:1/");
    ASSERT_EQ(RegisteredHTTPRequests().size(), 1u);
    {
        URLPtr newer("http://127.0.0.1:2/");
        // The newer request replaces the older one in the registry instead of joining it, although
        // the older object is still alive.
        EXPECT_EQ(RegisteredHTTPRequests(), std::vector<HTTPRequest*>{const_cast<HTTPRequest*>(&newer.Request())});
        // One pump moves a registered request a single state on, from kBuild to kSocket. The older
        // one is no longer registered and stays at kBuild.
        PumpHTTPRequests();
        EXPECT_EQ(newer.Request().GetState(), HTTPRequest::State::kSocket);
        EXPECT_EQ(older.Request().GetState(), HTTPRequest::State::kBuild);
    }
    // The destroyed one left no dangling entry behind.
    EXPECT_TRUE(RegisteredHTTPRequests().empty());
    // Pumping an empty registry must do no harm.
    PumpHTTPRequests();
}

TEST_F(URLPtrTest, BodyBytesOfTheHeaderPacketAreNotReadByAFetch)
{
    LoopbackServer server(LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody"));
    ASSERT_TRUE(server.Started());
    URLPtr url("http://" + server.Authority() + "/");
    // The 4 comes from the header and not from counting the bytes of "body". The fetch ends at the
    // blank line, so Body() stays empty even when those bytes came in the same packet.
    EXPECT_EQ(url.Fetch(), 4);
    EXPECT_EQ(url.Body(), "");
}

}  // namespace

// URLPtr::Fetch against peers that try to make it misbehave: endless header blocks, line
// breaks with no status line, a drip of bytes, silence; and URLs it must refuse to send. Each
// fetch is measured: the process's peak working set, the log's size, the call's wall and
// processor time.
#include "http/url_ptr.h"

#include "common/loopback_server.h"
#include "log/diagnostic_log.h"
#include "platform/clock.h"
#include "support/log_fixture.h"
#include "support/test_support.h"

#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>
#include <ostream>

using namespace testing_support;

namespace {

// The fetch may end this much after its deadline on a loaded machine: one pause of the loop,
// the closing step, and the scheduler.
constexpr uint64_t kDeadlineSlackMs = 500;
// What the bounded header block may add to the process; an unbounded one adds hundreds of MB.
constexpr size_t kMemoryGrowthLimit = 24u << 20;

double ThreadCpuMs()
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0;
    auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

uint64_t LogFileSize()
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(LogFilePath().c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

struct Measured {
    int32_t result = 0;
    int32_t error = 0;
    uint64_t wallMs = 0;
    double cpuMs = 0;
    size_t peakGrowth = 0;
    uint64_t logBytes = 0;
    std::vector<std::string> log;
};

Measured MeasureFetch(const std::string& url)
{
    Measured m;
    const size_t peak = PeakWorkingSet();
    const double cpu = ThreadCpuMs();
    const uint64_t start = GetTicks();
    {
        URLPtr fetcher(url);
        m.result = fetcher.Fetch();
        m.error = fetcher.Error();
    }
    m.wallMs = GetTicks() - start;
    m.cpuMs = ThreadCpuMs() - cpu;
    const size_t after = PeakWorkingSet();
    m.peakGrowth = after > peak ? after - peak : 0;
    CloseLog();
    m.logBytes = LogFileSize();
    m.log = LogTexts();
    return m;
}

void Print(const char* label, const Measured& m)
{
    std::printf("[ figures ] %s: result %d, wall %llu ms, processor %.0f ms, peak working set +%zu KiB, log %llu bytes\n",
                label, static_cast<int>(m.result), static_cast<unsigned long long>(m.wallMs), m.cpuMs,
                m.peakGrowth / 1024, static_cast<unsigned long long>(m.logBytes));
}

// Every connect starts with the would-block the non-blocking socket answers.
const char kConnecting[] = "Ignoring socket connect error 10035";
const std::vector<std::string> kTransportFailure = {kConnecting, "URLPtr::ErrorCallback passed error 404"};
const std::vector<std::string> kNoResultCode = {kConnecting, "Did not get HTTP result code",
                                                "URLPtr::ErrorCallback passed error 404"};

struct HostileCase {
    const char* name;
    LoopbackAnswer (*answer)();
    bool failsBeforeDeadline;       // the fetch ends on its own, as a failure
    std::vector<std::string> log;   // the whole log of the fetch
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<HostileCase> HostileCases()
{
    return {
        {"DistinctHeaderLinesWithoutEnd",
         [] {
             return LoopbackAnswer::Endless({"HTTP/1.0 200 OK\r\n"}, [](size_t i) {
                 return "X-Flood-" + std::to_string(i) + ": " + std::string(64, 'f') + "\r\n";
             }, 0);
         },
         true, kTransportFailure},
        {"LongHeaderLinesWithoutEnd",
         [] {
             return LoopbackAnswer::Endless({"HTTP/1.0 200 OK\r\n"}, [](size_t i) {
                 return "X-" + std::to_string(i) + ": " + std::string(4000, 'g') + "\r\n";
             }, 0);
         },
         true, kTransportFailure},
        {"LineBreaksWithoutStatusLine",
         [] { return LoopbackAnswer::Endless({}, [](size_t) { return std::string(512, '\n'); }, 0); }, true,
         kNoResultCode},
        {"CarriageReturnLineFeedsWithoutStatusLine",
         [] { return LoopbackAnswer::Endless({}, [](size_t) { return std::string("\r\n"); }, 0); }, true,
         kNoResultCode},
        {"HeaderLineThatNeverEnds",
         [] { return LoopbackAnswer::Endless({"HTTP/1.0 200 OK\r\nX-Long: "}, [](size_t) { return std::string(1000, 'l'); }, 0); },
         true, kTransportFailure},
        {"OneByteEvery100Ms",
         [] { return LoopbackAnswer::Endless({"HTTP/1.0 200 OK\r\nX-Drip: "}, [](size_t) { return std::string("d"); }, 100); },
         false, {kConnecting}},
        {"AcceptsAndNeverAnswers", [] { return LoopbackAnswer::Silent(); }, false, {kConnecting}},
    };
}

class HostilePeerTest : public LogFixture, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostilePeerTest, FetchStaysBoundedAndLogsEachLineOnce)
{
    const HostileCase& c = GetParam();
    LoopbackServer server(c.answer());
    ASSERT_TRUE(server.Started());
    const Measured m = MeasureFetch("http://" + server.Authority() + "/ping");
    Print(c.name, m);

    EXPECT_EQ(m.result, -1);
    EXPECT_EQ(m.log, c.log);
    EXPECT_LT(m.logBytes, 512u);
    EXPECT_LT(m.peakGrowth, kMemoryGrowthLimit);
    EXPECT_LE(m.wallMs, URLPtr::kFetchTimeoutMs + kDeadlineSlackMs);
    if (c.failsBeforeDeadline) {
        EXPECT_EQ(m.error, 404);
        EXPECT_LT(m.wallMs, URLPtr::kFetchTimeoutMs);
    } else {
        EXPECT_EQ(m.error, 0);
        EXPECT_GE(m.wallMs, URLPtr::kFetchTimeoutMs - 50);
    }
    // Waiting is done in the system, not by stepping flat out: a spinning loop burns the whole call.
    EXPECT_LT(m.cpuMs, 0.2 * static_cast<double>(m.wallMs) + 50) << m.cpuMs << " ms of " << m.wallMs;
    EXPECT_EQ(server.Accepted(), 1);
}

INSTANTIATE_TEST_SUITE_P(Peers, HostilePeerTest, ::testing::ValuesIn(HostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

class FetchWaitTest : public LogFixture {};

// A refused connect is seen at once in the error set: the loop must pause instead of asking again.
TEST_F(FetchWaitTest, RefusedConnectWaitsOutTheDeadlineWithoutSpinning)
{
    const Measured m = MeasureFetch("http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/");
    Print("refused connect", m);
    EXPECT_EQ(m.result, -1);
    EXPECT_EQ(m.log, std::vector<std::string>{"Ignoring socket connect error 10035"});
    EXPECT_GE(m.wallMs, URLPtr::kFetchTimeoutMs - 50);
    EXPECT_LE(m.wallMs, URLPtr::kFetchTimeoutMs + kDeadlineSlackMs);
    EXPECT_LT(m.cpuMs, 0.2 * static_cast<double>(m.wallMs) + 50) << m.cpuMs << " ms of " << m.wallMs;
}

// An older URLPtr whose request a newer one pushed out of the registry is never stepped again:
// its fetch runs into the deadline, and must not spend it polling.
TEST_F(FetchWaitTest, RequestNoLongerSteppedWaitsOutTheDeadlineWithoutSpinning)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/";
    URLPtr older(url);
    URLPtr newer(url);
    const double cpu = ThreadCpuMs();
    const uint64_t start = GetTicks();
    EXPECT_EQ(older.Fetch(), -1);
    const uint64_t wall = GetTicks() - start;
    const double used = ThreadCpuMs() - cpu;
    EXPECT_GE(wall, URLPtr::kFetchTimeoutMs - 50);
    EXPECT_LT(used, 0.2 * static_cast<double>(wall) + 50) << used << " ms of " << wall;
    EXPECT_EQ(older.Request().GetState(), HTTPRequest::State::kRelease);
}

// Growth of the peak working set is what the tests above watch: it must see an allocation.
TEST(PeakWorkingSetTest, SeesMemoryThatIsTouched)
{
    const size_t before = PeakWorkingSet();
    ASSERT_GT(before, 0u);
    std::vector<char> block(64u << 20);
    for (size_t i = 0; i < block.size(); i += 4096)
        block[i] = static_cast<char>(i);
    EXPECT_GE(PeakWorkingSet(), before + (48u << 20));
}

TEST_F(FetchWaitTest, AnswerInPiecesIsReadAsEachPieceArrives)
{
    // Pieces 150 ms apart: each wakes the wait for the socket, and the fetch still reads them all.
    LoopbackServer server(
        LoopbackAnswer::Pieces("HTTP/1.0 200 OK\r\nContent-Length: 321\r\n\r\n", 10, 150));
    ASSERT_TRUE(server.Started());
    const Measured m = MeasureFetch("http://" + server.Authority() + "/");
    EXPECT_EQ(m.result, 321);
    EXPECT_EQ(m.log, std::vector<std::string>{kConnecting});
}

struct RefusedCase {
    const char* name;
    std::string (*url)(int port);  // for a server listening on port
    const char* reason;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

const RefusedCase kRefusedCases[] = {
    {"PortPlus65536", [](int port) { return "http://127.0.0.1:" + std::to_string(port + 65536) + "/v"; },
     "the port is not a number from 1 to 65535"},
    {"PortWithLetters", [](int port) { return "http://127.0.0.1:" + std::to_string(port) + "x/v"; },
     "the port is not a number from 1 to 65535"},
    {"EmptyHost", [](int port) { return "http://:" + std::to_string(port) + "/v"; }, "the host is empty"},
    {"UserInformation", [](int port) { return "http://user:pass@127.0.0.1:" + std::to_string(port) + "/v"; },
     "it carries user information"},
    {"Https", [](int port) { return "https://127.0.0.1:" + std::to_string(port) + "/v"; }, "the scheme is not http"},
    {"CarriageReturnLineFeed",
     [](int port) { return "http://127.0.0.1:" + std::to_string(port) + "/v\r\nX-Injected: 1\r\n\r\nGET /second"; },
     "it holds a space or a control byte"},
    {"Space", [](int port) { return "http://127.0.0.1:" + std::to_string(port) + "/v w"; },
     "it holds a space or a control byte"},
};

class RefusedFetchTest : public LogFixture, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFetchTest, NothingIsSentAndTheRefusalIsLoggedOnce)
{
    LoopbackServer server(LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\n"));
    ASSERT_TRUE(server.Started());
    {
        URLPtr refused(GetParam().url(server.Port()));
        EXPECT_FALSE(refused.IsInitialized());
        EXPECT_EQ(refused.Error(), static_cast<int32_t>(HTTPRequest::InitResult::kRefusedURL));
        EXPECT_TRUE(RegisteredHTTPRequests().empty());
        const uint64_t start = GetTicks();
        EXPECT_EQ(refused.Fetch(), -1);
        EXPECT_LT(GetTicks() - start, URLPtr::kFetchTimeoutMs);  // nothing to wait for
    }
    CloseLog();
    EXPECT_EQ(LogTexts(), std::vector<std::string>{std::string("Refused URL: ") + GetParam().reason});

    // The server takes connections one at a time, in order: had the refused URL reached it, it
    // would be the first request.
    URLPtr valid("http://" + server.Authority() + "/valid");
    EXPECT_EQ(valid.Fetch(), 7);
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    EXPECT_EQ(server.Requests(),
              std::vector<std::string>{"GET /valid HTTP/1.0\r\nHost: " + server.Authority() + "\r\n\r\n"});
    EXPECT_EQ(server.Accepted(), 1);
}

INSTANTIATE_TEST_SUITE_P(URLs, RefusedFetchTest, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

}  // namespace

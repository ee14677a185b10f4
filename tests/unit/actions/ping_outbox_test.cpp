// The ping outbox: the list's own rules (times, the cap, expiry), then through the built
// plug-in: a ping refused while the service is down is sent once when it is back, one that was
// answered is never sent again, the bounds, an outbox that does not parse, a host killed while
// it saves, and two hosts at once.
#include "actions/ping_outbox.h"

#include "support/action_test_support.h"
#include "support/child_process.h"
#include "common/loopback_server.h"
#include "support/proxy_settings.h"
#include "platform/clock.h"
#include "xml/xml_tree.h"

#include <algorithm>
#include <random>

using namespace testing_support;

namespace {

// The times in these tests are milliseconds in 64 bits. 400 * kDayMs is 34,560,000,000, past what
// 32 bits hold.
constexpr uint64_t kDayMs = 86400000ull;

// Parsing and formatting are checked against each other first, then one value is pinned. The round
// trip alone would also pass if both directions were off by the same amount.
TEST(PingOutboxListTest, UtcTimesReadBackAndOnlyRealOnes)
{
    // The first text is the zero of the clock and the last the largest four-digit year. 2000 is a
    // leap year although it is divisible by 100, so its 29 February must be accepted.
    for (const char* text : {"1601-01-01T00:00:00Z", "1970-01-01T00:00:00Z", "2000-02-29T23:59:59Z",
                             "2026-12-26T01:40:00Z", "9999-12-31T23:59:59Z"}) {
        uint64_t ms = 0;
        ASSERT_TRUE(ParseUtcTime(text, ms)) << text;
        EXPECT_EQ(FormatUtcTime(ms), text);
    }
    uint64_t ms = 0;
    ASSERT_TRUE(ParseUtcTime("1970-01-01T00:00:00Z", ms));
    // 134,774 days lie between 1601-01-01 and 1970-01-01, and 134,774 * 86,400,000 gives this
    // number.
    EXPECT_EQ(ms, 11644473600000ull);  // the Unix epoch on the 1601 clock
    // In order: no leap day in 2026, month 13, hour 24, a space for the T, no Z, a year before the
    // clock starts, and no text at all.
    for (const char* text : {"2026-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-12-26T24:00:00Z",
                             "2026-12-26 01:40:00Z", "2026-12-26T01:40:00", "1600-12-31T23:59:59Z", ""})
        EXPECT_FALSE(ParseUtcTime(text, ms)) << text;
}

TEST(PingOutboxListTest, TheCapDropsTheOldestAndAnIdenticalURLWaitsOnce)
{
    std::vector<WaitingPing> pings;
    std::vector<DroppedPing> dropped;
    for (size_t i = 0; i < kMaxWaitingPings; ++i)
        ASSERT_TRUE(AddWaitingPing(pings, "http://s/" + std::to_string(i), 1000 + i, dropped));
    EXPECT_TRUE(dropped.empty());
    // This URL already waits, so the call answers false and drops nothing, even though the list is
    // full. The single drop counted below comes from the next call.
    EXPECT_FALSE(AddWaitingPing(pings, "http://s/7", 5000, dropped));
    ASSERT_TRUE(AddWaitingPing(pings, "http://s/new", 5000, dropped));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].url, "http://s/0");
    EXPECT_EQ(dropped[0].reason, PingDropReason::kFull);
    ASSERT_EQ(pings.size(), kMaxWaitingPings);
    EXPECT_EQ(pings.front().url, "http://s/1");
    EXPECT_EQ(pings.back().url, "http://s/new");
}

TEST(PingOutboxListTest, ExpiryCountsFromTheFirstAttempt)
{
    // Far enough from zero that taking the longest wait from it cannot wrap below zero.
    const uint64_t now = 400 * kDayMs;
    // A ping expires only once its age is past the limit: one millisecond over goes, exactly the
    // limit stays. The last entry lies a day ahead, as after a clock set back. An unsigned now
    // minus its time would wrap to a huge age, yet it must stay.
    std::vector<WaitingPing> pings = {{"http://s/old", now - kMaxPingWaitMs - 1},
                                      {"http://s/edge", now - kMaxPingWaitMs},
                                      {"http://s/new", now - 1},
                                      {"http://s/future", now + kDayMs}};
    const std::vector<DroppedPing> dropped = DropExpiredPings(pings, now);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].url, "http://s/old");
    EXPECT_EQ(pings.size(), 3u);
}

TEST(PingOutboxListTest, TheTreeReadsBackOldestFirstAndSkipsWhatIsNotAPing)
{
    XmlElement root("PingOutbox");
    const std::vector<WaitingPing> pings = {{"http://s/a?x=1&y=2", 2 * kDayMs}, {"http://s/b", 3 * kDayMs}};
    // Handed over newest first, so the oldest-first order read back below cannot come from the
    // caller.
    WriteWaitingPings(root, {pings[1], pings[0]});
    root.children.push_back(std::make_unique<XmlElement>("Ping"));  // no URL
    root.children.push_back(std::make_unique<XmlElement>("Other"));
    size_t skipped = 0;
    EXPECT_EQ(ReadWaitingPings(root, &skipped), pings);
    EXPECT_EQ(skipped, 2u);
}

WideString OutboxPath()
{
    return DataFolder() + L"\\" + ToWide(kProductId) + L".oxp.outbox.xml";
}

// The outbox's pings as the file holds them; false when it does not read as an outbox.
bool ReadOutbox(std::vector<WaitingPing>& pings)
{
    // No root means the text is not an outbox. The caller's list then keeps its earlier content,
    // so the tests assert on the result before they look at the list.
    const std::unique_ptr<XmlElement> root = ParsePingOutboxText(ReadFileBytes(OutboxPath()));
    if (!root)
        return false;
    pings = ReadWaitingPings(*root);
    return true;
}

// Writes the file by hand, so that a test can start from any list, even one over the cap or with
// an expired ping. URLs go in unescaped and must hold no ampersand, quote or angle bracket. Times
// are cut to whole seconds, so pings whose order matters need at least a second between them.
void WriteOutbox(const std::vector<WaitingPing>& pings)
{
    std::string text = "<?xml version=\"1.0\"?>\n<PingOutbox>";
    for (const WaitingPing& ping : pings)
        text += "\n\t<Ping first=\"" + FormatUtcTime(ping.firstAttemptMs) + "\" url=\"" + ping.url + "\"/>";
    WriteFileBytes(OutboxPath(), text + "\n</PingOutbox>");
}

// The URL of the run's first ping as the log gives it, or an empty string if none was logged.
// Tests compare the outbox with this one, since the URL sent can carry more than the one in the
// blob.
std::string PingURL(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        if (line.rfind("URL is ", 0) == 0)
            return line.substr(7);
    return "";
}

// Tells one line from several, which HasLineStarting cannot: a drop logged twice must fail the
// test.
size_t CountStarting(const std::vector<std::string>& lines, const std::string& start)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                             [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

class PingOutboxTest : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        // CreateDirectoryW makes one level only, and the data folder lies inside the log folder,
        // so this one comes first.
        CreateDirectoryW(LogFolder().c_str(), nullptr);
        CreateDirectoryW(DataFolder().c_str(), nullptr);
        // Whatever the prefix holds, the pings go direct.
        ASSERT_TRUE(settings_.SetUser(kProxyDirect));
    }
    // A test with several runs passes a new name each time, because an item already recorded at
    // this version would be skipped.
    std::string MarkerItem(const char* name = "Marker") const
    {
        return FileItem(name, 1, Utf8(temp_ + L"\\marker.txt"), "m");
    }
    // The log so far; the folder stays, since the data folder with the outbox is in it.
    static std::vector<std::string> Log() { return TakeLog(false); }

    // A member, so that a test can change the user's proxy between two calls.
    ProxySettingsGuard settings_;
};

// The answer has no body, so the 1234 that the log reports can only come from the header.
const char kOk1234[] = "HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n";

TEST_F(PingOutboxTest, ARefusedPingIsSentOnceWhenTheServiceIsBack)
{
    // Nothing listens here at first, so the connection is refused. The service later starts on
    // this same port, where the stored URL then reaches it.
    const int port = UnusedLoopbackPort();
    const std::string authority = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(Run(Blob(URLItem("Ping", 1, "http://" + authority + "/loc/ver", "1") + MarkerItem())), 0);
    std::vector<std::string> lines = Log();
    const std::string url = PingURL(lines);
    ASSERT_FALSE(url.empty());
    EXPECT_TRUE(HasLine(lines, "  Ping kept in the outbox to be sent again: " + url)) << ::testing::PrintToString(lines);
    std::vector<WaitingPing> pings;
    ASSERT_TRUE(ReadOutbox(pings));
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_EQ(pings[0].url, url);
    // The subtraction is unsigned, so a stored time later than now wraps to a huge number and
    // fails as well.
    EXPECT_LE(GetTicks() - pings[0].firstAttemptMs, 60000u);

    // Still down: it stays, with its first attempt's time.
    EXPECT_EQ(Run(Blob(MarkerItem("Second"))), 0);
    lines = Log();
    EXPECT_TRUE(HasLine(lines, "Sending a waiting ping again: " + url)) << ::testing::PrintToString(lines);
    std::vector<WaitingPing> still;
    ASSERT_TRUE(ReadOutbox(still));
    // Compares the times too. If a retry renewed the first attempt's time, a ping to a dead
    // service would never expire.
    EXPECT_EQ(still, pings);

    LoopbackServer service(LoopbackAnswer::Text(kOk1234), "127.0.0.1", port);
    ASSERT_TRUE(service.Started());
    // A blob without actions is enough to have the waiting pings sent.
    EXPECT_EQ(Run(Blob("")), 0);
    lines = Log();
    EXPECT_TRUE(HasLine(lines, "Ping route: direct (user settings, bypass list)") || HasLine(lines, "Ping route: direct"))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(HasLine(lines, "URLDoAction LocVerPing returned file size: 1234")) << ::testing::PrintToString(lines);
    ASSERT_TRUE(service.WaitForRequests(1, 5000));
    // The same request line and Host header as the first attempt would have sent.
    EXPECT_EQ(service.Requests()[0],
              "GET " + url.substr(url.find('/', 7)) + " HTTP/1.0\r\nHost: " + authority + "\r\n\r\n");
    // An emptied outbox still has to read as one, with no pings in it.
    ASSERT_TRUE(ReadOutbox(pings));
    EXPECT_TRUE(pings.empty());

    EXPECT_EQ(Run(Blob(MarkerItem("Third"))), 0);
    // Still the one connection from the run before: a delivered ping must not go out again.
    EXPECT_EQ(service.Accepted(), 1);
    Unload();
    // The action stayed recorded as done all along: the outbox carries the retry.
    EXPECT_EQ(ReadFileBytes(RecordPath()),
              RecordDocument({{"Ping", 1}, {"Marker", 1}, {"Second", 1}, {"Third", 1}}));
}

TEST_F(PingOutboxTest, APingAnsweredWithAnErrorIsNeverSentAgain)
{
    // An error status is still an answer from the service, so the ping counts as delivered.
    LoopbackServer service(LoopbackAnswer::Text("HTTP/1.0 500 Internal Server Error\r\n\r\n"));
    ASSERT_TRUE(service.Started());
    EXPECT_EQ(Run(Blob(URLItem("Ping", 1, "http://" + service.Authority() + "/v", "0"))), 0);
    // This run would send the ping again if it had been kept, which makes the count of connections
    // below meaningful.
    EXPECT_EQ(Run(Blob(MarkerItem())), 0);
    EXPECT_EQ(service.Accepted(), 1);
    EXPECT_FALSE(PathExists(OutboxPath()));
    EXPECT_FALSE(HasLineStarting(Log(), "  Ping kept in the outbox"));
}

// A proxy that asks for credentials gets none: the ping did not reach the service and waits,
// and is sent again, through the proxy the settings name then, at a later call.
TEST_F(PingOutboxTest, APingAProxyRefusedWith407WaitsAndGoesLater)
{
    LoopbackServer asking(LoopbackAnswer::Text("HTTP/1.0 407 Proxy Authentication Required\r\n"
                                               "Proxy-Authenticate: Basic realm=\"corp\"\r\n\r\n"),
                          "127.0.0.2", 0);
    ASSERT_TRUE(asking.Started());
    ASSERT_TRUE(settings_.SetUser(kProxyDirect | kProxyNamed, asking.Authority()));
    // Names under .invalid never resolve, so this ping can only travel through a proxy that is
    // given the host name.
    EXPECT_EQ(Run(Blob(URLItem("Ping", 1, "http://ping-service.invalid/loc", "0"))), 0);
    std::vector<std::string> lines = Log();
    const std::string url = PingURL(lines);
    EXPECT_TRUE(HasLine(lines, "Ping proxy " + asking.Authority() + " answered 407: no credentials sent"))
        << ::testing::PrintToString(lines);
    std::vector<WaitingPing> pings;
    ASSERT_TRUE(ReadOutbox(pings));
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_EQ(pings[0].url, url);

    LoopbackServer open(LoopbackAnswer::Text(kOk1234), "127.0.0.2", 0);
    ASSERT_TRUE(open.Started());
    // The settings now name another proxy. The outbox entry holds a URL and a time but no route,
    // so the retry has to follow the settings of its own run.
    ASSERT_TRUE(settings_.SetUser(kProxyDirect | kProxyNamed, open.Authority()));
    EXPECT_EQ(Run(Blob("")), 0);
    ASSERT_TRUE(open.WaitForRequests(1, 5000));
    // The scheme takes 7 characters and the host 20, so the path starts at 27. A proxy gets the
    // whole URL in the request line, here with port 80 written out.
    EXPECT_EQ(open.Requests()[0], "GET " + url.substr(0, 7) + "ping-service.invalid:80" + url.substr(27) +
                                      " HTTP/1.0\r\nHost: ping-service.invalid:80\r\n\r\n");
    EXPECT_EQ(asking.Accepted(), 1);
    ASSERT_TRUE(ReadOutbox(pings));
    EXPECT_TRUE(pings.empty());
}

TEST_F(PingOutboxTest, AnIdenticalPingWaitsOnce)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/v";
    // Two different actions fail with the same URL in one run, so the second finds the first
    // already waiting.
    EXPECT_EQ(Run(Blob(URLItem("A", 1, url, "0") + URLItem("B", 1, url, "0"))), 0);
    std::vector<WaitingPing> pings;
    ASSERT_TRUE(ReadOutbox(pings));
    EXPECT_EQ(pings.size(), 1u);
}

// 101 waiting, one of them first tried 31 days ago, and a new one: the old one expires, the
// oldest of the rest makes room, each drop logged once, and a run sends at most 16 again.
TEST_F(PingOutboxTest, ExpiryAndTheCapOf100)
{
    const std::string dead = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
    const uint64_t now = GetTicks();
    // 31 days is past the 30-day limit. The other hundred are about 20 days old and one second
    // apart, the finest step the file keeps, so w0 is clearly the oldest.
    std::vector<WaitingPing> stored = {{dead + "/expired", now - 31 * kDayMs}};
    for (int i = 0; i < 100; ++i)
        stored.push_back({dead + "/w" + std::to_string(i), now - 20 * kDayMs + static_cast<uint64_t>(i) * 1000});
    WriteOutbox(stored);

    // Of 101 stored pings one expires, the new one brings the list back to 101, and w0 leaves, so
    // w1 to w99 and the new one remain. The port is dead, so no ping leaves by being delivered.
    EXPECT_EQ(Run(Blob(URLItem("Ping", 1, dead + "/new", "0"))), 0);
    const std::vector<std::string> lines = Log();
    const std::string url = PingURL(lines);
    EXPECT_EQ(CountStarting(lines, "  Ping dropped from the outbox (waiting over 30 days): " + dead + "/expired"), 1u)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(CountStarting(lines, "  Ping dropped from the outbox (more than 100 waiting): " + dead + "/w0"), 1u);
    EXPECT_EQ(CountStarting(lines, "  Ping dropped from the outbox"), 2u);
    EXPECT_EQ(CountStarting(lines, "Sending a waiting ping again: "), kMaxPingsSentPerRun);
    // w0 is tried again in the same run that later drops it.
    EXPECT_TRUE(HasLine(lines, "Sending a waiting ping again: " + dead + "/w0")) << "oldest first";
    std::vector<WaitingPing> pings;
    ASSERT_TRUE(ReadOutbox(pings));
    ASSERT_EQ(pings.size(), kMaxWaitingPings);
    EXPECT_EQ(pings.front().url, dead + "/w1");
    EXPECT_EQ(pings.back().url, url);
}

TEST_F(PingOutboxTest, AnOutboxThatDoesNotParseIsKeptAsBad)
{
    WriteFileBytes(OutboxPath(), "<PingOutbox><Ping");
    const std::string url = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/v";
    EXPECT_EQ(Run(Blob(URLItem("Ping", 1, url, "0"))), 0);
    EXPECT_EQ(ReadFileBytes(OutboxPath() + L".bad"), "<PingOutbox><Ping");
    EXPECT_TRUE(HasLine(Log(), "  Unreadable ping outbox kept as " + Utf8(OutboxPath()) + ".bad"));
    std::vector<WaitingPing> pings;
    // A fresh outbox has replaced the broken one, so the new ping is not lost with it.
    ASSERT_TRUE(ReadOutbox(pings));
    EXPECT_EQ(pings.size(), 1u);
}

class RecordChild : public ChildProcess {
public:
    explicit RecordChild(const std::wstring& arguments)
        : ChildProcess(BinPath(L"oxm_record_child.exe"), arguments)
    {
    }
    // A timeout and a missing exit code both give -1, so a check for 0 fails on either.
    int Wait(DWORD ms) { return WaitForExit(ms) ? static_cast<int>(ExitCode().value_or(static_cast<DWORD>(-1))) : -1; }
};

// Two hosts that run at once find one waiting ping: the service hears it once.
TEST_F(PingOutboxTest, TwoHostsAtOnceSendAWaitingPingOnce)
{
    // The answer comes in two chunks instead of at once, which stretches the send so that the two
    // hosts can overlap in it.
    LoopbackServer service(LoopbackAnswer::Chunks({"HTTP/1.0 200 OK\r\n", "Content-Length: 5\r\n\r\n"}, 300));
    ASSERT_TRUE(service.Started());
    WriteOutbox({{"http://" + service.Authority() + "/waiting?p=a", GetTicks() - kDayMs}});
    const WideString blob = temp_ + L"\\blob.xml";
    WriteFileBytes(blob, Blob(FileItem("Both{N}", 1, Utf8(temp_ + L"\\both.txt"), "b")));
    RecordChild first(L"actions " + ToWide(kProductId) + L" " + blob);
    RecordChild second(L"actions " + ToWide(kProductId) + L" " + blob);
    ASSERT_TRUE(first.Started() && second.Started());
    EXPECT_EQ(first.Wait(60000), 0);
    EXPECT_EQ(second.Wait(60000), 0);
    EXPECT_EQ(service.Accepted(), 1);
    std::vector<WaitingPing> pings;
    ASSERT_TRUE(ReadOutbox(pings));
    EXPECT_TRUE(pings.empty());
}

// A host killed at random instants while every call adds a ping: the outbox always reads.
TEST_F(PingOutboxTest, AHostKilledWhileItSavesLeavesTheOldOrTheNewOutbox)
{
    const std::string dead = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
    const WideString blob = temp_ + L"\\blob.xml";
    // {N} stands in both the name and the URL. Each call needs a new name, or the item would be
    // skipped as recorded, and a new URL, or the ping would count as already waiting.
    WriteFileBytes(blob, Blob(URLItem("Ping{N}", 1, dead + "/n{N}", "0")));
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    // Printed so that the same series of waits can be used again after a failure.
    std::printf("[ figures ] random seed %u\n", seed);
    size_t seen = 0;
    // The outbox is not removed between rounds, so each host starts from the file the last kill
    // left.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        {
            // Far more calls than fit into 1.5 seconds, so the kill meets a host still at work.
            RecordChild host(L"actions " + ToWide(kProductId) + L" " + blob + L" --count 100000");
            ASSERT_TRUE(host.Started());
            Sleep(std::uniform_int_distribution<DWORD>(300, 1500)(random));
            host.Kill();
        }
        // Killed before its first save, the host leaves no file and there is nothing to read.
        if (!PathExists(OutboxPath()))
            continue;
        std::vector<WaitingPing> pings;
        ASSERT_TRUE(ReadOutbox(pings)) << "the outbox no longer reads";
        seen = std::max(seen, pings.size());
    }
    std::printf("[ figures ] at most %zu pings waiting after a kill\n", seen);
    // Without this the test would pass even if no round had ever found a saved ping.
    EXPECT_GT(seen, 0u);
}

}  // namespace

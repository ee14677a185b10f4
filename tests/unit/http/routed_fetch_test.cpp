// The ping's fetch along a route, against loopback servers standing in for proxies (what a
// real proxy cannot be made to do: answer 407, serve a proxy script, never answer), and the
// route read from the prefix's real proxy settings. Proxies sit on 127.0.0.2, services on
// 127.0.0.1, and a service under .invalid shows that only the proxy's name is resolved.
#include "http/desktop_proxy.h"
#include "http/routed_fetch.h"

#include "platform/clock.h"
#include "support/log_fixture.h"
#include "common/loopback_server.h"
#include "support/proxy_settings.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Tests two halves of a routed ping separately. The fetch tests give FetchByRoute a list of hops
// and compare the delivery, the size, the exact bytes the loopback servers received and the log.
// The DesktopRoute tests write user or machine proxy settings and compare the hops chosen, or
// their text with the source that decided. A hop to a loopback server takes its port from the
// running server, so the server has to exist before the route is built.
const char kOk7[] = "HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\n";
const char kProxyAddress[] = "127.0.0.2";

ProxyHop Proxy(const LoopbackServer& server)
{
    return ProxyHop::Through(kProxyAddress, server.Port());
}

// Each call asks for an unused port afresh, so a test that needs the same hop both in the route
// and in an expected log line must keep the returned value.
ProxyHop DeadProxy()
{
    return ProxyHop::Through(kProxyAddress, UnusedLoopbackPort());
}

class RoutedFetchTest : public LogFixture {
protected:
    static std::vector<std::string> Log() { return TakeLog(false); }
    // An absolute tick value, not a duration: each call gives its fetch 3000 ms from that moment.
    static uint64_t Deadline() { return GetTicks() + 3000; }
};

TEST_F(RoutedFetchTest, ThroughAProxyTheRequestTakesTheAbsoluteFormAndOnlyTheProxyIsResolved)
{
    LoopbackServer proxy(LoopbackAnswer::Text(kOk7), kProxyAddress, 0);
    ASSERT_TRUE(proxy.Started());
    const RoutedFetch fetched = FetchByRoute("http://ping-service.invalid/loc/ver?p=a&o=w", {Proxy(proxy)}, Deadline());
    EXPECT_EQ(fetched.size, 7);
    EXPECT_EQ(fetched.delivery, Delivery::kSent);
    ASSERT_EQ(proxy.Requests().size(), 1u);
    // The URL names no port, yet the default 80 is written out in both the request target and the
    // Host header.
    EXPECT_EQ(proxy.Requests()[0],
              "GET http://ping-service.invalid:80/loc/ver?p=a&o=w HTTP/1.0\r\nHost: ping-service.invalid:80\r\n\r\n");
    EXPECT_FALSE(HasLineStarting(Log(), "Could not get host address for"));
}

TEST_F(RoutedFetchTest, ADeadProxyGivesWayToTheNextEntry)
{
    LoopbackServer proxy(LoopbackAnswer::Text(kOk7), kProxyAddress, 0);
    ASSERT_TRUE(proxy.Started());
    const ProxyHop dead = DeadProxy();
    const uint64_t start = GetTicks();
    // One deadline covers the whole route, so the dead hop has to be given up early enough to
    // leave time for the second one.
    const RoutedFetch fetched = FetchByRoute("http://svc.invalid:81/v", {dead, Proxy(proxy)}, start + 3000);
    EXPECT_EQ(fetched.delivery, Delivery::kSent);
    EXPECT_EQ(fetched.size, 7);
    EXPECT_EQ(proxy.Requests(), std::vector<std::string>{"GET http://svc.invalid:81/v HTTP/1.0\r\nHost: svc.invalid:81\r\n\r\n"});
    EXPECT_TRUE(HasLine(Log(), "Ping proxy " + HopText(dead) + " could not be reached"));
}

TEST_F(RoutedFetchTest, ADeadProxyThenDirectSendsTheDirectRequest)
{
    LoopbackServer service(LoopbackAnswer::Text(kOk7));
    ASSERT_TRUE(service.Started());
    // A default-made ProxyHop means a direct connection. The request then carries only the path
    // and query, /v?x=1, instead of the absolute URL that a proxy gets.
    const RoutedFetch fetched = FetchByRoute("http://" + service.Authority() + "/v?x=1", {DeadProxy(), ProxyHop()}, Deadline());
    EXPECT_EQ(fetched.delivery, Delivery::kSent);
    EXPECT_EQ(service.Requests(),
              std::vector<std::string>{"GET /v?x=1 HTTP/1.0\r\nHost: " + service.Authority() + "\r\n\r\n"});
}

TEST_F(RoutedFetchTest, NoHopReachedIsNotReached)
{
    const RoutedFetch fetched = FetchByRoute("http://svc.invalid/v", {DeadProxy(), DeadProxy()}, Deadline());
    EXPECT_EQ(fetched.delivery, Delivery::kNotReached);
    EXPECT_EQ(fetched.size, -1);
    // The direct hop must look up svc.invalid itself. A failed lookup ends as kNotReached, just
    // like a refused connection to a proxy.
    const RoutedFetch unresolved = FetchByRoute("http://svc.invalid/v", {ProxyHop()}, Deadline());
    EXPECT_EQ(unresolved.delivery, Delivery::kNotReached);
}

// The plug-in has no credentials and asks nobody: one line, no second attempt, no other entry.
TEST_F(RoutedFetchTest, AProxyThatAsksForCredentialsEndsTheFetchUnsent)
{
    LoopbackServer asking(LoopbackAnswer::Text("HTTP/1.0 407 Proxy Authentication Required\r\n"
                                               "Proxy-Authenticate: Basic realm=\"corp\"\r\nContent-Length: 0\r\n\r\n"),
                          kProxyAddress, 0);
    LoopbackServer other(LoopbackAnswer::Text(kOk7), kProxyAddress, 0);
    ASSERT_TRUE(asking.Started() && other.Started());
    const RoutedFetch fetched = FetchByRoute("http://svc.invalid/v", {Proxy(asking), Proxy(other)}, Deadline());
    // The proxy itself was reached, but the 407 is its own answer and the request went no further,
    // so the delivery is kNotReached.
    EXPECT_EQ(fetched.delivery, Delivery::kNotReached);
    EXPECT_EQ(fetched.size, -1);
    EXPECT_EQ(asking.Requests(), std::vector<std::string>{"GET http://svc.invalid:80/v HTTP/1.0\r\nHost: svc.invalid:80\r\n\r\n"});
    // Only a proxy that cannot be reached gives way to the next entry; one that answers 407 ends
    // the route, so the second server must not even see a connection.
    EXPECT_EQ(other.Accepted(), 0);
    EXPECT_TRUE(HasLine(Log(), "Ping proxy " + Proxy(asking).host + ":" + std::to_string(asking.Port()) +
                                   " answered 407: no credentials sent"));
}

// Any answer, or none, after the request went out counts as sent: the service may have counted it.
TEST_F(RoutedFetchTest, AnAnswerOfAnyStatusOrNoneIsSent)
{
    // The three answers are an error without a length, a gateway error with one, and no bytes at
    // all. Even the 502, which may mean that the proxy never got through to the service, counts as
    // sent.
    for (LoopbackAnswer answer : {LoopbackAnswer::Text("HTTP/1.0 500 Oops\r\n\r\n"),
                                  LoopbackAnswer::Text("HTTP/1.0 502 Bad Gateway\r\nContent-Length: 3\r\n\r\n"),
                                  LoopbackAnswer::Text("")}) {
        LoopbackServer proxy(answer, kProxyAddress, 0);
        ASSERT_TRUE(proxy.Started());
        EXPECT_EQ(FetchByRoute("http://svc.invalid/v", {Proxy(proxy)}, Deadline()).delivery, Delivery::kSent);
    }
}

TEST_F(RoutedFetchTest, ARefusedURLIsNeitherSentNorKept)
{
    LoopbackServer proxy(LoopbackAnswer::Text(kOk7), kProxyAddress, 0);
    ASSERT_TRUE(proxy.Started());
    // The https scheme is turned down before any hop is tried, so the proxy sees no connection.
    // kRefused keeps this apart from kNotReached, where hops were tried and failed.
    EXPECT_EQ(FetchByRoute("https://svc.invalid/v", {Proxy(proxy)}, Deadline()).delivery, Delivery::kRefused);
    EXPECT_EQ(proxy.Accepted(), 0);
}

// A detection result outlives a single DesktopRoute call, so it is forgotten on both sides of each
// test: before, so that an earlier result cannot decide this test, and after, so that this test's
// result cannot reach the next one.
class DesktopRouteTest : public RoutedFetchTest {
protected:
    void SetUp() override
    {
        RoutedFetchTest::SetUp();
        ForgetDetectedProxyScript();
    }
    void TearDown() override
    {
        ForgetDetectedProxyScript();
        RoutedFetchTest::TearDown();
    }
    ProxySettingsGuard settings_;
};

TEST_F(DesktopRouteTest, TheUsersStaticProxyWithItsBypassList)
{
    // The setting names one proxy per scheme. An http URL must take port 3128 and not the 3129 of
    // the https entry.
    ASSERT_TRUE(settings_.SetUser(kProxyDirect | kProxyNamed, "http=127.0.0.2:3128;https=127.0.0.2:3129", "*.corp;<local>"));
    const RouteDecision proxied = DesktopRoute("http://svc.invalid/v", "svc.invalid", kRouteDecisionMs);
    EXPECT_EQ(proxied.hops, ProxyRoute{ProxyHop::Through("127.0.0.2", 3128)});
    EXPECT_EQ(RouteText(proxied), "proxy 127.0.0.2:3128 (user settings)");
    // a.corp matches the *.corp entry of the bypass list.
    EXPECT_EQ(RouteText(DesktopRoute("http://a.corp/v", "a.corp", kRouteDecisionMs)), "direct (user settings, bypass list)");
    // A name without a dot matches <local>.
    EXPECT_EQ(RouteText(DesktopRoute("http://intranet/v", "intranet", kRouteDecisionMs)),
              "direct (user settings, bypass list)");
    EXPECT_EQ(RouteText(DesktopRoute("http://127.0.0.1:5/v", "127.0.0.1", kRouteDecisionMs)),
              "direct (user settings, bypass list)");
}

TEST_F(DesktopRouteTest, TheMachineSettingWhenTheUserSetsNone)
{
    // With kProxyDirect alone the user names no proxy, script or detection, which lets the
    // machine's proxy and the machine's own bypass list apply.
    ASSERT_TRUE(settings_.SetUser(kProxyDirect));
    ASSERT_TRUE(settings_.SetMachine("127.0.0.2:8080", "*.corp"));
    EXPECT_EQ(RouteText(DesktopRoute("http://svc.invalid/v", "svc.invalid", kRouteDecisionMs)),
              "proxy 127.0.0.2:8080 (machine setting)");
    EXPECT_EQ(RouteText(DesktopRoute("http://b.corp/v", "b.corp", kRouteDecisionMs)),
              "direct (machine setting, bypass list)");
}

TEST_F(DesktopRouteTest, AProxyScriptNamedByTheUser)
{
    LoopbackServer script(LoopbackAnswer::Text(
        "HTTP/1.0 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n\r\n"
        "function FindProxyForURL(url, host) {\n"
        "  if (shExpMatch(host, \"*.corp\")) return \"DIRECT\";\n"
        "  return \"PROXY 127.0.0.2:3130; DIRECT\";\n}\n"));
    ASSERT_TRUE(script.Started());
    // Only the script flag is set beside kProxyDirect, so the named proxy and the bypass list stay
    // empty and the route must come from running the script.
    ASSERT_TRUE(settings_.SetUser(kProxyDirect | kProxyScript, "", "", "http://" + script.Authority() + "/proxy.pac"));
    const RouteDecision decision = DesktopRoute("http://svc.invalid/v", "svc.invalid", kRouteDecisionMs);
    // Wine's WinHTTP hands back the first entry only; the order of several is RouteTest's.
    ASSERT_FALSE(decision.hops.empty());
    EXPECT_EQ(decision.hops[0], ProxyHop::Through("127.0.0.2", 3130));
    EXPECT_EQ(decision.source, "user settings, proxy script");
}

// However the network behaves, the decision keeps its bound and the ping goes on.
TEST_F(DesktopRouteTest, AScriptServerThatNeverAnswersCostsAtMostTheBound)
{
    LoopbackServer script(LoopbackAnswer::Silent());
    ASSERT_TRUE(script.Started());
    ASSERT_TRUE(settings_.SetUser(kProxyDirect | kProxyScript, "", "", "http://" + script.Authority() + "/proxy.pac"));
    const uint64_t start = GetTicks();
    const RouteDecision decision = DesktopRoute("http://svc.invalid/v", "svc.invalid", kRouteDecisionMs);
    const uint64_t took = GetTicks() - start;
    std::printf("[ figures ] decision with a silent script server: %llu ms\n", static_cast<unsigned long long>(took));
    // No source follows "direct" here, unlike the bypass cases, since no setting produced the
    // answer: the script never arrived.
    EXPECT_EQ(RouteText(decision), "direct");
    // The limit is kRouteDecisionMs plus 500 ms, so a small overrun passes while a decision that
    // went on waiting for the script would fail.
    EXPECT_LE(took, kRouteDecisionMs + 500);
}

TEST_F(DesktopRouteTest, AutoDetectionThatFindsNothingIsKept)
{
    ASSERT_TRUE(settings_.SetUser(kProxyDirect | kProxyDetect));
    // SetUp has cleared any remembered detection, so this first call cannot answer from an earlier
    // test's result. The call after it must give the same text.
    EXPECT_EQ(RouteText(DesktopRoute("http://svc.invalid/v", "svc.invalid", kRouteDecisionMs)), "direct");
    const uint64_t start = GetTicks();
    EXPECT_EQ(RouteText(DesktopRoute("http://svc.invalid/v", "svc.invalid", kRouteDecisionMs)), "direct");
    std::printf("[ figures ] second decision after detection found nothing: %llu ms\n",
                static_cast<unsigned long long>(GetTicks() - start));
}

}  // namespace

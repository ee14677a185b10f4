// The ping's route decided from plain settings: static proxies and their bypass lists, the
// per-scheme form, loopback, proxy scripts with several entries, auto-detection that finds
// nothing, and the machine's setting.
#include "http/proxy_route.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

ProxyHop Proxy(const char* host, int32_t port)
{
    return ProxyHop::Through(host, port);
}

const ProxyHop kDirect;

ProxySettings Static(const char* proxy, const char* bypass = "")
{
    ProxySettings settings;
    settings.present = true;
    settings.proxy = proxy;
    settings.bypass = bypass;
    return settings;
}

ProxySettings Script(const char* pacUrl, bool autoDetect = false)
{
    ProxySettings settings;
    settings.present = true;
    settings.pacUrl = pacUrl;
    settings.autoDetect = autoDetect;
    return settings;
}

struct RouteCase {
    const char* label;
    ProxySettings user;
    ProxySettings machine;
    const char* host;
    std::optional<std::string> script;  // what a proxy script answers; none: no script found
    ProxyRoute hops;
    const char* text;  // RouteText
};

void PrintTo(const RouteCase& c, std::ostream* os)
{
    *os << c.label;
}

class RouteTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTest, DecidesTheHopsInOrder)
{
    const RouteCase& c = GetParam();
    int scriptRuns = 0;
    const RouteDecision decision = DecideRoute(c.user, c.machine, c.host, [&](bool, const std::string&) {
        ++scriptRuns;
        return c.script;
    });
    EXPECT_EQ(decision.hops, c.hops);
    EXPECT_EQ(RouteText(decision), c.text);
    // A script runs only when the user's settings ask for one.
    EXPECT_EQ(scriptRuns > 0, c.user.autoDetect || !c.user.pacUrl.empty());
}

ProxySettings Absent()
{
    return ProxySettings();
}

ProxySettings DirectOnly()
{
    ProxySettings settings;
    settings.present = true;
    return settings;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RouteTest,
    ::testing::Values(
        RouteCase{"NothingSet", Absent(), Absent(), "svc.example", std::nullopt, {kDirect}, "direct"},
        RouteCase{"UserDirect", DirectOnly(), DirectOnly(), "svc.example", std::nullopt, {kDirect}, "direct"},
        RouteCase{"Static", Static("10.0.0.5:3128"), Absent(), "svc.example", std::nullopt,
                  {Proxy("10.0.0.5", 3128)}, "proxy 10.0.0.5:3128 (user settings)"},
        RouteCase{"StaticWithoutPort", Static("proxy.corp"), Absent(), "svc.example", std::nullopt,
                  {Proxy("proxy.corp", 80)}, "proxy proxy.corp:80 (user settings)"},
        RouteCase{"StaticWithScheme", Static("http://proxy.corp:8080/"), Absent(), "svc.example", std::nullopt,
                  {Proxy("proxy.corp", 8080)}, "proxy proxy.corp:8080 (user settings)"},
        RouteCase{"PerSchemeHttpCounts", Static("https=s.corp:443;http=h.corp:8080;ftp=f.corp:21"), Absent(),
                  "svc.example", std::nullopt, {Proxy("h.corp", 8080)}, "proxy h.corp:8080 (user settings)"},
        RouteCase{"PerSchemeWithoutHttpGoesOn", Static("https=s.corp:443"), Static("m.corp:3128"), "svc.example",
                  std::nullopt, {Proxy("m.corp", 3128)}, "proxy m.corp:3128 (machine setting)"},
        RouteCase{"SeveralStatic", Static("a.corp:1; b.corp:2"), Absent(), "svc.example", std::nullopt,
                  {Proxy("a.corp", 1), Proxy("b.corp", 2)}, "proxy a.corp:1, b.corp:2 (user settings)"},
        RouteCase{"BadPortSkipped", Static("a.corp:0;b.corp:99999;c.corp:x;d.corp:7"), Absent(), "svc.example",
                  std::nullopt, {Proxy("d.corp", 7)}, "proxy d.corp:7 (user settings)"},
        RouteCase{"NothingUsable", Static("a.corp:0"), Absent(), "svc.example", std::nullopt, {kDirect}, "direct"},
        RouteCase{"BypassWildcard", Static("p:1", "*.example;intranet"), Absent(), "SVC.Example", std::nullopt,
                  {kDirect}, "direct (user settings, bypass list)"},
        RouteCase{"BypassSpaces", Static("p:1", "a.corp  svc.*   b.corp"), Absent(), "svc.example", std::nullopt,
                  {kDirect}, "direct (user settings, bypass list)"},
        RouteCase{"BypassNoMatch", Static("p:1", "*.corp;svc"), Absent(), "svc.example", std::nullopt,
                  {Proxy("p", 1)}, "proxy p:1 (user settings)"},
        RouteCase{"LocalMatchesDotless", Static("p:1", "<local>"), Absent(), "intranet", std::nullopt, {kDirect},
                  "direct (user settings, bypass list)"},
        RouteCase{"LocalLeavesDotted", Static("p:1", "<local>"), Absent(), "svc.example", std::nullopt,
                  {Proxy("p", 1)}, "proxy p:1 (user settings)"},
        RouteCase{"LoopbackNameDirect", Static("p:1"), Absent(), "localhost", std::nullopt, {kDirect},
                  "direct (user settings, bypass list)"},
        RouteCase{"LoopbackAddressDirect", Static("p:1"), Absent(), "127.3.4.5", std::nullopt, {kDirect},
                  "direct (user settings, bypass list)"},
        RouteCase{"LoopbackIPv6Direct", Static("p:1"), Absent(), "::1", std::nullopt, {kDirect},
                  "direct (user settings, bypass list)"},
        RouteCase{"NotLoopback", Static("p:1"), Absent(), "128.0.0.1", std::nullopt, {Proxy("p", 1)},
                  "proxy p:1 (user settings)"},
        RouteCase{"MinusLoopback", Static("p:1", "<-loopback>"), Absent(), "127.0.0.1", std::nullopt,
                  {Proxy("p", 1)}, "proxy p:1 (user settings)"},
        RouteCase{"ScriptSeveralEntries", Script("http://wpad/p.pac"), Absent(), "svc.example",
                  std::string("PROXY a.corp:1; PROXY b.corp:2; DIRECT"),
                  {Proxy("a.corp", 1), Proxy("b.corp", 2), kDirect},
                  "proxy a.corp:1, b.corp:2, direct (user settings, proxy script)"},
        RouteCase{"ScriptAsWinHttpLists", Script("http://wpad/p.pac"), Absent(), "svc.example",
                  std::string("a.corp:1;b.corp:2"), {Proxy("a.corp", 1), Proxy("b.corp", 2)},
                  "proxy a.corp:1, b.corp:2 (user settings, proxy script)"},
        RouteCase{"ScriptSkipsSocks", Script("http://wpad/p.pac"), Absent(), "svc.example",
                  std::string("SOCKS s:1; HTTPS t:2; PROXY a:3"), {Proxy("a", 3)},
                  "proxy a:3 (user settings, proxy script)"},
        RouteCase{"ScriptDirect", Script("http://wpad/p.pac"), Static("m:1"), "svc.example", std::string("DIRECT"),
                  {kDirect}, "direct (user settings, proxy script)"},
        RouteCase{"ScriptIgnoresBypass", [] { ProxySettings s = Script("http://wpad/p.pac"); s.bypass = "*"; return s; }(),
                  Absent(), "svc.example", std::string("PROXY a:3"), {Proxy("a", 3)},
                  "proxy a:3 (user settings, proxy script)"},
        RouteCase{"ScriptFailsThenStatic", [] { ProxySettings s = Script("http://wpad/p.pac"); s.proxy = "p:1"; return s; }(),
                  Absent(), "svc.example", std::nullopt, {Proxy("p", 1)}, "proxy p:1 (user settings)"},
        RouteCase{"DetectFindsNothing", Script("", true), Absent(), "svc.example", std::nullopt, {kDirect}, "direct"},
        RouteCase{"DetectFindsNothingThenMachine", Script("", true), Static("m.corp:3128"), "svc.example",
                  std::nullopt, {Proxy("m.corp", 3128)}, "proxy m.corp:3128 (machine setting)"},
        RouteCase{"DetectFinds", Script("", true), Absent(), "svc.example", std::string("PROXY d:8"), {Proxy("d", 8)},
                  "proxy d:8 (user settings, detected script)"},
        RouteCase{"MachineBypass", DirectOnly(), Static("m:1", "svc.*"), "svc.example", std::nullopt, {kDirect},
                  "direct (machine setting, bypass list)"},
        RouteCase{"UserBeforeMachine", Static("u:1"), Static("m:1"), "svc.example", std::nullopt, {Proxy("u", 1)},
                  "proxy u:1 (user settings)"},
        RouteCase{"UserBypassStopsMachine", Static("u:1", "svc.example"), Static("m:1"), "svc.example",
                  std::nullopt, {kDirect}, "direct (user settings, bypass list)"}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.label); });

struct WildcardCase {
    const char* pattern;
    const char* text;
    bool matches;
};

TEST(ProxyBypassTest, WildcardsMatchRunsWithoutRegardToCase)
{
    const WildcardCase cases[] = {
        {"*", "", true},          {"*", "anything", true},       {"a*c", "abc", true},
        {"a*c", "ac", true},      {"a*c", "acb", false},         {"*.CORP", "x.corp", true},
        {"*.corp", "corp", false}, {"a**b", "ab", true},         {"*a*a*a*", "aaa", true},
        {"*a*a*a*", "aa", false}, {"10.0.*", "10.0.3.4", true},  {"exact", "exacT", true},
        {"exact", "exactly", false}, {"", "", true},             {"", "x", false},
    };
    for (const WildcardCase& c : cases)
        EXPECT_EQ(WildcardMatches(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

TEST(ProxyBypassTest, LoopbackIsEveryNameAndAddressOfIt)
{
    for (const char* host : {"localhost", "LOCALHOST", "127.0.0.1", "127.255.255.254", "::1", "[::1]"})
        EXPECT_TRUE(IsLoopbackHost(host)) << host;
    for (const char* host : {"localhost.corp", "127.0.0", "127.0.0.1.5", "127.0.0.256", "1127.0.0.1", "::2", ""})
        EXPECT_FALSE(IsLoopbackHost(host)) << host;
}

}  // namespace

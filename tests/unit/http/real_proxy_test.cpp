// The ping through the built plug-in and a real forward proxy (tinyproxy), named by the user's
// settings or the machine's. tests/real_proxy.sh starts the proxy and names it in the
// environment; without it these tests are skipped.
#include "support/action_test_support.h"

#include "support/facts_fixtures.h"
#include "common/loopback_server.h"
#include "support/proxy_settings.h"

#include <cstdlib>
#include <sstream>

using namespace testing_support;

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

class RealProxyTest : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        proxy_ = Environment("OXM_TINYPROXY");
        if (proxy_.empty())
            GTEST_SKIP() << "OXM_TINYPROXY is not set: tests/real_proxy.sh runs this test";
        installers_.Install(testing_support::kPellionInstaller, (9u << 16) | 3u, (0u << 16) | 10u);  // 9.3.0.10
    }
    static std::string ProxyLog() { return ReadFileBytes(ToWide(Environment("OXM_TINYPROXY_LOG"))); }
    WideString OutboxPath() const { return DataFolder() + L"\\" + ToWide(kProductId) + L".oxp.outbox.xml"; }

    std::string proxy_;
    ProxySettingsGuard settings_;
    testing_support::InstallerGuard installers_;
};

const char kOk1234[] = "HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n";

struct SourceCase {
    const char* label;
    bool machine;  // the machine's setting rather than the user's
    const char* routeSource;
};

class RealProxySourceTest : public RealProxyTest, public ::testing::WithParamInterface<SourceCase> {};

// The service on 127.0.0.1 is loopback: only "<-loopback>" sends it through the proxy.
TEST_P(RealProxySourceTest, ThePingReachesTheServiceThroughTheProxy)
{
    LoopbackServer service(LoopbackAnswer::Text(kOk1234));
    ASSERT_TRUE(service.Started());
    if (GetParam().machine) {
        ASSERT_TRUE(settings_.SetUser(kProxyDirect));
        ASSERT_TRUE(settings_.SetMachine(proxy_, "<-loopback>"));
    } else {
        ASSERT_TRUE(settings_.SetUser(kProxyDirect | kProxyNamed, proxy_, "<-loopback>"));
    }
    EXPECT_EQ(Run(Blob(URLItem("Ping", 1, "http://" + service.Authority() + "/loc/ver", "0"))), 0);
    const auto lines = LogTexts();
    EXPECT_TRUE(HasLine(lines, "Ping route: proxy " + proxy_ + " (" + GetParam().routeSource + ")"))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(HasLine(lines, "URLDoAction LocVerPing returned file size: 1234")) << ::testing::PrintToString(lines);
    ASSERT_TRUE(service.WaitForRequests(1, 5000));
    const std::string target = "/loc/ver?p=a&l=en&c=US&r=9.3.0.10&o=w&v=" + WindowsVersion();
    EXPECT_EQ(service.Requests()[0].rfind("GET " + target + " HTTP/1.", 0), 0u) << service.Requests()[0];
    EXPECT_NE(service.Requests()[0].find("Host: " + service.Authority() + "\r\n"), std::string::npos)
        << service.Requests()[0];
    EXPECT_NE(ProxyLog().find(service.Authority() + target), std::string::npos) << ProxyLog();
    EXPECT_FALSE(PathExists(OutboxPath()));
}

INSTANTIATE_TEST_SUITE_P(Sources, RealProxySourceTest,
                         ::testing::Values(SourceCase{"User", false, "user settings"},
                                           SourceCase{"Machine", true, "machine setting"}),
                         [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.label); });

// A name only the proxy may resolve: the plug-in never looks it up, and the proxy's answer (it
// cannot resolve it either) counts as sent.
TEST_F(RealProxyTest, TheServicesNameIsLeftToTheProxy)
{
    ASSERT_TRUE(settings_.SetUser(kProxyDirect | kProxyNamed, proxy_));
    EXPECT_EQ(Run(Blob(URLItem("Ping", 1, "http://ping-service.invalid/loc/ver", "0"))), 0);
    const auto lines = LogTexts();
    EXPECT_TRUE(HasLine(lines, "Ping route: proxy " + proxy_ + " (user settings)")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(HasLineStarting(lines, "Could not get host address for")) << ::testing::PrintToString(lines);
    EXPECT_NE(ProxyLog().find("ping-service.invalid"), std::string::npos) << ProxyLog();
    EXPECT_FALSE(PathExists(OutboxPath()));
}

}  // namespace

// The ping through the built plug-in against a real web server, directly and through a real
// reverse proxy (which writes header names in lower case). tests/real_web_server.sh starts both
// and names them in the environment; without it these tests are skipped.
#include "support/action_test_support.h"

#include "support/facts_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <sstream>

using namespace testing_support;

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// std::getline drops the line feed and gives no extra empty line after the last one, so "a\nb\n"
// yields two lines and the count equals the number of log entries.
std::vector<std::string> FileLines(const std::string& windowsPath)
{
    std::vector<std::string> lines;
    std::istringstream text(ReadFileBytes(ToWide(windowsPath)));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

struct ServerCase {
    const char* label;
    const char* variable;  // names the server's host:port
};

void PrintTo(const ServerCase& c, std::ostream* os)
{
    *os << c.label;
}

class RealWebServerTest : public ActionTest, public ::testing::WithParamInterface<ServerCase> {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        authority_ = Environment(GetParam().variable);
        if (authority_.empty())
            GTEST_SKIP() << GetParam().variable << " is not set: tests/real_web_server.sh runs this test";
        // Each argument packs two 16-bit parts, high half first: 9 and 3, then 0 and 10. The ping
        // must send them as r=9.3.0.10.
        installers_.Install(testing_support::kPellionInstaller, (9u << 16) | 3u, (0u << 16) | 10u);  // 9.3.0.10
    }

    std::string authority_;
    testing_support::InstallerGuard installers_;
};

TEST_P(RealWebServerTest, PingReportsTheFileSizeAndTheServerSeesAWellFormedRequest)
{
    const std::vector<std::string> accessBefore = FileLines(Environment("OXM_WEB_ACCESS_LOG"));
    const std::string item = std::string("Ping") + GetParam().label;
    EXPECT_EQ(Run(Blob(URLItem(item, 1, "http://" + authority_ + "/loc/ver", "0"))), 0);

    const auto lines = LogTexts();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "URLDoAction LocVerPing returned file size: " + Environment("OXM_WEB_FILE_SIZE")),
              lines.end())
        << ::testing::PrintToString(lines);

    // The server's own account: one request, the ping's target, answered with 200.
    const std::vector<std::string> access = FileLines(Environment("OXM_WEB_ACCESS_LOG"));
    // A fatal check, because access.back() below needs at least one line.
    ASSERT_EQ(access.size(), accessBefore.size() + 1) << ::testing::PrintToString(access);
    const std::string& logged = access.back();
    const std::string target = "/loc/ver?p=a&l=en&c=US&r=9.3.0.10&o=w&v=" + WindowsVersion();
    EXPECT_NE(logged.find("\"GET " + target + " HTTP/1."), std::string::npos) << logged;
    // The quote that closes the request comes just before the status, so a 200 elsewhere in the
    // entry, such as a byte count, does not match.
    EXPECT_NE(logged.find("\" 200 "), std::string::npos) << logged;
    for (const std::string& line : FileLines(Environment("OXM_WEB_ERROR_LOG"))) {
        EXPECT_EQ(line.find("client sent"), std::string::npos) << line;
        EXPECT_EQ(line.find("[error]"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, RealWebServerTest,
                         ::testing::Values(ServerCase{"Direct", "OXM_WEB_SERVER"},
                                           ServerCase{"ThroughReverseProxy", "OXM_WEB_PROXY"}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.label); });

}  // namespace

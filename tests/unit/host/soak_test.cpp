// A thousand rounds of every host operation through the substitute host in one process: the
// handle, GDI and USER counts and the memory figures must stay flat once the first rounds have
// warmed the process up. A round takes about 90 ms under Wine, 80 of them in ProcessPreApp's module
// snapshot of every process; the test has a time-out of its own for a slow machine.
#include "support/log_fixture.h"
#include "common/loopback_server.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "support/product_app_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

using namespace testing_support;

namespace {

struct SoakFigures {
    unsigned long handles = 0, gdi = 0, user = 0, privateBytes = 0, heap = 0, committed = 0;
};

// The "soak round N ..." lines of the host's output, by round.
std::map<int, SoakFigures> ParseFigures(const std::string& output)
{
    std::map<int, SoakFigures> rounds;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        int round = 0;
        SoakFigures f;
        if (std::sscanf(line.c_str(), "soak round %d handles %lu gdi %lu user %lu private %lu heap %lu committed %lu",
                        &round, &f.handles, &f.gdi, &f.user, &f.privateBytes, &f.heap, &f.committed) == 7)
            rounds[round] = f;
    }
    return rounds;
}

std::string Line(const std::string& output, const char* prefix)
{
    const size_t at = output.find(prefix);
    if (at == std::string::npos)
        return std::string();
    std::string line = output.substr(at, output.find('\n', at) - at);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

class SoakTest : public LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        CleanUp();
        temp_ = MakeTempFolder(L"soak");
        ASSERT_TRUE(WriteRegistryText(HKEY_CURRENT_USER, appKey_, L"InstallDir", app_.Folder()));
    }
    void TearDown() override
    {
        CleanUp();
        RemoveTree(temp_);
        LogFixture::TearDown();
    }
    void CleanUp()
    {
        DeleteShutdownFlags();
        DeleteRegistryTree(HKEY_CURRENT_USER, valueKey_);
        DeleteRegistryTree(HKEY_CURRENT_USER, appKey_);
    }

    const WideString valueKey_ = L"Software\\OXMTests\\" + UniqueName(L"SoakValues");
    const WideString appKey_ = L"Software\\OXMTests\\" + UniqueName(L"SoakApp");
    InstalledApp app_{L"soakapp"};
    WideString temp_;
};

TEST_F(SoakTest, AThousandRoundsOfEveryOperationStayFlat)
{
    LoopbackServer server(LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 77\r\n\r\n"));
    ASSERT_TRUE(server.Started());

    // Every action carries the round as its version, so each one runs again in every round.
    const std::string out = ToUtf8(temp_) + "\\written\\soak.txt";
    const std::string blob =
        "<DoActions>"
        "<RegistryDoActionItem name=\"SoakValue\" version=\"%ROUND%\"><Key>HKEY_CURRENT_USER\\" + ToUtf8(valueKey_) +
        "</Key><Operation>AddValue</Operation><ValueName>Round</ValueName><ValueType>String</ValueType>"
        "<Data>written by the soak</Data></RegistryDoActionItem>"
        "<RegistryDoActionItem name=\"SoakKey\" version=\"%ROUND%\" continue=\"yes\"><Operation>WriteKey</Operation>"
        "</RegistryDoActionItem>"
        "<FileDoActionItem name=\"SoakFile\" version=\"%ROUND%\"><File>" + out +
        "</File><Operation>Write</Operation><Data>soak file</Data></FileDoActionItem>"
        "<URLDoActionItem name=\"SoakPing\" version=\"%ROUND%\"><URL>http://" + server.Authority() +
        "/locver</URL><Operation>LocVerPing</Operation><Lumera>1</Lumera></URLDoActionItem>"
        "</DoActions>";
    // The application is installed where the registry says, but not running: no prompt.
    const std::string prepost =
        "<PrePost><CmdLine>/app Lumera /rk HKCU /rsk " + ToUtf8(appKey_) +
        " /rv InstallDir /exeapp " + ToUtf8(app_.ExeName()) +
        " /mdiwc OxmSoakWindow /mdiwn Soak</CmdLine><LocalizedStrings>"
        "<S Identification=\"IDS_SHUTDOWN_TITLE\"><en_US>Update</en_US></S>"
        "<S Identification=\"IDS_AUTOSHUTDOWN_MSG_LUM\"><en_US>Close it?</en_US></S>"
        "<S Identification=\"IDS_SHUTDOWN_CONTINUE\"><en_US>Continue</en_US></S>"
        "<S Identification=\"IDS_SHUTDOWN_CANCEL\"><en_US>Cancel</en_US></S>"
        "</LocalizedStrings></PrePost>";
    const std::string url =
        "http://x/?type=T&name=N&version=1&lang=en_US&os=Windows&osver=5.1&appid=App9lum&cpu=x86";
    WriteFileBytes(temp_ + L"\\blob.xml", blob);
    WriteFileBytes(temp_ + L"\\prepost.xml", prepost);
    WriteFileBytes(temp_ + L"\\url.txt", url);

    std::string output;
    const int exitCode =
        RunProgram(L"oxm_host.exe",
                   L"soak 1000 OXMSoakTest_en_US @" + temp_ + L"\\blob.xml @" + temp_ + L"\\prepost.xml @" + temp_ +
                       L"\\url.txt \"" + BinPath(L"keyfiles\\several.key") + L"\"",
                   output, 1100000);
    std::printf("%s", output.c_str());  // the figures
    ASSERT_EQ(exitCode, 0) << output;

    // Every operation answered as it should in every round, and every round's actions ran.
    EXPECT_EQ(Line(output, "soak codes"),
              "soak codes eval 1x1000 actions 0x1000 preapp 0x1000 postapp 0x1000 map 0x1000 keyfile 1x1000 "
              "released 1000");
    EXPECT_EQ(server.Accepted(), 1000);
    EXPECT_EQ(ReadFileBytes(ToWide(out)), "soak file");
    EXPECT_NE(ReadFileBytes(LogFolder() + L"\\Data\\OXMSoakTest_en_US.oxp.xml").find("<SoakPing version=\"1000\">"),
              std::string::npos);

    const std::map<int, SoakFigures> rounds = ParseFigures(output);
    ASSERT_EQ(rounds.size(), 11u) << output;
    ASSERT_TRUE(rounds.count(200) && rounds.count(1000)) << output;
    const SoakFigures& early = rounds.at(200);
    const SoakFigures& late = rounds.at(1000);
    // Counts stay put exactly but for a little slack; memory may wander by a few pages. A leak
    // of one object or 64 bytes per round would exceed these over the 800 rounds compared.
    EXPECT_LE(late.handles, early.handles + 2);
    EXPECT_LE(late.gdi, early.gdi + 2);
    EXPECT_LE(late.user, early.user + 1);
    EXPECT_LE(late.heap, early.heap + 32 * 1024);
    EXPECT_LE(late.privateBytes, early.privateBytes + 512 * 1024);
    EXPECT_LE(late.committed, early.committed + 512 * 1024);
}

}  // namespace

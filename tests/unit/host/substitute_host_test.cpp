// The substitute host drives every slot of the built plug-in from its command line.
#include "support/log_fixture.h"
#include "support/test_support.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

class SubstituteHostTest : public LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        CleanUp();
    }
    void TearDown() override
    {
        CleanUp();
        LogFixture::TearDown();
    }
    // The data folders, and what the built-in run's actions write.
    static void CleanUp()
    {
        DeleteRegistryTree(HKEY_CURRENT_USER, L"Software\\Quorv\\OXMMainJob");
        RemoveTree(LocalAppData() + L"\\Quorv\\MainJob");
    }
};

TEST_F(SubstituteHostTest, ScriptedRunCallsEveryOperationAndDestroysTheObject)
{
    std::string out;
    ASSERT_EQ(RunProgram(L"oxm_host.exe", L"--show-log run", out), 0) << out;
    // Every step of the built-in run succeeds; the key file is one of the project's own.
    for (const char* expected :
         {"CreateAnOXMComparisonCriteria -> object", "ProcessPreApp -> 0", "ProcessActionBlob -> 0, semaphore released",
          "ProcessPostApp -> 0", "MapMissingCompURL -> 0", "EvaluateUpdateCriteria(NewPDFCheckProc) -> 0",
          "GetKeyfileVersion -> 1, count 6, text \"10.2.3\"", "DestroyAnOXMComparisonCriteria done", "log| "})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    // The built-in blobs reached the plug-in whole, with their variables expanded.
    EXPECT_NE(out.find("Inserting string into toolbox : en_US/IDS_SHUTDOWN_CANCEL/Cancel"), std::string::npos) << out;
    EXPECT_EQ(ReadFileBytes(LocalAppData() + L"\\Quorv\\MainJob\\installed.txt"), "installed by the main job");
}

TEST_F(SubstituteHostTest, SingleOperationExitsWithItsResultCode)
{
    std::string out;
    EXPECT_EQ(RunProgram(L"oxm_host.exe", L"eval NoSuchType \"\" \"\"", out), 1) << out;
    EXPECT_NE(out.find("EvaluateUpdateCriteria(NoSuchType) -> 1, criterion true"), std::string::npos) << out;
}

TEST_F(SubstituteHostTest, TextsCanComeFromFiles)
{
    const WideString folder = MakeTempFolder(L"host");
    WriteFileBytes(folder + L"\\url.txt", "http://x/no-query");
    std::string out;
    RunProgram(L"oxm_host.exe", L"--show-log map @" + folder + L"\\url.txt", out);
    RemoveTree(folder);
    EXPECT_NE(out.find("  In URL:http://x/no-query"), std::string::npos) << out;
}

TEST_F(SubstituteHostTest, BuiltInFilesServeAsTexts)
{
    const testing_support::HostRun run =
        testing_support::RunBuiltHost(L"--show-log preapp @builtin:main_job.prepost.xml en_US");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("en_US/IDS_SHUTDOWN_TITLE/Quorv Lumera Update"), std::string::npos) << run.out;
}

// A buffer of the exact size the URL needs, or less: the host gives the plug-in a buffer with
// guard bytes after it and says when they were written; capacity 0 passes no buffer at all.
TEST_F(SubstituteHostTest, MapCapacityIsHonouredAndChecked)
{
    const std::wstring url =
        L"\"http://x/?type=T&name=N&version=1&lang=en_US&os=Windows&osver=5.1&appid=App9lum&cpu=x86\"";
    for (const wchar_t* capacity : {L"0", L"1", L"16", L"2048"}) {
        const testing_support::HostRun run = testing_support::RunBuiltHost(L"map " + url + L" " + capacity);
        EXPECT_EQ(run.err, "") << capacity;
        EXPECT_EQ(run.out.find("BUFFER OVERRUN"), std::string::npos) << capacity << "\n" << run.out;
        EXPECT_NE(run.out.find("MapMissingCompURL -> "), std::string::npos) << run.out;
    }
}

}  // namespace

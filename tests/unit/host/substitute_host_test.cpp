// The substitute host drives every slot of the built plug-in from its command line.
#include "test_support.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

class SubstituteHostTest : public ::testing::Test {
protected:
    void SetUp() override { CleanUp(); }
    void TearDown() override { CleanUp(); }
    // The log and data folders, and what the built-in run's actions write.
    static void CleanUp()
    {
        ClearLogFolder();
        DeleteRegistryTree(HKEY_CURRENT_USER, L"Software\\Quorv\\OXMMainJob");
        RemoveTree(LocalAppData() + L"\\Quorv\\MainJob");
    }
};

TEST_F(SubstituteHostTest, ScriptedRunCallsEveryOperationAndDestroysTheObject)
{
    std::string out;
    ASSERT_EQ(RunProgram(L"oxm_host.exe", L"--show-log run", out), 0) << out;
    for (const char* expected :
         {"CreateAnOXMComparisonCriteria -> object", "ProcessPreApp -> ", "ProcessActionBlob -> 0",
          "ProcessPostApp -> 0", "MapMissingCompURL -> ", "EvaluateUpdateCriteria(NewPDFCheckProc) -> ",
          "GetKeyfileVersion -> ", "DestroyAnOXMComparisonCriteria done", "log| "})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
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

}  // namespace

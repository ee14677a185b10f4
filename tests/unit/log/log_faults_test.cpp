// Whole update runs through the built plug-in while the diagnostic log cannot be written: held
// open by another process, or read-only together with its fall-back files. Logging never changes
// an outcome, so every operation answers as with a working log and every action is carried out
// and recorded.
#include "support/held_file.h"
#include "support/log_fixture.h"
#include "support/update_run.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

void Seed(const WideString& path, const std::string& bytes)
{
    CreateDirectoryW((LocalAppData() + L"\\Quorv").c_str(), nullptr);
    CreateDirectoryW(LogFolder().c_str(), nullptr);
    WriteFileBytes(path, bytes);
}

void ExpectEveryActionDone(UpdateRun& run)
{
    EXPECT_TRUE(run.FileWritten());
    EXPECT_TRUE(run.ValueWritten());
    EXPECT_EQ(run.Pings(), 1u);
    EXPECT_EQ(run.SemaphoreReleases(), 1);
    run.Unload();
    EXPECT_EQ(ReadFileBytes(run.RecordPath()), UpdateRun::CompleteRecord());
}

// Each run starts with a clean log folder.
using LogFaultTest = LogFixture;

TEST_F(LogFaultTest, LogHeldByAnotherProcessDropsLinesOnly)
{
    UpdateRun run;
    const std::string before = "03/07/2009 (14:05:09) : from an earlier run\r\n";
    Seed(LogFilePath(), before);
    {
        HeldFile held(LogFilePath());
        ASSERT_TRUE(held.Holding());
        EXPECT_EQ(run.RunAll(), UpdateRun::Expected());
        held.Release();
        // Nothing reached the held file, and no fall-back was made: the file is not read-only.
        EXPECT_EQ(ReadFileBytes(LogFilePath()), before);
        EXPECT_FALSE(PathExists(LogFilePath() + L".1"));
    }
    // Once the other process lets go, the next operation logs again.
    EXPECT_EQ(run.Map(), 0);
    const std::vector<std::string> lines = LogTexts();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "from an earlier run");
    EXPECT_EQ(lines[1], "Entering MapMissingCompURL()");
    EXPECT_EQ(lines.back(), "Exiting MapMissingCompURL()");
    ExpectEveryActionDone(run);
}

// pellionPI.log and the first fall-back files read-only: the lines go to the next one.
class ReadOnlyLogTest : public LogFixture, public ::testing::WithParamInterface<int> {};

TEST_P(ReadOnlyLogTest, LinesGoToTheFirstWritableFallBack)
{
    const int readOnly = GetParam();
    UpdateRun run;
    std::vector<WideString> paths = {LogFilePath()};
    for (int n = 1; n < readOnly; ++n)
        paths.push_back(LogFilePath() + L"." + std::to_wstring(n));
    for (const WideString& path : paths) {
        Seed(path, "kept as it was\r\n");
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
        // A denial that did not hold (as for an administrator under Wine) would make this test moot.
        HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_EQ(probe, INVALID_HANDLE_VALUE) << "read-only files are writable here";
    }

    EXPECT_EQ(run.RunAll(), UpdateRun::Expected());

    for (const WideString& path : paths)
        EXPECT_EQ(ReadFileBytes(path), "kept as it was\r\n") << ToUtf8(path);
    const WideString fallBack = LogFilePath() + L"." + std::to_wstring(readOnly);
    const std::string lines = ReadFileBytes(fallBack);
    for (const char* line : {" : Entering ProcessPreApp()\r\n", " : Got DoActions semaphore\r\n",
                             " : URLDoAction LocVerPing returned file size: 4321\r\n", " : Exiting MapMissingCompURL()\r\n"})
        EXPECT_NE(lines.find(line), std::string::npos) << line;
    EXPECT_FALSE(PathExists(LogFilePath() + L"." + std::to_wstring(readOnly + 1)));
    ExpectEveryActionDone(run);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadOnlyLogTest, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "ReadOnly";
                         });

}  // namespace

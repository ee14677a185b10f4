/*
 * Writes lines through the log and reads the file back from disk, checking the form of a line, the
 * limits on its text and on the file, and what happens when the file or its folder cannot be used.
 * LogLine opens the file and leaves the handle open, shutting out other openers, until CloseLog;
 * so a test closes the log before it reads the file. The log file and its numbered fall-backs are
 * the state these tests share, and they count on LogFixture to start them from a clean log folder.
 */
#include "log/diagnostic_log.h"
#include "log/folders.h"
#include "log/log_text.h"
#include "support/log_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <regex>

using namespace testing_support;

namespace {

class DiagnosticLogTest : public LogFixture {
protected:

    // CreateDirectoryW makes one level at a time, so the parent comes first. Its result is ignored
    // because a folder that already exists will do.
    static void Seed(const WideString& path, const std::string& bytes)
    {
        CreateDirectoryW((LocalAppData() + L"\\Quorv").c_str(), nullptr);
        CreateDirectoryW(LogFolder().c_str(), nullptr);
        WriteFileBytes(path, bytes);
    }
};

TEST_F(DiagnosticLogTest, FirstLineCreatesFolderChainAndHoldsOneFormattedLine)
{
    LogLine("Entering ProcessPreApp()");
    CloseLog();
    const std::string content = ReadFileBytes(LogFilePath());
    // regex_match has to consume the whole content, so a second line or a missing \r\n fails as
    // surely as a wrong stamp.
    EXPECT_TRUE(std::regex_match(content, std::regex(R"(\d\d/\d\d/\d{4} \(\d\d:\d\d:\d\d\) : Entering ProcessPreApp\(\)\r\n)")))
        << content;
}

TEST_F(DiagnosticLogTest, TimestampPutsMonthFirst)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    const Utf8String stamp = FormatLogTimestamp();
    char expectedDate[16];
    snprintf(expectedDate, sizeof expectedDate, "%02d/%02d/%04d", now.wMonth, now.wDay, now.wYear);
    EXPECT_EQ(stamp.substr(0, 10), expectedDate);
}

TEST_F(DiagnosticLogTest, EmptyTextGivesStampAndSeparatorOnly)
{
    LogLine("");
    CloseLog();
    const std::string content = ReadFileBytes(LogFilePath());
    // " : \r\n" is five bytes; on a shorter file size() - 5 would wrap round and substr would
    // throw.
    ASSERT_GE(content.size(), 5u);
    EXPECT_EQ(content.substr(content.size() - 5), " : \r\n");
}

// Every byte but the control bytes as the caller gave it; those as %XX, so no caller's text
// can end its line or forge another.
TEST_F(DiagnosticLogTest, ControlBytesAreEscapedAndTheRestWrittenByteForByte)
{
    static const char kText[] = "caf\xC3\xA9 100% line\r\n12/26/2026 (00:00:00) : forged\0\x1f\x7f\x80 end";
    // The length is given because the text holds a NUL: built from the bare pointer, the string
    // would end after "forged".
    LogLine(std::string(kText, sizeof kText - 1));
    CloseLog();
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                              "caf\xC3\xA9 100% line%0D%0A12/26/2026 (00:00:00) : forged%00%1F%7F\x80 end"}));
}

// A text past kLogTextLimit bytes is cut at a character's start, never inside an escape, and
// says how long it was.
TEST_F(DiagnosticLogTest, ALongTextIsCutWithAMark)
{
    struct Case {
        std::string text;
        std::string line;
    };
    // Two bytes short of the limit, so each short ending below decides on which side of it the
    // line falls.
    const std::string fill(kLogTextLimit - 2, 'a');
    // With a limit of 4096, "bc" just fits and "bcd" loses its last byte. "\n" makes only 4095 raw
    // bytes, but its escape %0A would end at 4097, so the escape goes as a whole. The two-byte
    // character after "b" would straddle the limit and goes whole too. The mark gives the length
    // before escaping.
    const Case cases[] = {
        {fill + "bc", fill + "bc"},
        {fill + "bcd", fill + "bc [cut: 4097 bytes]"},
        {fill + "\n", fill + " [cut: 4095 bytes]"},
        {fill + "b\xC3\xA9", fill + "b [cut: 4097 bytes]"},
        {std::string(2u << 20, 'u'), std::string(kLogTextLimit, 'u') + " [cut: 2097152 bytes]"},
    };
    for (const Case& c : cases) {
        LogLine(c.text);
        CloseLog();
        EXPECT_EQ(LogTexts(), std::vector<std::string>{c.line});
        // Each case needs a new file, or LogTexts() would also return the lines of the cases
        // before it.
        ASSERT_TRUE(DeleteFileW(LogFilePath().c_str()));
    }
}

TEST_F(DiagnosticLogTest, LinesOfOneOperationShareTheHandleAndCloseLogReleasesIt)
{
    LogLine("one");
    // While the log is open nobody else may open it.
    HANDLE other = CreateFileW(LogFilePath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    // This open offers to share both reading and writing, so it can only be the log's own handle
    // that refuses it.
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    LogLine("two");
    CloseLog();
    // A share mode of 0 succeeds only when no other handle is open, which shows that CloseLog let
    // go.
    other = CreateFileW(LogFilePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    // This handle shares nothing, so it has to go before LogTexts() reads the file.
    CloseHandle(other);
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"one", "two"}));
}

struct TrimCase {
    uint64_t size;
    uint64_t keptFrom;  // offset of the first byte kept
};

void PrintTo(const TrimCase& c, std::ostream* os)
{
    *os << c.size << " bytes";
}

class LogTrimTest : public DiagnosticLogTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(LogTrimTest, KeepsTheSecondHalfUpTo1MiBAndTheLast64KiBAbove)
{
    const TrimCase c = GetParam();
    CreateDirectoryW((LocalAppData() + L"\\Quorv").c_str(), nullptr);
    CreateDirectoryW(LogFolder().c_str(), nullptr);
    const std::string tail = WriteSparseFile(LogFilePath(), c.size);
    // The offset is asked for only above the limit: a file of 131072 bytes is kept whole, while
    // one of 131073 is trimmed.
    if (c.size > kLogSizeLimit)
        ASSERT_EQ(LogTrimOffset(c.size), c.keptFrom);
    LogLine("after");
    CloseLog();
    const std::string content = ReadFileBytes(LogFilePath());
    // keptFrom counts from the start of the file, but tail holds only its last bytes, so the file
    // offset at which tail begins is taken off. For the 600 MiB case the index comes to
    // tail.size() - 65536.
    const std::string kept = tail.substr(static_cast<size_t>(c.keptFrom - (c.size - tail.size())));
    // The stamp has a fixed width of 21 bytes, so one made now measures the one written earlier;
    // with " : after\r\n" the new line adds 31 bytes.
    ASSERT_EQ(content.size(), kept.size() + FormatLogTimestamp().size() + std::string(" : after\r\n").size());
    EXPECT_TRUE(content.compare(0, kept.size(), kept) == 0);
}

// The sizes sit on both sides of each change of rule: 131072 and 131073 for trimming at all, 1 MiB
// and one byte more for half against the last 64 KiB. An odd size rounds down, 300001 to 150000.
// The case of 4 GiB + 10 would look like 10 bytes to code that kept only the low 32 bits of the
// size.
INSTANTIATE_TEST_SUITE_P(Boundary, LogTrimTest,
                         ::testing::Values(TrimCase{131072, 0}, TrimCase{131073, 65536}, TrimCase{300001, 150000},
                                           TrimCase{10, 0}, TrimCase{1u << 20, 1u << 19},
                                           TrimCase{(1u << 20) + 1, (1u << 20) + 1 - 65536},
                                           TrimCase{600ull << 20, (600ull << 20) - 65536},
                                           TrimCase{2ull << 30, (2ull << 30) - 65536},
                                           TrimCase{(4ull << 30) + 10, (4ull << 30) + 10 - 65536}),
                         [](const auto& info) { return "Size" + std::to_string(info.param.size); });

TEST_F(DiagnosticLogTest, ReadOnlyLogsFallBackToNumberedFiles)
{
    Seed(LogFilePath(), "old\r\n");
    SetFileAttributesW(LogFilePath().c_str(), FILE_ATTRIBUTE_READONLY);
    LogLine("to one");
    CloseLog();
    const WideString first = LogFilePath() + L".1";
    EXPECT_NE(ReadFileBytes(first).find(" : to one\r\n"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(LogFilePath()), "old\r\n");

    // With the first fall-back read-only as well, the next line has to move on to ".2".
    SetFileAttributesW(first.c_str(), FILE_ATTRIBUTE_READONLY);
    LogLine("to two");
    CloseLog();
    EXPECT_NE(ReadFileBytes(LogFilePath() + L".2").find(" : to two\r\n"), std::string::npos);
}

TEST_F(DiagnosticLogTest, LockedLogDropsLinesUntilClosedThenRecovers)
{
    Seed(LogFilePath(), "");
    HANDLE lock = CreateFileW(LogFilePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    LogLine("dropped");
    CloseLog();
    CloseHandle(lock);
    EXPECT_FALSE(PathExists(LogFilePath() + L".1"));  // a locked file is not read-only: no fall-back
    LogLine("kept");
    CloseLog();
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"kept"}));
}

// The folder is found once per process; what is kept is its name, not that it exists.
TEST_F(DiagnosticLogTest, FolderRemovedBetweenOperationsIsMadeAgain)
{
    LogLine("first");
    CloseLog();
    RemoveTree(LocalAppData() + L"\\Quorv");
    // Were the folder still there, the second line would simply join the first and prove nothing
    // about making it again.
    ASSERT_FALSE(PathExists(LogFolder()));
    LogLine("second");
    CloseLog();
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"second"}));
    const std::optional<Utf8String> folder = GetLogFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(ToWide(*folder), LogFolder());
}

TEST_F(DiagnosticLogTest, FoldersAreBelowLocalAppData)
{
    const std::optional<Utf8String> log = GetLogFolder();
    const std::optional<Utf8String> data = GetUpdaterDataFolder();
    ASSERT_TRUE(log && data);
    EXPECT_EQ(ToWide(*log), LocalAppData() + L"\\Quorv\\Updater6");
    EXPECT_EQ(ToWide(*data), LocalAppData() + L"\\Quorv\\Updater6\\Data");
    EXPECT_FALSE(PathExists(ToWide(*data)));  // naming a folder does not create it
}

}  // namespace

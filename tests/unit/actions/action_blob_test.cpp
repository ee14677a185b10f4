// Running an action blob through the built plug-in: the host's semaphore, the order of the
// run, and the action record document across runs and across unloading the library.
#include "support/action_test_support.h"

#include <algorithm>
#include <ostream>

using namespace testing_support;

namespace {

size_t CountLines(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

class ActionBlobTest : public ActionTest {
protected:
    std::string Path(const wchar_t* name) const { return Utf8(temp_ + L"\\" + name); }
};

TEST_F(ActionBlobTest, WithoutTheSemaphoreNothingRuns)
{
    DropSemaphore();
    EXPECT_EQ(Run(Blob(FileItem("A", 1, Path(L"a.txt"), "x"))), 0);
    EXPECT_FALSE(PathExists(temp_ + L"\\a.txt"));
    const auto lines = LogTexts();
    EXPECT_EQ(CountLines(lines, "Got DoActions semaphore"), 0u);
    EXPECT_EQ(CountLines(lines, "Released DoActions semaphore"), 0u);
    Unload();
    EXPECT_FALSE(PathExists(RecordPath()));
}

struct ReleaseCase {
    const char* label;
    std::string blob;
};

void PrintTo(const ReleaseCase& c, std::ostream* os)
{
    *os << c.label;
}


class SemaphoreReleaseTest : public ActionBlobTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(SemaphoreReleaseTest, ReleasedExactlyOncePerCall)
{
    EXPECT_EQ(Run(GetParam().blob), 0);
    EXPECT_EQ(TakeReleases(), 1);
    const auto lines = LogTexts();
    EXPECT_EQ(CountLines(lines, "Got DoActions semaphore"), 1u);
    EXPECT_EQ(CountLines(lines, "Released DoActions semaphore"), 1u);
    const auto got = std::find(lines.begin(), lines.end(), "Got DoActions semaphore");
    const auto released = std::find(lines.begin(), lines.end(), "Released DoActions semaphore");
    EXPECT_LT(got, released);

    EXPECT_EQ(Run(GetParam().blob), 0);
    EXPECT_EQ(TakeReleases(), 1) << "second call";
}

INSTANTIATE_TEST_SUITE_P(
    Blobs, SemaphoreReleaseTest,
    ::testing::Values(ReleaseCase{"Valid", Blob(FileItem("A", 1, "C:\\oxm-never\\unused.txt", "", "Append"))},
                      ReleaseCase{"Empty", ""}, ReleaseCase{"OnlyWhitespace", " \r\n\t"},
                      ReleaseCase{"NotWellFormed", "<DoActions><FileDoActionItem></DoActions>"},
                      ReleaseCase{"Refused", Blob(AddValueItem("R", "A", "String", "x", true))},
                      ReleaseCase{"ItemFails", Blob(FileItem("F", 1, "", "x"))}),
    [](const ::testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.label); });

// A blob's items run in order; a refusal anywhere means none of them runs.
TEST_F(ActionBlobTest, ARefusedBlobRunsNothing)
{
    const std::string blob = Blob(FileItem("Before", 1, Path(L"before.txt"), "x") +
                                  RegistryItem("Bad", 1, "AddValue", "<ValueName></ValueName><ValueType>String</ValueType>", false) +
                                  FileItem("After", 1, Path(L"after.txt"), "y"));
    EXPECT_EQ(Run(blob), 0);
    EXPECT_FALSE(PathExists(temp_ + L"\\before.txt"));
    EXPECT_FALSE(PathExists(temp_ + L"\\after.txt"));
}

struct FailingPathCase {
    const char* label;
    const wchar_t* setUp;   // a file made first in the temp folder, or none
    bool readOnly;          // and marked read-only
    const wchar_t* target;  // below the temp folder
    const char* absolute;   // or taken as it is when given
};

void PrintTo(const FailingPathCase& c, std::ostream* os)
{
    *os << c.label;
}


class FailingItemTest : public ActionBlobTest, public ::testing::WithParamInterface<FailingPathCase> {};

// A done, B fails, C does not run; the document keeps exactly what it held.
TEST_P(FailingItemTest, StopsTheRunAndRecordsNothingNew)
{
    const FailingPathCase& c = GetParam();
    const std::string seeded = RecordDocument({{"A", 2}});
    CreateDirectoryW((LogFolder()).c_str(), nullptr);
    CreateDirectoryW(DataFolder().c_str(), nullptr);
    WriteFileBytes(RecordPath(), seeded);
    if (c.setUp) {
        WriteFileBytes(temp_ + L"\\" + c.setUp, "old");
        if (c.readOnly)
            SetFileAttributesW((temp_ + L"\\" + c.setUp).c_str(), FILE_ATTRIBUTE_READONLY);
    }
    const std::string target = c.absolute ? std::string(c.absolute) : Path(c.target);
    const std::string blob = Blob(FileItem("A", 2, Path(L"a.txt"), "a") + FileItem("B", 1, target, "b") +
                                  FileItem("C", 1, Path(L"c.txt"), "c"));
    EXPECT_EQ(Run(blob), 0);
    EXPECT_EQ(TakeReleases(), 1);
    EXPECT_FALSE(PathExists(temp_ + L"\\a.txt")) << "A was done and must be skipped";
    EXPECT_FALSE(PathExists(temp_ + L"\\c.txt")) << "C follows a failure and must not run";
    if (c.readOnly) {
        EXPECT_EQ(ReadFileBytes(temp_ + L"\\" + c.setUp), "old");
    }
    Unload();
    EXPECT_EQ(ReadFileBytes(RecordPath()), seeded);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FailingItemTest,
    ::testing::Values(FailingPathCase{"ReadOnlyFile", L"locked.txt", true, L"locked.txt", nullptr},
                      FailingPathCase{"BelowAFile", L"plain.txt", false, L"plain.txt\\inside.txt", nullptr},
                      FailingPathCase{"RelativePath", nullptr, false, nullptr, "relative\\b.txt"},
                      FailingPathCase{"EmptyPath", nullptr, false, nullptr, ""}),
    [](const ::testing::TestParamInfo<FailingPathCase>& info) { return std::string(info.param.label); });

TEST_F(ActionBlobTest, SecondRunOfTheSameBlobSkipsWhatSucceeded)
{
    const WideString file = temp_ + L"\\once.txt";
    const std::string blob = Blob(FileItem("Once", 3, Path(L"once.txt"), "from the blob"));
    Run(blob);
    ASSERT_EQ(ReadFileBytes(file), "from the blob");
    WriteFileBytes(file, "changed by hand");
    Run(blob);
    EXPECT_EQ(ReadFileBytes(file), "changed by hand");

    // A newer version of the same action runs again and raises the record.
    Run(Blob(FileItem("Once", 4, Path(L"once.txt"), "version 4")));
    EXPECT_EQ(ReadFileBytes(file), "version 4");
    Unload();
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Once", 4}}));
}

TEST_F(ActionBlobTest, RecordDocumentIsSavedByEachCallAndReadByTheNext)
{
    const std::string blob =
        Blob(FileItem("A", 3, Path(L"a.txt"), "a") + FileItem("B", 3, Path(L"b.txt"), "b"));
    Run(blob);
    // Saved before the call returned, and not held: another opener may have it between calls.
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"A", 3}, {"B", 3}}));
    HANDLE other = CreateFileW(RecordPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    if (other != INVALID_HANDLE_VALUE)
        CloseHandle(other);

    WriteFileBytes(temp_ + L"\\a.txt", "by hand");
    Run(blob);
    Run(Blob(FileItem("A", 3, Path(L"a.txt"), "again") + FileItem("C", 1, Path(L"c.txt"), "c")));
    EXPECT_EQ(ReadFileBytes(temp_ + L"\\a.txt"), "by hand");
    EXPECT_EQ(ReadFileBytes(temp_ + L"\\c.txt"), "c");
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"A", 3}, {"B", 3}, {"C", 1}}));
    Unload();
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"A", 3}, {"B", 3}, {"C", 1}}));
}

// Each call opens the document of its own product id.
TEST_F(ActionBlobTest, TwoProductsInOneProcessKeepTheirOwnRecords)
{
    const char second[] = "OXMActionsTestOther_en_US";
    const WideString secondPath = DataFolder() + L"\\OXMActionsTestOther_en_US.oxp.xml";
    DeleteFileW(secondPath.c_str());
    Run(Blob(FileItem("First", 1, Path(L"first.txt"), "1")));
    Run(Blob(FileItem("Second", 1, Path(L"second.txt"), "2")), second);
    Run(Blob(FileItem("First", 2, Path(L"first.txt"), "1")));
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"First", 2}}));
    EXPECT_EQ(ReadFileBytes(secondPath), RecordDocument({{"Second", 1}}));
    Unload();

    // A later process that updates only the second product skips what it did.
    WriteFileBytes(temp_ + L"\\second.txt", "by hand");
    Run(Blob(FileItem("Second", 1, Path(L"second.txt"), "2")), second);
    EXPECT_EQ(ReadFileBytes(temp_ + L"\\second.txt"), "by hand");
    DeleteFileW(secondPath.c_str());
}

// A save cut short leaves its temporary file; the next call removes it, whether or not it
// changes the document, and reads the document that the cut save left whole.
TEST_F(ActionBlobTest, LeftoverTemporaryFileIsRemovedAtTheNextLoad)
{
    CreateDirectoryW(LogFolder().c_str(), nullptr);
    CreateDirectoryW(DataFolder().c_str(), nullptr);
    const WideString temp = RecordPath() + L".tmp";
    WriteFileBytes(RecordPath(), RecordDocument({{"A", 2}}));
    WriteFileBytes(temp, "<?xml version=\"1.0\"?>\n<DoActionItems>\n\t<A vers");
    Run(Blob(FileItem("A", 2, Path(L"a.txt"), "a")));
    EXPECT_FALSE(PathExists(temp));
    EXPECT_FALSE(PathExists(temp_ + L"\\a.txt"));

    WriteFileBytes(temp, "cut");
    Run(Blob(FileItem("B", 1, Path(L"b.txt"), "b")));
    EXPECT_FALSE(PathExists(temp));
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"A", 2}, {"B", 1}}));
}

struct CorruptCase {
    const char* label;
    std::string content;
};

void PrintTo(const CorruptCase& c, std::ostream* os)
{
    *os << c.label;
}


class CorruptRecordTest : public ActionBlobTest, public ::testing::WithParamInterface<CorruptCase> {};

// What the file held is kept beside as .bad (replacing an older one) when the new document
// takes its place, and the log says so.
TEST_P(CorruptRecordTest, IsKeptAsBadAndReplacedByANewDocument)
{
    CreateDirectoryW(LogFolder().c_str(), nullptr);
    CreateDirectoryW(DataFolder().c_str(), nullptr);
    const WideString bad = RecordPath() + L".bad";
    WriteFileBytes(bad, "older");
    WriteFileBytes(RecordPath(), GetParam().content);
    EXPECT_EQ(Run(Blob(FileItem("A", 1, Path(L"a.txt"), "a"))), 0);
    EXPECT_EQ(ReadFileBytes(temp_ + L"\\a.txt"), "a");
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"A", 1}}));
    EXPECT_EQ(ReadFileBytes(bad), GetParam().content);
    EXPECT_EQ(CountLines(LogTexts(), "  Unreadable action record kept as " + Utf8(bad)), 1u);

    // The next call reads the new document and leaves the .bad file alone.
    Run(Blob(FileItem("A", 1, Path(L"a.txt"), "a") + FileItem("B", 1, Path(L"b.txt"), "b")));
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"A", 1}, {"B", 1}}));
    EXPECT_EQ(ReadFileBytes(bad), GetParam().content);
    DeleteFileW(bad.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Contents, CorruptRecordTest,
    ::testing::Values(CorruptCase{"Empty", ""}, CorruptCase{"Text", "not a document at all"},
                      CorruptCase{"Unterminated", "<?xml version=\"1.0\"?>\n<DoActionItems>\n\t<A version=\"9\">"},
                      CorruptCase{"LongGarbage", std::string(5000, '<')},
                      CorruptCase{"Binary", std::string("\0\xff\xfe<A>", 7)},
                      CorruptCase{"AnotherRoot", "<Other><A version=\"5\"/></Other>"}),
    [](const ::testing::TestParamInfo<CorruptCase>& info) { return std::string(info.param.label); });

// Names that cannot be element names are carried out but not recorded: recording them would
// leave a document that no longer reads back, and every record with it.
TEST_F(ActionBlobTest, UnrecordableNamesKeepTheDocumentReadable)
{
    const std::string blob = Blob(FileItem("Good", 1, Path(L"good.txt"), "g") +
                                  FileItem("two words", 1, Path(L"spaced.txt"), "s") +
                                  FileItem("", 1, Path(L"nameless.txt"), "n") +
                                  FileItem("9lives", 1, Path(L"digit.txt"), "d"));
    Run(blob);
    for (const wchar_t* name : {L"good.txt", L"spaced.txt", L"nameless.txt", L"digit.txt"})
        EXPECT_TRUE(PathExists(temp_ + L"\\" + name)) << Utf8(name);
    Unload();
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Good", 1}}));

    WriteFileBytes(temp_ + L"\\good.txt", "kept");
    WriteFileBytes(temp_ + L"\\spaced.txt", "overwritten");
    Run(blob);
    EXPECT_EQ(ReadFileBytes(temp_ + L"\\good.txt"), "kept");
    EXPECT_EQ(ReadFileBytes(temp_ + L"\\spaced.txt"), "s");
}

}  // namespace

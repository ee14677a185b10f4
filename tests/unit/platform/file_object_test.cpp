/*
 * Exercises file access on real files in a temporary folder: opening, seeking, reading, writing,
 * replacing a whole file, making folder chains and turning paths into the form the system takes.
 * Paths go to the tested calls as UTF-8, while the test helpers and Win32 take wide strings, hence
 * the conversions throughout. A FileObject holds its file exclusively until Close or its
 * destruction, so a test ends one, by Close or by leaving a block, before it looks at the same
 * file another way. The shared-path tests also need Wine, whose prefix supplies the folder behind
 * a network share.
 */
#include "platform/file_object.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using namespace testing_support;

namespace {

class FileObjectTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = MakeTempFolder(L"file"); }
    void TearDown() override { RemoveTree(folder_); }

    // Joins a name to the test's own folder as UTF-8, the form OpenFile and the probes take.
    Utf8String Path(const char* relative) const { return ToUtf8(folder_) + "\\" + relative; }

    WideString folder_;
};

TEST_F(FileObjectTest, MissingFileOpensOnlyWithCreateAndCreateMakesTheFolders)
{
    const Utf8String path = Path("a\\b\\c\\new.txt");
    EXPECT_EQ(OpenFile(path, false, FileObject::kRead), nullptr);
    // An open that may not create must leave no trace, not even the parent folders.
    EXPECT_FALSE(PathExists(folder_ + L"\\a"));
    auto file = OpenFile(path, true, FileObject::kRead);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(FileExists(path));
    // Path() answers the wide system form that was opened, not the UTF-8 text passed in.
    EXPECT_EQ(file->Path(), L"\\\\?\\" + ToWide(path));
}

struct WriteCase {
    const char* name;
    FileObject::WriteMode mode;
    // The origin and distance matter for kAt; the Append case passes the start of the file and
    // still lands at its end.
    SeekOrigin origin;
    int32_t distance;
    const char* expected;
};

class FileWriteTest : public FileObjectTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(FileWriteTest, WritesAtThePositionOfItsMode)
{
    const WriteCase c = GetParam();
    const Utf8String path = Path("ten.txt");
    WriteFileBytes(ToWide(path), "0123456789");
    auto file = OpenFile(path, false, FileObject::kReadWrite);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Write("abc", c.mode, c.origin, c.distance));
    // Closed first because the open handle is exclusive and would stand in the way of reading the
    // file back.
    file->Close();
    EXPECT_EQ(ReadFileBytes(ToWide(path)), c.expected);
}

// The file holds ten bytes, 0 to 9. Replace also cuts off what is left of the old content. A new
// handle stands at 0, so 7 from the current position is offset 7, and "abc" exactly fills the end.
// From the end, -1 is offset 9, so only the "9" is overwritten and the file grows to twelve bytes.
INSTANTIATE_TEST_SUITE_P(Modes, FileWriteTest,
                         ::testing::Values(WriteCase{"Replace", FileObject::kReplace, SeekOrigin::kBegin, 0, "abc"},
                                           WriteCase{"Append", FileObject::kAppend, SeekOrigin::kBegin, 0,
                                                     "0123456789abc"},
                                           WriteCase{"FromStart", FileObject::kAt, SeekOrigin::kBegin, 2,
                                                     "01abc56789"},
                                           WriteCase{"FromCurrent", FileObject::kAt, SeekOrigin::kCurrent, 7,
                                                     "0123456abc"},
                                           WriteCase{"FromEnd", FileObject::kAt, SeekOrigin::kEnd, -1,
                                                     "012345678abc"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileObjectTest, WriteInUnknownModeOrToAReadOnlyHandleFails)
{
    const Utf8String path = Path("r.txt");
    WriteFileBytes(ToWide(path), "data");
    auto file = OpenFile(path, false, FileObject::kRead);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->Write("x", FileObject::kAppend));
    EXPECT_FALSE(file->Write("x", static_cast<FileObject::WriteMode>(7)));
    // An origin outside the enum is turned down rather than taken for one of the known ones.
    EXPECT_FALSE(file->Seek(0, static_cast<SeekOrigin>(3)));
    file->Close();
    EXPECT_EQ(ReadFileBytes(ToWide(path)), "data");
}

TEST_F(FileObjectTest, SeekAnswersTheNewPositionOnlyWhileOpen)
{
    const Utf8String path = Path("seek.txt");
    WriteFileBytes(ToWide(path), "0123456789");
    auto file = OpenFile(path, false, FileObject::kRead);
    ASSERT_NE(file, nullptr);
    // Three back from the end of ten bytes is 7, and two on from there is 9: each seek starts from
    // where the last one ended.
    EXPECT_EQ(file->Seek(-3, SeekOrigin::kEnd), std::optional<uint32_t>(7));
    EXPECT_EQ(file->Seek(2, SeekOrigin::kCurrent), std::optional<uint32_t>(9));
    EXPECT_EQ(file->Seek(4, SeekOrigin::kBegin), std::optional<uint32_t>(4));
    EXPECT_FALSE(file->Seek(-5, SeekOrigin::kBegin)) << "before the start";
    file->Close();
    // What is tested is whether there is an answer at all. A successful seek to 0 would hold the
    // value 0 and still count as true, so this fails unless the closed object gives no answer.
    EXPECT_FALSE(file->Seek(0, SeekOrigin::kBegin));
    EXPECT_FALSE(file->ReadAll());
    EXPECT_FALSE(file->Write("x", FileObject::kReplace));
}

TEST_F(FileObjectTest, ReadAllStopsTextAtNulButCountsEveryByte)
{
    const Utf8String path = Path("zero.bin");
    // The length of 3 keeps the NUL and the "b", which a plain C string would lose.
    WriteFileBytes(ToWide(path), std::string("a\0b", 3));
    auto file = OpenFile(path, false, FileObject::kRead);
    ASSERT_NE(file, nullptr);
    const std::optional<FileContent> read = file->ReadAll();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, "a");
    EXPECT_EQ(read->bytesRead, 3u);
}

TEST_F(FileObjectTest, ReadAllOfEmptyFileAndFromAnOffset)
{
    const Utf8String empty = Path("empty");
    WriteFileBytes(ToWide(empty), "");
    auto file = OpenFile(empty, false, FileObject::kRead);
    ASSERT_NE(file, nullptr);
    std::optional<FileContent> read = file->ReadAll();
    ASSERT_TRUE(read);
    // An empty file is a successful read of nothing, distinct from the missing result a closed
    // file gives.
    EXPECT_EQ(read->text, "");
    EXPECT_EQ(read->bytesRead, 0u);

    const Utf8String some = Path("some");
    WriteFileBytes(ToWide(some), "0123456789");
    auto other = OpenFile(some, false, FileObject::kRead);
    ASSERT_NE(other, nullptr);
    // The argument is the offset to start from; bytesRead counts from there, so ten bytes read
    // from 4 give 6.
    read = other->ReadAll(4);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, "456789");
    EXPECT_EQ(read->bytesRead, 6u);
}

TEST_F(FileObjectTest, OpeningIsExclusive)
{
    const Utf8String path = Path("one.txt");
    auto first = OpenFile(path, true, FileObject::kWrite);
    ASSERT_NE(first, nullptr);
    // Even a request only to read is refused while the first object is open.
    EXPECT_EQ(OpenFile(path, false, FileObject::kRead), nullptr);
    first->Close();
    EXPECT_NE(OpenFile(path, false, FileObject::kRead), nullptr);
}

TEST_F(FileObjectTest, PathsBeyondTheClassicLimitWork)
{
    Utf8String path = ToUtf8(folder_);
    // Twelve folders add 398 characters and the file name 9 more, well past the classic limit of
    // 260, while each single name stays short enough for the file system. Only the total length is
    // put to the test.
    for (int i = 0; i < 12; ++i)
        path += "\\folder_with_a_rather_long_name_" + std::to_string(i);
    path += "\\deep.txt";
    ASSERT_GT(path.size(), 300u);
    {
        // The block ends the object's life, which closes the file; otherwise the exclusive handle
        // would make the second open fail.
        auto file = OpenFile(path, true, FileObject::kReadWrite);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(file->Write("deep", FileObject::kReplace));
    }
    EXPECT_TRUE(FileExists(path));
    auto again = OpenFile(path, false, FileObject::kRead);
    ASSERT_NE(again, nullptr);
    const std::optional<FileContent> read = again->ReadAll();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, "deep");
}

TEST_F(FileObjectTest, UnconvertiblePathsAreRefusedAndProbesAnswerFalse)
{
    // The bytes FF and FE never occur in valid UTF-8, so this path has no wide form.
    const Utf8String bad = ToUtf8(folder_) + "\\bad\xFF\xFE.txt";
    EXPECT_EQ(OpenFile(bad, true, FileObject::kWrite), nullptr);
    // Built directly because OpenFile answers null for any failure and hides which kind it was.
    // OpenFailed() is kept for a refusal by the system, so a path that could not be converted
    // leaves both IsOpen() and OpenFailed() false.
    FileObject direct(bad, FileObject::kWrite, false);
    EXPECT_FALSE(direct.IsOpen());
    EXPECT_FALSE(direct.OpenFailed());  // it never reached the system
    EXPECT_FALSE(FileExists(bad));
    EXPECT_FALSE(IsReadOnly(bad));
}

TEST_F(FileObjectTest, ReadOnlyProbe)
{
    const Utf8String path = Path("ro.txt");
    WriteFileBytes(ToWide(path), "x");
    EXPECT_FALSE(IsReadOnly(path));
    SetFileAttributesW(ToWide(path).c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(IsReadOnly(path));
    EXPECT_EQ(OpenFile(path, false, FileObject::kWrite), nullptr);
}

TEST_F(FileObjectTest, FolderChainReportsTheLastFolderAndAcceptsExistingOnes)
{
    EXPECT_EQ(CreateFolderChain(folder_, L"x\\y\\z"), std::optional<WideString>(folder_ + L"\\x\\y\\z"));
    EXPECT_TRUE(PathExists(folder_ + L"\\x\\y\\z"));
    // A backslash at the end of the base must not be doubled in the answer, and folders that
    // already exist count as success.
    EXPECT_EQ(CreateFolderChain(folder_ + L"\\", L"x\\y\\z"), std::optional<WideString>(folder_ + L"\\x\\y\\z"));
    WriteFileBytes(folder_ + L"\\file", "f");
    // A plain file stands where the chain needs a folder, so the chain cannot go on and there is
    // no path to report.
    EXPECT_FALSE(CreateFolderChain(folder_, L"file\\sub"));
}

}  // namespace

// The system form of each kind of path, and the part below which folders are made.
struct PathFormCase {
    const char* label;
    const wchar_t* path;
    const wchar_t* systemForm;
    const wchar_t* root;  // the part PathRootLength keeps, or null for none
};

void PrintTo(const PathFormCase& c, std::ostream* os)
{
    *os << c.label;
}

class PathFormTest : public ::testing::TestWithParam<PathFormCase> {};

TEST_P(PathFormTest, SystemFormAndRoot)
{
    const PathFormCase& c = GetParam();
    // LongPath only rewrites the text, whatever its length, while SystemPath answers nothing when
    // the result is too long. For the short paths here the two must agree.
    EXPECT_EQ(LongPath(c.path), c.systemForm);
    EXPECT_EQ(SystemPath(c.path), std::optional<WideString>(c.systemForm));
    const size_t root = PathRootLength(c.path);
    // A null root means the path has no part to build folders below, which PathRootLength reports
    // as npos.
    if (c.root) {
        ASSERT_NE(root, WideString::npos);
        EXPECT_EQ(WideString(c.path).substr(0, root), c.root);
    } else {
        EXPECT_EQ(root, WideString::npos);
    }
}

// A drive path just gains the prefix; a share path also swaps its two leading backslashes for
// UNC\, so \\srv\share\a becomes \\?\UNC\srv\share\a. Paths already prefixed pass unchanged. The
// root is measured in the form given and leaves out the backslash after it: 2 characters for C:, 6
// for \\?\C:. A server without a share has none.
INSTANTIATE_TEST_SUITE_P(
    Forms, PathFormTest,
    ::testing::Values(PathFormCase{"Drive", L"C:\\a\\b.txt", L"\\\\?\\C:\\a\\b.txt", L"C:"},
                      PathFormCase{"Unc", L"\\\\srv\\share\\a\\b.txt", L"\\\\?\\UNC\\srv\\share\\a\\b.txt",
                                   L"\\\\srv\\share"},
                      PathFormCase{"UncShareOnly", L"\\\\srv\\share", L"\\\\?\\UNC\\srv\\share", L"\\\\srv\\share"},
                      PathFormCase{"UncWithoutShare", L"\\\\srv", L"\\\\?\\UNC\\srv", nullptr},
                      PathFormCase{"PrefixedDrive", L"\\\\?\\C:\\a\\b.txt", L"\\\\?\\C:\\a\\b.txt", L"\\\\?\\C:"},
                      PathFormCase{"PrefixedUnc", L"\\\\?\\UNC\\srv\\share\\a", L"\\\\?\\UNC\\srv\\share\\a",
                                   L"\\\\?\\UNC\\srv\\share"},
                      PathFormCase{"NoBackslash", L"name.txt", L"\\\\?\\name.txt", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// The system cuts a longer path short and would open another file: such a path reaches it
// nowhere, not even to make its folders.
TEST_F(FileObjectTest, PathLongerThanTheSystemTakesIsRefused)
{
    WideString path = folder_;
    // Grows the path by one-letter folders, so that no single name is too long and only the total
    // breaks the limit. The 4 is the prefix LongPath adds and the 2 is the last "\\f".
    while (path.size() + 4 + 2 < kMaxSystemPathLength + 1)
        path += L"\\d";
    path += L"\\f";
    // The loop moves in steps of two and may end one character over, depending on the length of
    // the temporary folder. Setting the size makes the system form exactly one character longer
    // than allowed.
    path.resize(kMaxSystemPathLength + 1 - 4, L'f');
    ASSERT_EQ(LongPath(path).size(), kMaxSystemPathLength + 1);
    EXPECT_FALSE(SystemPath(path));
    const Utf8String utf8 = ToUtf8(path);
    EXPECT_EQ(OpenFile(utf8, true, FileObject::kWrite), nullptr);
    // The refusal has to come before any folder is made, even though the first of them alone would
    // be short enough.
    EXPECT_FALSE(PathExists(folder_ + L"\\d"));
    EXPECT_FALSE(FileExists(utf8));
    EXPECT_FALSE(RemoveFile(utf8));
}

// Files below \\server\share, reached through a share folder in the prefix's dosdevices\unc, and
// paths already in "\\?\" form: opened, their folders made below the share or the drive.
struct SharedPathCase {
    const char* label;
    // Picks the share or the local folder and builds the path in the form under test.
    WideString (*path)(const WideString& share, const WideString& local);  // share: \\server\share
};

void PrintTo(const SharedPathCase& c, std::ostream* os)
{
    *os << c.label;
}

class SharedPathTest : public FileObjectTest, public ::testing::WithParamInterface<SharedPathCase> {
protected:
    void SetUp() override
    {
        FileObjectTest::SetUp();
        wchar_t prefix[4096] = {};
        ASSERT_GT(GetEnvironmentVariableW(L"WINEPREFIX", prefix, 4096), 0u) << "not under Wine";
        WideString unc = WideString(L"Z:") + prefix;
        std::replace(unc.begin(), unc.end(), L'/', L'\\');
        unc += L"\\dosdevices\\unc";
        CreateDirectoryW(unc.c_str(), nullptr);
        CreateDirectoryW((unc + L"\\oxmserver").c_str(), nullptr);
        // The process id keeps runs that use the same prefix at the same time out of each other's
        // share.
        shareName_ = L"share" + std::to_wstring(GetCurrentProcessId());
        shareFolder_ = unc + L"\\oxmserver\\" + shareName_;
        // CreateDirectoryW fails on a folder that exists, so one left by an earlier run with the
        // same process id has to go first.
        RemoveTree(shareFolder_);
        ASSERT_TRUE(CreateDirectoryW(shareFolder_.c_str(), nullptr));
    }
    void TearDown() override
    {
        // Only this run's share is removed; the folders above it stay, as other runs may have
        // shares there.
        RemoveTree(shareFolder_);
        FileObjectTest::TearDown();
    }
    WideString shareName_;
    WideString shareFolder_;  // where \\oxmserver\share<pid> lives
};

TEST_P(SharedPathTest, OpensAndMakesItsFolders)
{
    const WideString share = L"\\\\oxmserver\\" + shareName_;
    const WideString path = GetParam().path(share, folder_);
    {
        auto file = OpenFile(ToUtf8(path), true, FileObject::kReadWrite);
        ASSERT_NE(file, nullptr) << ToUtf8(path);
        ASSERT_TRUE(file->Write("shared", FileObject::kReplace));
        EXPECT_EQ(file->Path(), LongPath(path));
    }
    EXPECT_TRUE(FileExists(ToUtf8(path)));
    // The share's name appears only in the two share forms, so it tells which real folder must
    // hold the file.
    const bool onShare = path.find(shareName_) != WideString::npos;
    // Read through the folder behind the share, not the share path, to show where the bytes really
    // landed.
    EXPECT_EQ(ReadFileBytes((onShare ? shareFolder_ : folder_) + L"\\a\\b\\f.txt"), "shared");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SharedPathTest,
    ::testing::Values(SharedPathCase{"Unc", [](const WideString& s, const WideString&) { return s + L"\\a\\b\\f.txt"; }},
                      SharedPathCase{"PrefixedUnc",
                                     [](const WideString& s, const WideString&) {
                                         // substr(2) drops the two leading backslashes, which the
                                         // UNC prefix replaces.
                                         return L"\\\\?\\UNC\\" + s.substr(2) + L"\\a\\b\\f.txt";
                                     }},
                      SharedPathCase{"PrefixedDrive",
                                     [](const WideString&, const WideString& l) { return L"\\\\?\\" + l + L"\\a\\b\\f.txt"; }}),
    [](const auto& info) { return std::string(info.param.label); });

// The old content or the new one, never a mix; with keepOldAs the old file is kept there.
TEST_F(FileObjectTest, ReplaceFileContentSwapsTheWholeFile)
{
    const Utf8String path = Path("doc.xml"), temp = Path("doc.xml.tmp"), kept = Path("doc.xml.bad");
    WriteFileBytes(ToWide(path), "old");
    // The place for the old file is already taken, so the second replacement must overwrite what
    // is there.
    WriteFileBytes(ToWide(kept), "older");
    ASSERT_TRUE(ReplaceFileContent(path, temp, "new"));
    EXPECT_EQ(ReadFileBytes(ToWide(path)), "new");
    EXPECT_FALSE(FileExists(temp));
    // What is kept is the content just before this call, "new" from the first replacement, not the
    // original "old".
    ASSERT_TRUE(ReplaceFileContent(path, temp, "newer", kept));
    EXPECT_EQ(ReadFileBytes(ToWide(path)), "newer");
    EXPECT_EQ(ReadFileBytes(ToWide(kept)), "new");
    // Into a missing folder: made on the way, as for any file created.
    ASSERT_TRUE(ReplaceFileContent(Path("sub\\doc.xml"), Path("sub\\doc.xml.tmp"), "made"));
    EXPECT_EQ(ReadFileBytes(folder_ + L"\\sub\\doc.xml"), "made");

    // What cannot be replaced (here a folder) stays as it was, and the temporary file goes.
    ASSERT_TRUE(CreateDirectoryW((folder_ + L"\\dir.xml").c_str(), nullptr));
    EXPECT_FALSE(ReplaceFileContent(Path("dir.xml"), temp, "lost"));
    EXPECT_FALSE(FileExists(temp));
    EXPECT_TRUE(GetFileAttributesW((folder_ + L"\\dir.xml").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

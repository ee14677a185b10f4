// File actions through the built plug-in.
#include "platform/file_object.h"
#include "support/action_test_support.h"

#include <algorithm>
#include <ostream>

using namespace testing_support;

namespace {

class FileActionTest : public ActionTest {};

TEST_F(FileActionTest, CreatesMissingFoldersAndTheFile)
{
    const WideString file = temp_ + L"\\one\\two\\three\\out.txt";
    // Text arrives from the parser as UTF-8 with references decoded, and is written as it is.
    EXPECT_EQ(Run(Blob(FileItem("Deep", 1, Utf8(file), "line 1\nK\xC3\xB6ln &amp; &lt;more&gt;"))), 0);
    EXPECT_EQ(ReadFileBytes(file), "line 1\nK\xC3\xB6ln & <more>");
}

TEST_F(FileActionTest, ReplacesTheWholeFile)
{
    const WideString file = temp_ + L"\\replace.txt";
    WriteFileBytes(file, "a much longer content than the new one");
    Run(Blob(FileItem("Short", 1, Utf8(file), "new")));
    EXPECT_EQ(ReadFileBytes(file), "new");
}

TEST_F(FileActionTest, EmptyDataLeavesAnEmptyFileAndSucceeds)
{
    const WideString file = temp_ + L"\\empty.txt";
    WriteFileBytes(file, "something");
    Run(Blob(FileItem("Empty", 1, Utf8(file), "") + FileItem("Next", 1, Utf8(temp_ + L"\\next.txt"), "n")));
    EXPECT_TRUE(PathExists(file));
    EXPECT_EQ(ReadFileBytes(file), "");
    EXPECT_EQ(ReadFileBytes(temp_ + L"\\next.txt"), "n");
    Unload();
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Empty", 1}, {"Next", 1}}));
}

TEST_F(FileActionTest, OtherOperationsMakeNoItem)
{
    Run(Blob(FileItem("Append", 1, Utf8(temp_ + L"\\append.txt"), "a", "Append") +
             FileItem("Lower", 1, Utf8(temp_ + L"\\lower.txt"), "l", "write") +
             FileItem("Next", 1, Utf8(temp_ + L"\\next.txt"), "n")));
    EXPECT_FALSE(PathExists(temp_ + L"\\append.txt"));
    EXPECT_FALSE(PathExists(temp_ + L"\\lower.txt"));
    EXPECT_EQ(ReadFileBytes(temp_ + L"\\next.txt"), "n");
}

TEST_F(FileActionTest, LongPathsWork)
{
    WideString folder = temp_;
    for (int i = 0; i < 12; ++i)
        folder += L"\\a_rather_long_folder_name_" + std::to_wstring(i);
    const WideString file = folder + L"\\deep.txt";
    ASSERT_GT(file.size(), 300u);
    Run(Blob(FileItem("Long", 1, Utf8(file), "deep")));
    EXPECT_EQ(ReadFileBytes(L"\\\\?\\" + file), "deep");
}

// Paths as Windows reads them: the long-path prefix turns the system's own normalisation off,
// so a path is first made full as GetFullPathNameW makes it. %T is the test folder, %S the test
// folder written with "/"; a null name means the path is refused, by the file object and by the
// file item, which then stops the run.
struct PathCase {
    const char* label;
    const char* written;
    const wchar_t* stored;  // below the test folder
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.label;
}

class FilePathTest : public ActionTest, public ::testing::WithParamInterface<PathCase> {
protected:
    std::string Written() const
    {
        std::string slashed = Utf8(temp_);
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        std::string path = GetParam().written;
        for (const auto& [mark, text] : {std::pair<std::string, std::string>{"%T", Utf8(temp_)}, {"%S", slashed}})
            for (size_t at = path.find(mark); at != std::string::npos; at = path.find(mark))
                path.replace(at, mark.size(), text);
        return path;
    }
    // The names a refused relative path could have landed on.
    std::vector<WideString> StrayPlaces() const
    {
        wchar_t current[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, current);
        return {WideString(current) + L"\\oxm_relative.txt", L"C:\\oxm_relative.txt"};
    }
    void TearDown() override
    {
        for (const WideString& stray : StrayPlaces())
            DeleteFileW(stray.c_str());
        ActionTest::TearDown();
    }
};

TEST_P(FilePathTest, ThroughTheFileObjectAndTheFileItem)
{
    const PathCase& c = GetParam();
    const std::string path = Written();
    {
        std::unique_ptr<FileObject> file = OpenFile(path, true, FileObject::kWrite);
        EXPECT_EQ(file != nullptr, c.stored != nullptr) << path;
        if (file)
            ASSERT_TRUE(file->Write("object", FileObject::kReplace));
    }
    if (c.stored) {
        const WideString stored = temp_ + L"\\" + c.stored;
        EXPECT_EQ(ReadFileBytes(stored), "object");
        EXPECT_TRUE(FileExists(path));
        ASSERT_TRUE(RemoveFile(path));
        EXPECT_FALSE(PathExists(stored));
    }
    Run(Blob(FileItem("Path", 1, path, "item") + FileItem("Next", 1, Utf8(temp_ + L"\\next.txt"), "n")));
    if (c.stored) {
        EXPECT_EQ(ReadFileBytes(temp_ + L"\\" + c.stored), "item");
        EXPECT_TRUE(PathExists(temp_ + L"\\next.txt"));
    } else {
        EXPECT_FALSE(PathExists(temp_ + L"\\next.txt")) << "the failed item stops the run";
        const std::vector<std::string> lines = TakeLog(false);
        // The code is the system's: under Wine 2 for a relative path, 123 for "\x".
        EXPECT_TRUE(HasLineStarting(lines, "  Action failed, the run stops: Path version 1, file " + path + ", error "))
            << ::testing::PrintToString(lines);
        EXPECT_FALSE(HasLine(lines, "  Action failed, the run stops: Path version 1, file " + path + ", error 0"));
    }
    // Nothing lands under a name with a trailing dot, which Explorer cannot delete, nor beside
    // the current folder.
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((L"\\\\?\\" + temp_ + L"\\*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        const WideString name = data.cFileName;
        EXPECT_TRUE(name == L"." || name == L".." || name.back() != L'.') << ToUtf8(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    for (const WideString& stray : StrayPlaces())
        EXPECT_FALSE(PathExists(stray)) << ToUtf8(stray);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FilePathTest,
    ::testing::Values(PathCase{"Plain", "%T\\plain.txt", L"plain.txt"},
                      PathCase{"ForwardSlashes", "%S/fs/a.txt", L"fs\\a.txt"},
                      PathCase{"MixedSlashes", "%T/mixed\\a.txt", L"mixed\\a.txt"},
                      PathCase{"DotSegments", "%T\\x\\.\\y\\..\\dots.txt", L"x\\dots.txt"},
                      PathCase{"DotDotAtTheEnd", "%T\\up\\sub\\..\\..\\up.txt", L"up.txt"},
                      PathCase{"DoubledSeparators", "%T\\\\twice\\\\a.txt", L"twice\\a.txt"},
                      PathCase{"TrailingDotFolder", "%T\\folder.\\a.txt", L"folder\\a.txt"},
                      // As the system keeps it: only a dot ends a folder's name in a full path.
                      PathCase{"TrailingSpaceFolder", "%T\\spaced \\a.txt", L"spaced \\a.txt"},
                      PathCase{"TrailingSpacesName", "%T\\name.txt  ", L"name.txt"},
                      PathCase{"TrailingDotsName", "%T\\name.txt..", L"name.txt"},
                      PathCase{"Relative", "oxm_relative.txt", nullptr},
                      PathCase{"DriveRelative", "C:oxm_relative.txt", nullptr},
                      PathCase{"RootRelative", "\\oxm_relative.txt", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

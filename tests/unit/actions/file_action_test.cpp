// File actions through the built plug-in.
#include "support/action_test_support.h"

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

}  // namespace

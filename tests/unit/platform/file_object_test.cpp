#include "platform/file_object.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

class FileObjectTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = MakeTempFolder(L"file"); }
    void TearDown() override { RemoveTree(folder_); }

    Utf8String Path(const char* relative) const { return ToUtf8(folder_) + "\\" + relative; }

    WideString folder_;
};

TEST_F(FileObjectTest, MissingFileOpensOnlyWithCreateAndCreateMakesTheFolders)
{
    const Utf8String path = Path("a\\b\\c\\new.txt");
    EXPECT_EQ(OpenFile(path, false, FileObject::kRead), nullptr);
    EXPECT_FALSE(PathExists(folder_ + L"\\a"));
    auto file = OpenFile(path, true, FileObject::kRead);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(file->Path(), L"\\\\?\\" + ToWide(path));
}

struct WriteCase {
    const char* name;
    int mode;
    int origin;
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
    uint32_t written = 99;
    ASSERT_TRUE(file->Write("abc", c.mode, c.origin, c.distance, &written));
    EXPECT_EQ(written, 3u);
    file->Close();
    EXPECT_EQ(ReadFileBytes(ToWide(path)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, FileWriteTest,
                         ::testing::Values(WriteCase{"Replace", FileObject::kReplace, 0, 0, "abc"},
                                           WriteCase{"Append", FileObject::kAppend, 0, 0, "0123456789abc"},
                                           WriteCase{"FromStart", FileObject::kAt, 0, 2, "01abc56789"},
                                           WriteCase{"FromEnd", FileObject::kAt, 2, -1, "012345678abc"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileObjectTest, WriteInUnknownModeOrToAReadOnlyHandleFailsWithZeroCount)
{
    const Utf8String path = Path("r.txt");
    WriteFileBytes(ToWide(path), "data");
    auto file = OpenFile(path, false, FileObject::kRead);
    ASSERT_NE(file, nullptr);
    uint32_t written = 99;
    EXPECT_FALSE(file->Write("x", FileObject::kAppend, 0, 0, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(file->Write("x", 7, 0, 0, &written));
    EXPECT_FALSE(file->Seek(0, 3));
}

TEST_F(FileObjectTest, ReadAllStopsTextAtNulButCountsEveryByte)
{
    const Utf8String path = Path("zero.bin");
    WriteFileBytes(ToWide(path), std::string("a\0b", 3));
    auto file = OpenFile(path, false, FileObject::kRead);
    ASSERT_NE(file, nullptr);
    Utf8String text = "stale";
    uint32_t count = 0;
    ASSERT_TRUE(file->ReadAll(text, 0, &count));
    EXPECT_EQ(text, "a");
    EXPECT_EQ(count, 3u);
}

TEST_F(FileObjectTest, ReadAllOfEmptyFileAndFromAnOffset)
{
    const Utf8String empty = Path("empty");
    WriteFileBytes(ToWide(empty), "");
    auto file = OpenFile(empty, false, FileObject::kRead);
    ASSERT_NE(file, nullptr);
    Utf8String text = "stale";
    uint32_t count = 7;
    EXPECT_TRUE(file->ReadAll(text, 0, &count));
    EXPECT_EQ(text, "");
    EXPECT_EQ(count, 0u);

    const Utf8String some = Path("some");
    WriteFileBytes(ToWide(some), "0123456789");
    auto other = OpenFile(some, false, FileObject::kRead);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->ReadAll(text, 4, &count));
    EXPECT_EQ(text, "456789");
    EXPECT_EQ(count, 6u);
}

TEST_F(FileObjectTest, OpeningIsExclusive)
{
    const Utf8String path = Path("one.txt");
    auto first = OpenFile(path, true, FileObject::kWrite);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(OpenFile(path, false, FileObject::kRead), nullptr);
    first->Close();
    EXPECT_NE(OpenFile(path, false, FileObject::kRead), nullptr);
}

TEST_F(FileObjectTest, PathsBeyondTheClassicLimitWork)
{
    Utf8String path = ToUtf8(folder_);
    for (int i = 0; i < 12; ++i)
        path += "\\folder_with_a_rather_long_name_" + std::to_string(i);
    path += "\\deep.txt";
    ASSERT_GT(path.size(), 300u);
    {
        auto file = OpenFile(path, true, FileObject::kReadWrite);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(file->Write("deep", FileObject::kReplace));
    }
    EXPECT_TRUE(FileExists(path));
    auto again = OpenFile(path, false, FileObject::kRead);
    ASSERT_NE(again, nullptr);
    Utf8String text;
    ASSERT_TRUE(again->ReadAll(text));
    EXPECT_EQ(text, "deep");
}

TEST_F(FileObjectTest, UnconvertiblePathsAreRefusedAndProbesAnswerFalse)
{
    const Utf8String bad = ToUtf8(folder_) + "\\bad\xFF\xFE.txt";
    EXPECT_EQ(OpenFile(bad, true, FileObject::kWrite), nullptr);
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
    WideString last;
    EXPECT_TRUE(CreateFolderChain(folder_, L"x\\y\\z", &last));
    EXPECT_EQ(last, folder_ + L"\\x\\y\\z");
    EXPECT_TRUE(CreateFolderChain(folder_ + L"\\", L"x\\y\\z", &last));
    EXPECT_EQ(last, folder_ + L"\\x\\y\\z");
    WriteFileBytes(folder_ + L"\\file", "f");
    EXPECT_FALSE(CreateFolderChain(folder_, L"file\\sub", &last));
    EXPECT_TRUE(last.empty());
}

}  // namespace

// GetKeyfileVersion called as the host calls it, through the host's loader on the built DLL, on
// key files made at build time (tests/keyfiles), and the resource walk on plain bytes.
#include "client/plugin_client.h"
#include "frame/keyfile_resource.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace testing_support;

constexpr char kFill = '#';
constexpr uint32_t kCountFill = 0xDEADBEEFu;
constexpr size_t kBufferSize = 32768 + 64;

struct Answer {
    int32_t result;
    uint32_t count;
    std::vector<char> buffer;
};

Answer CallKeyfileVersion(const std::string& path)
{
    oxm_client::PluginLibrary plugin;
    const bool loaded = plugin.Load(oxm_client::PluginBesideProgram()) == oxm_client::LoadStatus::Loaded;
    EXPECT_TRUE(loaded);
    Answer answer{-1, kCountFill, std::vector<char>(kBufferSize, kFill)};
    if (loaded)
        answer.result = plugin.GetKeyfileVersion(7, path.c_str(), 9, answer.buffer.data(), &answer.count);
    return answer;
}

std::string KeyfilePath(const wchar_t* name)
{
    return ToUtf8(BinPath((WideString(L"keyfiles\\") + name + L".key").c_str()));
}

struct KeyfileCase {
    const wchar_t* file;
    std::string written;  // the bytes the buffer receives; count is their number
};

void PrintTo(const KeyfileCase& c, std::ostream* os)
{
    *os << ToUtf8(c.file);
}

class GetKeyfileVersionFile : public testing::TestWithParam<KeyfileCase> {};

TEST_P(GetKeyfileVersionFile, CopiesTheTextOfTheFirstResource)
{
    const std::string path = KeyfilePath(GetParam().file);
    ASSERT_TRUE(PathExists(ToWide(path))) << path;
    const Answer answer = CallKeyfileVersion(path);
    const std::string& written = GetParam().written;
    EXPECT_EQ(answer.result, 1);
    EXPECT_EQ(answer.count, written.size());
    EXPECT_EQ(std::string(answer.buffer.data(), written.size()), written);
    // No terminator and nothing else beyond the text.
    for (size_t i = written.size(); i < answer.buffer.size(); ++i)
        ASSERT_EQ(answer.buffer[i], kFill) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Keyfiles, GetKeyfileVersionFile,
    testing::Values(KeyfileCase{L"zero_counts", "10.2.3"}, KeyfileCase{L"skipped_items", "7.1.0.42"},
                    KeyfileCase{L"several", "three"},
                    // strncpy: the NUL ends the copy, the rest of the count is NUL-filled.
                    KeyfileCase{L"nul_inside", std::string("ab\0\0\0\0", 6)},
                    KeyfileCase{L"long_text", [] {
                                    std::string text;
                                    for (int i = 0; i < 30; ++i)
                                        text += "0123456789";
                                    return text;
                                }()},
                    // Walks that would leave the resource, or a negative length: empty text.
                    KeyfileCase{L"first_truncated", ""}, KeyfileCase{L"text_cut", ""},
                    KeyfileCase{L"items_past_end", ""}, KeyfileCase{L"negative_length", ""},
                    KeyfileCase{L"zero_length", ""},
                    // Resources, but none of type 119.
                    KeyfileCase{L"no_version", ""}),
    [](const testing::TestParamInfo<KeyfileCase>& info) { return ToUtf8(info.param.file); });

class GetKeyfileVersionTempFiles : public testing::Test {
protected:
    void SetUp() override { folder_ = MakeTempFolder(L"keyfile"); }
    void TearDown() override { RemoveTree(folder_); }
    WideString folder_;
};

TEST_F(GetKeyfileVersionTempFiles, UnloadableFileAnswersZeroAndTouchesNothing)
{
    WriteFileBytes(folder_ + L"\\text.key", "not a program file at all");
    WriteFileBytes(folder_ + L"\\empty.key", "");
    const std::vector<std::string> paths = {ToUtf8(folder_ + L"\\missing.key"), ToUtf8(folder_ + L"\\text.key"),
                                            ToUtf8(folder_ + L"\\empty.key"), ToUtf8(folder_)};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const Answer answer = CallKeyfileVersion(path);
        EXPECT_EQ(answer.result, 0);
        EXPECT_EQ(answer.count, kCountFill);
        EXPECT_EQ(answer.buffer, std::vector<char>(kBufferSize, kFill));
    }
}

TEST_F(GetKeyfileVersionTempFiles, LeavesTheKeyFileFree)
{
    // Released again: the file can be replaced right after the call.
    const WideString copy = folder_ + L"\\copy.key";
    ASSERT_TRUE(CopyFileW(BinPath(L"keyfiles\\zero_counts.key").c_str(), copy.c_str(), FALSE));
    EXPECT_EQ(CallKeyfileVersion(ToUtf8(copy)).result, 1);
    EXPECT_TRUE(DeleteFileW(copy.c_str()));
}

TEST_F(GetKeyfileVersionTempFiles, KeyFileOpenForWritingIsNotRead)
{
    // Loaded exclusively: a file someone may be writing is not read half-written.
    const WideString copy = folder_ + L"\\written.key";
    ASSERT_TRUE(CopyFileW(BinPath(L"keyfiles\\zero_counts.key").c_str(), copy.c_str(), FALSE));
    HANDLE writer = CreateFileW(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    const Answer held = CallKeyfileVersion(ToUtf8(copy));
    CloseHandle(writer);
    EXPECT_EQ(held.result, 0);
    EXPECT_EQ(held.count, kCountFill);
    EXPECT_EQ(CallKeyfileVersion(ToUtf8(copy)).result, 1);
}

// --- The walk over plain bytes, at the exact boundaries.

std::vector<uint8_t> Resource(uint32_t n1, uint32_t n2, int16_t n3, const std::string& text, size_t cut = 0)
{
    std::vector<uint8_t> bytes(32, 0xAA);
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // Counts too large to write out stand alone, as in a resource that claims more than it has.
    put32(n1);
    for (uint32_t i = 0; n1 < 64 && i < n1; ++i)
        put32(0x11111111u);
    put32(n2);
    for (uint32_t i = 0; n2 < 64 && i < n2; ++i) {
        bytes.push_back(0x22);
        bytes.push_back(0x22);
    }
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(n3)));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(n3) >> 8));
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.resize(bytes.size() - cut);
    return bytes;
}

struct WalkCase {
    const char* label;
    std::vector<uint8_t> bytes;
    std::string text;
};

void PrintTo(const WalkCase& c, std::ostream* os)
{
    *os << c.label;
}

class KeyfileWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(KeyfileWalk, StaysInsideTheResource)
{
    const std::vector<uint8_t>& bytes = GetParam().bytes;
    // Copied to a block of exactly that size, so a read past the end is a read past the block.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() ? bytes.size() : 1]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    EXPECT_EQ(KeyfileVersionText(exact.get(), bytes.size()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, KeyfileWalk,
    testing::Values(
        WalkCase{"TextAtOffset42", Resource(0, 0, 3, "1.0"), "1.0"},
        WalkCase{"SkipsItemsAndUnits", Resource(3, 5, 4, "2.5x"), "2.5x"},
        WalkCase{"TextEndsExactlyAtTheEnd", Resource(1, 1, 1, "9"), "9"},
        WalkCase{"TextOneByteShort", Resource(1, 1, 2, "9"), ""},
        WalkCase{"LengthOneByteShort", Resource(0, 0, 0, "", 1), ""},
        WalkCase{"ZeroLengthAtTheEnd", Resource(0, 0, 0, ""), ""},
        WalkCase{"N2CutShort", std::vector<uint8_t>(38, 0), ""},
        WalkCase{"HeaderOnly", std::vector<uint8_t>(32, 0), ""},
        WalkCase{"Nothing", {}, ""},
        WalkCase{"N1WrapsIn32Bits", Resource(0x40000000u, 0, 3, "bad"), ""},
        WalkCase{"N1Huge", Resource(0xFFFFFFFFu, 0, 3, "bad"), ""},
        WalkCase{"N2WrapsIn32Bits", Resource(0, 0x80000000u, 3, "bad"), ""},
        WalkCase{"NegativeLength", Resource(0, 0, -1, "bad"), ""},
        WalkCase{"MostNegativeLength", Resource(0, 0, -32768, "bad"), ""},
        WalkCase{"LargestLength", Resource(0, 0, 32767, std::string(32767, 'v')), std::string(32767, 'v')}),
    [](const testing::TestParamInfo<WalkCase>& info) { return info.param.label; });

TEST(KeyfileCopy, FollowsStrncpy)
{
    char buffer[8];
    std::memset(buffer, kFill, sizeof buffer);
    CopyKeyfileVersion(std::string("a\0b", 3), buffer);
    EXPECT_EQ(std::string(buffer, 4), std::string("a\0\0#", 4));
    std::memset(buffer, kFill, sizeof buffer);
    CopyKeyfileVersion("", buffer);
    EXPECT_EQ(buffer[0], kFill);
    CopyKeyfileVersion("xyz", nullptr);  // no buffer: nothing to do
}

}  // namespace

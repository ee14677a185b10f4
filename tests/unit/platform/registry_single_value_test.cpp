// Single registry values read and written on their own, on a key of the prefix's real registry,
// and the one table of root names with the spellings each caller takes.
#include "platform/registry_single_value.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <ostream>
#include <vector>

namespace {

using testing_support::DeleteRegistryTree;

// --- root names ---

struct RootNameCase {
    // Each row looks the same name up in both spellings; an empty optional means that spelling
    // does not take the name.
    const char* name;
    std::optional<RegistryRoot> asLong;
    std::optional<RegistryRoot> asShort;
};

void PrintTo(const RootNameCase& c, std::ostream* out)
{
    *out << '"' << c.name << '"';
}

class RootNameTest : public ::testing::TestWithParam<RootNameCase> {};

// Neither spelling falls back to the other: "HKLM" is found only as a short name and
// "HKEY_LOCAL_MACHINE" only as a long one. Case and surrounding blanks count as well.
TEST_P(RootNameTest, EachCallerTakesItsOwnSpellingOnly)
{
    const RootNameCase& c = GetParam();
    EXPECT_EQ(FindRegistryRoot(c.name, RootSpelling::kLong), c.asLong);
    EXPECT_EQ(FindRegistryRoot(c.name, RootSpelling::kShort), c.asShort);
}

constexpr std::nullopt_t kNone = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Names, RootNameTest,
    ::testing::Values(RootNameCase{"HKEY_LOCAL_MACHINE", RegistryRoot::kLocalMachine, kNone},
                      RootNameCase{"HKLM", kNone, RegistryRoot::kLocalMachine},
                      RootNameCase{"HKEY_CURRENT_USER", RegistryRoot::kCurrentUser, kNone},
                      RootNameCase{"HKCU", kNone, RegistryRoot::kCurrentUser},
                      RootNameCase{"HKU", kNone, RegistryRoot::kUsers},
                      RootNameCase{"HKCR", kNone, RegistryRoot::kClassesRoot},
                      RootNameCase{"HKEY_PERFORMANCE_NLSTEXT", RegistryRoot::kPerformanceNlsText, kNone},
                      RootNameCase{"HKCC", kNone, kNone},  // the pre-app parameter never took it
                      RootNameCase{"hklm", kNone, kNone},
                      RootNameCase{"hkey_local_machine", kNone, kNone},
                      RootNameCase{"HKLM ", kNone, kNone},
                      RootNameCase{"HKEY_LOCAL_MACHINE\\SOFTWARE", kNone, kNone},
                      RootNameCase{"", kNone, kNone}));

// Turns each root into its long name and looks that up again. The loop relies on the enumerators
// running from 0 without gaps and on kPerformanceNlsText being the last; a root added after it
// would go unchecked.
TEST(RootNameTable, EveryRootKeysItsLongName)
{
    for (int i = 0; i <= static_cast<int>(RegistryRoot::kPerformanceNlsText); ++i) {
        const auto root = static_cast<RegistryRoot>(i);
        EXPECT_EQ(FindRegistryRoot(RegistryRootName(root), RootSpelling::kLong), root) << RegistryRootName(root);
    }
}

// --- values ---

class SingleValueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = L"Software\\OXMTest_SingleValue_" + std::to_wstring(GetCurrentProcessId());
        DeleteRegistryTree(HKEY_CURRENT_USER, path_);
    }
    void TearDown() override { DeleteRegistryTree(HKEY_CURRENT_USER, path_); }

    // The text in below is appended directly to the path, so it must begin with its own backslash,
    // as in L"\\Made\\Deeper".
    RegistryLocation Location(const WideString& below = WideString()) const
    {
        return {RegistryRoot::kCurrentUser, ToUtf8(path_ + below)};
    }
    // Creates the key if needed and stores the bytes unchecked, so type and length may disagree. A
    // null name sets the key's default value.
    void SetRaw(const wchar_t* name, DWORD type, const std::vector<uint8_t>& bytes)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        // Gives the call a valid address when the vector is empty and its data() may be null; the
        // size passed is still 0.
        static const BYTE none = 0;
        EXPECT_EQ(RegSetValueExW(key, name, 0, type, bytes.empty() ? &none : bytes.data(),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    WideString path_;
};

// Counts UTF-16 units, so the caller decides about NULs: for L"abc" 3 leaves the terminator out
// and 4 includes it. The literal must really hold that many units.
std::vector<uint8_t> Units(const wchar_t* text, size_t units)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    return std::vector<uint8_t>(bytes, bytes + units * sizeof(wchar_t));
}

struct DWordCase {
    const char* label;
    bool stored;
    DWORD type;
    std::vector<uint8_t> bytes;
    SingleValueStatus status;
    uint32_t value;  // with kDone
};

void PrintTo(const DWordCase& c, std::ostream* out)
{
    *out << c.label;
}

class DWordReadTest : public SingleValueTest, public ::testing::WithParamInterface<DWordCase> {};

TEST_P(DWordReadTest, OnlyAFourByteDwordIsANumber)
{
    const DWordCase& c = GetParam();
    // For the absent case another value is stored instead, so that the key exists and the read
    // reports kFailed and not kNoKey.
    if (c.stored)
        SetRaw(L"Flag", c.type, c.bytes);
    else
        SetRaw(L"Other", REG_DWORD, {1, 0, 0, 0});
    const SingleValueRead<uint32_t> read = ReadDWordValue(Location(), "Flag");
    EXPECT_EQ(read.status, c.status);
    // The optional is filled exactly when the status is kDone, so callers may test either.
    EXPECT_EQ(read.value.has_value(), c.status == SingleValueStatus::kDone);
    if (read.value) {
        EXPECT_EQ(*read.value, c.value);
    }
}

// The rows separate two kinds of refusal. Eight bytes of REG_QWORD do not fit in the room for a
// number, which is kFailed; data that fits but is not a REG_DWORD of exactly four bytes, such as
// two bytes or a four-byte binary, is kWrongType.
INSTANTIATE_TEST_SUITE_P(
    Cases, DWordReadTest,
    ::testing::Values(DWordCase{"Dword", true, REG_DWORD, {1, 0, 0, 0}, SingleValueStatus::kDone, 1},
                      DWordCase{"LargeDword", true, REG_DWORD, {4, 3, 2, 1}, SingleValueStatus::kDone, 0x01020304},
                      DWordCase{"Absent", false, 0, {}, SingleValueStatus::kFailed, 0},
                      DWordCase{"QwordDoesNotFit", true, REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0},
                                SingleValueStatus::kFailed, 0},
                      DWordCase{"EmptyDword", true, REG_DWORD, {}, SingleValueStatus::kWrongType, 0},
                      DWordCase{"TwoByteDword", true, REG_DWORD, {1, 0}, SingleValueStatus::kWrongType, 0},
                      DWordCase{"FourByteBinary", true, REG_BINARY, {1, 0, 0, 0}, SingleValueStatus::kWrongType, 0},
                      DWordCase{"BigEndian", true, REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1},
                                SingleValueStatus::kWrongType, 0}),
    [](const ::testing::TestParamInfo<DWordCase>& info) { return std::string(info.param.label); });

// The fixture only clears the path, so at the start there is no key at all and both readers say
// kNoKey.
TEST_F(SingleValueTest, AMissingOrUnconvertibleKeyIsNoKey)
{
    EXPECT_EQ(ReadDWordValue(Location(), "Flag").status, SingleValueStatus::kNoKey);
    EXPECT_EQ(ReadTextValue(Location(), "Text", 64).status, SingleValueStatus::kNoKey);
    SetRaw(L"Flag", REG_DWORD, {1, 0, 0, 0});
    RegistryLocation bad = Location();
    // C3 must be followed by a continuation byte, which '(' is not, so the path cannot be
    // converted. The key above it now holds "Flag", so a reader that dropped the bad part would
    // wrongly succeed.
    bad.path += "\\bad\xC3(";
    EXPECT_EQ(ReadDWordValue(bad, "Flag").status, SingleValueStatus::kNoKey) << "not the key above it";
    EXPECT_EQ(WriteDWordValue(bad, "Flag", 1), SingleValueStatus::kNoKey);
}

struct TextCase {
    const char* label;
    DWORD type;
    std::vector<uint8_t> bytes;
    // Room in bytes, with the terminator counted if it is stored.
    uint32_t buffer;
    SingleValueStatus status;
    const wchar_t* text;  // with kDone
};

void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.label;
}

class TextReadTest : public SingleValueTest, public ::testing::WithParamInterface<TextCase> {};

// A text ends at its first NUL or, without one, at the end of the stored data.
TEST_P(TextReadTest, TextsUpToTheirNulAndNeverPastTheBuffer)
{
    const TextCase& c = GetParam();
    SetRaw(L"Text", c.type, c.bytes);
    const SingleValueRead<StoredText> read = ReadTextValue(Location(), "Text", c.buffer);
    EXPECT_EQ(read.status, c.status);
    ASSERT_EQ(read.value.has_value(), c.status == SingleValueStatus::kDone);
    if (read.value) {
        EXPECT_EQ(read.value->text, c.text);
        // The text comes back unexpanded, so %TEMP% stays as it is, and this flag tells the caller
        // that expansion is still to be done.
        EXPECT_EQ(read.value->expandable, c.type == REG_EXPAND_SZ);
    }
}

// L"abc" without a NUL is 6 bytes and just fits in 6; with one it is 8 and fails in 7. In the odd
// case the bytes 'a', 0, 'b' give "ab": the lone last byte becomes a unit whose upper half is
// zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextReadTest,
    ::testing::Values(
        TextCase{"Text", REG_SZ, Units(L"C:\\App\\", 8), 64, SingleValueStatus::kDone, L"C:\\App\\"},
        TextCase{"Expandable", REG_EXPAND_SZ, Units(L"%TEMP%", 7), 64, SingleValueStatus::kDone, L"%TEMP%"},
        TextCase{"WithoutNul", REG_SZ, Units(L"abc", 3), 6, SingleValueStatus::kDone, L"abc"},
        TextCase{"CutAtEmbeddedNul", REG_SZ, Units(L"ab\0cd", 6), 64, SingleValueStatus::kDone, L"ab"},
        TextCase{"OddByteCount", REG_SZ, {'a', 0, 'b'}, 64, SingleValueStatus::kDone, L"ab"},
        TextCase{"Empty", REG_SZ, {}, 64, SingleValueStatus::kDone, L""},
        TextCase{"OneByteTooLong", REG_SZ, Units(L"abc", 4), 7, SingleValueStatus::kFailed, L""},
        TextCase{"Binary", REG_BINARY, Units(L"abc", 4), 64, SingleValueStatus::kWrongType, L""},
        TextCase{"MultiString", REG_MULTI_SZ, Units(L"a\0", 3), 64, SingleValueStatus::kWrongType, L""},
        TextCase{"Dword", REG_DWORD, {1, 0, 0, 0}, 64, SingleValueStatus::kWrongType, L""}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.label); });

// Here an empty name is allowed, unlike for the values of a RegistryKey, where it makes the value
// invalid. "Named" is stored too, to show that the right one of the two is picked.
TEST_F(SingleValueTest, AnEmptyNameIsTheDefaultValue)
{
    SetRaw(nullptr, REG_SZ, Units(L"default", 8));
    SetRaw(L"Named", REG_SZ, Units(L"named", 6));
    const SingleValueRead<StoredText> read = ReadTextValue(Location(), "", 64);
    ASSERT_EQ(read.status, SingleValueStatus::kDone);
    EXPECT_EQ(read.value->text, L"default");
}

TEST_F(SingleValueTest, AWriteMakesTheKeyChainAndSetsAFourByteDword)
{
    // Neither level exists yet: the first write has to make both, and the second finds the key
    // there and replaces the number.
    const WideString below = L"\\Made\\Deeper";
    ASSERT_EQ(WriteDWordValue(Location(below), "Flag", 1), SingleValueStatus::kDone);
    ASSERT_EQ(WriteDWordValue(Location(below), "Flag", 0x01020304), SingleValueStatus::kDone);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (path_ + below).c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    // The size goes in as the room for the number and comes back as the stored length, which must
    // be exactly 4.
    DWORD type = REG_NONE, data = 0, size = sizeof data;
    EXPECT_EQ(RegQueryValueExW(key, L"Flag", nullptr, &type, reinterpret_cast<BYTE*>(&data), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(data, 0x01020304u);

    const SingleValueRead<uint32_t> read = ReadDWordValue(Location(below), "Flag");
    ASSERT_EQ(read.status, SingleValueStatus::kDone);
    EXPECT_EQ(*read.value, 0x01020304u);
    // Nothing was left open: the whole tree goes at once.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()), ERROR_SUCCESS);
}

// A key whose DACL grants reading only: it reads, and neither opens nor is made for writing.
TEST_F(SingleValueTest, AKeyGrantingReadingOnlyRefusesTheWrite)
{
    SetRaw(L"Flag", REG_DWORD, {1, 0, 0, 0});
    HKEY key = nullptr;
    // Opened before the rights are narrowed and kept to the end: access is checked when a key is
    // opened, so this handle can still put the DACL back afterwards.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, WRITE_DAC, &key), ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR sd = nullptr;
    // D:P starts a protected DACL, which keeps out entries inherited from the parent key that
    // could grant writing again. Its single entry allows (A) key read (KR) to everyone (WD).
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KR;;;WD)", SDDL_REVISION_1, &sd,
                                                                     nullptr));
    EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
    // The conversion allocates the descriptor and leaves it to the caller to free with LocalFree;
    // the same pointer is used again for the second one.
    LocalFree(sd);

    // A key that exists but cannot be opened for writing is reported like a missing one. The
    // attempt uses 0 so that the 1 read back below proves nothing was changed.
    EXPECT_EQ(WriteDWordValue(Location(), "Flag", 0), SingleValueStatus::kNoKey);
    const SingleValueRead<uint32_t> read = ReadDWordValue(Location(), "Flag");
    ASSERT_EQ(read.status, SingleValueStatus::kDone);
    EXPECT_EQ(*read.value, 1u);

    // The owner may always set the DACL again, so that the key can be removed.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
    LocalFree(sd);
    RegCloseKey(key);
}

}  // namespace

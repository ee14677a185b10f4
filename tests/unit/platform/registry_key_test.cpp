/*
 * Runs RegistryKey and its values against the real registry and checks the result with direct
 * Win32 calls, so a fault in the classes cannot hide itself. The fixture gives the process a path
 * of its own, the same under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, and clears it around each
 * of its tests. A typical test builds keys below a root object, adds values under aliases, runs
 * one operation or a pass over the tree, then compares the status, the data in memory, the stored
 * bytes and the handles left behind. The ownership tests stay within the object tree and open no
 * key.
 */
#include "platform/registry_key.h"

#include "common/process_meter.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using testing_support::DeleteRegistryTree;
using testing_support::KeyExists;

// A key of the prefix's real registry that belongs to this test process alone.
class RegistryKeyTest : public ::testing::Test {
protected:
    // Clears the path before the test as well as after it: a run that died early leaves its keys
    // behind, and Windows can give a later process the same id.
    void SetUp() override
    {
        // The process id keeps test processes that run side by side apart: process 1234 works
        // below Software\OXMTest_RegistryKey_1234.
        path_ = L"Software\\OXMTest_RegistryKey_" + std::to_wstring(GetCurrentProcessId());
        DeleteAll();
    }
    void TearDown() override { DeleteAll(); }

    // Both roots are cleared because the read cases store below HKEY_LOCAL_MACHINE and most other
    // tests below HKEY_CURRENT_USER. A test that uses another root has to add it here.
    void DeleteAll()
    {
        DeleteRegistryTree(HKEY_CURRENT_USER, path_);
        DeleteRegistryTree(HKEY_LOCAL_MACHINE, path_);
    }

    // The raw calls take the wide path_, while RegistryKey takes its name as UTF-8.
    Utf8String Path() const { return ToUtf8(path_); }

    // Returns void because ASSERT_EQ needs that. A failed assertion leaves only this helper; the
    // calling test carries on and has the failure recorded.
    static void CreateRaw(HKEY root, const WideString& path)
    {
        HKEY key = nullptr;
        // RegCreateKeyExW also makes missing keys along the path and opens a key that is already
        // there, so the call can be repeated on the same path.
        ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Creates the key when it is missing, so a test that stores a value needs no CreateRaw first.
    // The bytes go in exactly as given, which allows data that does not match its type, such as a
    // two-byte REG_DWORD.
    static void SetRaw(HKEY root, const WideString& path, const wchar_t* name, DWORD type,
                       const std::vector<uint8_t>& bytes)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // data() of an empty vector may be null, so a zero-length value passes the address of this
        // byte together with a size of 0.
        static const BYTE none = 0;
        EXPECT_EQ(RegSetValueExW(key, name, 0, type, bytes.empty() ? &none : bytes.data(),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // False when the key or the value is missing.
    static bool QueryRaw(HKEY root, const WideString& path, const wchar_t* name, DWORD& type,
                         std::vector<uint8_t>& bytes)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        // The size goes in as the room available and comes back as the stored byte count. A value
        // above 1024 bytes makes the query fail and so counts as missing.
        bytes.assign(1024, 0);
        DWORD size = static_cast<DWORD>(bytes.size());
        const bool found = RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS;
        // Cuts the buffer to what was stored, so tests can compare whole vectors; after a failed
        // query nothing of the zero filling is left.
        bytes.resize(found ? size : 0);
        RegCloseKey(key);
        return found;
    }

    // Relative to a root and without a leading backslash; sub-keys are reached by appending a
    // backslash and their name.
    WideString path_;
};

// Copies the object as it lies in memory, so numbers come out in the machine's own byte order, the
// order in which REG_DWORD data is stored here.
std::vector<uint8_t> Bytes(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + size);
}

// wcslen stops at the first NUL, so text with a NUL inside it must go through Bytes with an
// explicit size. L"abc" gives 6 bytes, or 8 with its terminator.
std::vector<uint8_t> WideBytes(const wchar_t* text, bool withNul)
{
    return Bytes(text, (std::wcslen(text) + (withNul ? 1 : 0)) * sizeof(wchar_t));
}

// --- reading one value of each class against what is stored ---

enum class Kind { DWord, String, Binary };

// One row pairs what the registry holds with what a read must report and leave in the value. After
// a failure dataAfter is the starting data, which pins the rule that a failed read changes
// nothing.
struct ReadCase {
    const char* label;
    Kind kind;
    bool stored;  // false: the value is absent
    DWORD storedType;
    std::vector<uint8_t> storedBytes;
    // Counted in bytes, not characters, and the terminator of a string needs room too.
    uint32_t bufferSize;
    RegistryStatus expected;
    std::vector<uint8_t> dataAfter;  // the value's data afterwards, as bytes
};

// The starting data differs from everything the rows store, so an untouched value can be told from
// one that was read.
const uint32_t kOldNumber = 77;
const wchar_t kOldText[] = L"old";
const std::vector<uint8_t> kOldBlob = {0xEE};

// The registry name "Probe" must match the name the test stores under; the starting data must
// match what the failing rows expect in dataAfter.
std::unique_ptr<RegistryValue> MakeValue(Kind kind)
{
    switch (kind) {
    case Kind::DWord: return std::make_unique<DWordRV>("Probe", kOldNumber);
    case Kind::String: return std::make_unique<StringRV>("Probe", kOldText);
    case Kind::Binary: return std::make_unique<BinaryRV>("Probe", kOldBlob);
    }
    return nullptr;
}

// The casts are unchecked, so kind must be the one MakeValue was given for this value. Strings
// come back without their terminator, in the same form as the rows hold them.
std::vector<uint8_t> DataOf(const RegistryValue& value, Kind kind)
{
    switch (kind) {
    case Kind::DWord: {
        const uint32_t number = static_cast<const DWordRV&>(value).Data();
        return Bytes(&number, sizeof(number));
    }
    case Kind::String: return WideBytes(static_cast<const StringRV&>(value).Data().c_str(), false);
    case Kind::Binary: return static_cast<const BinaryRV&>(value).Data();
    }
    return {};
}

const uint32_t kVersion93 = 0x00090003;
// These vectors are filled at start-up in the order of their definitions, so they have to stand
// above kReadCases, which copies them.
const std::vector<uint8_t> kOld4 = Bytes(&kOldNumber, 4);
const std::vector<uint8_t> kOldTextBytes = WideBytes(kOldText, false);

// Several rows sit on either side of a limit. L"abcdef" with its NUL is 7 units or 14 bytes: a
// buffer of 14 takes it and 13 does not. Three binary bytes fit in 3 but not in 2, and an empty
// value fits even in 0. The 12 bytes of L"ab\0cd" are six units including both NULs, of which only
// "ab" counts as text.
const ReadCase kReadCases[] = {
    {"DwordOfFourBytes", Kind::DWord, true, REG_DWORD, Bytes(&kVersion93, 4), 256, kRegistryReadSucceeded,
     Bytes(&kVersion93, 4)},
    {"DwordStoredAsString", Kind::DWord, true, REG_SZ, WideBytes(L"abc", true), 256, kRegistryReadFailed, kOld4},
    {"DwordOfTwoBytes", Kind::DWord, true, REG_DWORD, {1, 2}, 256, kRegistryReadFailed, kOld4},
    {"DwordStoredAsBinary", Kind::DWord, true, REG_BINARY, {1, 2, 3, 4}, 256, kRegistryReadFailed, kOld4},
    {"DwordAbsent", Kind::DWord, false, 0, {}, 256, kRegistryReadFailed, kOld4},
    {"StringThatFits", Kind::String, true, REG_SZ, WideBytes(L"abcdef", true), 14, kRegistryReadSucceeded,
     WideBytes(L"abcdef", false)},
    {"StringOneByteTooLong", Kind::String, true, REG_SZ, WideBytes(L"abcdef", true), 13, kRegistryReadFailed,
     kOldTextBytes},
    {"StringWithoutNul", Kind::String, true, REG_SZ, WideBytes(L"xyz", false), 256, kRegistryReadSucceeded,
     WideBytes(L"xyz", false)},
    {"StringCutAtEmbeddedNul", Kind::String, true, REG_SZ, Bytes(L"ab\0cd", 12), 256, kRegistryReadSucceeded,
     WideBytes(L"ab", false)},
    {"StringStoredAsExpandable", Kind::String, true, REG_EXPAND_SZ, WideBytes(L"%TEMP%", true), 256,
     kRegistryReadFailed, kOldTextBytes},
    {"StringStoredAsDword", Kind::String, true, REG_DWORD, Bytes(&kVersion93, 4), 256, kRegistryReadFailed,
     kOldTextBytes},
    {"BinaryThatFits", Kind::Binary, true, REG_BINARY, {1, 2, 3}, 3, kRegistryReadSucceeded, {1, 2, 3}},
    {"BinaryTooLong", Kind::Binary, true, REG_BINARY, {1, 2, 3}, 2, kRegistryReadFailed, kOldBlob},
    {"EmptyBinaryInNoRoom", Kind::Binary, true, REG_BINARY, {}, 0, kRegistryReadSucceeded, {}},
    {"BinaryInNoRoom", Kind::Binary, true, REG_BINARY, {9}, 0, kRegistryReadFailed, kOldBlob},
    {"BinaryStoredAsString", Kind::Binary, true, REG_SZ, WideBytes(L"abc", true), 256, kRegistryReadFailed,
     kOldBlob},
};

// GoogleTest finds this overload by the argument's type and prints the label; without it a failing
// row would appear as a dump of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.label;
}

// The fixture base is already a Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class RegistryValueReadTest : public RegistryKeyTest, public ::testing::WithParamInterface<ReadCase> {};

// The value is read through HKEY_LOCAL_MACHINE and a sub-key below it, as the installer lookup does.
TEST_P(RegistryValueReadTest, TakesDataOnlyOfTheRightTypeThatFits)
{
    // When no value is stored the key is still created, so the failure of that row comes from the
    // missing value and not from a missing key.
    const ReadCase& c = GetParam();
    if (c.stored)
        SetRaw(HKEY_LOCAL_MACHINE, path_, L"Probe", c.storedType, c.storedBytes);
    else
        CreateRaw(HKEY_LOCAL_MACHINE, path_);

    RegistryKey root("HKEY_LOCAL_MACHINE");
    RegistryKey key(root, Path());
    // "probe" is the alias inside the key object, separate from the registry name "Probe". The key
    // takes ownership, so the returned pointer is good only while key lives.
    RegistryValue* value = key.AddValue("probe", MakeValue(c.kind));
    ASSERT_NE(value, nullptr);

    EXPECT_EQ(key.ReadAll(c.bufferSize), c.expected);
    EXPECT_EQ(DataOf(*value, c.kind), c.dataAfter);
    // The caller opened neither key, so ReadAll has to open both itself and close both again,
    // whether the read succeeded or not.
    EXPECT_EQ(key.Handle(), nullptr);
    EXPECT_EQ(root.Handle(), nullptr);
}

// The label becomes part of the test's name, so labels must be unique and consist of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RegistryValueReadTest, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.label; });

// --- writing ---

TEST_F(RegistryKeyTest, WriteAllCreatesTheTreeAndWritesEachTypeWithItsByteCount)
{
    // Makes sure the level above exists, so that what WriteAll has to make starts at the test's
    // own key.
    CreateRaw(HKEY_CURRENT_USER, L"Software");
    RegistryKey root("HKEY_CURRENT_USER");
    // A child is tied to its parent twice: the constructor gets the parent object, and AddChild
    // then hands over ownership. Both must name the same key or AddChild refuses it.
    RegistryKey* key = root.AddChild("key", std::make_unique<RegistryKey>(root, Path()));
    ASSERT_NE(key, nullptr);
    // One RegistryKey may span several levels: this one stands for Child and Deeper, and no object
    // exists for Child alone.
    RegistryKey* deeper = key->AddChild("deeper", std::make_unique<RegistryKey>(*key, "Child\\Deeper"));
    ASSERT_NE(deeper, nullptr);
    ASSERT_TRUE(key->AddValue("text", std::make_unique<StringRV>("Text", L"abc")));
    ASSERT_TRUE(key->AddValue("number", std::make_unique<DWordRV>("Number", 0x01020304)));
    ASSERT_TRUE(key->AddValue("blob", std::make_unique<BinaryRV>("Blob", std::vector<uint8_t>{1, 2, 3})));
    ASSERT_TRUE(key->AddValue("empty", std::make_unique<StringRV>("Empty")));
    ASSERT_TRUE(key->AddValue("nothing", std::make_unique<BinaryRV>("Nothing")));
    ASSERT_TRUE(deeper->AddValue("n", std::make_unique<DWordRV>("Inner", 5)));

    // The root has no values of its own; the write reaches all six values by going down through
    // its children.
    EXPECT_EQ(root.WriteAll(), kRegistryWriteSucceeded);

    DWORD type = 0;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(QueryRaw(HKEY_CURRENT_USER, path_, L"Text", type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 0, 'b', 0, 'c', 0, 0, 0}));  // three units and a NUL unit
    ASSERT_TRUE(QueryRaw(HKEY_CURRENT_USER, path_, L"Number", type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // REG_DWORD data is little-endian, so 0x01020304 is stored with its lowest byte, 4, first.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{4, 3, 2, 1}));
    ASSERT_TRUE(QueryRaw(HKEY_CURRENT_USER, path_, L"Blob", type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(QueryRaw(HKEY_CURRENT_USER, path_, L"Empty", type, bytes));
    // A string without text still stores its terminator, (0 + 1) * 2 = 2 bytes, whereas the binary
    // value without data below stores no bytes at all.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0}));
    ASSERT_TRUE(QueryRaw(HKEY_CURRENT_USER, path_, L"Nothing", type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_TRUE(bytes.empty());
    ASSERT_TRUE(QueryRaw(HKEY_CURRENT_USER, path_ + L"\\Child\\Deeper", L"Inner", type, bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{5, 0, 0, 0}));

    EXPECT_EQ(root.Handle(), nullptr);
    EXPECT_EQ(key->Handle(), nullptr);
    EXPECT_EQ(deeper->Handle(), nullptr);
}

// The text holds characters outside ASCII to show that data passes unchanged as UTF-16: five units
// and a NUL make 12 bytes, well within the 64 offered.
TEST_F(RegistryKeyTest, ValuesWrittenThenReadBackAlone)
{
    RegistryKey root("HKEY_CURRENT_USER");
    RegistryKey key(root, Path());
    ASSERT_TRUE(key.AddValue("a", std::make_unique<StringRV>("Text", L"Gr\u00FC\u00DFe")));
    ASSERT_TRUE(key.AddValue("b", std::make_unique<DWordRV>("Number", 42)));
    ASSERT_EQ(key.WriteAll(), kRegistryWriteSucceeded);

    // A second key object whose values start without the data, so whatever they hold after the
    // read came from the registry.
    RegistryKey again(root, Path());
    // AddValue returns a pointer of the type it was given, so Data() can be called without a cast.
    StringRV* text = again.AddValue("a", std::make_unique<StringRV>("Text"));
    DWordRV* number = again.AddValue("b", std::make_unique<DWordRV>("Number"));
    ASSERT_TRUE(text && number);
    // A value on its own opens its key with the mode it is given and closes it again.
    EXPECT_EQ(text->Read(RegistryOpenMode::kRead, 64), kRegistryReadSucceeded);
    // The read succeeds with a buffer size of 0, so for a DWordRV that argument sets no limit on
    // the four bytes.
    EXPECT_EQ(number->Read(RegistryOpenMode::kRead, 0), kRegistryReadSucceeded);
    EXPECT_EQ(text->Data(), L"Gr\u00FC\u00DFe");
    EXPECT_EQ(number->Data(), 42u);
    EXPECT_EQ(again.Handle(), nullptr);
    // kNone uses the key as it is: closed, so nothing is read.
    EXPECT_EQ(number->Read(RegistryOpenMode::kNone, 0), kRegistryReadFailed);
}

// WriteAll makes the key, runs its children and writes its own values last, and only if the
// children succeeded. Here A fails, B is still written, and the parent's "Mine" is left out
// although the parent key exists.
TEST_F(RegistryKeyTest, AFailingChildStopsItsParentBeforeTheParentsValues)
{
    RegistryKey root("HKEY_CURRENT_USER");
    RegistryKey* key = root.AddChild("key", std::make_unique<RegistryKey>(root, Path()));
    ASSERT_NE(key, nullptr);
    // Alias "a" sorts before "b", so the failure comes first and the later write of B proves that
    // the loop over the children goes on.
    RegistryKey* failing = key->AddChild("a", std::make_unique<RegistryKey>(*key, "A"));
    RegistryKey* fine = key->AddChild("b", std::make_unique<RegistryKey>(*key, "B"));
    ASSERT_TRUE(failing && fine);
    // An empty value name fails its write.
    ASSERT_TRUE(failing->AddValue("bad", std::make_unique<StringRV>("", L"no name")));
    ASSERT_TRUE(fine->AddValue("v", std::make_unique<DWordRV>("Fine", 1)));
    ASSERT_TRUE(key->AddValue("mine", std::make_unique<DWordRV>("Mine", 2)));

    // The failure starts in a value of A and has to travel through the middle key to reach the
    // root's status.
    EXPECT_EQ(root.WriteAll(), kRegistryWriteFailed);

    DWORD type = 0;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, path_));
    EXPECT_FALSE(QueryRaw(HKEY_CURRENT_USER, path_, L"Mine", type, bytes)) << "the parent's values are not written";
    EXPECT_TRUE(QueryRaw(HKEY_CURRENT_USER, path_ + L"\\B", L"Fine", type, bytes)) << "every child still runs";
    // To the raw call an empty name means the default value, so this checks that the text did not
    // end up there.
    EXPECT_FALSE(QueryRaw(HKEY_CURRENT_USER, path_ + L"\\A", L"", type, bytes));
}

TEST_F(RegistryKeyTest, WriteAllFailsWhenTheKeyCannotBeMade)
{
    // The parent path does not exist and is not made by the child, so the child cannot be created.
    RegistryKey root("HKEY_CURRENT_USER");
    // This object is only the parent of child and is not run itself. Neither path_ nor Missing
    // exists, and writing the child only tries to open its parent.
    RegistryKey missingParent(root, Path() + "\\Missing");
    RegistryKey child(missingParent, "Child");
    EXPECT_EQ(child.WriteAll(), kRegistryWriteFailed);
    // The last error belongs to the thread and later calls may replace it, so it is read right
    // after WriteAll, which must itself preserve it while cleaning up.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "the error of the parent that is missing";
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path_ + L"\\Missing\\Child"));
}

// --- names ---

struct RootCase {
    const char* name;
    // The status expected from Open with kRead.
    RegistryStatus expected;
};

void PrintTo(const RootCase& c, std::ostream* out)
{
    *out << '"' << c.name << '"';
}

class RegistryRootNameTest : public ::testing::TestWithParam<RootCase> {};

// IsValid holds for the refused names too: it does not tell whether a root of that name exists.
// Only Open finds that out.
TEST_P(RegistryRootNameTest, OnlyTheFullUpperCaseNamesOpen)
{
    RegistryKey root(GetParam().name);
    EXPECT_TRUE(root.IsValid());
    EXPECT_EQ(root.Open(RegistryOpenMode::kRead), GetParam().expected);
    EXPECT_EQ(root.Handle() != nullptr, GetParam().expected == kRegistryOpened);
}

// The rows with a short form, lower case, an added sub-key or a leading space show that the whole
// name must match exactly, with no trimming or splitting.
INSTANTIATE_TEST_SUITE_P(Names, RegistryRootNameTest,
                         ::testing::Values(RootCase{"HKEY_CLASSES_ROOT", kRegistryOpened},
                                           RootCase{"HKEY_CURRENT_USER", kRegistryOpened},
                                           RootCase{"HKEY_LOCAL_MACHINE", kRegistryOpened},
                                           RootCase{"HKEY_USERS", kRegistryOpened},
                                           RootCase{"HKEY_CURRENT_CONFIG", kRegistryOpened},
                                           RootCase{"HKLM", kRegistryOpenFailed},
                                           RootCase{"hkey_local_machine", kRegistryOpenFailed},
                                           RootCase{"HKEY_LOCAL_MACHINE\\SOFTWARE", kRegistryOpenFailed},
                                           RootCase{" HKEY_LOCAL_MACHINE", kRegistryOpenFailed},
                                           RootCase{"", kRegistryOpenFailed}));

TEST_F(RegistryKeyTest, AShortRootNameFailsEveryOperationBelowIt)
{
    // The key does exist below the real root, so every failure that follows is due to the short
    // name alone.
    CreateRaw(HKEY_LOCAL_MACHINE, path_);
    RegistryKey root("HKLM");
    RegistryKey key(root, Path());
    ASSERT_TRUE(key.AddValue("n", std::make_unique<DWordRV>("Number", 3)));
    EXPECT_EQ(key.Open(RegistryOpenMode::kRead), kRegistryOpenFailed);
    EXPECT_EQ(key.ReadAll(4), kRegistryReadFailed);
    EXPECT_EQ(key.WriteAll(), kRegistryWriteFailed);
    DWORD type = 0;
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(QueryRaw(HKEY_LOCAL_MACHINE, path_, L"Number", type, bytes));
}

// In "\xC3(" the byte C3 opens a two-byte UTF-8 sequence, but '(' is 28 and not a continuation
// byte from 80 to BF. The byte FF used further down occurs nowhere in UTF-8.
TEST_F(RegistryKeyTest, InvalidNamesNeverReachTheRegistry)
{
    CreateRaw(HKEY_CURRENT_USER, path_);
    RegistryKey root("HKEY_CURRENT_USER");

    // A key name that is not UTF-8, and a key below it.
    RegistryKey badKey(root, Path() + "\\bad\xC3(");
    // The name "Fine" converts without trouble; this key is invalid only because its parent is,
    // since its full path cannot be formed.
    RegistryKey belowBad(badKey, "Fine");
    EXPECT_FALSE(badKey.IsValid());
    EXPECT_FALSE(belowBad.IsValid());
    for (RegistryKey* key : {&badKey, &belowBad}) {
        // Open answers an invalid key with kRegistryNothingDone, the status it also gives for
        // kNone, while Create reports a failure. A caller that compares only with
        // kRegistryOpenFailed would miss the first.
        EXPECT_EQ(key->Open(RegistryOpenMode::kFull), kRegistryNothingDone);
        EXPECT_EQ(key->Create(RegistryOpenMode::kWrite), kRegistryOpenFailed);
        EXPECT_EQ(key->ReadAll(16), kRegistryReadFailed);
        EXPECT_EQ(key->WriteAll(), kRegistryWriteFailed);
        EXPECT_EQ(key->Handle(), nullptr);
    }

    // Values without a usable name, on a key that is open and writable: the default value
    // (the empty name) must stay unset.
    RegistryKey key(root, Path());
    StringRV* emptyName = key.AddValue("empty", std::make_unique<StringRV>("", L"x"));
    BinaryRV* badName = key.AddValue("bad", std::make_unique<BinaryRV>("bad\xFF", std::vector<uint8_t>{1}));
    ASSERT_TRUE(emptyName && badName);
    // Not added to any key, so it has nothing to open, and both operations fail even though their
    // modes ask for opening.
    DWordRV unattached("Loose", 1);
    EXPECT_FALSE(emptyName->IsValid());
    EXPECT_FALSE(badName->IsValid());
    // With the key open for full access, kNone has a usable handle, which leaves the names as the
    // only reason for the failures below.
    ASSERT_EQ(key.Open(RegistryOpenMode::kFull), kRegistryOpened);
    EXPECT_EQ(emptyName->Write(RegistryOpenMode::kNone), kRegistryWriteFailed);
    EXPECT_EQ(badName->Write(RegistryOpenMode::kNone), kRegistryWriteFailed);
    EXPECT_EQ(emptyName->Read(RegistryOpenMode::kNone, 64), kRegistryReadFailed);
    EXPECT_EQ(unattached.Write(RegistryOpenMode::kFull), kRegistryWriteFailed);
    EXPECT_EQ(unattached.Read(RegistryOpenMode::kRead, 4), kRegistryReadFailed);
    key.Close();

    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &raw), ERROR_SUCCESS);
    // Starts at a number other than 0, so the 0 checked below must have come from the query. A
    // default value, had one been set, would be counted too.
    DWORD values = 99;
    EXPECT_EQ(RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 0u);
    RegCloseKey(raw);
}

// --- opening and closing ---

TEST_F(RegistryKeyTest, OpenModesAndTheParentOpenedAroundTheChild)
{
    // The registry holds 7 and the object starts with 1, so reading 7 later proves that the pass
    // fetched it.
    SetRaw(HKEY_CURRENT_USER, path_, L"Number", REG_DWORD, {7, 0, 0, 0});
    RegistryKey root("HKEY_CURRENT_USER");
    RegistryKey key(root, Path());
    DWordRV* number = key.AddValue("n", std::make_unique<DWordRV>("Number", 1));
    ASSERT_NE(number, nullptr);

    EXPECT_EQ(key.Open(RegistryOpenMode::kNone), kRegistryNothingDone);
    EXPECT_EQ(key.Handle(), nullptr);

    EXPECT_EQ(key.Open(RegistryOpenMode::kRead), kRegistryOpened);
    EXPECT_NE(key.Handle(), nullptr);
    EXPECT_EQ(root.Handle(), nullptr) << "the parent opened for the child is closed again";
    // An open key is not reopened for a wider mode: kFull is asked for, but the handle keeps its
    // read access, as the refused write next shows. Close it first to change the mode.
    EXPECT_EQ(key.Open(RegistryOpenMode::kFull), kRegistryAlreadyOpen);
    EXPECT_EQ(number->Write(RegistryOpenMode::kNone), kRegistryWriteFailed) << "kRead opens for reading only";
    // A key the caller opened stays open through the passes.
    EXPECT_EQ(key.ReadAll(4), kRegistryReadSucceeded);
    EXPECT_EQ(number->Data(), 7u);
    EXPECT_NE(key.Handle(), nullptr);
    key.Close();
    EXPECT_EQ(key.Handle(), nullptr);

    // Now the key is open with write access, so the same Write with kNone that failed above goes
    // through.
    EXPECT_EQ(key.Open(RegistryOpenMode::kFull), kRegistryOpened);
    number->SetData(8);
    EXPECT_EQ(number->Write(RegistryOpenMode::kNone), kRegistryWriteSucceeded);
    key.Close();

    // A parent the caller holds open is used as it is and left open.
    ASSERT_EQ(root.Open(RegistryOpenMode::kFull), kRegistryOpened);
    // Comparing the handle itself, and not just checking for null, shows that the parent was
    // neither closed nor opened anew.
    HKEY rootHandle = root.Handle();
    EXPECT_EQ(key.Open(RegistryOpenMode::kRead), kRegistryOpened);
    EXPECT_EQ(root.Handle(), rootHandle);
    key.Close();
    root.Close();

    // A failed open must also close the parent it opened on the way, which the last check on root
    // covers.
    RegistryKey missing(root, Path() + "\\Missing");
    EXPECT_EQ(missing.Open(RegistryOpenMode::kRead), kRegistryOpenFailed);
    EXPECT_EQ(missing.Handle(), nullptr);
    EXPECT_EQ(root.Handle(), nullptr);
}

TEST_F(RegistryKeyTest, CreateMakesTheKeyAndKeepsItOpenWithTheAccessAsked)
{
    CreateRaw(HKEY_CURRENT_USER, path_);
    RegistryKey root("HKEY_CURRENT_USER");
    // Create makes every missing level within the key's own name, here Made and Deeper. Levels
    // that belong to a parent object are not made, as WriteAllFailsWhenTheKeyCannotBeMade shows.
    RegistryKey key(root, Path() + "\\Made\\Deeper");
    ASSERT_EQ(key.Create(RegistryOpenMode::kWrite), kRegistryOpened);
    EXPECT_NE(key.Handle(), nullptr);
    EXPECT_EQ(root.Handle(), nullptr) << "the parent opened for the creation is closed again";
    // As with Open, a key that is already open is reported as such and keeps its handle.
    EXPECT_EQ(key.Create(RegistryOpenMode::kWrite), kRegistryAlreadyOpen);
    const DWORD number = 6;
    EXPECT_TRUE(key.Set(L"Number", REG_DWORD, &number, sizeof number));
    EXPECT_FALSE(key.Query(L"Number", 4)) << "KEY_WRITE does not read";
    key.Close();
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, path_ + L"\\Made\\Deeper"));

    // An existing key opens the same way; a closed key neither sets nor queries.
    ASSERT_EQ(key.Create(RegistryOpenMode::kFull), kRegistryOpened);
    // The second argument is the room in bytes: the four stored bytes fit in 4 and are refused
    // with 3. Failures of any kind tested here come back as an empty optional.
    const std::optional<RegistryData> read = key.Query(L"Number", 4);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->type, static_cast<uint32_t>(REG_DWORD));
    EXPECT_EQ(read->bytes, (std::vector<uint8_t>{6, 0, 0, 0}));
    EXPECT_FALSE(key.Query(L"Number", 3)) << "larger than the buffer";
    key.Close();
    EXPECT_FALSE(key.Query(L"Number", 4));
    EXPECT_FALSE(key.Set(L"Number", REG_DWORD, &number, sizeof number));

    // A root has no parent to be created below.
    EXPECT_EQ(root.Create(RegistryOpenMode::kFull), kRegistryOpenFailed);
    // The parent cannot be opened under this name, so the creation below it fails although path_
    // exists in the registry.
    RegistryKey badRoot("HKCU");
    RegistryKey belowBadRoot(badRoot, Path());
    EXPECT_EQ(belowBadRoot.Create(RegistryOpenMode::kFull), kRegistryOpenFailed);
}

// Unlike WriteAll, a read pass is not cut short by a failing child: the sub-key fails on "Absent",
// yet "Here" and the parent's "Top" both get their data, and only the returned status tells of the
// failure.
TEST_F(RegistryKeyTest, ReadAllRunsEveryReadAndReportsAnyFailure)
{
    SetRaw(HKEY_CURRENT_USER, path_, L"Top", REG_DWORD, {1, 0, 0, 0});
    SetRaw(HKEY_CURRENT_USER, path_ + L"\\Sub", L"Here", REG_SZ, WideBytes(L"yes", true));
    RegistryKey root("HKEY_CURRENT_USER");
    RegistryKey key(root, Path());
    RegistryKey* sub = key.AddChild("sub", std::make_unique<RegistryKey>(key, "Sub"));
    ASSERT_NE(sub, nullptr);
    const DWordRV* top = key.AddValue("top", std::make_unique<DWordRV>("Top"));
    // The failing read comes first in map order.
    const DWordRV* absent = sub->AddValue("a", std::make_unique<DWordRV>("Absent", 5));
    const StringRV* here = sub->AddValue("here", std::make_unique<StringRV>("Here"));
    ASSERT_TRUE(top && absent && here);

    EXPECT_EQ(key.ReadAll(64), kRegistryReadFailed);
    EXPECT_EQ(top->Data(), 1u);
    EXPECT_EQ(here->Data(), L"yes");
    EXPECT_EQ(absent->Data(), 5u);

    // The same stored data read without the sub-key succeeds, so the failure above came from the
    // missing value.
    RegistryKey complete(root, Path());
    ASSERT_TRUE(complete.AddValue("top", std::make_unique<DWordRV>("Top")));
    EXPECT_EQ(complete.ReadAll(64), kRegistryReadSucceeded);
}

// Compares the process's handle count before and after ten rounds, so even one handle lost per
// round would show as a difference of 10. The passes before the first count must stay there, or
// one-time handles would look like leaks.
TEST_F(RegistryKeyTest, NoHandleStaysOpenAfterThePasses)
{
    RegistryKey root("HKEY_CURRENT_USER");
    RegistryKey key(root, Path());
    RegistryKey* sub = key.AddChild("sub", std::make_unique<RegistryKey>(key, "Sub\\Deeper"));
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(key.AddValue("n", std::make_unique<DWordRV>("Number", 3)));
    StringRV* text = key.AddValue("t", std::make_unique<StringRV>("Text", L"abc"));
    BinaryRV* blob = sub->AddValue("b", std::make_unique<BinaryRV>("Blob", std::vector<uint8_t>{1, 2}));
    ASSERT_TRUE(text && blob);

    // The first pass lets the system set up whatever it keeps for the root key itself.
    ASSERT_EQ(root.Open(RegistryOpenMode::kRead), kRegistryOpened);
    root.Close();
    ASSERT_EQ(key.WriteAll(), kRegistryWriteSucceeded);
    ASSERT_EQ(key.ReadAll(64), kRegistryReadSucceeded);

    const unsigned long before = CountKernelHandles();
    // A count of 0 would mean nothing was measured, and the comparison after the loop would then
    // prove nothing.
    ASSERT_GT(before, 0u);
    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(key.WriteAll(), kRegistryWriteSucceeded);
        ASSERT_EQ(key.ReadAll(64), kRegistryReadSucceeded);
        // A value used alone opens and closes its key by another route than the tree passes, so
        // each round covers both.
        ASSERT_EQ(blob->Read(RegistryOpenMode::kRead, 64), kRegistryReadSucceeded);
        ASSERT_EQ(text->Write(RegistryOpenMode::kFull), kRegistryWriteSucceeded);
    }
    EXPECT_EQ(CountKernelHandles(), before);
    for (RegistryKey* k : {&root, &key, sub})
        EXPECT_EQ(k->Handle(), nullptr);

    // The count does see a key that is held open.
    ASSERT_EQ(sub->Open(RegistryOpenMode::kRead), kRegistryOpened);
    EXPECT_EQ(CountKernelHandles(), before + 1u);
    sub->Close();

    // With nothing held open the whole tree can go at once.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path_));
}

// --- ownership ---

// A value that counts its own destruction.
class CountedValue : public RegistryValue {
public:
    CountedValue(const Utf8String& name, int& destroyed) : RegistryValue(name), destroyed_(destroyed) {}
    ~CountedValue() override { ++destroyed_; }
    RegistryStatus Read(RegistryOpenMode, uint32_t) override { return kRegistryReadSucceeded; }
    RegistryStatus Write(RegistryOpenMode) override { return kRegistryWriteSucceeded; }

private:
    int& destroyed_;
};

TEST(RegistryKeyOwnership, AKeyDestroysItsChildrenAndTheirValues)
{
    // Declared outside the block because the destructors write to it when owner goes out of scope
    // at the block's end.
    int destroyed = 0;
    {
        RegistryKey owner("HKEY_CURRENT_USER");
        RegistryKey* child = owner.AddChild("child", std::make_unique<RegistryKey>(owner, "Child"));
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->Parent(), &owner);
        RegistryKey* grandchild = child->AddChild("deeper", std::make_unique<RegistryKey>(*child, "Deeper"));
        ASSERT_NE(grandchild, nullptr);
        ASSERT_TRUE(grandchild->AddValue("g", std::make_unique<CountedValue>("G", destroyed)));
        ASSERT_TRUE(child->AddValue("c", std::make_unique<CountedValue>("C", destroyed)));
        ASSERT_TRUE(owner.AddValue("o", std::make_unique<CountedValue>("O", destroyed)));
        // Only direct children are counted; the grandchild belongs to child.
        EXPECT_EQ(owner.Children().size(), 1u);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 3) << "the owner's value, its child's and its grandchild's";
}

TEST(RegistryKeyOwnership, AnAliasTakenKeepsItsFirstEntryAndTheOfferStaysWithTheCaller)
{
    RegistryKey key("HKEY_CURRENT_USER");
    auto first = std::make_unique<DWordRV>("First");
    // Taken before the move, because first is empty once AddValue has accepted it.
    DWordRV* firstAdded = first.get();
    EXPECT_EQ(key.AddValue("a", std::move(first)), firstAdded);
    EXPECT_EQ(firstAdded->Key(), &key);

    // std::move by itself only permits the move. AddValue takes the pointer over only on success,
    // so after a refusal the caller still owns the object and it has no key.
    auto second = std::make_unique<DWordRV>("Second");
    EXPECT_EQ(key.AddValue("a", std::move(second)), nullptr);
    ASSERT_NE(second, nullptr) << "not moved from";
    EXPECT_EQ(second->Key(), nullptr);
    EXPECT_EQ(key.Value("a"), firstAdded);
    EXPECT_EQ(key.Value("c"), nullptr);
    EXPECT_EQ(key.AddValue("n", std::unique_ptr<DWordRV>()), nullptr);

    // Built with key as its parent, which AddChild demands; the refusal further down is therefore
    // due to the alias "x" alone.
    auto one = std::make_unique<RegistryKey>(key, "One");
    RegistryKey* oneAdded = one.get();
    EXPECT_EQ(key.AddChild("x", std::move(one)), oneAdded);
    auto two = std::make_unique<RegistryKey>(key, "Two");
    EXPECT_EQ(key.AddChild("x", std::move(two)), nullptr);
    ASSERT_NE(two, nullptr) << "not moved from";
    EXPECT_EQ(key.Child("x"), oneAdded);
    EXPECT_EQ(key.Child("y"), nullptr);
}

TEST(RegistryKeyOwnership, OnlyAKeyOfItsOwnIsTakenAsAChild)
{
    RegistryKey key("HKEY_CURRENT_USER");
    // Has the same name as key but is another object: what counts for AddChild is the parent
    // object itself, not the path it stands for.
    RegistryKey other("HKEY_CURRENT_USER");
    auto stranger = std::make_unique<RegistryKey>(other, "Stranger");
    EXPECT_EQ(key.AddChild("s", std::move(stranger)), nullptr) << "it would outlive its parent or be written below it";
    ASSERT_NE(stranger, nullptr);
    EXPECT_TRUE(key.Children().empty());
    EXPECT_EQ(key.AddChild("n", std::unique_ptr<RegistryKey>()), nullptr);
}

// The host-independent slot order: Read in slot 0, Write in slot 1.
TEST_F(RegistryKeyTest, ReadAndWriteSitInTheFirstTwoSlots)
{
    using ReadFn = RegistryStatus(__thiscall*)(void*, RegistryOpenMode, uint32_t);
    using WriteFn = RegistryStatus(__thiscall*)(void*, RegistryOpenMode);
    RegistryKey root("HKEY_CURRENT_USER");
    RegistryKey key(root, Path());
    DWordRV* written = key.AddValue("w", std::make_unique<DWordRV>("Number", 9));
    ASSERT_NE(written, nullptr);
    // The key is in place beforehand, so the test does not depend on Write making it.
    CreateRaw(HKEY_CURRENT_USER, path_);

    // The first word of the object points to its table of virtual functions, and the cast picks
    // the RegistryValue part whose table is meant. Declaring another virtual function ahead of
    // Read or Write, the destructor included, would shift the slots and break this test.
    void** table = *reinterpret_cast<void***>(static_cast<RegistryValue*>(written));
    // Writes through slot 1 first, so that the read through slot 0 has the number 9 to find.
    EXPECT_EQ(reinterpret_cast<WriteFn>(table[1])(static_cast<RegistryValue*>(written), RegistryOpenMode::kFull),
              kRegistryWriteSucceeded);
    RegistryKey again(root, Path());
    DWordRV* read = again.AddValue("r", std::make_unique<DWordRV>("Number"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(reinterpret_cast<ReadFn>(table[0])(static_cast<RegistryValue*>(read), RegistryOpenMode::kRead, 4),
              kRegistryReadSucceeded);
    EXPECT_EQ(read->Data(), 9u);
}

}  // namespace

/*
 * Builds an application path from the registry location named by the /rk, /rsk, /rv and /exeapp
 * parameters and checks the result together with the log. Each test writes its values under a key
 * of its own, parses a parameter line and passes the parser to GetAppPath. The return value and
 * the path are separate answers: true means that the key opened, while the path may still be empty
 * because the value is absent, empty, too long or of another type. ParamToWide and ParamText,
 * tested last, turn an empty parameter into no text.
 */
#include "prepost/app_path.h"

#include "support/log_fixture.h"
#include "support/product_app_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>

namespace {

using testing_support::DeleteRegistryTree;
using testing_support::UniqueName;

// Takes the byte count apart from the text, so a test can store a value without its NUL or with
// two. A failed ASSERT leaves this helper only; the calling test goes on.
void SetString(HKEY root, const WideString& key, const wchar_t* name, const WideString& text, DWORD bytes,
               DWORD type = REG_SZ)
{
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(opened, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()), bytes),
              ERROR_SUCCESS);
    RegCloseKey(opened);
}

void SetString(HKEY root, const WideString& key, const wchar_t* name, const WideString& text)
{
    SetString(root, key, name, text, static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

class AppPathTest : public testing_support::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // Clears what an aborted run may have left before the values are written.
        DeleteRegistryTree(HKEY_CURRENT_USER, base_);
        // A null name writes the key's default value, which is the one read when /rv is absent or
        // empty.
        SetString(HKEY_CURRENT_USER, key_, nullptr, L"C:\\Default\\");
        SetString(HKEY_CURRENT_USER, key_, L"InstallDir", L"C:\\Program Files\\Quorv\\");
        SetString(HKEY_CURRENT_USER, key_, L"Empty", L"");
        // 2,100 characters and the NUL take 4,202 bytes, more than the 4,096 the buffer holds.
        SetString(HKEY_CURRENT_USER, key_, L"TooLong", WideString(2100, L'x'));
        SetString(HKEY_CURRENT_USER, key_, L"Unicode", L"C:\\\u00DCbung\\");
        // 2,048 characters and no NUL fill exactly the buffer.
        SetString(HKEY_CURRENT_USER, key_, L"Full", WideString(2048, L'f'), 4096, REG_SZ);
    }
    void TearDown() override
    {
        DeleteRegistryTree(HKEY_CURRENT_USER, base_);
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\OXMTests");  // only when nothing else is left in it
        LogFixture::TearDown();
    }

    // Parses the parameters with the test's key put in for "KEY".
    bool Run(std::string parameters, WideString& path)
    {
        const size_t at = parameters.find("KEY");
        // The key is quoted because it ends in "Sub Key", and the parser would otherwise split it
        // at the space.
        if (at != std::string::npos)
            parameters.replace(at, 3, "\"" + ToUtf8(key_) + "\"");
        // Drops the lines logged so far, so the test sees those of this call alone.
        TakeLog(true);
        PrePostAppParamParser parser;
        parser.Parse(parameters);
        // The cases that expect an empty path fail unless GetAppPath clears what the caller passed
        // in.
        path = L"stale";
        return GetAppPath(parser, path);
    }

    const WideString base_ = L"Software\\OXMTests\\" + UniqueName(L"AppPath");
    const WideString key_ = base_ + L"\\Sub Key";
};

// A case without a line expects a silent log, not an unchecked one.
struct PathCase {
    const char* parameters;
    bool result;
    const wchar_t* path;
    const char* line = nullptr;  // what the log says after "  Application path not read: ", KEY the test's key
};

TEST_F(AppPathTest, BuildsThePathFromTheRegistry)
{
    // An empty folder stays empty: /exeapp is not appended, so no bare "Pellion.exe" comes out.
    // The row with /rv "" puts it last because an empty quoted value ends the parse and whatever
    // followed would be lost. Root names must match exactly, which rules out lower case, a
    // trailing space and a no-break space.
    const PathCase cases[] = {
        {"/rk HKCU /rsk KEY /rv InstallDir /exeapp Pellion.exe", true, L"C:\\Program Files\\Quorv\\Pellion.exe"},
        {"/rk HKCU /rsk KEY /exeapp Pellion.exe", true, L"C:\\Default\\Pellion.exe"},   // default value
        {"/rk HKCU /rsk KEY /exeapp Pellion.exe /rv \"\"", true, L"C:\\Default\\Pellion.exe"},
        {"/rk HKCU /rsk KEY /rv InstallDir", true, L"C:\\Program Files\\Quorv\\"},  // nothing appended
        {"/rk HKCU /rsk KEY /rv Unicode /exeapp \xC3\x9C.exe", true, L"C:\\\u00DCbung\\\u00DC.exe"},
        {"/rk HKCU /rsk KEY /rv Missing /exeapp Pellion.exe", true, L"",  // the key opened
         "no value \"Missing\" under HKCU\\KEY (or longer than 4096 bytes)"},
        {"/rk HKCU /rsk KEY /rv Empty /exeapp Pellion.exe", true, L""},
        {"/rk HKCU /rsk KEY /rv TooLong /exeapp Pellion.exe", true, L"",  // beyond the buffer
         "no value \"TooLong\" under HKCU\\KEY (or longer than 4096 bytes)"},
        {"/rk hkcu /rsk KEY /rv InstallDir", false, L"", "/rk \"hkcu\" is not a registry root"},
        {"/rk HKCU\xC2\xA0 /rsk KEY /rv InstallDir", false, L"", "/rk \"HKCU\xC2\xA0\" is not a registry root"},
        {"/rk \"HKCU \" /rsk KEY /rv InstallDir", false, L"", "/rk \"HKCU \" is not a registry root"},
        {"/rk HKEY_CURRENT_USER /rsk KEY /rv InstallDir", false, L"",
         "/rk \"HKEY_CURRENT_USER\" is not a registry root"},
        {"/rsk KEY /rv InstallDir", false, L""},
        {"/rk HKCU /rv InstallDir", false, L"", "/rk without /rsk"},
        {"/rk HKCU /rsk Software\\OXMTests\\NoSuchKey_9f3 /rv InstallDir", false, L"",
         "key HKCU\\Software\\OXMTests\\NoSuchKey_9f3 does not open, error 2"},
        {"", false, L""},
    };
    for (const PathCase& c : cases) {
        WideString path;
        EXPECT_EQ(Run(c.parameters, path), c.result) << c.parameters;
        EXPECT_EQ(path, c.path) << c.parameters;
        std::vector<std::string> expected;
        if (c.line) {
            std::string line = std::string("  Application path not read: ") + c.line;
            const size_t at = line.find("KEY");
            if (at != std::string::npos)
                line.replace(at, 3, ToUtf8(key_));
            expected.push_back(line);
        }
        // Compares the whole list, so a surplus line fails as much as a missing one.
        EXPECT_EQ(TakeLog(true), expected) << c.parameters;
    }
}

TEST_F(AppPathTest, ValueFillingTheWholeBufferIsNotOverrun)
{
    // Windows hands such a text over without a NUL; Wine refuses it as longer than the buffer.
    WideString path;
    ASSERT_TRUE(Run("/rk HKCU /rsk KEY /rv Full /exeapp .exe", path));
    // Both outcomes are accepted, but a path that is returned must hold exactly the 2,048
    // characters. Reading on past the buffer for a NUL would add others.
    if (!path.empty())
        EXPECT_EQ(path, WideString(2048, L'f') + L".exe");
}

// Only texts name a path; a text with environment references is expanded as the shell would.
struct TypeCase {
    const char* name;
    DWORD type;
    const wchar_t* stored;
    const wchar_t* path;  // with "/exeapp Pellion.exe"
};

// Found by googletest through the argument's namespace; failure messages then show the case name
// and not the bytes of the struct.
void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << c.name;
}

class AppPathTypeTest : public AppPathTest, public testing::WithParamInterface<TypeCase> {
protected:
    void SetUp() override
    {
        AppPathTest::SetUp();
        // The variable belongs to the whole process, so TearDown deletes it by setting null;
        // otherwise later tests would see it.
        SetEnvironmentVariableW(L"OXM_APP_ROOT", L"C:\\Expanded Root");
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(L"OXM_APP_ROOT", nullptr);
        AppPathTest::TearDown();
    }
};

TEST_P(AppPathTypeTest, TextTypesOnlyExpandedWhereMarked)
{
    const TypeCase& c = GetParam();
    const WideString stored = c.stored;
    // Multi-string values end with two NULs.
    const DWORD bytes = static_cast<DWORD>((stored.size() + (c.type == REG_MULTI_SZ ? 2 : 1)) * sizeof(wchar_t));
    WideString data = stored;
    data.push_back(L'\0');
    SetString(HKEY_CURRENT_USER, key_, L"Typed", data, bytes, c.type);
    WideString path;
    // True for every type, because the key opens; whether the type is accepted shows in the path.
    EXPECT_TRUE(Run("/rk HKCU /rsk KEY /rv Typed /exeapp Pellion.exe", path));
    EXPECT_EQ(path, c.path);
}

// A reference to an unknown variable stays as written. The types that are not single texts give an
// empty path, although the bytes stored are readable text. The names double as test name suffixes,
// so they may hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Types, AppPathTypeTest,
    testing::Values(
        TypeCase{"Text", REG_SZ, L"%OXM_APP_ROOT%\\", L"%OXM_APP_ROOT%\\Pellion.exe"},  // taken as written
        TypeCase{"Expandable", REG_EXPAND_SZ, L"%OXM_APP_ROOT%\\", L"C:\\Expanded Root\\Pellion.exe"},
        TypeCase{"ExpandableUnknownName", REG_EXPAND_SZ, L"%OXM_NO_SUCH_VAR_7%\\", L"%OXM_NO_SUCH_VAR_7%\\Pellion.exe"},
        TypeCase{"ExpandableEmpty", REG_EXPAND_SZ, L"", L""},
        TypeCase{"Binary", REG_BINARY, L"C:\\Quorv\\", L""},
        TypeCase{"MultiString", REG_MULTI_SZ, L"C:\\Quorv\\", L""},
        TypeCase{"None", REG_NONE, L"C:\\Quorv\\", L""}),
    [](const testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

struct RootCase {
    const char* name;
    HKEY root;
    const wchar_t* parent;
};

TEST(AppPathRoots, EachRootName)
{
    // HKLM and HKEY_USERS\.DEFAULT normally need administrator rights for writing. Under HKCR the
    // keys sit directly below the root, so that parent has no Software part.
    const RootCase roots[] = {
        {"HKLM", HKEY_LOCAL_MACHINE, L"Software\\OXMTests\\"},
        {"HKCU", HKEY_CURRENT_USER, L"Software\\OXMTests\\"},
        {"HKU", HKEY_USERS, L".DEFAULT\\Software\\OXMTests\\"},
        {"HKCR", HKEY_CLASSES_ROOT, L"OXMTests\\"},
    };
    for (const RootCase& r : roots) {
        const WideString key = r.parent + UniqueName(L"Root");
        DeleteRegistryTree(r.root, key);
        // Stores the root's own name in the path, so reading from the wrong root could not produce
        // the expected text.
        SetString(r.root, key, L"Path", WideString(L"C:\\") + ToWide(r.name) + L"\\");
        PrePostAppParamParser parser;
        parser.Parse(std::string("/rk ") + r.name + " /rsk \"" + ToUtf8(key) + "\" /rv Path /exeapp a.exe");
        WideString path;
        EXPECT_TRUE(GetAppPath(parser, path)) << r.name;
        EXPECT_EQ(path, WideString(L"C:\\") + ToWide(r.name) + L"\\a.exe");
        DeleteRegistryTree(r.root, key);
        // Cuts the trailing backslash off the parent: "OXMTests\" has 9 characters, the first 8
        // name the key.
        RegDeleteKeyW(r.root, WideString(r.parent).substr(0, wcslen(r.parent) - 1).c_str());  // when empty
    }
}

TEST(ParamToWide, EmptyValueIsNoText)
{
    EXPECT_EQ(ParamToWide(ParsedParam{1, ""}), nullptr);
    // The literal is split before "e" because a hex escape takes in every hex digit that follows,
    // and e is one.
    auto wide = ParamToWide(ParsedParam{1, "Gr\xC3\xBC\xC3\x9F" "e"});
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(*wide, L"Gr\u00FC\u00DFe");
    // C3 opens a two-byte UTF-8 sequence, but '(' cannot continue it.
    EXPECT_EQ(ParamToWide(ParsedParam{1, "\xC3("}), nullptr);  // does not decode

    PrePostAppParamParser parser;
    parser.Parse("/remv /mdiwn Title");
    EXPECT_NE(parser.Get(kParamRemv), nullptr);  // present for Get...
    EXPECT_EQ(ParamText(parser, kParamRemv), L"");  // ...but absent as text
    EXPECT_EQ(ParamText(parser, kParamMdiwn), L"Title");
    EXPECT_EQ(ParamText(parser, kParamApp), L"");
}

}  // namespace

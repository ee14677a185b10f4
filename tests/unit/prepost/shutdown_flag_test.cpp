/*
 * These tests cover the shutdown flag each edition keeps in the user's registry and the marker
 * file in the local application data folder. They set and check the registry through helpers or
 * direct registry calls, so that a reading mistake is not hidden by a matching writing mistake.
 * The fixtures remove flags and folders before and after each test, because both outlast the
 * process. The Vista case needs a child process: the parent sets the flags, the child finds the
 * name of a result file in an environment variable, and the parent then checks exit code and file.
 */
#include "prepost/shutdown_flag.h"

#include "log/diagnostic_log.h"
#include "support/facts_fixtures.h"
#include "support/product_app_support.h"
#include "support/log_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <vector>

namespace {

using namespace testing_support;

int Count(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class ShutdownFlagTest : public LogFixture {
protected:
    void SetUp() override
    {
        DeleteShutdownFlags();
        LogFixture::SetUp();
    }
    void TearDown() override
    {
        DeleteShutdownFlags();
        LogFixture::TearDown();
    }
    static std::vector<std::string> Log() { return TakeLog(true); }
};

TEST_F(ShutdownFlagTest, EachEditionHasItsOwnFlag)
{
    EXPECT_TRUE(WriteShutdownFlag(true, true));  // creates the key
    EXPECT_EQ(ShutdownFlagValue(true), 1);
    // -1 stands for an absent value, so writing one edition's flag creates nothing for the other.
    EXPECT_EQ(ShutdownFlagValue(false), -1);
    EXPECT_TRUE(ReadShutdownFlag(true));
    // The full edition's key does not exist yet. The read answers false and logs the one line
    // compared below, which names that key.
    EXPECT_FALSE(ReadShutdownFlag(false));
    EXPECT_EQ(Log(), std::vector<std::string>{"  Error creating a registry key Software\\Quorv\\Quorv Pellion\\9.0\\Updater"});

    EXPECT_TRUE(WriteShutdownFlag(false, true));
    // Rewrites the viewer's flag to 0 while the full edition's stays 1, so a mix-up of the two
    // keys would show in the checks that follow.
    EXPECT_TRUE(WriteShutdownFlag(true, false));
    EXPECT_EQ(ShutdownFlagValue(true), 0);
    EXPECT_EQ(ShutdownFlagValue(false), 1);
    EXPECT_FALSE(ReadShutdownFlag(true));
    EXPECT_TRUE(ReadShutdownFlag(false));
    EXPECT_TRUE(Log().empty());
}

TEST_F(ShutdownFlagTest, OnlyExactlyOneAsksForARestart)
{
    // 0x101 has a low byte of 1, so it would pass if only one byte were compared. 0xFFFFFFFF would
    // pass a test for "not zero".
    const struct {
        DWORD value;
        bool restart;
    } cases[] = {{0, false}, {1, true}, {2, false}, {0x101, false}, {0xFFFFFFFF, false}};
    for (const auto& c : cases) {
        SetShutdownFlag(true, c.value);
        EXPECT_EQ(ReadShutdownFlag(true), c.restart) << c.value;
    }
    EXPECT_TRUE(Log().empty());
}

// Only the 4-byte DWORD the plug-in writes asks for a restart; other values that read as 1 do not.
TEST_F(ShutdownFlagTest, OnlyADwordOfOneAsksForARestart)
{
    const struct {
        const char* what;
        DWORD type;
        std::vector<BYTE> bytes;
        // Expected only for the QWORD, the one case longer than the four bytes of a DWORD. The
        // others log no error and are still refused as a request.
        bool readFails;
    } cases[] = {
        {"one-byte binary 01", REG_BINARY, {1}, false},
        {"four-byte binary", REG_BINARY, {1, 0, 0, 0}, false},
        {"two-byte binary", REG_BINARY, {1, 0}, false},
        {"big-endian DWORD", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}, false},
        {"text 1", REG_SZ, {'1', 0, 0, 0}, false},
        {"empty DWORD", REG_DWORD, {}, false},
        {"QWORD 1", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        // Removes the key left by the previous case, so that each case starts without an old value
        // or type.
        DeleteShutdownFlags();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kUpdaterKeys[0], 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // Written with the registry call itself, because SetShutdownFlag takes a DWORD and could
        // not store these types and lengths.
        EXPECT_EQ(RegSetValueExW(key, L"bUpdaterShutdown", 0, c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_FALSE(ReadShutdownFlag(true)) << c.what;
        const std::vector<std::string> lines = Log();
        EXPECT_EQ(Count(lines, "  Error reading the shutdown registry value."), c.readFails ? 1 : 0) << c.what;
    }
}

// A key whose DACL grants nothing to the user: opening it for reading is refused.
TEST_F(ShutdownFlagTest, KeyWithoutReadRights)
{
    SetShutdownFlag(true, 1);
    PSECURITY_DESCRIPTOR sd = nullptr;
    // "D:P" is a protected access list without entries: nothing is inherited from the parent key
    // and nobody is granted access.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P", SDDL_REVISION_1, &sd, nullptr));
    HKEY key = nullptr;
    // Opened before the access list is emptied. A handle keeps the rights it was opened with, so
    // the same one can put the rights back later.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kUpdaterKeys[0], 0, WRITE_DAC, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
    // The conversion allocates the descriptor and leaves it to the caller to free with LocalFree,
    // here and again after the second conversion.
    LocalFree(sd);
    EXPECT_FALSE(ReadShutdownFlag(true));
    // The owner may always set the DACL again, so that the key can be removed.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
    LocalFree(sd);
    RegCloseKey(key);
    EXPECT_EQ(Log(), std::vector<std::string>{"  Error creating a registry key Software\\Quorv\\Pellion Lumera\\9.0\\Updater"});
}

TEST_F(ShutdownFlagTest, KeyWithoutTheValue)
{
    HKEY key = nullptr;
    // Creates the key without any value. A missing value gives a different log line from a key
    // that cannot be opened, and this test pins down the first of the two.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kUpdaterKeys[0], 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_FALSE(ReadShutdownFlag(true));
    EXPECT_EQ(Log(), std::vector<std::string>{"  Error reading the shutdown registry value."});
}

class MarkerFileTest : public testing::Test {
protected:
    void SetUp() override { RemoveTree(LocalAppData() + L"\\Quorv\\Pellion"); }
    void TearDown() override { RemoveTree(LocalAppData() + L"\\Quorv\\Pellion"); }
};

TEST_F(MarkerFileTest, CreatedEmptyWithItsFoldersAndDeleted)
{
    // Deleting reports false when there is no file, at the start and again after the successful
    // delete.
    EXPECT_FALSE(DeleteRVfile());  // nothing there yet
    ASSERT_TRUE(WriteRVfile());
    ASSERT_TRUE(PathExists(MarkerFilePath()));
    EXPECT_EQ(ReadFileBytes(MarkerFilePath()), "");

    // Puts content in the file so that the next write has something to remove; an existing marker
    // is not an error.
    WriteFileBytes(MarkerFilePath(), "left over");
    EXPECT_TRUE(WriteRVfile());  // truncates
    EXPECT_EQ(ReadFileBytes(MarkerFilePath()), "");

    EXPECT_TRUE(DeleteRVfile());
    EXPECT_FALSE(PathExists(MarkerFilePath()));
    EXPECT_FALSE(DeleteRVfile());
}

TEST_F(MarkerFileTest, FileInTheWayOfAFolder)
{
    // CreateDirectoryW makes one level at a time, so the parent has to come first.
    CreateDirectoryW((LocalAppData() + L"\\Quorv").c_str(), nullptr);
    CreateDirectoryW((LocalAppData() + L"\\Quorv\\Pellion").c_str(), nullptr);
    // A plain file now holds the name "9.0", where a folder of the marker's path is needed.
    WriteFileBytes(LocalAppData() + L"\\Quorv\\Pellion\\9.0", "not a folder");
    EXPECT_FALSE(WriteRVfile());
}

// Wine answers the version query per program from the prefix's registry, read when the program
// starts; so the Vista case runs in a child process of this test executable.
const wchar_t kVistaVariable[] = L"OXM_VISTA_CHILD";

// Derived from testing::Test and not from ShutdownFlagTest, whose SetUp would delete the very
// flags the parent has set for this child.
class VistaChildTest : public testing::Test {
public:
    void TestBody() override
    {
        EXPECT_FALSE(WriteShutdownFlag(true, true));
        EXPECT_FALSE(WriteShutdownFlag(false, false));
        EXPECT_FALSE(ReadShutdownFlag(true));
        EXPECT_FALSE(ReadShutdownFlag(false));
        EXPECT_EQ(ShutdownFlagValue(true), 0);  // left as the parent set it
        EXPECT_EQ(ShutdownFlagValue(false), 1);
        CloseLog();
        // Two writes and two reads above, each of which logs the refusal once.
        EXPECT_EQ(Count(LogTexts(), "  Restart is not happening in Vista"), 4);
        ClearLogFolder();
        wchar_t resultFile[MAX_PATH] = {};
        GetEnvironmentVariableW(kVistaVariable, resultFile, MAX_PATH);
        // Written last, after every check, so "ran" means that the whole body was run without a
        // failure.
        WriteFileBytes(resultFile, HasFailure() ? "failed" : "ran");
    }
};

// Registers the child test only if the variable is set, so it does not appear in an ordinary run.
// This happens during initialisation, before googletest starts running tests.
const bool g_vistaChildRegistered = [] {
    if (GetEnvironmentVariableW(kVistaVariable, nullptr, 0) > 0)
        testing::RegisterTest("VistaChild", "FlagsAreLeftAlone", nullptr, nullptr, __FILE__, __LINE__,
                              []() -> testing::Test* { return new VistaChildTest; });
    return true;
}();

TEST_F(ShutdownFlagTest, NeitherReadNorWrittenOnVista)
{
    // The values are the opposite of what the child tries to write: true over 0 and false over 1.
    // Either write would change a value and be noticed.
    SetShutdownFlag(true, 0);
    SetShutdownFlag(false, 1);
    const WideString folder = MakeTempFolder(L"vista");
    const WideString result = folder + L"\\result.txt";
    int code = -1;
    {
        const ScopedWineVersion vista(L"oxm_tests.exe", L"vista");
        ASSERT_TRUE(vista.IsSet());
        code = RunTestChild("VistaChild.*", kVistaVariable, result, 60000);
    }
    EXPECT_EQ(code, 0);
    // Guards against a child that ended with 0 without having run the test at all.
    EXPECT_EQ(ReadFileBytes(result), "ran");
    RemoveTree(folder);
}

}  // namespace

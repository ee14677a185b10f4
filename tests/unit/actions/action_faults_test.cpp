// Action runs under real faults: the action record document cut short or held by another
// process, a registry key whose ACL denies writing, folders that refuse a file, and a
// version-location service that misbehaves. ProcessActionBlob answers 0 in every case, releases
// the semaphore once, and what the run carried out stays recorded.
#include "support/action_test_support.h"

#include "support/held_file.h"
#include "common/loopback_server.h"

#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

using namespace testing_support;

namespace {

// Everyone gets what sddl grants; nothing is inherited from the parent.
bool SetKeyAcl(const WideString& path, const wchar_t* sddl)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
        return false;
    HKEY key = nullptr;
    bool done = false;
    // The owner may always change the DACL, whatever it says.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
        done = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    LocalFree(sd);
    return done;
}

bool SetFileAcl(const WideString& path, const wchar_t* sddl)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
        return false;
    const bool done = SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, sd) != FALSE;
    LocalFree(sd);
    return done;
}

class ActionFaultTest : public ActionTest {
protected:
    std::string Path(const wchar_t* name) const { return Utf8(temp_ + L"\\" + name); }
    bool Written(const wchar_t* name) const { return PathExists(temp_ + L"\\" + name); }
    void SeedRecord(const std::string& content) const
    {
        CreateDirectoryW(LogFolder().c_str(), nullptr);
        CreateDirectoryW(DataFolder().c_str(), nullptr);
        WriteFileBytes(RecordPath(), content);
    }
};

// A document cut at any byte, as a save interrupted half-way leaves it, reads as no document:
// the run goes on, every action of the blob runs, and a new document records them.
TEST_F(ActionFaultTest, RecordDocumentCutAtAnyByte)
{
    Run(Blob(FileItem("Kept", 3, Path(L"kept.txt"), "k") + FileItem("Other", 7, Path(L"other.txt"), "o")));
    Unload();
    const std::string whole = ReadFileBytes(RecordPath());
    ASSERT_EQ(whole, RecordDocument({{"Kept", 3}, {"Other", 7}}));
    TakeReleases();

    const std::string blob = Blob(FileItem("Kept", 3, Path(L"kept.txt"), "k") + FileItem("New", 1, Path(L"new.txt"), "n"));
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("document cut after " + std::to_string(cut) + " bytes");
        DeleteFileW((temp_ + L"\\kept.txt").c_str());
        DeleteFileW((temp_ + L"\\new.txt").c_str());
        SeedRecord(whole.substr(0, cut));
        EXPECT_EQ(Run(blob), 0);
        EXPECT_EQ(TakeReleases(), 1);
        EXPECT_TRUE(Written(L"new.txt"));
        Unload();
        if (cut == whole.size()) {
            // The whole document: Kept was done and is skipped.
            EXPECT_FALSE(Written(L"kept.txt"));
            EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Kept", 3}, {"Other", 7}, {"New", 1}}));
        } else {
            EXPECT_TRUE(Written(L"kept.txt"));
            EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Kept", 3}, {"New", 1}}));
        }
    }
}

// Held by another process, the document can be neither read nor replaced: every action runs,
// nothing is recorded, and the held file keeps what it recorded before.
TEST_F(ActionFaultTest, RecordDocumentHeldByAnotherProcess)
{
    const std::string before = RecordDocument({{"Known", 2}});
    SeedRecord(before);
    const std::string blob =
        Blob(FileItem("Known", 2, Path(L"known.txt"), "k") + FileItem("Fresh", 1, Path(L"fresh.txt"), "f"));
    {
        HeldFile held(RecordPath());
        ASSERT_TRUE(held.Holding());
        EXPECT_EQ(Run(blob), 0);
        EXPECT_EQ(TakeReleases(), 1);
        EXPECT_TRUE(Written(L"known.txt"));  // not known to be done
        EXPECT_TRUE(Written(L"fresh.txt"));
        Unload();
    }
    EXPECT_EQ(ReadFileBytes(RecordPath()), before);

    // Released, the document is read again by the next call.
    DeleteFileW((temp_ + L"\\known.txt").c_str());
    DeleteFileW((temp_ + L"\\fresh.txt").c_str());
    EXPECT_EQ(Run(blob), 0);
    EXPECT_FALSE(Written(L"known.txt"));
    EXPECT_TRUE(Written(L"fresh.txt"));
    Unload();
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Known", 2}, {"Fresh", 1}}));
}

// A save that cannot be made (a folder stands where its temporary file goes) leaves the
// previous document as it was and says so; the actions it ran stay run.
TEST_F(ActionFaultTest, FailedSaveKeepsThePreviousDocument)
{
    const std::string before = RecordDocument({{"Known", 2}});
    SeedRecord(before);
    // No new file may be made in the data folder, so the temporary file of the save cannot be
    // (a folder at its path no longer stops it: the save steps around that).
    ASSERT_TRUE(SetFileAcl(DataFolder(), L"D:P(A;;FRFX;;;WD)"));
    struct Restore {
        ~Restore() { SetFileAcl(DataFolder(), L"D:P(A;;FA;;;WD)"); }
    } restore;
    EXPECT_EQ(Run(Blob(FileItem("Fresh", 1, Path(L"fresh.txt"), "f"))), 0);
    EXPECT_EQ(TakeReleases(), 1);
    EXPECT_TRUE(Written(L"fresh.txt"));
    EXPECT_EQ(ReadFileBytes(RecordPath()), before);
    const auto lines = LogTexts();
    EXPECT_TRUE(HasLineStarting(lines, "  Could not save the action record: " + Utf8(RecordPath())))
        << ::testing::PrintToString(lines);
}

// A WriteKey that fails: the key grants reading only, or it would be a non-volatile key below
// a volatile one. The run stops there; the values and keys attached before it are not done, so
// once the fault is gone the same blob attaches them again and writes them all.
struct WriteKeyFault {
    const char* label;
    const char* below;       // appended to the test key in the blob's "Key"
    bool (*make)();          // the fault
    void (*clear)();         // and its end
    int error;               // the system's code the log gives for it
};

void PrintTo(const WriteKeyFault& c, std::ostream* os)
{
    *os << c.label;
}

bool MakeKey(DWORD options)
{
    HKEY key = nullptr;
    // The folder of the test keys must stay an ordinary key: made volatile along with this
    // one, it would refuse every ordinary key below it until the wineserver ends.
    const WideString path = TestKeyPath();
    const WideString parent = path.substr(0, path.rfind(L'\\'));
    if (RegCreateKeyExW(HKEY_CURRENT_USER, parent.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    if (RegCreateKeyExW(HKEY_CURRENT_USER, TestKeyPath().c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

class WriteKeyFaultTest : public ActionFaultTest, public ::testing::WithParamInterface<WriteKeyFault> {
protected:
    void TearDown() override
    {
        GetParam().clear();
        ActionFaultTest::TearDown();
    }
    static std::wstring Value(const WideString& path, const wchar_t* name)
    {
        wchar_t data[64] = {};
        DWORD size = sizeof data;
        if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
            return L"<missing>";
        return data;
    }
};

TEST_P(WriteKeyFaultTest, AttachedItemsRunAgainOnceTheFaultIsGone)
{
    const WriteKeyFault& c = GetParam();
    ASSERT_TRUE(c.make());
    const WideString key = TestKeyPath() + ToWide(c.below);
    std::string chain = AddValueItem("Value", "Kept", "String", "x", false) +
                        RegistryItem("Sub", 1, "AddKey", "<SubKeyName>Inner</SubKeyName>", true) +
                        RegistryItem("Write", 1, "WriteKey", "", true);
    const std::string keyText = "<Key>" + TestKeyText() + "</Key>";
    chain.replace(chain.find(keyText), keyText.size(), "<Key>" + TestKeyText() + c.below + "</Key>");
    const std::string blob = Blob(FileItem("Before", 1, Path(L"before.txt"), "b") + chain +
                                  FileItem("After", 1, Path(L"after.txt"), "a"));

    EXPECT_EQ(Run(blob), 0);
    EXPECT_EQ(TakeReleases(), 1);
    EXPECT_TRUE(Written(L"before.txt"));
    EXPECT_FALSE(Written(L"after.txt"));
    EXPECT_EQ(Value(key, L"Kept"), L"<missing>");
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Before", 1}}));
    const std::vector<std::string> lines = TakeLog(false);
    EXPECT_TRUE(HasLine(lines, "  Action failed, the run stops: Write version 1, registry WriteKey " + TestKeyText() +
                                   c.below + ", error " + std::to_string(c.error)))
        << ::testing::PrintToString(lines);

    c.clear();
    DeleteFileW((temp_ + L"\\before.txt").c_str());
    EXPECT_EQ(Run(blob), 0);
    EXPECT_FALSE(Written(L"before.txt"));  // done before
    EXPECT_TRUE(Written(L"after.txt"));
    EXPECT_EQ(Value(key, L"Kept"), L"x");
    EXPECT_TRUE(KeyExists(key + L"\\Inner"));
    // The attached items' records first, in blob order, then the WriteKey's own.
    EXPECT_EQ(ReadFileBytes(RecordPath()),
              RecordDocument({{"Before", 1}, {"Value", 1}, {"Sub", 1}, {"Write", 1}, {"After", 1}}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WriteKeyFaultTest,
    ::testing::Values(
        WriteKeyFault{"KeyGrantsReadingOnly", "",
                      [] { return MakeKey(0) && SetKeyAcl(TestKeyPath(), L"D:P(A;;KR;;;WD)"); },
                      [] { SetKeyAcl(TestKeyPath(), L"D:P(A;;KA;;;WD)"); }, ERROR_ACCESS_DENIED},
        WriteKeyFault{"BelowAVolatileKey", "\\Child", [] { return MakeKey(REG_OPTION_VOLATILE); },
                      [] { DeleteRegistryTree(HKEY_CURRENT_USER, TestKeyPath()); }, ERROR_CHILD_MUST_BE_VOLATILE}),
    [](const ::testing::TestParamInfo<WriteKeyFault>& info) { return std::string(info.param.label); });

// A file item into a folder that refuses it. The read-only attribute does not protect a folder
// (neither on Windows nor under Wine); an ACL that grants reading only does.
struct FolderCase {
    const char* label;
    DWORD attributes;        // set on the folder, or 0
    const wchar_t* acl;      // set on the folder, or null
    bool written;
};

void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.label;
}

class FolderFaultTest : public ActionFaultTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderFaultTest, FileIntoTheFolder)
{
    const FolderCase& c = GetParam();
    const WideString folder = temp_ + L"\\folder";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    if (c.attributes) {
        ASSERT_TRUE(SetFileAttributesW(folder.c_str(), c.attributes));
    }
    if (c.acl) {
        ASSERT_TRUE(SetFileAcl(folder, c.acl));
    }
    struct Restore {
        WideString folder;
        ~Restore()
        {
            SetFileAcl(folder, L"D:P(A;;FA;;;WD)");
            SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    } restore{folder};

    const std::string blob = Blob(FileItem("Before", 1, Path(L"before.txt"), "b") +
                                  FileItem("Into", 1, Path(L"folder\\into.txt"), "i") +
                                  FileItem("After", 1, Path(L"after.txt"), "a"));
    EXPECT_EQ(Run(blob), 0);
    EXPECT_EQ(TakeReleases(), 1);
    EXPECT_TRUE(Written(L"before.txt"));
    EXPECT_EQ(Written(L"folder\\into.txt"), c.written);
    EXPECT_EQ(Written(L"after.txt"), c.written);
    const std::vector<std::string> lines = TakeLog(false);
    EXPECT_EQ(HasLine(lines, "  Action failed, the run stops: Into version 1, file " + Path(L"folder\\into.txt") +
                                 ", error 5"),
              !c.written)
        << ::testing::PrintToString(lines);
    Unload();
    EXPECT_EQ(ReadFileBytes(RecordPath()), c.written ? RecordDocument({{"Before", 1}, {"Into", 1}, {"After", 1}})
                                                     : RecordDocument({{"Before", 1}}));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderFaultTest,
    ::testing::Values(FolderCase{"ReadOnlyAttribute", FILE_ATTRIBUTE_READONLY, nullptr, true},
                      FolderCase{"AclGrantsReadingOnly", 0, L"D:P(A;;FR;;;WD)", false}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.label); });

// A version-location service that accepts and never answers, sends a header line that never
// fits the receive buffer, or closes half-way through the headers. The ping gives no size and
// still succeeds; the time it took is printed.
struct ServiceCase {
    const char* label;
    testing_support::LoopbackAnswer (*answer)();
    const char* errorLine;  // logged by the client, or null
};

void PrintTo(const ServiceCase& c, std::ostream* os)
{
    *os << c.label;
}

class ServiceFaultTest : public ActionFaultTest, public ::testing::WithParamInterface<ServiceCase> {};

double CpuMs()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
               10000.0;
    };
    return ms(kernel) + ms(user);
}

TEST_P(ServiceFaultTest, PingStillSucceeds)
{
    LoopbackServer server(GetParam().answer());
    ASSERT_TRUE(server.Started());
    const std::string url = "http://" + server.Authority() + "/locver";
    const double cpu = CpuMs();
    const DWORD start = GetTickCount();
    EXPECT_EQ(Run(Blob(URLItem("Ping", 1, url, "0") + FileItem("After", 1, Path(L"after.txt"), "a"))), 0);
    const DWORD elapsed = GetTickCount() - start;
    const double cpuUsed = CpuMs() - cpu;
    EXPECT_EQ(TakeReleases(), 1);
    EXPECT_EQ(server.Accepted(), 1);
    const auto lines = LogTexts();
    EXPECT_TRUE(HasLineStarting(lines, "URL is " + url + "?p=a&l=en&c=US&")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(HasLineStarting(lines, "URLDoAction LocVerPing returned file size: "));
    if (GetParam().errorLine) {
        EXPECT_TRUE(HasLineStarting(lines, GetParam().errorLine)) << ::testing::PrintToString(lines);
    }
    EXPECT_TRUE(Written(L"after.txt"));
    std::printf("[ figures ] %s: run %lu ms, processor %.0f ms\n", GetParam().label,
                static_cast<unsigned long>(elapsed), cpuUsed);
    server.Stop();
    Unload();
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Ping", 1}, {"After", 1}}));
}

INSTANTIATE_TEST_SUITE_P(
    Services, ServiceFaultTest,
    ::testing::Values(
        ServiceCase{"AcceptsAndNeverAnswers", [] { return LoopbackAnswer::Silent(); }, nullptr},
        ServiceCase{"FiveMegabyteHeaderLine",
                    [] {
                        return LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nX-Padding: " + std::string(5 << 20, 'x') +
                                                    "\r\nContent-Length: 5\r\n\r\n");
                    },
                    nullptr},
        ServiceCase{"ClosesMidHeader",
                    [] { return LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nServer: t\r\nContent-Len"); },
                    "URLPtr::ErrorCallback passed error 404"}),
    [](const ::testing::TestParamInfo<ServiceCase>& info) { return std::string(info.param.label); });

}  // namespace

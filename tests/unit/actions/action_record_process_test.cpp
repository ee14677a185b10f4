// The action record across host processes: a host that dies before it unloads the library, one
// killed at random instants, two hosts at once, a host that cannot get the document in time,
// and a file write cut short by a file-size limit. The second host is oxm_record_child.
#include "support/action_test_support.h"

#include "support/child_process.h"
#include "actions/action_blob.h"
#include "actions/action_record.h"
#include "log/diagnostic_log.h"
#include "xml/xml_tree.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <random>
#include <sstream>

using namespace testing_support;

namespace {

// The record child of the bin folder, ended if the test leaves it running.
class Child : public ChildProcess {
public:
    explicit Child(const std::wstring& arguments) : ChildProcess(BinPath(L"oxm_record_child.exe"), arguments) {}
    // The exit code, or -1 when it did not end in time.
    int Wait(DWORD ms) { return WaitForExit(ms) ? static_cast<int>(ExitCode().value_or(static_cast<DWORD>(-1))) : -1; }
};

// A named event of this test process, for a child to set.
class Event {
public:
    explicit Event(const wchar_t* tag)
        : name_(L"OXMRecordTest_" + std::wstring(tag) + L"_" + std::to_wstring(GetCurrentProcessId())),
          handle_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str()))
    {
    }
    ~Event() { CloseHandle(handle_); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    const std::wstring& Name() const { return name_; }
    bool Wait(DWORD ms) const { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }
    void Set() const { SetEvent(handle_); }

private:
    std::wstring name_;
    HANDLE handle_;
};

// Actions of the document at path with their versions; false when it does not read as a
// record document.
bool ReadRecords(const WideString& path, std::map<std::string, int>& records)
{
    records.clear();
    const XmlDocument document = ParseXml(ReadFileBytes(path));
    if (document.status != XmlParseStatus::kOk || !document.root || document.root->name != "DoActionItems")
        return false;
    for (const auto& child : document.root->children)
        records[child->name] = std::atoi(GetAttribute(*child, "version").c_str());
    return true;
}

class RecordProcessTest : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        CreateDirectoryW(LogFolder().c_str(), nullptr);
        CreateDirectoryW(DataFolder().c_str(), nullptr);
    }
    std::string Path(const wchar_t* name) const { return Utf8(temp_ + L"\\" + name); }
    bool Written(const wchar_t* name) const { return PathExists(temp_ + L"\\" + name); }
    WideString BlobFile(const std::string& blob, const wchar_t* name = L"blob.xml") const
    {
        const WideString path = temp_ + L"\\" + name;
        WriteFileBytes(path, blob);
        return path;
    }
    static std::wstring ProductArgument() { return ToWide(kProductId); }
};

TEST_F(RecordProcessTest, HostTerminatedBeforeUnloadingKeepsItsRecords)
{
    const WideString blob = BlobFile(Blob(FileItem("Kept{N}", 1, Path(L"kept{N}.txt"), "k")));
    Child host(L"actions " + ProductArgument() + L" " + blob + L" --count 2 --end terminate");
    ASSERT_TRUE(host.Started());
    EXPECT_EQ(host.Wait(60000), 3);
    EXPECT_TRUE(Written(L"kept2.txt"));
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Kept1", 1}, {"Kept2", 1}}));
}

// Many calls against a large document, the host killed at a random instant each round: the
// document always reads, keeps every earlier record, and holds the record of every call that
// had returned. The mutex the killed host held is abandoned and taken by the next one.
TEST_F(RecordProcessTest, HostKilledAtRandomInstantsLosesNoRecord)
{
    std::string seeded = "<?xml version=\"1.0\"?>\n<DoActionItems>";
    for (int i = 0; i < 1000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Seed%04d", i);
        seeded += std::string("\n\t<") + name + " version=\"1\">\n\t</" + name + ">";
    }
    WriteFileBytes(RecordPath(), seeded + "\n</DoActionItems>");
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::printf("[ figures ] random seed %u\n", seed);

    std::map<std::string, int> records;
    int returned = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        const std::string name = "Round" + std::to_string(round) + "Call{N}";
        const WideString blob = BlobFile(Blob(FileItem(name, 1, Path(L"call.txt"), "{N}")));
        const WideString progress = temp_ + L"\\progress.txt";
        DeleteFileW(progress.c_str());
        {
            Child host(L"actions " + ProductArgument() + L" " + blob + L" --count 100000 --progress " + progress);
            ASSERT_TRUE(host.Started());
            Sleep(std::uniform_int_distribution<DWORD>(300, 1500)(random));
            host.Kill();
        }
        ASSERT_TRUE(ReadRecords(RecordPath(), records)) << "the document no longer reads";
        for (int i = 0; i < 1000; ++i) {
            char seedName[16];
            std::snprintf(seedName, sizeof seedName, "Seed%04d", i);
            ASSERT_EQ(records.count(seedName), 1u) << seedName;
        }
        std::istringstream lines(ReadFileBytes(progress));
        int call = 0;
        while (lines >> call) {
            ++returned;
            EXPECT_EQ(records.count("Round" + std::to_string(round) + "Call" + std::to_string(call)), 1u)
                << "call " << call << " had returned";
        }
    }
    std::printf("[ figures ] 12 kills, %d calls had returned, %zu records\n", returned, records.size());

    // The next load removes what a cut save left.
    Run(Blob(FileItem("Round0Call1", 1, Path(L"call.txt"), "x")));
    EXPECT_FALSE(PathExists(RecordPath() + L".tmp"));
}

// One host stays loaded after its call while another runs: the second skips what the first
// did, and neither overwrites the other's records.
TEST_F(RecordProcessTest, SecondHostSkipsWhatTheFirstDidWhileItStaysLoaded)
{
    const WideString blob = BlobFile(Blob(FileItem("First", 1, Path(L"first.txt"), "1")));
    Event ready(L"ready"), release(L"release");
    Child first(L"actions " + ProductArgument() + L" " + blob + L" --ready " + ready.Name() + L" --end stay --release " +
                release.Name());
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(ready.Wait(60000));

    WriteFileBytes(temp_ + L"\\first.txt", "by hand");
    EXPECT_EQ(Run(Blob(FileItem("First", 1, Path(L"first.txt"), "1") + FileItem("Second", 1, Path(L"second.txt"), "2"))),
              0);
    EXPECT_EQ(ReadFileBytes(temp_ + L"\\first.txt"), "by hand");
    EXPECT_TRUE(Written(L"second.txt"));

    release.Set();
    EXPECT_EQ(first.Wait(60000), 0);
    Unload();
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"First", 1}, {"Second", 1}}));
}

// Another process holds the document's mutex for a while, then lets go of it or dies holding
// it: the call waits, then runs and records.
struct HolderCase {
    const char* label;
    const wchar_t* ending;
};

void PrintTo(const HolderCase& c, std::ostream* os)
{
    *os << c.label;
}

class RecordHolderTest : public RecordProcessTest, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(RecordHolderTest, CallWaitsForTheHolder)
{
    Event held(L"held");
    Child holder(L"hold " + RecordPath() + L" " + held.Name() + L" 1000" + GetParam().ending);
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(held.Wait(60000));
    const DWORD start = GetTickCount();
    EXPECT_EQ(Run(Blob(FileItem("Waited", 1, Path(L"waited.txt"), "w"))), 0);
    std::printf("[ figures ] the call took %lu ms\n", static_cast<unsigned long>(GetTickCount() - start));
    EXPECT_EQ(holder.Wait(60000), 0);
    EXPECT_EQ(TakeReleases(), 1);
    EXPECT_TRUE(Written(L"waited.txt"));
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Waited", 1}}));
}

INSTANTIATE_TEST_SUITE_P(Holders, RecordHolderTest,
                         ::testing::Values(HolderCase{"LetsGo", L""}, HolderCase{"DiesHoldingIt", L" --abandon"}),
                         [](const ::testing::TestParamInfo<HolderCase>& info) { return std::string(info.param.label); });

// The run itself, with a short wait: a call that does not get the document runs nothing, still
// releases the semaphore, and says why.
TEST_F(RecordProcessTest, CallThatDoesNotGetTheDocumentRunsNothing)
{
    const std::string before = RecordDocument({{"Known", 1}});
    WriteFileBytes(RecordPath(), before);
    Event held(L"held");
    Child holder(L"hold " + RecordPath() + L" " + held.Name() + L" 120000");
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(held.Wait(60000));

    EXPECT_EQ(RunActionBlob(kProductId, "second", Blob(FileItem("Blocked", 1, Path(L"blocked.txt"), "b")), 300),
              ActionRunOutcome::kFinished);
    CloseLog();
    EXPECT_EQ(TakeReleases(), 1);
    EXPECT_FALSE(Written(L"blocked.txt"));
    const auto lines = LogTexts();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "  Action record in use by another process, no action run: " + Utf8(RecordPath())),
              lines.end())
        << ::testing::PrintToString(lines);
    holder.Kill();
    EXPECT_EQ(ReadFileBytes(RecordPath()), before);
}

// Under a file-size limit with SIGXFSZ ignored, WriteFile reports success with part of the
// bytes written. That item fails: it is not recorded and the run stops; the same blob later,
// without the limit, writes the whole file.
TEST_F(RecordProcessTest, WriteCutShortByAFileSizeLimitFails)
{
    const std::string big(100000, 'x');
    const std::string blobText =
        Blob(FileItem("Big", 1, Path(L"big.bin"), big) + FileItem("After", 1, Path(L"after.txt"), "a"));
    const WideString blob = BlobFile(blobText);
    Event done(L"done");
    // A Linux program started from Wine gives no process handle; the child's event says it ended.
    std::wstring commandLine = L"Z:\\bin\\bash -c \"trap '' XFSZ; ulimit -f 64; exec /usr/bin/wine '" +
                               BinPath(L"oxm_record_child.exe") + L"' actions " + ProductArgument() + L" '" + blob +
                               L"' --done " + done.Name() + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    if (pi.hThread)
        CloseHandle(pi.hThread);
    if (pi.hProcess)
        CloseHandle(pi.hProcess);
    ASSERT_TRUE(done.Wait(120000)) << "the limited host did not finish";

    EXPECT_EQ(ReadFileBytes(temp_ + L"\\big.bin").size(), 65536u) << "the limit did not cut the write";
    EXPECT_FALSE(Written(L"after.txt"));
    std::map<std::string, int> records;
    ReadRecords(RecordPath(), records);
    EXPECT_EQ(records.count("Big"), 0u);

    EXPECT_EQ(Run(blobText), 0);
    EXPECT_EQ(ReadFileBytes(temp_ + L"\\big.bin"), big);
    EXPECT_TRUE(Written(L"after.txt"));
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Big", 1}, {"After", 1}}));
}

}  // namespace

// The substitute host running action blobs: from a file with its semaphore, without it, and
// the built-in run against a loopback version-location service named in the environment.
#include "support/action_test_support.h"
#include "support/child_process.h"

#include "common/loopback_server.h"

using namespace testing_support;

namespace {

// Runs the host program as a separate process and judges it by its output, the files and registry
// values it leaves, and the request a local server receives. The fixture gives up its own
// semaphore first, so that the host works with the one it makes. Traces of the built-in job are
// cleared before and after each test, because its checks look at fixed places outside the test
// folder.
class HostActionsTest : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        DropSemaphore();  // the host makes its own
        CleanMainJob();
    }
    void TearDown() override
    {
        // The variable belongs to this process and is inherited by each host started later, so it
        // is removed here even when a test fails midway.
        SetEnvironmentVariableW(L"OXM_VERSION_SERVICE", nullptr);
        CleanMainJob();
        ActionTest::TearDown();
    }
    static void CleanMainJob()
    {
        // A value or file left by an earlier run would satisfy the checks of the built-in run even
        // if the host had done nothing.
        DeleteRegistryTree(HKEY_CURRENT_USER, L"Software\\Quorv\\OXMMainJob");
        RemoveTree(LocalAppData() + L"\\Quorv\\MainJob");
    }
    WideString BlobFile(const std::string& blob)
    {
        const WideString path = temp_ + L"\\blob.xml";
        WriteFileBytes(path, blob);
        return path;
    }
};

TEST_F(HostActionsTest, RunsABlobFileWithItsSemaphore)
{
    const WideString out = temp_ + L"\\out.txt";
    const WideString blob = BlobFile(Blob(FileItem("HostFile", 2, Utf8(out), "from the host")));
    std::string output;
    EXPECT_EQ(RunProgram(L"oxm_host.exe", L"--show-log actions OXMActionsTest_en_US second @" + blob, output), 0);
    EXPECT_NE(output.find("ProcessActionBlob -> 0, semaphore released"), std::string::npos) << output;
    EXPECT_NE(output.find("Got DoActions semaphore"), std::string::npos) << output;
    EXPECT_EQ(ReadFileBytes(out), "from the host");
    // The host unloaded the library, which wrote the record.
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"HostFile", 2}}));
}

TEST_F(HostActionsTest, WithoutTheSemaphoreNothingRuns)
{
    const WideString out = temp_ + L"\\out.txt";
    const WideString blob = BlobFile(Blob(FileItem("HostFile", 1, Utf8(out), "x")));
    std::string output;
    RunProgram(L"oxm_host.exe", L"--show-log --no-semaphore actions OXMActionsTest_en_US second @" + blob, output);
    // The result is 0 with or without the semaphore, so it proves nothing alone; the missing file
    // and the absence of any semaphore line show that the blob did not run.
    EXPECT_NE(output.find("ProcessActionBlob -> 0"), std::string::npos) << output;
    EXPECT_EQ(output.find("semaphore"), std::string::npos) << output;
    EXPECT_FALSE(PathExists(out));
}

TEST_F(HostActionsTest, BuiltInRunPingsTheServiceNamedInTheEnvironment)
{
    // The answer has no body: the 1234 expected in the log can come only from the Content-Length
    // header.
    LoopbackServer server(LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n"));
    ASSERT_TRUE(server.Started());
    const std::wstring url = L"http://" + ToWide(server.Authority()) + L"/locver";
    // Set before the host starts, since a child process gets its environment when it is created.
    SetEnvironmentVariableW(L"OXM_VERSION_SERVICE", url.c_str());
    std::string output;
    EXPECT_EQ(RunProgram(L"oxm_host.exe", L"--show-log run", output), 0) << output;
    EXPECT_NE(output.find("URLDoAction LocVerPing returned file size: 1234"), std::string::npos) << output;
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    // Searching backwards from position 0 makes this a prefix test; whatever follows "r=" is left
    // open.
    EXPECT_EQ(server.Requests()[0].rfind("GET /locver?p=r&l=en&c=US&r=", 0), 0u) << server.Requests()[0];
    EXPECT_EQ(ReadFileBytes(LocalAppData() + L"\\Quorv\\MainJob\\installed.txt"), "installed by the main job");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quorv\\OXMMainJob", 0, KEY_READ, &key), ERROR_SUCCESS);
    wchar_t value[64] = {};
    // The size is in bytes, not characters, and the zeroed buffer keeps a shorter value
    // terminated.
    DWORD size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(key, L"LastUpdate", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_STREQ(value, L"written by the main job");
}

}  // namespace

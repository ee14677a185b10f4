// Whole update runs whose shutdown prompt cannot do its job: the product application ignores the
// close request, or the process has no display to show the prompt on. The installation must not
// go ahead over the running application (ProcessPreApp answers cancelled), the application is
// not restarted, and the run's actions are still carried out and recorded.
#include "support/log_fixture.h"
#include "support/test_support.h"
#include "support/product_app_support.h"
#include "support/update_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

using namespace testing_support;

namespace {

constexpr int kContinue = 1001;
constexpr int kCancel = 1002;
constexpr int kMessage = 1003;

std::wstring WindowText(HWND window)
{
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

int CountLines(const WideString& path, const std::string& line)
{
    const std::string text = ReadFileBytes(path);
    int count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
        ++count;
    return count;
}

bool LogHas(const std::string& prefix)
{
    for (const std::string& text : LogTexts())
        if (text.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Presses Continue in the first prompt and Cancel in the second, noting each prompt's text; a
// prompt that does not come within the bound ends the driver.
class PromptPresser {
public:
    explicit PromptPresser(WideString caption) : caption_(std::move(caption)), thread_([this] { Run(); }) {}
    ~PromptPresser() { Stop(); }
    std::vector<std::wstring> Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return messages_;
    }
    DWORD ContinueToSecondPromptMs() const { return secondAt_ - continuedAt_; }

private:
    HWND WaitFor(bool present, HWND dialog, DWORD timeoutMs)
    {
        for (const DWORD start = GetTickCount(); !stop_ && GetTickCount() - start < timeoutMs; Sleep(20)) {
            HWND found = FindWindowW(L"#32770", caption_.c_str());
            if (present ? found && IsWindowVisible(found) : !IsWindow(dialog))
                return found;
        }
        return nullptr;
    }
    void Run()
    {
        HWND first = WaitFor(true, nullptr, 30000);
        if (!first)
            return;
        messages_.push_back(WindowText(GetDlgItem(first, kMessage)));
        continuedAt_ = GetTickCount();
        PostMessageW(first, WM_COMMAND, MAKEWPARAM(kContinue, BN_CLICKED), 0);
        WaitFor(false, first, 60000);
        HWND second = WaitFor(true, nullptr, 30000);
        if (!second)
            return;
        secondAt_ = GetTickCount();
        messages_.push_back(WindowText(GetDlgItem(second, kMessage)));
        PostMessageW(second, WM_COMMAND, MAKEWPARAM(kCancel, BN_CLICKED), 0);
    }

    const WideString caption_;
    std::atomic<bool> stop_{false};
    std::vector<std::wstring> messages_;
    DWORD continuedAt_ = 0, secondAt_ = 0;
    std::thread thread_;
};

// Each run starts with a clean log folder.
using PromptFaultTest = LogFixture;

TEST_F(PromptFaultTest, AppIgnoringTheCloseRequestKeepsTheUpdateBack)
{
    UpdateRun run;
    const WideString record = MakeTempFolder(L"ignored") + L"\\requests.txt";
    RunningApp app(run.App(), run.AppArguments(L"ignore", record));
    ASSERT_TRUE(app.Started());

    PromptPresser presser(run.Caption());
    UpdateRun::Codes expected = UpdateRun::Expected();
    expected["ProcessPreApp"] = 2;
    EXPECT_EQ(run.RunAll(), expected);
    const std::vector<std::wstring> messages = presser.Stop();

    // After thirty seconds of waiting the prompt came back with the later text.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], L"Text of IDS_AUTOSHUTDOWN_MSG_LUM");
    EXPECT_EQ(messages[1], L"Text of IDS_SHUTDOWN_MSG_LUM");
    EXPECT_GE(CountLines(record, "1048"), 10);  // one after a second, then every two seconds
    EXPECT_FALSE(app.WaitForExit(0));
    EXPECT_EQ(ShutdownFlagValue(true), 0);
    EXPECT_FALSE(LogHas("  launching app"));
    std::printf("[ figures ] Continue to the second prompt: %lu ms, %d close requests\n",
                static_cast<unsigned long>(presser.ContinueToSecondPromptMs()), CountLines(record, "1048"));

    EXPECT_TRUE(run.FileWritten());
    EXPECT_TRUE(run.ValueWritten());
    EXPECT_EQ(run.Pings(), 1u);
    run.Unload();
    EXPECT_EQ(ReadFileBytes(run.RecordPath()), UpdateRun::CompleteRecord());
    RemoveTree(record.substr(0, record.find_last_of(L'\\')));
}

// The Linux path Wine gives a Windows path.
std::string UnixPath(const WideString& path)
{
    using UnixNameFn = char*(CDECL*)(LPCWSTR);
    auto unixName =
        reinterpret_cast<UnixNameFn>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    if (!unixName)
        return std::string();
    char* name = unixName(path.c_str());
    if (!name)
        return std::string();
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A process with no display, started the only way Wine allows: as a Linux process whose
// environment has no DISPLAY, which then runs the substitute host. (A Windows environment
// without DISPLAY is not enough: a Wine process inherits its parent's connection to the X
// server regardless.) Waits until the host has ended; answers what it printed.
bool RunHostWithoutDisplay(const WideString& folder, const std::string& script, std::string& output)
{
    WriteFileBytes(folder + L"\\script.txt", script);
    const std::string out = UnixPath(folder + L"\\out.txt");
    const std::string done = UnixPath(folder + L"\\done.txt");
    const std::string shell = UnixPath(folder + L"\\nodisplay.sh");
    if (out.empty() || done.empty() || shell.empty())
        return false;
    std::string lines = "unset DISPLAY\n";
    wchar_t prefix[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH))
        lines += "export WINEPREFIX=" + Quote(ToUtf8(prefix)) + "\n";
    lines += "wine " + Quote(ToUtf8(BinPath(L"oxm_host.exe"))) + " --show-log run " +
             Quote(ToUtf8(folder + L"\\script.txt")) + " > " + Quote(out) + " 2>&1\n";
    lines += "echo $? > " + Quote(done) + "\n";
    WriteFileBytes(folder + L"\\nodisplay.sh", lines);

    std::wstring commandLine = L"sh " + ToWide(shell);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(L"Z:\\bin\\sh", &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return false;
    // A Linux process gives no handle to wait on: the script says when it is done.
    if (info.hThread)
        CloseHandle(info.hThread);
    if (info.hProcess)
        CloseHandle(info.hProcess);
    for (const DWORD start = GetTickCount(); !PathExists(folder + L"\\done.txt"); Sleep(50))
        if (GetTickCount() - start > 60000)
            return false;
    output = ReadFileBytes(folder + L"\\out.txt");
    return true;
}

struct NoDisplayCase {
    const char* name;
    bool appRunning;
    const char* preAppLine;
};

void PrintTo(const NoDisplayCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoDisplayTest : public LogFixture, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(NoDisplayTest, RunWithoutADisplay)
{
    const NoDisplayCase& c = GetParam();
    UpdateRun run;
    std::unique_ptr<RunningApp> app;
    if (c.appRunning) {
        app.reset(new RunningApp(run.App(), run.AppArguments(L"close", run.App().Folder() + L"requests.txt")));
        ASSERT_TRUE(app->Started());
    }
    const WideString folder = MakeTempFolder(L"nodisplay");
    WriteFileBytes(folder + L"\\prepost.xml", run.PrePostBlob());
    WriteFileBytes(folder + L"\\actions.xml", run.ActionBlob());
    const std::string at = "@" + ToUtf8(folder);
    std::string output;
    ASSERT_TRUE(RunHostWithoutDisplay(folder,
                                      "preapp " + at + "\\prepost.xml en_US\n"
                                      "actions " + UpdateRun::kProductId + " second " + at + "\\actions.xml\n"
                                      "postapp " + at + "\\prepost.xml en_US\n",
                                      output));
    std::printf("%s", output.c_str());
    RemoveTree(folder);

    EXPECT_NE(output.find(c.preAppLine), std::string::npos) << output;
    EXPECT_NE(output.find("ProcessActionBlob -> 0, semaphore released"), std::string::npos) << output;
    EXPECT_NE(output.find("ProcessPostApp -> 0"), std::string::npos) << output;
    EXPECT_EQ(output.find("launching app"), std::string::npos) << output;
    if (c.appRunning) {
        EXPECT_NE(output.find("  Shutdown prompt not shown: DialogBoxParam answered -1"), std::string::npos) << output;
        EXPECT_FALSE(app->WaitForExit(0));
    }
    EXPECT_EQ(ShutdownFlagValue(true), 0);
    EXPECT_TRUE(run.FileWritten());
    EXPECT_TRUE(run.ValueWritten());
    EXPECT_EQ(run.Pings(), 1u);
    EXPECT_EQ(ReadFileBytes(run.RecordPath()), UpdateRun::CompleteRecord());
}

INSTANTIATE_TEST_SUITE_P(App, NoDisplayTest,
                         ::testing::Values(NoDisplayCase{"Running", true, "ProcessPreApp -> 2"},
                                           NoDisplayCase{"NotRunning", false, "ProcessPreApp -> 0"}),
                         [](const ::testing::TestParamInfo<NoDisplayCase>& info) { return std::string(info.param.name); });

}  // namespace

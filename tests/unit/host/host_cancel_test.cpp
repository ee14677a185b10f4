// A shutdown prompt cancelled by the user ends the host with exit code 2, apart from a
// failure (1) and a usage error (64).
#include "support/child_process.h"
#include "support/log_fixture.h"
#include "support/product_app_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testing_support;

namespace {

// The control id sent as the press of Cancel. It has to equal the id the prompt gives that button,
// or the press has no effect and the prompt stays open.
constexpr int kCancelButton = 1002;

// The host logs; each run starts with a clean log folder.
using HostCancel = LogFixture;

TEST_F(HostCancel, CancelledPromptExitsWithTwo)
{
    ClearLogFolder();
    DeleteShutdownFlags();
    // Fresh names for each run keep the prompt, the window search and the registry value from
    // meeting leftovers of another run.
    const WideString key = L"Software\\OXMTests\\" + UniqueName(L"HostCancel");
    const WideString windowClass = UniqueName(L"OxmHostCancelApp");
    const WideString title = UniqueName(L"HostCancelApp");
    const WideString caption = UniqueName(L"OXM host cancel prompt");
    InstalledApp app(L"hostcancel");
    const WideString folder = app.Folder();
    // The size is in bytes and counts the terminating null: a folder of 10 characters gives (10 +
    // 1) * 2 = 22.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Folder", REG_SZ, folder.c_str(),
                              static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    // The same class and title go into the blob's /mdiwc and /mdiwn, so the blob describes this
    // very process.
    RunningApp running(app, L"--class " + windowClass + L" --title " + Quoted(title));
    ASSERT_TRUE(running.Started());

    const WideString scratch = MakeTempFolder(L"hostcancel_blob");
    WriteFileBytes(scratch + L"\\prepost.xml",
                   "<PrePostApp><CmdLine>/app Lumera /mdiwc " + ToUtf8(windowClass) + " /mdiwn \"" + ToUtf8(title) +
                       "\" /rk HKCU /rsk " + ToUtf8(key) + " /rv Folder /exeapp " + ToUtf8(app.ExeName()) +
                       "</CmdLine><LocalizedStrings>"
                       "<S Identification=\"IDS_SHUTDOWN_TITLE\"><en_US>" + ToUtf8(caption) + "</en_US></S>"
                       "<S Identification=\"IDS_AUTOSHUTDOWN_MSG_LUM\"><en_US>Close it?</en_US></S>"
                       "<S Identification=\"IDS_SHUTDOWN_CONTINUE\"><en_US>Continue</en_US></S>"
                       "<S Identification=\"IDS_SHUTDOWN_CANCEL\"><en_US>Cancel</en_US></S>"
                       "</LocalizedStrings></PrePostApp>");

    // The user: presses Cancel as soon as the prompt shows (bounded).
    std::atomic<bool> pressed{false}, stop{false};
    // Started before the host, since the call that runs the host returns only once it has ended.
    // No ASSERT may stand between here and the join: its early return would destroy a joinable
    // thread, which terminates the test program.
    std::thread user([&] {
        // Unsigned subtraction stays right when the tick count wraps: from 4294967290 to 10 is 16.
        for (const DWORD start = GetTickCount(); !stop && GetTickCount() - start < 60000; Sleep(20)) {
            if (HWND dialog = FindWindowW(L"#32770", caption.c_str())) {
                // Posted, not sent, so this thread does not wait for the other process to handle
                // it.
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kCancelButton, BN_CLICKED), 0);
                pressed = true;
                return;
            }
        }
    });
    const testing_support::HostRun run =
        testing_support::RunBuiltHost(L"preapp @" + scratch + L"\\prepost.xml en_US", 90000);
    // Ends the search early if the host finished without ever showing the prompt; otherwise the
    // join could wait out the full minute.
    stop = true;
    user.join();

    EXPECT_TRUE(pressed);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    // Ties the exit code to the operation's own answer, so that a 2 from elsewhere does not pass.
    EXPECT_NE(run.out.find("ProcessPreApp -> 2"), std::string::npos) << run.out;
    EXPECT_FALSE(running.WaitForExit(0));  // cancelled: the application was left running

    RemoveTree(scratch);
    DeleteRegistryTree(HKEY_CURRENT_USER, key);
    DeleteShutdownFlags();
    ClearLogFolder();
}

}  // namespace

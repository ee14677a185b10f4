// The substitute product application answers the close request as it was told.
#include "protocol/host_protocol.h"
#include "support/child_process.h"
#include "support/product_app_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

using namespace testing_support;

constexpr UINT kCloseRequest = oxm_protocol::kCloseRequestMessage;

// Waits (bounded) until the record file holds this many close requests.
bool AwaitRecorded(const WideString& record, size_t count)
{
    // 400 rounds of 25 ms give the application about ten seconds.
    for (int i = 0; i < 400; ++i) {
        const std::string text = ReadFileBytes(record);
        size_t lines = 0;
        // The line break is part of the pattern, so a line such as "1048 while asking" is not
        // counted.
        for (size_t at = text.find("1048\r\n"); at != std::string::npos; at = text.find("1048\r\n", at + 1))
            ++lines;
        if (lines >= count)
            return true;
        Sleep(25);
    }
    return false;
}

TEST(ProductApp, AnswersTheCloseRequestAsTold)
{
    InstalledApp app(L"product_app");
    const WideString record = app.Folder() + L"record.txt";
    // "close" is not asked twice because its window may already be gone, and posting to it would
    // then fail. "delay:2000" keeps the window long enough to take a second request before it
    // closes.
    const struct {
        const wchar_t* mode;
        bool closes;
        bool askTwice;  // while it still has its window
    } cases[] = {{L"close", true, false}, {L"ignore", false, true}, {L"delay:2000", true, true}};
    for (const auto& c : cases) {
        // The cases share one record path. Lines left by the previous case would satisfy
        // AwaitRecorded before this application had received anything.
        DeleteFileW(record.c_str());
        const WideString cls = UniqueName(L"OxmProductApp");
        RunningApp running(app, L"--class " + cls + L" --title \"Quorv Pellion\" --on-close " + c.mode +
                                    L" --record " + Quoted(record));
        ASSERT_TRUE(running.Started()) << ToUtf8(c.mode);
        // Looked up once, without polling: this relies on Started() being true only when the
        // window already exists.
        HWND window = FindWindowW(cls.c_str(), L"Quorv Pellion");
        ASSERT_NE(window, nullptr);
        // Posting returns before the request is handled, so the record file is what shows that it
        // arrived.
        ASSERT_TRUE(PostMessageW(window, kCloseRequest, 0, 0));
        ASSERT_TRUE(AwaitRecorded(record, 1)) << ToUtf8(c.mode);
        if (c.askTwice) {
            ASSERT_TRUE(PostMessageW(window, kCloseRequest, 0, 0));
            EXPECT_TRUE(AwaitRecorded(record, 2)) << ToUtf8(c.mode);
        }
        if (c.closes) {
            EXPECT_TRUE(running.WaitForExit(10000)) << ToUtf8(c.mode);
        } else {
            // A zero timeout is enough, since both requests are already on record by now.
            EXPECT_FALSE(running.WaitForExit(0)) << ToUtf8(c.mode);
            EXPECT_TRUE(IsWindow(window));
        }
    }
}

// The "save changes?" state: the main window disabled while the question is up, enabled again
// once it is answered Cancel; the next request is handled as --on-close says.
TEST(ProductApp, AsksSaveChangesWithItsWindowDisabled)
{
    InstalledApp app(L"product_ask");
    const WideString record = app.Folder() + L"record.txt";
    const WideString cls = UniqueName(L"OxmAskApp");
    RunningApp running(app, L"--class " + cls + L" --title Quorv --document \"Report 1.pdf\" --ask 1500 --record " +
                                Quoted(record));
    ASSERT_TRUE(running.Started());
    // The window title is put together from --title and --document.
    HWND window = FindWindowW(cls.c_str(), L"Quorv - Report 1.pdf");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PostMessageW(window, kCloseRequest, 0, 0));
    ASSERT_TRUE(AwaitRecorded(record, 1));
    bool disabled = false;
    // The assignment inside the condition keeps the last state seen for the check below. The
    // disabled state ends by itself, so the poll is a fine one: 5 ms a round, about a second in
    // all.
    for (int i = 0; i < 200 && !(disabled = !IsWindowEnabled(window)); ++i)
        Sleep(5);
    EXPECT_TRUE(disabled);
    // Disabling a window blocks mouse and keyboard input but not posted messages, so this request
    // still arrives. It is recorded with a different text, which the loop below looks for.
    ASSERT_TRUE(PostMessageW(window, kCloseRequest, 0, 0));
    for (int i = 0; i < 400 && ReadFileBytes(record).find("1048 while asking") == std::string::npos; ++i)
        Sleep(25);
    EXPECT_NE(ReadFileBytes(record).find("1048 while asking"), std::string::npos);
    bool enabled = false;
    for (int i = 0; i < 400 && !(enabled = IsWindowEnabled(window) != FALSE); ++i)
        Sleep(25);
    EXPECT_TRUE(enabled);
    EXPECT_FALSE(running.WaitForExit(0));  // answered Cancel
    // The command line has no --on-close, and this request ends the application.
    ASSERT_TRUE(PostMessageW(window, kCloseRequest, 0, 0));
    EXPECT_TRUE(running.WaitForExit(10000));
}

TEST(ProductApp, ArgumentsFileWhenStartedWithout)
{
    InstalledApp app(L"product_args");
    const WideString cls = UniqueName(L"OxmArgsFile");
    const WideString report = app.Folder() + L"report.txt";
    app.WriteArgsFile(L"--class " + cls + L" --title \"T i t l e\" --report " + Quoted(report));
    const WideString commandLine = Quoted(app.ExePath());
    // This is a plain ChildProcess, not a RunningApp, so the test has to wait for the window
    // itself.
    ChildProcess started(app.ExePath(), L"");
    ASSERT_TRUE(started.Started());
    HWND window = nullptr;
    for (int i = 0; i < 400 && !window; ++i, Sleep(25))
        window = FindWindowW(cls.c_str(), L"T i t l e");
    EXPECT_NE(window, nullptr);
    // Only the beginning is compared, so the report may go on after the command line. It is read
    // as soon as the window is found and so must be written by then.
    EXPECT_EQ(ReadFileBytes(report).substr(0, commandLine.size()), ToUtf8(commandLine));
}

}  // namespace

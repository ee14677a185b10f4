// The common frame of the host operations, driven through the built DLL's vtable slots.
#include "protocol/host_protocol.h"
#include "support/loaded_plugin.h"
#include "support/log_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>

using namespace testing_support;

namespace {

// Exercises the host operations through a loaded plugin and judges them by two things: the code
// each returns and the text lines it leaves in the log. The fixture prepares the log first and
// then loads a plugin for each test; a test calls operations through Object() and reads the result
// back with LogTexts(). Several tests also check that an operation has let go of the log file by
// the time it returns. Window and file lock tests set up their outside condition, call, and undo
// it.
class FrameTest : public LogFixture {
protected:
    // A failed assertion here keeps the test body from running, so bodies may use plugin_
    // unchecked.
    void SetUp() override
    {
        LogFixture::SetUp();
        plugin_.emplace();
        ASSERT_TRUE(*plugin_);
    }
    // Reverse order of SetUp: the plugin goes before the log fixture is torn down. This also runs
    // after a failed SetUp.
    void TearDown() override
    {
        plugin_.reset();
        LogFixture::TearDown();
    }
    const oxm_client::Criteria& Object() const { return plugin_->Object(); }

    static bool LogIsClosed()
    {
        // Share mode 0 makes the open fail while another handle to the log has read or write
        // access. OPEN_EXISTING makes a missing log answer false too, so true means the file
        // exists and is free.
        HANDLE h = CreateFileW(LogFilePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(h);
        return true;
    }

    std::optional<LoadedPlugin> plugin_;
};

TEST_F(FrameTest, ActionBlobLogsEntryAndExitAndClosesTheLog)
{
    const int code = Code(Object().ProcessActionBlob("P_en_US", "", "<DoActions/>"));
    EXPECT_EQ(code, 0);
    const auto lines = LogTexts();
    // With two lines or more, front and back are different entries.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "Entering ProcessActionBlob()");
    EXPECT_EQ(lines.back(), "Exiting ProcessActionBlob()");
    EXPECT_TRUE(LogIsClosed());
}

TEST_F(FrameTest, NullTextsAreTakenAsEmpty)
{
    EXPECT_EQ(Code(Object().ProcessActionBlob(nullptr, nullptr, nullptr)), 0);
    EXPECT_EQ(Code(Object().ProcessPreApp(nullptr, nullptr, nullptr, nullptr, nullptr)), 0);
    EXPECT_EQ(Code(Object().ProcessPostApp(nullptr, nullptr, nullptr, nullptr, nullptr)), 0);
    unsigned long capacity = 0;
    EXPECT_EQ(Code(Object().MapMissingCompURL(nullptr, nullptr, nullptr, nullptr, capacity)), 1);
    EXPECT_TRUE(LogIsClosed());
}

TEST_F(FrameTest, PreAppWithoutHostDialogLogsNoForegroundLine)
{
    Code(Object().ProcessPreApp(nullptr, "", "", nullptr, "en_US"));
    const auto lines = LogTexts();
    // Five lines keep the checks apart: at size 5 they read indexes 0 and 1, then 2, 3 and 4.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Entering ProcessPreApp()");
    EXPECT_EQ(lines[1], "Entering PellionComparisonCriteria::PreApp()");
    // The private operation's host code and exit come right before the host operation's exit.
    EXPECT_EQ(lines[lines.size() - 3], "OXMPlugInReturnCode: 0");
    EXPECT_EQ(lines[lines.size() - 2], "Exiting PellionComparisonCriteria::PreApp()");
    EXPECT_EQ(lines.back(), "Exiting ProcessPreApp()");
    for (const auto& line : lines)
        EXPECT_NE(line, "SetForegroundWindow for OXM success");
}

TEST_F(FrameTest, PreAppBringsTheHostDialogForward)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = oxm_protocol::kHostDialogClass;
    RegisterClassW(&wc);
    // The window is never shown. A failed class registration surfaces here as a null handle.
    HWND host = CreateWindowExW(0, wc.lpszClassName, L"any title", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, wc.hInstance, nullptr);
    ASSERT_NE(host, nullptr);
    const int code = Code(Object().ProcessPreApp(nullptr, "", "", nullptr, "en_US"));
    // Destroyed before any check can return early, so a failure leaves no window behind for later
    // tests.
    DestroyWindow(host);
    EXPECT_EQ(code, 0);
    const auto lines = LogTexts();
    ASSERT_GE(lines.size(), 3u);
    // The foreground line falls between the two exits, pushing the private exit from second to
    // last to third from last.
    EXPECT_EQ(lines[lines.size() - 3], "Exiting PellionComparisonCriteria::PreApp()");
    EXPECT_EQ(lines[lines.size() - 2], "SetForegroundWindow for OXM success");
    EXPECT_EQ(lines.back(), "Exiting ProcessPreApp()");
}

TEST_F(FrameTest, PostAppLogsEntryAndExit)
{
    EXPECT_EQ(Code(Object().ProcessPostApp(nullptr, "", "", nullptr, "en_US")), 0);
    const auto lines = LogTexts();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "Entering ProcessPostApp()");
    EXPECT_EQ(lines.back(), "Exiting ProcessPostApp()");
    EXPECT_TRUE(LogIsClosed());
}

TEST_F(FrameTest, MapWithNullBufferStillLogsItsLines)
{
    unsigned long capacity = 100;
    const int code =
        Code(Object().MapMissingCompURL(nullptr, "", "http://x/no-query", nullptr, capacity));
    EXPECT_EQ(code, 1);
    // The capacity comes back unchanged when there is no buffer.
    EXPECT_EQ(capacity, 100u);
    const auto lines = LogTexts();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Entering MapMissingCompURL()");
    EXPECT_EQ(lines[1], "  In URL:http://x/no-query");
    // An empty result still takes two lines, the label and a blank one.
    EXPECT_EQ(lines[lines.size() - 3], "  Out URL:");
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "Exiting MapMissingCompURL()");
}

TEST_F(FrameTest, OperationsReturnTheirCodesWhileTheLogIsLocked)
{
    // CreateDirectoryW makes one level per call, so the parent comes first.
    CreateDirectoryW((LocalAppData() + L"\\Quorv").c_str(), nullptr);
    CreateDirectoryW(LogFolder().c_str(), nullptr);
    WriteFileBytes(LogFilePath(), "");
    // Sharing nothing, this handle makes other attempts to open the log for reading or writing
    // fail until it is closed.
    HANDLE lock = CreateFileW(LogFilePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    unsigned long capacity = 10;
    char buffer[10] = {};
    EXPECT_EQ(Code(Object().ProcessActionBlob("P_en_US", "", "<a/>")), 0);
    EXPECT_EQ(Code(Object().ProcessPreApp(nullptr, "", "", nullptr, "en_US")), 0);
    EXPECT_EQ(Code(Object().ProcessPostApp(nullptr, "", "", nullptr, "en_US")), 0);
    EXPECT_EQ(Code(Object().MapMissingCompURL(nullptr, "", "x", buffer, capacity)), 1);
    // Must be closed before the log can be read back; the empty content then shows that none of
    // the four calls wrote to it.
    CloseHandle(lock);
    EXPECT_EQ(ReadFileBytes(LogFilePath()), "");
}

TEST(FrameExports, DestroyIgnoresNullAndObjectsAreIndependent)
{
    LoadedPlugin plugin;
    ASSERT_TRUE(plugin);
    reinterpret_cast<oxm_client::DestroyFn>(GetProcAddress(plugin.Module(), oxm_client::kDestroyExport))(nullptr);
    // Declared after plugin, so both are destroyed before it.
    oxm_client::Criteria a = plugin.Library().Create();
    oxm_client::Criteria b = plugin.Library().Create();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_NE(a.get(), plugin.Object().get());
    // nothing but the table of operations
    EXPECT_EQ(a.SlotAddress(oxm_client::Slot::EvaluateUpdateCriteria),
              b.SlotAddress(oxm_client::Slot::EvaluateUpdateCriteria));
}

}  // namespace

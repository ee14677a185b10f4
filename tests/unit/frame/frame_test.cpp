// The common frame of the host operations, driven through the built DLL's vtable slots.
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

using ActionFn = int(__thiscall*)(void*, const char*, const char*, const char*);
using PrePostFn = int(__thiscall*)(void*, const char*, const char*, const char*, void*, const char*);
using MapFn = int(__thiscall*)(void*, const char*, const char*, const char*, char*, unsigned long*);

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearLogFolder();
        ASSERT_NE(plugin_.Handle(), nullptr);
        object_ = plugin_.Create();
        ASSERT_NE(object_, nullptr);
    }
    void TearDown() override
    {
        plugin_.Destroy(object_);
        ClearLogFolder();
    }

    static bool LogIsClosed()
    {
        HANDLE h = CreateFileW(LogFilePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(h);
        return true;
    }

    PluginModule plugin_;
    void* object_ = nullptr;
};

TEST_F(FrameTest, ActionBlobLogsEntryAndExitAndClosesTheLog)
{
    const int code = reinterpret_cast<ActionFn>(Slot(object_, 1))(object_, "P_en_US", "", "<DoActions/>");
    EXPECT_EQ(code, 0);
    const auto lines = LogTexts();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "Entering ProcessActionBlob()");
    EXPECT_EQ(lines.back(), "Exiting ProcessActionBlob()");
    EXPECT_TRUE(LogIsClosed());
}

TEST_F(FrameTest, NullTextsAreTakenAsEmpty)
{
    EXPECT_EQ(reinterpret_cast<ActionFn>(Slot(object_, 1))(object_, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(reinterpret_cast<PrePostFn>(Slot(object_, 2))(object_, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(reinterpret_cast<PrePostFn>(Slot(object_, 3))(object_, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    unsigned long capacity = 0;
    EXPECT_EQ(reinterpret_cast<MapFn>(Slot(object_, 4))(object_, nullptr, nullptr, nullptr, nullptr, &capacity), 1);
    EXPECT_TRUE(LogIsClosed());
}

TEST_F(FrameTest, PreAppWithoutHostDialogLogsNoForegroundLine)
{
    reinterpret_cast<PrePostFn>(Slot(object_, 2))(object_, nullptr, "", "", nullptr, "en_US");
    const auto lines = LogTexts();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "Entering ProcessPreApp()");
    EXPECT_EQ(lines.back(), "Exiting ProcessPreApp()");
    for (const auto& line : lines)
        EXPECT_NE(line, "SetForegroundWindow for OXM success");
}

TEST_F(FrameTest, PreAppBringsTheHostDialogForward)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"UpdaterBaseDialogClass6";
    RegisterClassW(&wc);
    HWND host = CreateWindowExW(0, wc.lpszClassName, L"any title", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, wc.hInstance, nullptr);
    ASSERT_NE(host, nullptr);
    const int code = reinterpret_cast<PrePostFn>(Slot(object_, 2))(object_, nullptr, "", "", nullptr, "en_US");
    DestroyWindow(host);
    EXPECT_EQ(code, 0);
    const auto lines = LogTexts();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "SetForegroundWindow for OXM success");
    EXPECT_EQ(lines.back(), "Exiting ProcessPreApp()");
}

TEST_F(FrameTest, PostAppLogsEntryAndExit)
{
    EXPECT_EQ(reinterpret_cast<PrePostFn>(Slot(object_, 3))(object_, nullptr, "", "", nullptr, "en_US"), 0);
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
        reinterpret_cast<MapFn>(Slot(object_, 4))(object_, nullptr, "", "http://x/no-query", nullptr, &capacity);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(capacity, 100u);
    const auto lines = LogTexts();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Entering MapMissingCompURL()");
    EXPECT_EQ(lines[1], "  In URL:http://x/no-query");
    EXPECT_EQ(lines[lines.size() - 3], "  Out URL:");
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "Exiting MapMissingCompURL()");
}

TEST_F(FrameTest, OperationsReturnTheirCodesWhileTheLogIsLocked)
{
    CreateDirectoryW((LocalAppData() + L"\\Quorv").c_str(), nullptr);
    CreateDirectoryW(LogFolder().c_str(), nullptr);
    WriteFileBytes(LogFilePath(), "");
    HANDLE lock = CreateFileW(LogFilePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    unsigned long capacity = 10;
    char buffer[10] = {};
    EXPECT_EQ(reinterpret_cast<ActionFn>(Slot(object_, 1))(object_, "P_en_US", "", "<a/>"), 0);
    EXPECT_EQ(reinterpret_cast<PrePostFn>(Slot(object_, 2))(object_, nullptr, "", "", nullptr, "en_US"), 0);
    EXPECT_EQ(reinterpret_cast<PrePostFn>(Slot(object_, 3))(object_, nullptr, "", "", nullptr, "en_US"), 0);
    EXPECT_EQ(reinterpret_cast<MapFn>(Slot(object_, 4))(object_, nullptr, "", "x", buffer, &capacity), 1);
    CloseHandle(lock);
    EXPECT_EQ(ReadFileBytes(LogFilePath()), "");
}

TEST(FrameExports, DestroyIgnoresNullAndObjectsAreIndependent)
{
    PluginModule plugin;
    ASSERT_NE(plugin.Handle(), nullptr);
    plugin.Destroy(nullptr);
    void* a = plugin.Create();
    void* b = plugin.Create();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(Slot(a, 0), Slot(b, 0));  // nothing but the table of operations
    plugin.Destroy(a);
    plugin.Destroy(b);
}

}  // namespace

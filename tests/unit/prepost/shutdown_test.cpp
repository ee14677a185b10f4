// Closing the product application before an update, end to end: the built plug-in's
// ProcessPreApp (slot 2) against a real product application process, the real registry flags
// and marker file, and the real modal prompt, whose buttons a second thread presses.
#include "common/windows.h"
#include "protocol/host_protocol.h"
#include "support/loaded_plugin.h"
#include "support/log_fixture.h"
#include "support/product_app_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <sddl.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

using namespace testing_support;

namespace {

constexpr UINT kCloseRequest = oxm_protocol::kCloseRequestMessage;
// Control ids inside the prompt. The driver uses them to read the texts and posts the two button
// ids as WM_COMMAND. IDCANCEL is a separate id, so the tests can send what Escape sends without
// pressing the Cancel button.
constexpr int kContinue = 1001;
constexpr int kCancel = 1002;
constexpr int kMessage = 1003;

// One key per edition. Most tests check both: the edition under test must change its flag and the
// other must keep kUntouched.
const wchar_t kViewerKey[] = L"Software\\Quorv\\Pellion Lumera\\9.0\\Updater";
const wchar_t kFullKey[] = L"Software\\Quorv\\Quorv Pellion\\9.0\\Updater";
const wchar_t kFlagName[] = L"bUpdaterShutdown";
// A flag value that PreApp never writes, to tell "left alone" from "cleared".
constexpr DWORD kUntouched = 7;

// Blob writes a text for every id here, so a wrongly chosen id shows up in the prompt as the wrong
// text and not as a missing string.
const char* const kAllStringIds[] = {
    "IDS_AUTOSHUTDOWN_MSG_LUM", "IDS_AUTOSHUTDOWN_MSG_PELL", "IDS_SHUTDOWN_MSG_LUM", "IDS_SHUTDOWN_MSG_PELL",
    "IDS_PDFINBROWSER_MSG_LUM", "IDS_PDFINBROWSER_MSG_PELL", "IDS_PLEASEWAIT_MSG_LUM", "IDS_PLEASEWAIT_MSG",
    "IDS_PLEASEWAIT_MSG_PELL",  // never wanted: the full edition's waiting text has no suffix
    "IDS_SHUTDOWN_CANCEL", "IDS_SHUTDOWN_CONTINUE",
};

// Gives each id its own text, so comparing what the prompt shows tells which string id was picked.
std::wstring TextOf(const std::string& id)
{
    return L"Text of " + ToWide(id);
}

// The driver and Blob each call this separately, and the driver finds the dialog only when both
// get the same text, so UniqueName must give one answer for one input throughout a test.
std::wstring Caption()
{
    return UniqueName(L"OXM shutdown prompt");
}

// Answers the flag, or 0xFFFFFFFF when the value is missing or is not a REG_DWORD. That differs
// from 0, 1 and kUntouched, so a vanished flag cannot pass for one of the expected states.
DWORD ReadFlag(const wchar_t* key)
{
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, key, kFlagName, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return static_cast<DWORD>(-1);
    return value;
}

void SetFlag(const wchar_t* key, DWORD value)
{
    RegSetKeyValueW(HKEY_CURRENT_USER, key, kFlagName, REG_DWORD, &value, sizeof value);
}

// Removes the value and leaves the Updater key itself in place.
void DeleteFlag(const wchar_t* key)
{
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, kFlagName);
}

// The file whose presence the tests compare with /remv. SetUp removes it first, so finding it
// afterwards means this run wrote it.
WideString MarkerPath()
{
    return LocalAppData() + L"\\Quorv\\Pellion\\9.0\\Updater\\rvRestart.txt";
}

// Inside one process GetWindowTextW sends WM_GETTEXT, so a call from the driver's thread waits
// until the thread owning the dialog handles messages. A null window gives an empty string, and
// text past 1023 characters is cut.
std::wstring WindowText(HWND window)
{
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

// The host's message window answers 1025 with this.
std::atomic<int> g_hostFlagAnswer{0};

// Runs on the thread that created the window, while a driver hook may change the answer from the
// second thread; that is why the answer is atomic.
LRESULT CALLBACK HostFlagProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == oxm_protocol::kHostFlagMessage)
        return g_hostFlagAnswer.load();
    return DefWindowProcW(window, message, wParam, lParam);
}

// What the test's second thread does in one prompt.
enum class Press {
    kContinue,
    kCancel,
    kCloseBox,            // WM_CLOSE, as the caption's close box sends it
    kEscapeThenContinue,  // the Escape key first, which must do nothing
};

// One record per prompt, filled on the driver's thread and handed to the test by Stop. The message
// and labels are read before the press, because Continue replaces the message.
struct PromptSeen {
    std::wstring message;
    std::wstring cancelLabel;
    std::wstring continueLabel;
    std::wstring waitingText;  // after Continue
    bool continueDisabled = false;
    // GetTickCount values in milliseconds, meant for differences: goneAt - pressedAt is how long
    // the prompt stayed after the press.
    DWORD shownAt = 0;
    DWORD pressedAt = 0;
    DWORD goneAt = 0;
};

// Finds each prompt by its caption, notes what it shows and presses as the script says; a
// prompt beyond the script is cancelled, so that a fault ends the test instead of hanging it.
class PromptDriver {
public:
    using Hook = std::function<void(size_t prompt, HWND dialog)>;

    // Starts watching at once, so build it before calling PreApp, which blocks for as long as a
    // prompt is up. Both hooks run on the driver's thread; the test may read what they wrote once
    // Stop has joined that thread.
    PromptDriver(std::vector<Press> script, Hook beforePress = {}, Hook afterPress = {})
        : caption_(Caption()), script_(std::move(script)), beforePress_(std::move(beforePress)),
          afterPress_(std::move(afterPress)), thread_([this] { Run(); })
    {
    }
    // Joins even when a failed ASSERT leaves the test early; destroying a std::thread that is
    // still joinable would end the whole process.
    ~PromptDriver() { Stop(); }

    // Called once the prompts are over; returns what was seen.
    std::vector<PromptSeen> Stop()
    {
        // Ends the search for a next prompt, but not the handling of one already found: the join
        // then waits until Run has finished with that dialog.
        stop_ = true;
        // False on a second call, so the destructor can follow an explicit Stop. Joining before
        // the copy below means seen_ is complete and no longer changing.
        if (thread_.joinable())
            thread_.join();
        return seen_;
    }

private:
    // Limits both the wait for a prompt to appear and the wait for it to go. It must stay well
    // above the 30 seconds a prompt keeps waiting for an application that ignores its requests.
    static constexpr DWORD kPromptTimeoutMs = 90000;

    // Polls every 20 ms and answers null on stop or timeout, which ends Run.
    HWND WaitForPrompt()
    {
        const DWORD start = GetTickCount();
        // The unsigned subtraction stays right when the tick count wraps past zero.
        while (!stop_ && GetTickCount() - start < kPromptTimeoutMs) {
            // #32770 is the system's dialog class. The title must match in full, so a window whose
            // title merely begins with the caption is not taken for the prompt.
            if (HWND dialog = FindWindowW(L"#32770", caption_.c_str()))
                return dialog;
            Sleep(20);
        }
        return nullptr;
    }

    // Tests the condition before the clock, so one that already holds returns without sleeping.
    // Run ignores the answer and goes on after a timeout, leaving the test's expectations to
    // report what was missing.
    static bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs)
    {
        const DWORD start = GetTickCount();
        while (!done()) {
            if (GetTickCount() - start >= timeoutMs)
                return false;
            Sleep(20);
        }
        return true;
    }

    // Posted, not sent, so the driver does not wait inside the dialog's handler and can watch what
    // the press does.
    static void Command(HWND dialog, int id)
    {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    }

    // For each prompt in turn: find it, read it, run the first hook, press, run the second hook,
    // wait until the window is gone, then store the record. A prompt is stored only after that
    // last wait.
    void Run()
    {
        for (size_t index = 0; !stop_; ++index) {
            HWND dialog = WaitForPrompt();
            if (!dialog)
                return;
            PromptSeen seen;
            seen.shownAt = GetTickCount();
            seen.message = WindowText(GetDlgItem(dialog, kMessage));
            seen.cancelLabel = WindowText(GetDlgItem(dialog, kCancel));
            seen.continueLabel = WindowText(GetDlgItem(dialog, kContinue));
            // Runs before pressedAt is taken, so time spent in the hook does not count in the
            // measured durations.
            if (beforePress_)
                beforePress_(index, dialog);
            // With a script of one entry, a second prompt has index 1 and gets Cancel; with an
            // empty script the first one already does.
            const Press press = index < script_.size() ? script_[index] : Press::kCancel;
            seen.pressedAt = GetTickCount();
            switch (press) {
            case Press::kEscapeThenContinue:
                // What IsDialogMessage turns the key into, and the key itself.
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
                PostMessageW(dialog, WM_KEYUP, VK_ESCAPE, 0xC0010001);
                // Messages posted from one thread to one window are handled in order, so Escape is
                // dealt with before Continue. Had Escape ended the prompt, Continue would find no
                // window and the result would not be success.
                [[fallthrough]];
            case Press::kContinue:
                Command(dialog, kContinue);
                // Continue shows its effect by a changed message, but the prompt may also be gone
                // before the next look, so both end the wait.
                WaitUntil([&] { return !IsWindow(dialog) || WindowText(GetDlgItem(dialog, kMessage)) != seen.message; },
                          10000);
                seen.waitingText = WindowText(GetDlgItem(dialog, kMessage));
                // IsWindowEnabled answers false for a missing window too; without the IsWindow
                // test a prompt that has already gone would be noted as having its button
                // disabled.
                seen.continueDisabled = IsWindow(dialog) && !IsWindowEnabled(GetDlgItem(dialog, kContinue));
                break;
            case Press::kCancel:
                Command(dialog, kCancel);
                break;
            case Press::kCloseBox:
                PostMessageW(dialog, WM_CLOSE, 0, 0);
                break;
            }
            // Runs while the prompt is still waiting, so a hook can let the application go,
            // destroy a window or press a second time.
            if (afterPress_)
                afterPress_(index, dialog);
            // Without this wait the next search would find the same dialog again and record it as
            // a second prompt.
            WaitUntil([&] { return !IsWindow(dialog); }, kPromptTimeoutMs);
            seen.goneAt = GetTickCount();
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(seen);
        }
    }

    const std::wstring caption_;
    const std::vector<Press> script_;
    const Hook beforePress_;
    const Hook afterPress_;
    // Written by the test's thread and read by the driver's.
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<PromptSeen> seen_;
    // Must stay the last member. Members are built in the order they are declared, and Run starts
    // using the caption, script, hooks and stop flag as soon as the thread exists.
    std::thread thread_;
};

// The defaults give a viewer command line with everything the search needs; a test changes only
// the part it is about.
struct BlobOptions {
    const char* app = "Lumera";
    bool remv = false;
    bool windowParams = true;
    // Id to leave out of the localized strings, or null to keep them all.
    const char* omitString = nullptr;
    std::wstring title;  // "mdiwn" when not the application's whole title
};

// Ties the pieces to one set of names: SetUp picks the window class, title, registry key and
// record file, StartApp gives them to the application and Blob to the plug-in. A test starts the
// application, builds a PromptDriver, calls PreApp, then Stop, and only then checks. The record
// file tells which close requests the application received, the log what the plug-in did.
class ShutdownTest : public LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // A marker or flag left by an earlier run would otherwise look like this run's work.
        RemoveTree(MarkerPath());
        SetFlag(kViewerKey, kUntouched);
        SetFlag(kFullKey, kUntouched);
        appKey_ = L"Software\\" + UniqueName(L"OXMTests_Shutdown");
        DeleteRegistryTree(HKEY_CURRENT_USER, appKey_);
        // The value that /rsk and /rv in the command line point at: the folder the application was
        // installed in.
        ASSERT_TRUE(WriteRegistryText(HKEY_CURRENT_USER, appKey_, L"Folder", installed_.Folder()));
        windowClass_ = UniqueName(L"OxmShutdownApp");
        windowTitle_ = UniqueName(L"Shutdown test app");
        // The record gets a temporary folder of its own, which TearDown removes as a whole.
        record_ = MakeTempFolder(L"shutdown_record") + L"\\requests.txt";
        g_hostFlagAnswer = 0;
        // DefWindowProcW destroys a window on WM_CLOSE, which is how a test removes the prompt's
        // owner from another thread.
        host_ = MakeTopLevelWindow(L"OxmTestHostWindow", DefWindowProcW, L"Host", true);
        ASSERT_NE(host_, nullptr);
        plugin_.emplace();
        ASSERT_TRUE(*plugin_);
    }

    void TearDown() override
    {
        // The plug-in goes first, while the windows, registry keys and application it worked with
        // still exist.
        plugin_.reset();
        app_.reset();
        // Cancelled and ignored runs end with the application still running, so its instances are
        // dealt with before the record folder is removed.
        installed_.KillInstances();
        // A test whose flag window has already been destroyed sets this to null, so that a stale
        // handle is not destroyed here.
        if (hostFlagWindow_)
            DestroyWindow(hostFlagWindow_);
        DestroyWindow(host_);
        DeleteRegistryTree(HKEY_CURRENT_USER, appKey_);
        DeleteFlag(kViewerKey);
        DeleteFlag(kFullKey);
        RemoveTree(MarkerPath());
        // Cuts the path at its last backslash, which leaves the folder SetUp made for
        // requests.txt.
        RemoveTree(record_.substr(0, record_.find_last_of(L'\\')));
        LogFixture::TearDown();
    }

    // The application, closing on the close request as onClose says ("close", "ignore", "delay:MS").
    void StartApp(const wchar_t* onClose, const WideString& extra = L"")
    {
        app_.reset(new RunningApp(installed_, AppArguments(onClose, extra)));
        ASSERT_TRUE(app_->Started());
    }

    // Kept apart from StartApp so that a second instance can be started with the same class, title
    // and record file; requests to either instance are then counted together.
    WideString AppArguments(const wchar_t* onClose, const WideString& extra = L"") const
    {
        return L"--class " + windowClass_ + L" --title " + Quoted(windowTitle_) + L" --on-close " + onClose +
               L" --record " + Quoted(record_) + L" --lifetime 150000 " + extra;
    }

    // Gives the plug-in a host flag window to ask. Call it before PreApp. The answer is stored
    // before the window exists, so even the first question gets it.
    void OwnHostFlagWindow(int answer)
    {
        g_hostFlagAnswer = answer;
        hostFlagWindow_ = MakeTopLevelWindow(oxm_protocol::kHostMessageWindowClass, HostFlagProc, L"", false);
        ASSERT_NE(hostFlagWindow_, nullptr);
    }

    // Builds the XML the plug-in receives: a CmdLine element, then one S element per string. With
    // defaults the command line begins "/app Lumera /mdiwc" and the unique class name.
    std::string Blob(const BlobOptions& options = {}) const
    {
        std::string cmd = std::string("/app ") + options.app;
        // Leaves out class and title together, which is the case where the search lacks its window
        // parameters.
        if (options.windowParams)
            cmd += " /mdiwc " + ToUtf8(windowClass_) + " /mdiwn \"" +
                   ToUtf8(options.title.empty() ? windowTitle_ : options.title) + "\"";
        // The registry value holds the folder and /exeapp the program name; together they say
        // which running program is meant.
        cmd += " /rk HKCU /rsk " + ToUtf8(appKey_) + " /rv Folder /exeapp " + ToUtf8(installed_.ExeName());
        if (options.remv)
            cmd += " /remv";
        std::string blob = "<PrePostApp><CmdLine>" + cmd + "</CmdLine><LocalizedStrings>";
        // Skips the omitted id. The null test comes first because a std::string must not be
        // compared with a null pointer.
        auto entry = [&](const std::string& id, const std::wstring& text) {
            if (options.omitString && id == options.omitString)
                return;
            // Texts exist for en_US alone, the language PreApp passes by default.
            blob += "<S Identification=\"" + id + "\"><en_US>" + ToUtf8(text) + "</en_US></S>";
        };
        // Added by itself because its text must be Caption(), by which the driver finds the
        // dialog, and not TextOf of its id.
        entry("IDS_SHUTDOWN_TITLE", Caption());
        for (const char* id : kAllStringIds)
            entry(id, TextOf(id));
        return blob + "</LocalizedStrings></PrePostApp>";
    }

    // Runs on the test's own thread and returns when the prompts are over. In these tests 0 means
    // go on and 2 means cancelled.
    int PreApp(const std::string& blob, HWND hostWindow, const char* language = "en_US")
    {
        return Code(plugin_->Object().ProcessPreApp(nullptr, "", blob.c_str(), hostWindow, language));
    }

    // Counts the places where the record holds "1048". Each search resumes four characters after
    // the last match: in "1048 1048" it finds 0, goes on from 4, finds 5, and answers 2.
    int CloseRequestsSeen() const
    {
        const std::string text = ReadFileBytes(record_);
        int count = 0;
        for (size_t at = text.find("1048"); at != std::string::npos; at = text.find("1048", at + 4))
            ++count;
        return count;
    }

    // Compares whole lines, so leading spaces in an expected line count.
    static bool LogHas(const std::string& line)
    {
        for (const std::string& text : LogTexts())
            if (text == line)
                return true;
        return false;
    }

    // Returns the rest of each line that begins with the prefix, in log order. The size therefore
    // says how often something was logged, and two results can be compared by what follows the
    // prefix, such as an address.
    static std::vector<std::string> LogStartingWith(const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& text : LogTexts())
            if (text.rfind(prefix, 0) == 0)
                found.push_back(text.substr(prefix.size()));
        return found;
    }

    // Declared before app_, so it is destroyed after it: the running application goes before its
    // installation.
    InstalledApp installed_{L"shutdown"};
    std::unique_ptr<RunningApp> app_;
    WideString appKey_;
    WideString windowClass_;
    WideString windowTitle_;
    WideString record_;
    HWND host_ = nullptr;
    HWND hostFlagWindow_ = nullptr;
    // Optional so that SetUp can load the plug-in once the rest is ready and TearDown can drop it
    // before everything else.
    std::optional<LoadedPlugin> plugin_;
};

// Continue in the first prompt, the application closing on the first close request.
struct ContinueCase {
    const char* name;
    const char* app;
    Press press;
    // Passed as /remv and also the expected presence of the marker file.
    bool remv;
    const char* message;
    const char* waitingText;
    // The flag expected to become 1; otherKey names the one that must keep kUntouched.
    const wchar_t* flagKey;
    const wchar_t* otherKey;
};

// GoogleTest finds this overload by argument type and prints the case's name in failures, not its
// raw bytes.
void PrintTo(const ContinueCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContinueTest : public ShutdownTest, public ::testing::WithParamInterface<ContinueCase> {};

// Follows the whole successful path for both editions, then checks each trace it leaves: result,
// prompt texts, the single close request, flags, marker, host window and log.
TEST_P(ContinueTest, ClosesTheAppSetsTheFlagAndBringsTheHostForward)
{
    const ContinueCase& c = GetParam();
    StartApp(L"close");
    PromptDriver driver({c.press});
    BlobOptions options;
    options.app = c.app;
    options.remv = c.remv;
    const int result = PreApp(Blob(options), host_);
    const std::vector<PromptSeen> prompts = driver.Stop();

    EXPECT_EQ(result, 0);
    // Must be an ASSERT: the lines below read prompts[0].
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].message, TextOf(c.message));
    EXPECT_EQ(prompts[0].cancelLabel, TextOf("IDS_SHUTDOWN_CANCEL"));
    EXPECT_EQ(prompts[0].continueLabel, TextOf("IDS_SHUTDOWN_CONTINUE"));
    EXPECT_EQ(prompts[0].waitingText, TextOf(c.waitingText));
    EXPECT_TRUE(prompts[0].continueDisabled);
    EXPECT_TRUE(app_->WaitForExit(5000));
    EXPECT_EQ(CloseRequestsSeen(), 1);
    EXPECT_EQ(ReadFlag(c.flagKey), 1u);
    // Still 7, so the other edition's flag was neither set nor cleared.
    EXPECT_EQ(ReadFlag(c.otherKey), kUntouched);
    EXPECT_EQ(PathExists(MarkerPath()), c.remv);
    EXPECT_EQ(GetForegroundWindow(), host_);
    EXPECT_TRUE(IsWindowEnabled(host_)) << "the modal prompt left its owner disabled";

    // The same data slot from the start of the prompt to Continue.
    const auto before = LogStartingWith("Address of sd (before dialog): ");
    ASSERT_EQ(before.size(), 1u);
    // Comparing the vectors checks two things: the line was logged exactly once, and with the same
    // address as before the dialog.
    EXPECT_EQ(LogStartingWith("Address of sd (in dialog init): "), before);
    EXPECT_EQ(LogStartingWith("Address of sd (in dialog continue): "), before);
    EXPECT_TRUE(LogStartingWith("Address of sd (in dialog cancel): ").empty());
    EXPECT_TRUE(LogHas("OXMPlugInReturnCode: 0"));
    std::printf("[ benchmark ] %s: Continue to end of prompt %lu ms\n", c.name,
                static_cast<unsigned long>(prompts[0].goneAt - prompts[0].pressedAt));
}

INSTANTIATE_TEST_SUITE_P(
    Editions, ContinueTest,
    ::testing::Values(ContinueCase{"Viewer", "Lumera", Press::kContinue, true, "IDS_AUTOSHUTDOWN_MSG_LUM",
                                   "IDS_PLEASEWAIT_MSG_LUM", kViewerKey, kFullKey},
                      ContinueCase{"ViewerAnyCase", "lUMERA", Press::kContinue, false, "IDS_AUTOSHUTDOWN_MSG_LUM",
                                   "IDS_PLEASEWAIT_MSG_LUM", kViewerKey, kFullKey},
                      ContinueCase{"Full", "Pellion", Press::kContinue, false, "IDS_AUTOSHUTDOWN_MSG_PELL",
                                   "IDS_PLEASEWAIT_MSG", kFullKey, kViewerKey},
                      ContinueCase{"EscapeDoesNothing", "Pellion", Press::kEscapeThenContinue, true,
                                   "IDS_AUTOSHUTDOWN_MSG_PELL", "IDS_PLEASEWAIT_MSG", kFullKey, kViewerKey}),
    [](const ::testing::TestParamInfo<ContinueCase>& info) { return std::string(info.param.name); });

// Cancel and the close box in the first prompt leave the application running.
struct CancelCase {
    const char* name;
    Press press;
    // The Cancel button logs its data address; the close box takes another path and does not.
    bool logsCancel;
};

void PrintTo(const CancelCase& c, std::ostream* os)
{
    *os << c.name;
}

class CancelFirstPromptTest : public ShutdownTest, public ::testing::WithParamInterface<CancelCase> {};

// A cancelled run still leaves traces: the edition's flag is cleared at the start and stays 0, and
// the marker file is written, yet no close request is sent.
TEST_P(CancelFirstPromptTest, AnswersCancelledAndLeavesTheAppRunning)
{
    StartApp(L"close");
    PromptDriver driver({GetParam().press});
    BlobOptions options;
    options.remv = true;
    const int result = PreApp(Blob(options), host_);
    const std::vector<PromptSeen> prompts = driver.Stop();

    EXPECT_EQ(result, 2);
    EXPECT_EQ(prompts.size(), 1u);
    // A zero wait only asks whether the process has ended; false means it still runs.
    EXPECT_FALSE(app_->WaitForExit(0));
    EXPECT_EQ(CloseRequestsSeen(), 0);
    EXPECT_EQ(ReadFlag(kViewerKey), 0u);
    EXPECT_EQ(ReadFlag(kFullKey), kUntouched);
    EXPECT_TRUE(PathExists(MarkerPath()));
    EXPECT_TRUE(IsWindowEnabled(host_));
    EXPECT_EQ(LogStartingWith("Address of sd (in dialog cancel): ").size(), GetParam().logsCancel ? 1u : 0u);
    EXPECT_TRUE(LogHas("OXMPlugInReturnCode: 2"));
}

INSTANTIATE_TEST_SUITE_P(Buttons, CancelFirstPromptTest,
                         ::testing::Values(CancelCase{"Cancel", Press::kCancel, true},
                                           CancelCase{"CloseBox", Press::kCloseBox, false}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// The hook closes the application before Continue is pressed, so the first poll already finds
// nothing running. The result is success with the flag set, as if the prompt itself had closed it.
TEST_F(ShutdownTest, AppClosedByHandBeforeContinueEndsThePromptAfterTheFirstPoll)
{
    StartApp(L"close");
    // The user closes the application while the prompt is shown.
    auto closeByHand = [this](size_t, HWND) {
        PostMessageW(FindWindowW(windowClass_.c_str(), nullptr), kCloseRequest, 0, 0);
        ASSERT_TRUE(app_->WaitForExit(10000));
    };
    PromptDriver driver({Press::kContinue}, closeByHand);
    const int result = PreApp(Blob(), host_);
    const std::vector<PromptSeen> prompts = driver.Stop();

    EXPECT_EQ(result, 0);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(ReadFlag(kViewerKey), 1u);
    // Gone at the first poll (position 1): steps of 14 up to 113, then the last one shrinks.
    EXPECT_EQ(LogStartingWith("Hit prog bar end.  Changing step size to "), std::vector<std::string>{"7"});
    std::printf("[ benchmark ] Continue to end of prompt %lu ms\n",
                static_cast<unsigned long>(prompts[0].goneAt - prompts[0].pressedAt));
}

// The application ignores the close request: every 30 seconds of waiting the prompt returns.
struct IgnoredCase {
    const char* name;
    bool hostFlag;
    // Without the host flag the returning prompt uses a different text from the first; with it,
    // both show the same one.
    const char* firstMessage;
    const char* laterMessage;
};

void PrintTo(const IgnoredCase& c, std::ostream* os)
{
    *os << c.name;
}

class IgnoredCloseRequestTest : public ShutdownTest, public ::testing::WithParamInterface<IgnoredCase> {};

// Continue alone would bring the prompt back for as long as the application runs, so the script's
// second entry, Cancel, is what ends the test.
TEST_P(IgnoredCloseRequestTest, BringsThePromptBackAfterThirtySecondsUntilCancelled)
{
    const IgnoredCase& c = GetParam();
    if (c.hostFlag)
        OwnHostFlagWindow(1);
    StartApp(L"ignore");
    PromptDriver driver({Press::kContinue, Press::kCancel});
    const int result = PreApp(Blob(), host_);
    const std::vector<PromptSeen> prompts = driver.Stop();

    EXPECT_EQ(result, 2);
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].message, TextOf(c.firstMessage));
    EXPECT_EQ(prompts[1].message, TextOf(c.laterMessage));
    EXPECT_FALSE(app_->WaitForExit(0));
    EXPECT_EQ(ReadFlag(kViewerKey), 0u);
    EXPECT_TRUE(IsWindowEnabled(host_));
    const int requests = CloseRequestsSeen();
    if (c.hostFlag) {
        EXPECT_EQ(requests, 0) << "close requests were posted while the host flag was set";
    } else {
        // Requests at 1, 3, 5 and so on up to 29 seconds would make 15; asking for 10 leaves room
        // for a slow machine.
        EXPECT_GE(requests, 10);  // one after a second, then every two seconds for thirty
    }
    std::printf("[ benchmark ] %s: Continue to the next prompt %lu ms, %d close requests\n", c.name,
                static_cast<unsigned long>(prompts[1].shownAt - prompts[0].pressedAt), requests);
}

INSTANTIATE_TEST_SUITE_P(
    HostFlag, IgnoredCloseRequestTest,
    ::testing::Values(IgnoredCase{"NoHostFlag", false, "IDS_AUTOSHUTDOWN_MSG_LUM", "IDS_SHUTDOWN_MSG_LUM"},
                      IgnoredCase{"HostFlag", true, "IDS_PDFINBROWSER_MSG_LUM", "IDS_PDFINBROWSER_MSG_LUM"}),
    [](const ::testing::TestParamInfo<IgnoredCase>& info) { return std::string(info.param.name); });

TEST_F(ShutdownTest, HostFlagHoldsCloseRequestsBackUntilItClears)
{
    OwnHostFlagWindow(1);
    StartApp(L"close");
    // Starts at -1 so that a hook that never ran fails the comparison with 0.
    int requestsWhileHeld = -1;
    bool runningWhileHeld = false;
    auto releaseLater = [&](size_t, HWND) {
        // Requests would have gone out after one and three seconds.
        Sleep(3500);
        // The count and the running state are read before the flag is cleared; afterwards a
        // request may go out at any moment.
        requestsWhileHeld = CloseRequestsSeen();
        runningWhileHeld = !app_->WaitForExit(0);
        g_hostFlagAnswer = 0;
    };
    // Passed as the second hook, so the 3.5 seconds are counted from after Continue, when requests
    // would otherwise be posted.
    PromptDriver driver({Press::kContinue}, {}, releaseLater);
    const int result = PreApp(Blob(), host_);
    const std::vector<PromptSeen> prompts = driver.Stop();

    EXPECT_EQ(result, 0);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].message, TextOf("IDS_PDFINBROWSER_MSG_LUM"));
    EXPECT_EQ(requestsWhileHeld, 0);
    EXPECT_TRUE(runningWhileHeld);
    EXPECT_TRUE(app_->WaitForExit(5000));
    EXPECT_EQ(CloseRequestsSeen(), 1);
    EXPECT_EQ(ReadFlag(kViewerKey), 1u);
}

// Only the answer 1 counts as set. With 2 the prompt shows the ordinary message and the
// application is closed as usual.
TEST_F(ShutdownTest, HostFlagWindowAnsweringOtherThanOneIsNotSet)
{
    OwnHostFlagWindow(2);
    StartApp(L"close");
    PromptDriver driver({Press::kContinue});
    const int result = PreApp(Blob(), host_);
    const std::vector<PromptSeen> prompts = driver.Stop();
    EXPECT_EQ(result, 0);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].message, TextOf("IDS_AUTOSHUTDOWN_MSG_LUM"));
}

// A prompt that cannot be shown counts as cancelled at once, instead of being asked again and
// again for as long as the application runs.
struct UnshownCase {
    const char* name;
    const char* omitString;
    bool staleHostWindow;
    // Beginning of the logged reason; more text may follow it.
    const char* logLine;
};

void PrintTo(const UnshownCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnshownPromptTest : public ShutdownTest, public ::testing::WithParamInterface<UnshownCase> {};

TEST_P(UnshownPromptTest, AnswersCancelledAtOnce)
{
    StartApp(L"close");
    HWND hostWindow = host_;
    // Creating and destroying a window gives a handle that was once valid but no longer names a
    // window.
    if (GetParam().staleHostWindow) {
        hostWindow = MakeTopLevelWindow(L"OxmGoneHostWindow", DefWindowProcW, L"Gone", true);
        DestroyWindow(hostWindow);
    }
    // The empty script cancels any prompt that does appear, so a failure shows up in the prompts
    // list and does not hang the test.
    PromptDriver driver({});
    BlobOptions options;
    options.omitString = GetParam().omitString;
    options.remv = true;
    const DWORD start = GetTickCount();
    const int result = PreApp(Blob(options), hostWindow);
    const DWORD elapsed = GetTickCount() - start;
    const std::vector<PromptSeen> prompts = driver.Stop();

    EXPECT_EQ(result, 2);
    EXPECT_TRUE(prompts.empty());
    EXPECT_FALSE(app_->WaitForExit(0));
    EXPECT_EQ(ReadFlag(kViewerKey), 0u);
    EXPECT_TRUE(PathExists(MarkerPath()));
    // Logged once, so showing the prompt was tried a single time and not repeated.
    EXPECT_EQ(LogStartingWith("Address of sd (before dialog): ").size(), 1u);
    const auto reasons = LogStartingWith("  Shutdown prompt not shown: ");
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0].rfind(GetParam().logLine, 0), 0u) << reasons[0];
    std::printf("[ benchmark ] %s: answered in %lu ms\n", GetParam().name, static_cast<unsigned long>(elapsed));
}

INSTANTIATE_TEST_SUITE_P(
    Causes, UnshownPromptTest,
    ::testing::Values(UnshownCase{"MissingContinueLabel", "IDS_SHUTDOWN_CONTINUE", false,
                                  "missing string IDS_SHUTDOWN_CONTINUE"},
                      UnshownCase{"MissingMessage", "IDS_AUTOSHUTDOWN_MSG_LUM", false,
                                  "missing string IDS_AUTOSHUTDOWN_MSG_LUM"},
                      UnshownCase{"StaleHostWindow", nullptr, true, "DialogBoxParam answered"}),
    [](const ::testing::TestParamInfo<UnshownCase>& info) { return std::string(info.param.name); });

// Without everything the search needs, or without a running application, nothing is asked.
struct NoPromptCase {
    const char* name;
    const char* app;
    bool windowParams;
    const char* language;
    bool startApp;
    // An empty application name is treated as the full edition, so the NoApp case expects the full
    // key to be cleared.
    const wchar_t* clearedKey;  // the edition's flag, cleared
    const wchar_t* otherKey;
};

void PrintTo(const NoPromptCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoPromptTest : public ShutdownTest, public ::testing::WithParamInterface<NoPromptCase> {};

// Asking nothing is still a success. The edition's flag is cleared and the marker written, but the
// flag is never set to 1, even where the application is running.
TEST_P(NoPromptTest, SucceedsWithTheFlagCleared)
{
    const NoPromptCase& c = GetParam();
    if (c.startApp)
        StartApp(L"close");
    PromptDriver driver({});
    BlobOptions options;
    options.app = c.app;
    options.windowParams = c.windowParams;
    options.remv = true;
    const int result = PreApp(Blob(options), host_, c.language);
    const std::vector<PromptSeen> prompts = driver.Stop();

    EXPECT_EQ(result, 0);
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(ReadFlag(c.clearedKey), 0u);
    EXPECT_EQ(ReadFlag(c.otherKey), kUntouched);
    EXPECT_TRUE(PathExists(MarkerPath()));
    // The prefix shared by all the prompt's address lines; none of them may appear, not even the
    // one written before the dialog.
    EXPECT_TRUE(LogStartingWith("Address of sd").empty());
    // app_ is null in the cases that start no application.
    if (c.startApp) {
        EXPECT_FALSE(app_->WaitForExit(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Preconditions, NoPromptTest,
                         ::testing::Values(
                             NoPromptCase{"NotRunning", "Lumera", true, "en_US", false, kViewerKey, kFullKey},
                             NoPromptCase{"NotRunningFull", "Pellion", true, "en_US", false, kFullKey, kViewerKey},
                             NoPromptCase{"NoWindowParameters", "Lumera", false, "en_US", true, kViewerKey, kFullKey},
                             NoPromptCase{"NoLanguage", "Lumera", true, "", true, kViewerKey, kFullKey},
                             NoPromptCase{"NoApp", "", true, "en_US", true, kFullKey, kViewerKey}),
                         [](const ::testing::TestParamInfo<NoPromptCase>& info) {
                             return std::string(info.param.name);
                         });

// Several instances: each is asked to close in its turn, and closed is answered only when none is
// left, so that nothing is installed over the second one.
TEST_F(ShutdownTest, SecondInstanceIsClosedTooBeforeClosedIsAnswered)
{
    StartApp(L"close");
    // This instance takes 1.5 seconds to close after being asked, so an answer given as soon as
    // the first one is gone would find it still running.
    RunningApp second(installed_, AppArguments(L"delay:1500"));
    ASSERT_TRUE(second.Started());
    PromptDriver driver({Press::kContinue});
    const int result = PreApp(Blob(), host_);
    const std::vector<PromptSeen> prompts = driver.Stop();
    // Both are asked with a zero wait: the processes must already have ended when PreApp answered,
    // with no time allowed for catching up.
    const bool firstGone = app_->WaitForExit(0);
    const bool secondGone = second.WaitForExit(0);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(firstGone);
    EXPECT_TRUE(secondGone) << "closed was answered while an instance still ran";
    // At least one request per instance; the slow one may be asked again before it has gone.
    EXPECT_GE(CloseRequestsSeen(), 2);
    EXPECT_EQ(ReadFlag(kViewerKey), 1u);
    const auto others = LogStartingWith("Another instance of the app is running, pid: ");
    ASSERT_EQ(others.size(), 1u);
    // Which of the two instances is found second is not fixed, so either process id is accepted.
    EXPECT_TRUE(others[0] == std::to_string(app_->Pid()) || others[0] == std::to_string(second.Pid())) << others[0];
}

// The application's title carries a document name, so the exact search misses and the title
// walk runs; the prompt's caption and another program's window also begin with "mdiwn".
TEST_F(ShutdownTest, CloseRequestGoesOnlyToTheWatchedProcess)
{
    // Makes the application's title begin with the same text as the prompt's caption. It must be
    // set before StartApp, which passes it on.
    windowTitle_ = Caption();
    StartApp(L"close", L"--document Report.pdf");
    InstalledApp otherProgram(L"shutdown_other", L"Other", L"Other.exe");
    const WideString otherRecord = otherProgram.Folder() + L"requests.txt";
    // Same window class and same beginning of the title, but another program. What sets it apart
    // is the process, and its own record file shows whether it was sent anything.
    RunningApp other(otherProgram, L"--class " + windowClass_ + L" --title " + Quoted(Caption() + L" - Other") +
                                       L" --record " + Quoted(otherRecord) + L" --lifetime 150000");
    ASSERT_TRUE(other.Started());
    PromptDriver driver({Press::kContinue});
    BlobOptions options;
    options.title = Caption();
    const int result = PreApp(Blob(options), host_);
    const std::vector<PromptSeen> prompts = driver.Stop();

    EXPECT_EQ(result, 0);
    ASSERT_EQ(prompts.size(), 1u) << "the application never got the close request";
    EXPECT_TRUE(app_->WaitForExit(5000));
    EXPECT_EQ(CloseRequestsSeen(), 1);
    EXPECT_FALSE(other.WaitForExit(0));
    EXPECT_EQ(ReadFileBytes(otherRecord), "") << "another program got the close request";
    EXPECT_EQ(ReadFlag(kViewerKey), 1u);
}

// The application asks "save changes?" (its window disabled): it is not asked again meanwhile,
// and the requests resume once it is enabled again (here the user answered Cancel).
TEST_F(ShutdownTest, ModalQuestionHoldsTheCloseRequestsBack)
{
    StartApp(L"close", L"--ask 5000");
    PromptDriver driver({Press::kContinue});
    const int result = PreApp(Blob(), host_);
    const std::vector<PromptSeen> prompts = driver.Stop();

    EXPECT_EQ(result, 0);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(app_->WaitForExit(5000));
    const std::string record = ReadFileBytes(record_);
    // The application's record would hold these words if a request had reached it during the
    // question.
    EXPECT_EQ(record.find("while asking"), std::string::npos) << record;
    EXPECT_EQ(CloseRequestsSeen(), 2);
    // The window stays disabled over several polls, yet holding back is logged once and not at
    // each of them.
    EXPECT_EQ(LogStartingWith("  app window is disabled - holding the close request back").size(), 1u);
    EXPECT_EQ(ReadFlag(kViewerKey), 1u);
}

// Once the poll has seen the application gone, the prompt only finishes: nothing the user does
// then turns the closed application into a cancelled update.
struct LateCase {
    const char* name;
    Press press;
    // Null where no log line is expected, as for Escape.
    const char* ignoredLine;
};

void PrintTo(const LateCase& c, std::ostream* os)
{
    *os << c.name;
}

class PressedAfterTheAppIsGoneTest : public ShutdownTest, public ::testing::WithParamInterface<LateCase> {};

TEST_P(PressedAfterTheAppIsGoneTest, ClosedWins)
{
    StartApp(L"close");
    const LateCase& c = GetParam();
    auto pressLate = [&](size_t, HWND dialog) {
        // The process being gone is not enough: the prompt learns of it at its next poll, and
        // before that a Cancel would still count.
        ASSERT_TRUE(app_->WaitForExit(10000));
        // The bar is full once the poll has seen the application gone; the prompt ends a second later.
        HWND bar = nullptr;
        // Looks every 5 ms because the full bar is visible for only about a second before the
        // prompt ends.
        for (DWORD start = GetTickCount(); GetTickCount() - start < 5000; Sleep(5)) {
            bar = FindWindowExW(dialog, nullptr, L"msctls_progress32", nullptr);
            if (bar && SendMessageW(bar, PBM_GETPOS, 0, 0) >= 120)
                break;
        }
        // If the prompt were already gone, the press below would reach nothing and the test would
        // prove nothing.
        ASSERT_TRUE(IsWindow(dialog));
        // The script value is reused to pick the late press; kEscapeThenContinue stands here for
        // Escape alone, since Continue has already been pressed.
        if (c.press == Press::kCancel)
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kCancel, BN_CLICKED), 0);
        else if (c.press == Press::kCloseBox)
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        else
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    };
    PromptDriver driver({Press::kContinue}, {}, pressLate);
    const int result = PreApp(Blob(), host_);
    const std::vector<PromptSeen> prompts = driver.Stop();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(ReadFlag(kViewerKey), 1u);
    EXPECT_TRUE(LogHas("OXMPlugInReturnCode: 0"));
    if (c.ignoredLine) {
        EXPECT_TRUE(LogHas(c.ignoredLine));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Presses, PressedAfterTheAppIsGoneTest,
    ::testing::Values(LateCase{"Cancel", Press::kCancel, "  app already closed - Cancel ignored"},
                      LateCase{"CloseBox", Press::kCloseBox, "  app already closed - close box ignored"},
                      LateCase{"Escape", Press::kEscapeThenContinue, nullptr}),
    [](const ::testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

// Windows going away from outside while the prompt waits: the prompt's owner (the dialog goes
// with it, which counts as Cancel), or the host's flag window in mode 2 (requests stay held).
TEST_F(ShutdownTest, OwnerDestroyedFromOutsideCountsAsCancel)
{
    StartApp(L"ignore");
    auto destroyOwner = [this](size_t, HWND) {
        // Lets the prompt get into its waiting state before its owner goes.
        Sleep(1500);
        SendMessageW(host_, WM_CLOSE, 0, 0);  // DefWindowProc destroys it on its own thread
    };
    PromptDriver driver({Press::kContinue}, {}, destroyOwner);
    const int result = PreApp(Blob(), host_);
    const std::vector<PromptSeen> prompts = driver.Stop();

    EXPECT_FALSE(IsWindow(host_));
    EXPECT_EQ(result, 2);
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_FALSE(app_->WaitForExit(0));
    EXPECT_EQ(ReadFlag(kViewerKey), 0u);
    EXPECT_TRUE(LogHas("OXMPlugInReturnCode: 2"));
}

// Once the flag has been seen set, a missing flag window does not count as a cleared flag: the
// requests stay held and only Cancel ends the prompt.
TEST_F(ShutdownTest, HostFlagWindowVanishingInModeTwoKeepsRequestsHeld)
{
    OwnHostFlagWindow(1);
    StartApp(L"close");
    int requestsAfterVanishing = -1;
    auto vanish = [&](size_t, HWND dialog) {
        Sleep(500);
        SendMessageW(hostFlagWindow_, WM_CLOSE, 0, 0);
        // Requests would have gone out one and three seconds after Continue.
        Sleep(4000);
        requestsAfterVanishing = CloseRequestsSeen();
        // The script's Continue has been used and the application is never asked to close, so the
        // hook itself must end the prompt.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kCancel, BN_CLICKED), 0);
    };
    PromptDriver driver({Press::kContinue}, {}, vanish);
    const int result = PreApp(Blob(), host_);
    const std::vector<PromptSeen> prompts = driver.Stop();
    // The window is already gone, so TearDown must not destroy it by its old handle.
    hostFlagWindow_ = nullptr;

    EXPECT_EQ(result, 2);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].message, TextOf("IDS_PDFINBROWSER_MSG_LUM"));
    EXPECT_EQ(requestsAfterVanishing, 0);
    EXPECT_FALSE(app_->WaitForExit(0));
    EXPECT_EQ(ReadFlag(kViewerKey), 0u);
}

// The flag cannot be written (the edition's key grants reading only): the application is closed
// all the same and the answer stays success, with the failure in the log.
TEST_F(ShutdownTest, FailedFlagWriteLeavesTheResult)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    // A protected access list that grants everyone reading and nothing else; being protected, it
    // takes in no write access from the parent key.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KR;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    HKEY key = nullptr;
    // Opened before the rights are taken away and kept until they are restored: access is checked
    // when a handle is opened, so this one can still change the list afterwards. SetUp has written
    // a flag under this key, so it exists.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kViewerKey, 0, WRITE_DAC, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
    LocalFree(sd);
    StartApp(L"close");
    PromptDriver driver({Press::kContinue});
    const int result = PreApp(Blob(), host_);
    driver.Stop();
    // Full access is given back before the result is checked, so a failed expectation cannot leave
    // the key read-only for TearDown and later tests.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
    LocalFree(sd);
    RegCloseKey(key);

    EXPECT_EQ(result, 0);
    EXPECT_TRUE(app_->WaitForExit(5000));
    // Still 7: clearing the flag at the start failed just as setting it at the end did.
    EXPECT_EQ(ReadFlag(kViewerKey), kUntouched);
    EXPECT_EQ(LogStartingWith("  Failed creating/accessing Registry key: Software\\Quorv\\Pellion Lumera\\9.0\\Updater")
                  .size(),
              2u);  // the clearing at the start and the setting at the end
    EXPECT_TRUE(LogHas("OXMPlugInReturnCode: 0"));
}

// Ways the running application used to count as not running, so that the host installed over it.
TEST_F(ShutdownTest, ExpandablePathStillFindsTheRunningApp)
{
    // The plug-in runs in this process, so it sees the variable set here. It is removed again
    // after the run.
    SetEnvironmentVariableW(L"OXM_SHUTDOWN_APP_DIR", installed_.Folder().c_str());
    const WideString stored = L"%OXM_SHUTDOWN_APP_DIR%";
    // Replaces SetUp's plain value with an expandable one. The size is in bytes and includes the
    // terminator: 22 characters and one null make 23 * 2 = 46.
    RegSetKeyValueW(HKEY_CURRENT_USER, appKey_.c_str(), L"Folder", REG_EXPAND_SZ, stored.c_str(),
                    static_cast<DWORD>((stored.size() + 1) * sizeof(wchar_t)));
    StartApp(L"close");
    PromptDriver driver({Press::kContinue});
    const int result = PreApp(Blob(), host_);
    const std::vector<PromptSeen> prompts = driver.Stop();
    SetEnvironmentVariableW(L"OXM_SHUTDOWN_APP_DIR", nullptr);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(prompts.size(), 1u) << "the running application was not found";
    EXPECT_TRUE(app_->WaitForExit(5000));
    EXPECT_EQ(ReadFlag(kViewerKey), 1u);
}

// Here the application is started with --limited-dacl. One prompt and one close request show that
// it was both found and closed under that restriction.
TEST_F(ShutdownTest, InstanceGrantingOnlyTheLimitedQueryIsClosed)
{
    StartApp(L"close", L"--limited-dacl");
    PromptDriver driver({Press::kContinue});
    const int result = PreApp(Blob(), host_);
    const std::vector<PromptSeen> prompts = driver.Stop();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(prompts.size(), 1u) << "the running application was not found";
    EXPECT_TRUE(app_->WaitForExit(5000));
    EXPECT_EQ(CloseRequestsSeen(), 1);
    EXPECT_EQ(ReadFlag(kViewerKey), 1u);
}

}  // namespace

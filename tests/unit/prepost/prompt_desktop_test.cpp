// The shutdown prompt on any desktop, through the built plug-in's ProcessPreApp and the real
// dialog: long translations fit or scroll, right-to-left languages are mirrored, higher DPI makes
// it proportionally larger, the keyboard works as a user presses it, screen readers find names,
// and the controls are those of Common Controls 6.
#include "prepost/prompt_layout.h"
#include "resources/resource.h"
#include "support/child_process.h"
#include "support/loaded_plugin.h"
#include "support/log_fixture.h"
#include "support/product_app_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <oleacc.h>
#include <shlwapi.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

constexpr int kContinue = IDC_SHUTDOWN_CONTINUE;
constexpr int kCancel = IDC_SHUTDOWN_CANCEL;
constexpr int kMessage = IDC_SHUTDOWN_MESSAGE;

std::wstring WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, &text[0], length + 1)));
    return text;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    for (const DWORD start = GetTickCount(); !done(); Sleep(20))
        if (GetTickCount() - start >= timeoutMs)
            return false;
    return true;
}

// Text as long as wanted, made of words of a script.
std::wstring Words(const std::wstring& word, size_t length)
{
    std::wstring text;
    while (text.size() < length)
        text += (text.empty() ? L"" : L" ") + word;
    return text;
}

std::string XmlText(const std::wstring& text)
{
    std::string out;
    for (const char c : ToUtf8(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// The texts a prompt shows, all under one language tag.
struct PromptTexts {
    std::string language = "en_US";
    std::wstring message = L"Quorv Lumera has to close so that the update can be installed.";
    std::wstring continueLabel = L"&Continue";
    std::wstring cancelLabel = L"C&ancel";
    std::wstring waiting = L"Please wait while Quorv Lumera closes...";
};

// Watches for the prompt by its caption and hands it to a step run on the watcher's thread; the
// step's answer says whether it pressed something. A prompt left unpressed is cancelled, so that
// a failing check ends the run instead of hanging it.
class PromptWatcher {
public:
    using Step = std::function<void(HWND dialog)>;
    PromptWatcher(std::wstring caption, Step step)
        : caption_(std::move(caption)), step_(std::move(step)), thread_([this] { Run(); })
    {
    }
    ~PromptWatcher() { Stop(); }
    // True when a prompt was seen.
    bool Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return seen_;
    }

private:
    void Run()
    {
        HWND dialog = nullptr;
        if (!WaitUntil([&] {
                dialog = FindWindowW(L"#32770", caption_.c_str());
                return stop_ || (dialog && IsWindowVisible(dialog));
            }, 60000) || stop_)
            return;
        seen_ = true;
        step_(dialog);
        if (IsWindow(dialog) && !WaitUntil([&] { return !IsWindow(dialog); }, 15000))
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kCancel, BN_CLICKED), 0);
    }

    const std::wstring caption_;
    const Step step_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> seen_{false};
    std::thread thread_;
};

// A running product application, the blob that names it, and the plug-in loaded.
class PromptDesktopTest : public LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        caption_ = UniqueName(L"OXM prompt on the desktop");
        windowClass_ = UniqueName(L"OxmDesktopApp");
        windowTitle_ = UniqueName(L"Desktop test app");
        ASSERT_TRUE(WriteRegistryText(HKEY_CURRENT_USER, appKey_.Path(), L"Folder", installed_.Folder()));
    }
    void TearDown() override
    {
        app_.reset();
        installed_.KillInstances();
        LogFixture::TearDown();
    }

    // onClose: "close" or "ignore", as the application answers the close request.
    void StartApp(const wchar_t* onClose)
    {
        app_ = std::make_unique<RunningApp>(installed_, L"--class " + windowClass_ + L" --title " +
                                                            Quoted(windowTitle_) + L" --on-close " + onClose +
                                                            L" --lifetime 150000");
        ASSERT_TRUE(app_->Started());
    }

    std::string Blob(const PromptTexts& texts) const
    {
        std::string blob = "<PrePostApp><CmdLine>/app Lumera /mdiwc " + ToUtf8(windowClass_) + " /mdiwn \"" +
                           ToUtf8(windowTitle_) + "\" /rk HKCU /rsk " + ToUtf8(appKey_.Path()) +
                           " /rv Folder /exeapp " + ToUtf8(installed_.ExeName()) + "</CmdLine><LocalizedStrings>";
        const std::pair<const char*, std::wstring> entries[] = {
            {"IDS_SHUTDOWN_TITLE", caption_},         {"IDS_AUTOSHUTDOWN_MSG_LUM", texts.message},
            {"IDS_SHUTDOWN_CONTINUE", texts.continueLabel}, {"IDS_SHUTDOWN_CANCEL", texts.cancelLabel},
            {"IDS_PLEASEWAIT_MSG_LUM", texts.waiting},
        };
        for (const auto& entry : entries)
            blob += std::string("<S Identification=\"") + entry.first + "\"><" + texts.language + ">" +
                    XmlText(entry.second) + "</" + texts.language + "></S>";
        return blob + "</LocalizedStrings></PrePostApp>";
    }

    int PreApp(const oxm_client::Criteria& plugin, const PromptTexts& texts, HWND hostWindow = nullptr)
    {
        return Code(plugin.ProcessPreApp(nullptr, "", Blob(texts).c_str(), hostWindow, texts.language.c_str()));
    }

    std::wstring caption_;
    WideString windowClass_;
    WideString windowTitle_;
    const ScratchKey appKey_{L"OXMTests_PromptDesktop"};
    InstalledApp installed_{L"desktop"};
    std::unique_ptr<RunningApp> app_;
};

RECT ScreenRect(HWND window)
{
    RECT box = {};
    GetWindowRect(window, &box);
    return box;
}

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

std::string Show(const RECT& box)
{
    return "(" + std::to_string(box.left) + "," + std::to_string(box.top) + ")-(" + std::to_string(box.right) + "," +
           std::to_string(box.bottom) + ")";
}

// DrawTextW's height for text in window's own font at its client width.
int NeededHeight(HWND window, const std::wstring& text, UINT flags)
{
    RECT client = {};
    GetClientRect(window, &client);
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
    RECT box = {0, 0, client.right, 0};
    DrawTextW(dc, text.c_str(), -1, &box, DT_CALCRECT | flags);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return box.bottom;
}

// The progress bar, once the first poll after Continue made it.
HWND WaitForBar(HWND dialog)
{
    HWND bar = nullptr;
    WaitUntil([&] { return !IsWindow(dialog) || (bar = FindWindowExW(dialog, nullptr, L"msctls_progress32", nullptr)); },
              5000);
    return bar;
}

// What one prompt must show, whatever its texts and desktop: checked on the watcher's thread.
void ExpectFits(HWND dialog, const std::wstring& text, bool mirrored)
{
    RECT client = {};
    GetClientRect(dialog, &client);
    // Two points are a rectangle: a mirrored window's comes back with its corners swapped over.
    MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&client), 2);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor));
    EXPECT_TRUE(Inside(ScreenRect(dialog), monitor.rcWork)) << Show(ScreenRect(dialog)) << " in " << Show(monitor.rcWork);
    // Centred: the margins on either side differ by a pixel at most (when the dialog is smaller).
    // The window manager may still be placing the window it was just shown: a bounded wait.
    auto centred = [&] {
        const RECT outer = ScreenRect(dialog);
        return std::abs((outer.left - monitor.rcWork.left) - (monitor.rcWork.right - outer.right)) <= 1 &&
               std::abs((outer.top - monitor.rcWork.top) - (monitor.rcWork.bottom - outer.bottom)) <= 1;
    };
    WaitUntil(centred, 3000);
    const RECT outer = ScreenRect(dialog);
    EXPECT_LE(std::abs((outer.left - monitor.rcWork.left) - (monitor.rcWork.right - outer.right)), 1);
    EXPECT_LE(std::abs((outer.top - monitor.rcWork.top) - (monitor.rcWork.bottom - outer.bottom)), 1)
        << Show(outer) << " in " << Show(monitor.rcWork);

    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (IsWindowVisible(child))
            EXPECT_TRUE(Inside(ScreenRect(child), client))
                << "control " << GetDlgCtrlID(child) << " " << Show(ScreenRect(child)) << " outside " << Show(client);

    HWND message = GetDlgItem(dialog, kMessage);
    ASSERT_NE(message, nullptr);
    RECT area = {};
    GetClientRect(message, &area);
    const UINT reading = mirrored ? DT_RTLREADING : 0;
    if (ClassOf(message) == L"Edit") {
        // Too long for the work area: it scrolls, read-only, with all of its text.
        const LONG_PTR style = GetWindowLongPtrW(message, GWL_STYLE);
        EXPECT_TRUE(style & WS_VSCROLL);
        EXPECT_TRUE(style & ES_READONLY);
        EXPECT_TRUE(style & ES_MULTILINE);
        EXPECT_EQ(WindowText(message), EditControlText(text));
        EXPECT_GT(NeededHeight(message, text, DT_WORDBREAK | reading), area.bottom);
    } else {
        EXPECT_EQ(ClassOf(message), L"Static");
        EXPECT_EQ(WindowText(message), text);
        EXPECT_LE(NeededHeight(message, text, DT_WORDBREAK | DT_EXPANDTABS | reading), area.bottom)
            << "the message is cut off";
    }

    HWND go = GetDlgItem(dialog, kContinue);
    HWND stop = GetDlgItem(dialog, kCancel);
    for (HWND button : {go, stop}) {
        RECT face = {};
        GetClientRect(button, &face);
        HDC dc = GetDC(button);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)));
        RECT label = {};
        const std::wstring text = WindowText(button);
        DrawTextW(dc, text.c_str(), -1, &label, DT_CALCRECT | DT_SINGLELINE);
        SelectObject(dc, old);
        ReleaseDC(button, dc);
        EXPECT_LT(label.right, face.right) << "button " << GetDlgCtrlID(button) << " too narrow for its label";
    }
    // The message above the buttons; the buttons side by side, Continue first in reading order.
    EXPECT_LE(ScreenRect(message).bottom, ScreenRect(go).top);
    EXPECT_LE(ScreenRect(message).bottom, ScreenRect(stop).top);
    EXPECT_EQ((GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0, mirrored);
    if (mirrored)
        EXPECT_GE(ScreenRect(go).left, ScreenRect(stop).right);
    else
        EXPECT_LE(ScreenRect(go).right, ScreenRect(stop).left);
}

// The dialog's font and size at the system DPI: MS Shell Dlg 8 point, the template's units.
void ExpectDpi(HWND dialog, int dpi)
{
    LOGFONTW font = {};
    ASSERT_TRUE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof font, &font));
    EXPECT_EQ(std::abs(font.lfHeight), MulDiv(8, dpi, 72)) << "at " << dpi << " DPI";
    RECT units = {0, 0, 278, 105};
    MapDialogRect(dialog, &units);
    RECT client = {};
    GetClientRect(dialog, &client);
    EXPECT_GE(client.right, units.right);
    EXPECT_GE(client.bottom, units.bottom);
    // Proportional: the template's width grows with the DPI (within the font's rounding).
    EXPECT_GE(units.right * 96, 278 * 6 * dpi / 4 * 85 / 100) << "dialog units do not follow the DPI";
}

const wchar_t kDpiChildVariable[] = L"OXM_PROMPT_DPI_CHILD";

// The system DPI that processes started meanwhile see (Wine reads it when a process starts); the
// value that was there before comes back.
class ScopedLogPixels {
public:
    explicit ScopedLogPixels(int dpi)
    {
        DWORD size = sizeof old_;
        hadOld_ = RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_DWORD, nullptr, &old_, &size) ==
                  ERROR_SUCCESS;
        const DWORD value = static_cast<DWORD>(dpi);
        set_ = RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &value, sizeof value) == ERROR_SUCCESS;
    }
    ~ScopedLogPixels()
    {
        if (hadOld_)
            RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &old_, sizeof old_);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
    }
    ScopedLogPixels(const ScopedLogPixels&) = delete;
    ScopedLogPixels& operator=(const ScopedLogPixels&) = delete;
    bool IsSet() const { return set_; }

private:
    static constexpr const wchar_t* kKey = L"Control Panel\\Desktop";
    static constexpr const wchar_t* kValue = L"LogPixels";
    DWORD old_ = 0;
    bool hadOld_ = false;
    bool set_ = false;
};

struct FitCase {
    const char* name;
    const char* language;
    const wchar_t* word;   // the message is made of this word
    size_t length;         // to this length
    int dpi;
    bool mirrored;
    const wchar_t* continueLabel = L"&Continue";
    const wchar_t* cancelLabel = L"C&ancel";
    size_t waitingLength = 40;  // the waiting text, of the same word
};

void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.name;
}

class PromptFitTest : public PromptDesktopTest, public ::testing::WithParamInterface<FitCase> {};

// Each row: the prompt fits; after Continue the waiting text and the bar fit too; Cancel ends it.
TEST_P(PromptFitTest, ShowsItsWholeTextInsideTheWorkArea)
{
    const FitCase& c = GetParam();
    const bool child = GetEnvironmentVariableW(kDpiChildVariable, nullptr, 0) > 0;
    if (c.dpi != 96 && !child) {
        // The system DPI is read when a process starts: the row runs in a child started after
        // setting it.
        const ScratchFolder folder(L"prompt_dpi");
        const WideString result = folder.Path() + L"\\result.txt";
        int code = -1;
        {
            const ScopedLogPixels pixels(c.dpi);
            ASSERT_TRUE(pixels.IsSet());
            code = RunTestChild(std::string("*PromptFitTest.ShowsItsWholeTextInsideTheWorkArea/") + c.name,
                                kDpiChildVariable, result, 120000);
        }
        EXPECT_EQ(code, 0);
        EXPECT_EQ(ReadFileBytes(result), "ran");
        return;
    }
    HDC screen = GetDC(nullptr);
    const int systemDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(systemDpi, c.dpi);

    StartApp(L"ignore");
    PromptTexts texts;
    texts.language = c.language;
    texts.message = Words(c.word, c.length);
    texts.waiting = Words(c.word, c.waitingLength);
    texts.continueLabel = c.continueLabel;
    texts.cancelLabel = c.cancelLabel;
    bool barSeen = false;
    PromptWatcher watcher(caption_, [&](HWND dialog) {
        {
            SCOPED_TRACE("the first text");
            ExpectFits(dialog, texts.message, c.mirrored);
        }
        ExpectDpi(dialog, c.dpi);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kContinue, BN_CLICKED), 0);
        HWND bar = WaitForBar(dialog);
        ASSERT_NE(bar, nullptr);
        barSeen = true;
        SCOPED_TRACE("the waiting text");
        ExpectFits(dialog, texts.waiting, c.mirrored);
        // The bar between the message and the buttons.
        EXPECT_GE(ScreenRect(bar).top, ScreenRect(GetDlgItem(dialog, kMessage)).bottom);
        EXPECT_LE(ScreenRect(bar).bottom, ScreenRect(GetDlgItem(dialog, kContinue)).top);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kCancel, BN_CLICKED), 0);
    });
    LoadedPlugin plugin;
    ASSERT_TRUE(plugin);
    EXPECT_EQ(PreApp(plugin.Object(), texts), 2);
    EXPECT_TRUE(watcher.Stop());
    EXPECT_TRUE(barSeen);
    if (child) {
        wchar_t resultFile[MAX_PATH] = {};
        GetEnvironmentVariableW(kDpiChildVariable, resultFile, MAX_PATH);
        WriteFileBytes(resultFile, HasFailure() ? "failed" : "ran");
    }
}

const wchar_t kGerman[] = L"Aktualisierungsverwaltung";
const wchar_t kFinnish[] = L"päivitysohjelmistonhallinta";
const wchar_t kHebrew[] = L"\u05E2\u05D3\u05DB\u05D5\u05DF";
const wchar_t kArabic[] = L"\u062A\u062D\u062F\u064A\u062B";
const wchar_t kEnglish[] = L"update";

INSTANTIATE_TEST_SUITE_P(
    Desktops, PromptFitTest,
    ::testing::Values(
        FitCase{"EnglishShort", "en_US", kEnglish, 60, 96, false},
        FitCase{"GermanLong", "de_DE", kGerman, 700, 96, false, L"&Weiter", L"&Abbrechen", 400},
        FitCase{"FinnishTooLong", "fi_FI", kFinnish, 12000, 96, false},
        FitCase{"HebrewShort", "he_IL", kHebrew, 80, 96, true},
        FitCase{"ArabicLong", "ar_SA", kArabic, 900, 96, true},
        FitCase{"SoraniShort", "ckb_IQ", kArabic, 50, 96, true},
        FitCase{"LongButtonLabels", "en_GB", kEnglish, 100, 96, false, L"&Continue and close the application now",
                L"C&ancel and install the update another time"},
        FitCase{"FormatCharacters", "en_US", L"100% %s%n %1!s! {0} %%d", 90, 96, false, L"&Go %s", L"%n &Stop"},
        FitCase{"EnglishAt120", "en_US", kEnglish, 60, 120, false},
        FitCase{"GermanLongAt144", "de_DE", kGerman, 700, 144, false, L"&Weiter", L"&Abbrechen", 400},
        FitCase{"HebrewAt144", "he_IL", kHebrew, 300, 144, true},
        FitCase{"FinnishTooLongAt192", "fi_FI", kFinnish, 12000, 192, false}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// The renamed file finds its own prompt: the resources come from the image, not a module name.
TEST_F(PromptDesktopTest, ARenamedPlugInStillShowsItsPrompt)
{
    ASSERT_EQ(GetModuleHandleW(L"OXMProduct.oxp"), nullptr);
    const ScratchFolder folder(L"renamed_plugin");
    const WideString renamed = folder.Path() + L"\\PellionUpdate.dll";
    ASSERT_TRUE(CopyFileW(BinPath(L"OXMProduct.oxp").c_str(), renamed.c_str(), FALSE));
    StartApp(L"ignore");
    PromptTexts texts;
    std::wstring shown;
    PromptWatcher watcher(caption_, [&](HWND dialog) {
        shown = WindowText(GetDlgItem(dialog, kMessage));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kCancel, BN_CLICKED), 0);
    });
    {
        oxm_client::PluginLibrary library;
        ASSERT_EQ(library.Load(renamed), oxm_client::LoadStatus::Loaded);
        oxm_client::Criteria plugin = library.Create();
        ASSERT_TRUE(plugin);
        EXPECT_EQ(GetModuleHandleW(L"OXMProduct.oxp"), nullptr);
        EXPECT_EQ(PreApp(plugin, texts), 2);
    }
    EXPECT_TRUE(watcher.Stop());
    EXPECT_EQ(shown, texts.message);
}

// The library whose window procedure drives a window, and its version (DllGetVersion).
struct ControlsLibrary {
    std::wstring file;  // its file name, in lower case
    DWORD major = 0;    // 0 when it says none
};

ControlsLibrary LibraryOf(HWND window)
{
    HMODULE module = nullptr;
    const auto procedure = reinterpret_cast<LPCWSTR>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       procedure, &module);
    ControlsLibrary library;
    wchar_t path[MAX_PATH] = {};
    if (!module || !GetModuleFileNameW(module, path, MAX_PATH))
        return library;
    library.file = PathFindFileNameW(path);
    CharLowerW(&library.file[0]);
    auto get = reinterpret_cast<DLLGETVERSIONPROC>(GetProcAddress(module, "DllGetVersion"));
    DLLVERSIONINFO info = {};
    info.cbSize = sizeof info;
    if (get && SUCCEEDED(get(&info)))
        library.major = info.dwMajorVersion;
    return library;
}

// Wine carries one comctl32, the version 6 controls among them, and it answers 5.81 to every
// caller; Windows answers 6 for the side-by-side library the manifest names.
bool UnderWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

void ExpectCommonControls6(HWND window, const char* what)
{
    const ControlsLibrary library = LibraryOf(window);
    EXPECT_EQ(library.file, L"comctl32.dll") << what << " is not a common control";
    if (!UnderWine())
        EXPECT_EQ(library.major, 6u) << what;
}

TEST_F(PromptDesktopTest, ItsButtonsAndBarAreCommonControls6AndTheHostsAreNot)
{
    // The host's own window with a button of its own, made before and outside the prompt.
    HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    HWND hostButton = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, host, nullptr,
                                      nullptr, nullptr);
    StartApp(L"ignore");
    PromptTexts texts;
    bool barSeen = false;
    PromptWatcher watcher(caption_, [&](HWND dialog) {
        ExpectCommonControls6(GetDlgItem(dialog, kContinue), "Continue");
        ExpectCommonControls6(GetDlgItem(dialog, kCancel), "Cancel");
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kContinue, BN_CLICKED), 0);
        if (HWND bar = WaitForBar(dialog)) {
            barSeen = true;
            ExpectCommonControls6(bar, "the progress bar");
        }
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kCancel, BN_CLICKED), 0);
    });
    LoadedPlugin plugin;
    ASSERT_TRUE(plugin);
    EXPECT_EQ(PreApp(plugin.Object(), texts, host), 2);
    EXPECT_TRUE(watcher.Stop());
    EXPECT_TRUE(barSeen);
    // The host's buttons, before and after the prompt, stay user32's own.
    EXPECT_EQ(LibraryOf(hostButton).file, L"user32.dll");
    HWND later = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD, 0, 0, 50, 20, host, nullptr, nullptr, nullptr);
    EXPECT_EQ(LibraryOf(later).file, L"user32.dll");
    DestroyWindow(host);
}

// The DPI functions of Windows 10, looked up as the plug-in looks them up.
struct DpiFunctions {
    DpiFunctions()
    {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        getThread = reinterpret_cast<decltype(getThread)>(GetProcAddress(user32, "GetThreadDpiAwarenessContext"));
        getWindow = reinterpret_cast<decltype(getWindow)>(GetProcAddress(user32, "GetWindowDpiAwarenessContext"));
        awareness = reinterpret_cast<decltype(awareness)>(
            GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext"));
        setThread = reinterpret_cast<decltype(setThread)>(GetProcAddress(user32, "SetThreadDpiAwarenessContext"));
    }
    explicit operator bool() const { return getThread && getWindow && awareness && setThread; }
    DPI_AWARENESS_CONTEXT(WINAPI* getThread)() = nullptr;
    DPI_AWARENESS_CONTEXT(WINAPI* getWindow)(HWND) = nullptr;
    DPI_AWARENESS(WINAPI* awareness)(DPI_AWARENESS_CONTEXT) = nullptr;
    DPI_AWARENESS_CONTEXT(WINAPI* setThread)(DPI_AWARENESS_CONTEXT) = nullptr;
};

TEST_F(PromptDesktopTest, ThePromptIsPerMonitorAwareAndTheHostThreadGetsItsAwarenessBack)
{
    const DpiFunctions dpi;
    if (!dpi)
        GTEST_SKIP() << "no per-thread DPI awareness here";
    // A host thread that is not per-monitor aware (Wine starts every thread per-monitor aware).
    const DPI_AWARENESS_CONTEXT original = dpi.setThread(DPI_AWARENESS_CONTEXT_UNAWARE);
    ASSERT_NE(original, nullptr);
    const DPI_AWARENESS before = dpi.awareness(dpi.getThread());
    ASSERT_EQ(before, DPI_AWARENESS_UNAWARE);
    StartApp(L"ignore");
    PromptTexts texts;
    DPI_AWARENESS prompt = DPI_AWARENESS_INVALID;
    PromptWatcher watcher(caption_, [&](HWND dialog) {
        prompt = dpi.awareness(dpi.getWindow(dialog));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kCancel, BN_CLICKED), 0);
    });
    LoadedPlugin plugin;
    ASSERT_TRUE(plugin);
    EXPECT_EQ(PreApp(plugin.Object(), texts), 2);
    EXPECT_TRUE(watcher.Stop());
    EXPECT_EQ(prompt, DPI_AWARENESS_PER_MONITOR_AWARE);
    EXPECT_EQ(dpi.awareness(dpi.getThread()), before);
    dpi.setThread(original);
}

// Accessible names as a screen reader reads them, through oleacc.
std::wstring AccessibleName(HWND window, LONG object)
{
    IAccessible* accessible = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(object), IID_IAccessible,
                                          reinterpret_cast<void**>(&accessible))) ||
        !accessible)
        return L"<no object>";
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    const HRESULT hr = accessible->get_accName(self, &name);
    std::wstring text = hr == S_OK && name ? std::wstring(name, SysStringLen(name)) : L"<no name>";
    SysFreeString(name);
    accessible->Release();
    return text;
}

TEST_F(PromptDesktopTest, ScreenReadersFindTheCaptionTheTextsAndANamedBar)
{
    StartApp(L"ignore");
    PromptTexts texts;
    texts.continueLabel = L"&Weiter";
    texts.cancelLabel = L"&Abbrechen";
    std::wstring caption, message, go, stop, bar, waiting;
    PromptWatcher watcher(caption_, [&](HWND dialog) {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        caption = AccessibleName(dialog, OBJID_CLIENT);
        message = AccessibleName(GetDlgItem(dialog, kMessage), OBJID_CLIENT);
        go = AccessibleName(GetDlgItem(dialog, kContinue), OBJID_CLIENT);
        stop = AccessibleName(GetDlgItem(dialog, kCancel), OBJID_CLIENT);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kContinue, BN_CLICKED), 0);
        if (HWND control = WaitForBar(dialog))
            bar = AccessibleName(control, OBJID_CLIENT);
        waiting = AccessibleName(GetDlgItem(dialog, kMessage), OBJID_CLIENT);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kCancel, BN_CLICKED), 0);
        CoUninitialize();
    });
    LoadedPlugin plugin;
    ASSERT_TRUE(plugin);
    EXPECT_EQ(PreApp(plugin.Object(), texts), 2);
    EXPECT_TRUE(watcher.Stop());
    EXPECT_EQ(caption, caption_);
    EXPECT_EQ(message, texts.message);
    EXPECT_EQ(go, L"Weiter");
    EXPECT_EQ(stop, L"Abbrechen");
    EXPECT_EQ(bar, texts.waiting);
    EXPECT_EQ(waiting, texts.waiting);
}

// Keys as a user types them: each chord's keys go down in order and up in reverse.
void Type(const std::vector<WORD>& chord)
{
    std::vector<INPUT> inputs;
    for (WORD key : chord) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    for (auto key = chord.rbegin(); key != chord.rend(); ++key) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *key;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

struct KeyCase {
    const char* name;
    std::vector<std::vector<WORD>> chords;
    int result;     // ProcessPreApp's answer
    bool appGone;   // the application was closed
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class PromptKeyboardTest : public PromptDesktopTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(PromptKeyboardTest, KeysDoWhatTheySay)
{
    const KeyCase& c = GetParam();
    StartApp(L"close");
    PromptTexts texts;
    texts.continueLabel = L"&Weiter";
    texts.cancelLabel = L"&Abbrechen";
    bool foreground = false, focusOnContinue = false, stillUpAfterEscape = true;
    PromptWatcher watcher(caption_, [&](HWND dialog) {
        foreground = WaitUntil([&] { return GetForegroundWindow() == dialog; }, 5000);
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        focusOnContinue = WaitUntil([&] {
            return GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) &&
                   info.hwndFocus == GetDlgItem(dialog, kContinue);
        }, 5000);
        if (!foreground)
            return;
        for (const std::vector<WORD>& chord : c.chords) {
            Type(chord);
            if (chord == std::vector<WORD>{VK_ESCAPE}) {
                // Nothing may happen: the prompt stays with its text and Continue enabled.
                Sleep(500);
                stillUpAfterEscape = IsWindow(dialog) && WindowText(GetDlgItem(dialog, kMessage)) == texts.message &&
                                     IsWindowEnabled(GetDlgItem(dialog, kContinue));
            } else {
                Sleep(150);
            }
        }
    });
    LoadedPlugin plugin;
    ASSERT_TRUE(plugin);
    EXPECT_EQ(PreApp(plugin.Object(), texts), c.result);
    EXPECT_TRUE(watcher.Stop());
    EXPECT_TRUE(foreground);
    EXPECT_TRUE(focusOnContinue);
    EXPECT_TRUE(stillUpAfterEscape);
    EXPECT_EQ(app_->WaitForExit(c.appGone ? 5000 : 0), c.appGone);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PromptKeyboardTest,
    ::testing::Values(KeyCase{"Enter", {{VK_RETURN}}, 0, true},
                      KeyCase{"Space", {{VK_SPACE}}, 0, true},
                      KeyCase{"TabEnter", {{VK_TAB}, {VK_RETURN}}, 2, false},
                      KeyCase{"TabTabEnter", {{VK_TAB}, {VK_TAB}, {VK_RETURN}}, 0, true},
                      KeyCase{"ShiftTabEnter", {{VK_SHIFT, VK_TAB}, {VK_RETURN}}, 2, false},
                      KeyCase{"AltMnemonicOfCancel", {{VK_MENU, 'A'}}, 2, false},
                      KeyCase{"AltMnemonicOfContinue", {{VK_MENU, 'W'}}, 0, true},
                      KeyCase{"AltF4", {{VK_MENU, VK_F4}}, 2, false},
                      KeyCase{"EscapeThenEnter", {{VK_ESCAPE}, {VK_RETURN}}, 0, true}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// A message too long for the work area: the keyboard reaches its scroll area after the buttons and
// scrolls it; Escape there still does nothing and Enter still presses Continue.
TEST_F(PromptDesktopTest, TheScrollAreaScrollsFromTheKeyboardAndKeepsEnterAndEscapeAsTheyAre)
{
    StartApp(L"close");
    PromptTexts texts;
    texts.message = Words(L"päivitysohjelmistonhallinta", 12000);
    bool scrollFocused = false, scrolled = false, stillUpAfterEscape = false;
    PromptWatcher watcher(caption_, [&](HWND dialog) {
        if (!WaitUntil([&] { return GetForegroundWindow() == dialog; }, 5000))
            return;
        HWND area = GetDlgItem(dialog, kMessage);
        const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
        auto focused = [&](HWND window) {
            GUITHREADINFO info = {};
            info.cbSize = sizeof info;
            return WaitUntil([&] { return GetGUIThreadInfo(thread, &info) && info.hwndFocus == window; }, 3000);
        };
        Type({VK_TAB});
        Type({VK_TAB});
        scrollFocused = focused(area);
        Type({VK_NEXT});
        scrolled = WaitUntil([&] { return SendMessageW(area, EM_GETFIRSTVISIBLELINE, 0, 0) > 0; }, 3000);
        Type({VK_ESCAPE});
        Sleep(500);
        stillUpAfterEscape = IsWindow(dialog) && IsWindowEnabled(GetDlgItem(dialog, kContinue));
        Type({VK_RETURN});
    });
    LoadedPlugin plugin;
    ASSERT_TRUE(plugin);
    EXPECT_EQ(PreApp(plugin.Object(), texts), 0);
    EXPECT_TRUE(watcher.Stop());
    EXPECT_TRUE(scrollFocused);
    EXPECT_TRUE(scrolled);
    EXPECT_TRUE(stillUpAfterEscape);
    EXPECT_TRUE(app_->WaitForExit(5000));
}

}  // namespace

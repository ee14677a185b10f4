/*
 * Finds a running application by its executable path, and its windows by class and title, using
 * real processes, modules and windows. FindRunningApp behaves in two ways depending on its in/out
 * pid: an empty one starts a search and receives the id found, a set one limits the call to a
 * follow-up check of that process. IsAppProcess answers the same question for a single id. The
 * window finders try class and title exactly, then fall back to a title prefix; the process
 * variants also demand the owner and can leave one window out. Several tests read the log to tell
 * which way a call went.
 */
#include "prepost/app_locator.h"

#include "log/diagnostic_log.h"
#include "support/product_app_support.h"
#include "support/log_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include <psapi.h>
#include <tlhelp32.h>

namespace {

using namespace testing_support;

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

WideString Upper(WideString text)
{
    for (wchar_t& c : text)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
}

class LocatorTest : public LogFixture {
protected:
    // Hands over the lines written since the previous call, which lets a test compare the log of
    // one step without the lines of the step before.
    static std::vector<std::string> Log() { return TakeLog(true); }
};

TEST_F(LocatorTest, ModulePathMatchesIgnoringOnlyAsciiCase)
{
    // The folder name carries a non-ASCII letter on purpose; the case below that changes its case
    // needs one in the path.
    InstalledApp app(L"locate_case", L"\u00DCbung Quorv");
    RunningApp running(app, L"--class " + UniqueName(L"OxmCase"));
    ASSERT_TRUE(running.Started());
    const WideString path = app.ExePath();

    struct Case {
        WideString path;
        bool matches;
    };
    WideString nonAsciiCase = path;
    nonAsciiCase[nonAsciiCase.find(L'\u00DC')] = L'\u00FC';
    // The third row raises just the first three characters, so mixed case has to match too. The
    // rows after it differ by one letter's case, a length or a file name, which rules out prefix
    // and folder matches.
    const Case cases[] = {
        {path, true},
        {Upper(path), true},
        {Upper(path).substr(0, 3) + path.substr(3), true},
        {nonAsciiCase, false},  // only ASCII letters are folded
        {path.substr(0, path.size() - 1), false},
        {path + L" ", false},
        {app.Folder() + L"Pellion.ex_", false},
        {app.Folder() + L"Pellion2.exe", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAppProcess(running.Pid(), c.path), c.matches) << ToUtf8(c.path);
        // Must start empty in each round: a pid left from the round before would turn the search
        // into a follow-up check of that process.
        std::optional<uint32_t> pid;
        EXPECT_EQ(FindRunningApp(c.path, pid, true), c.matches) << ToUtf8(c.path);
        if (c.matches) {
            ASSERT_NE(pid, std::nullopt);
            EXPECT_EQ(*pid, running.Pid());
        } else {
            EXPECT_EQ(pid, std::nullopt);
        }
    }
}

TEST_F(LocatorTest, SearchLogsWhatItFound)
{
    InstalledApp app(L"locate_log");
    std::optional<uint32_t> pid;
    EXPECT_FALSE(FindRunningApp(app.ExePath(), pid, true));
    EXPECT_EQ(pid, std::nullopt);
    EXPECT_EQ(Log(), (std::vector<std::string>{"FindRunningApp()", "FindRunningApp() - didn't find app"}));

    RunningApp running(app, L"--class " + UniqueName(L"OxmLog"));
    ASSERT_TRUE(running.Started());
    // The failed search above left pid empty, so this is a full search again and not a follow-up.
    EXPECT_TRUE(FindRunningApp(app.ExePath(), pid, true));
    ASSERT_NE(pid, std::nullopt);
    EXPECT_EQ(*pid, running.Pid());
    EXPECT_EQ(Log(), (std::vector<std::string>{"FindRunningApp()", "FindRunningApp() - found app"}));
}

TEST_F(LocatorTest, FollowUpCheckOfTheSameProcess)
{
    InstalledApp app(L"locate_follow");
    RunningApp first(app, L"--class " + UniqueName(L"OxmFollow"));
    ASSERT_TRUE(first.Started());
    // Setting the pid beforehand selects the follow-up check, which looks at this one process and
    // does not walk the others.
    std::optional<uint32_t> pid = first.Pid();

    EXPECT_TRUE(FindRunningApp(app.ExePath(), pid, true));
    EXPECT_EQ(pid, first.Pid());  // left as it is
    std::vector<std::string> lines = Log();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "FindRunningApp()");
    EXPECT_EQ(lines[1], "pid passed in: " + std::to_string(first.Pid()));
    // The handle value differs from run to run, so the fixed start of the line is compared and the
    // next line merely demands that something follows it.
    EXPECT_EQ(lines[2].rfind("The hProcess is: ", 0), 0u) << lines[2];
    EXPECT_GT(lines[2].size(), std::string("The hProcess is: ").size());
    EXPECT_EQ(lines[3], "FindRunningApp() - found app");

    // The process ends and a new instance starts: the follow-up does not notice the new one.
    first.Kill();
    RunningApp second(app, L"--class " + UniqueName(L"OxmFollow2"));
    ASSERT_TRUE(second.Started());
    // If the system reused the id, the follow-up would find the new instance and the expectation
    // below would fail for no good reason.
    ASSERT_NE(second.Pid(), *pid);
    EXPECT_FALSE(FindRunningApp(app.ExePath(), pid, true));
    // A failed follow-up leaves the caller's pid set, so a further call would check the same ended
    // process again instead of searching.
    EXPECT_EQ(*pid, first.Pid());
    lines = Log();
    EXPECT_TRUE(Contains(lines, "pid passed in: " + std::to_string(first.Pid())));
    EXPECT_EQ(lines.back(), "FindRunningApp() - didn't find app");
}

TEST_F(LocatorTest, FollowUpOfAnotherProgram)
{
    InstalledApp app(L"locate_other");
    // The test's own process can be opened but has not loaded the application's executable, which
    // leads to the "not lumera/pellion" branch.
    std::optional<uint32_t> pid = GetCurrentProcessId();
    EXPECT_FALSE(FindRunningApp(app.ExePath(), pid, true));
    const std::vector<std::string> lines = Log();
    // One line more than a successful follow-up writes: the reason at index 3 comes before the
    // result.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "pid passed in: " + std::to_string(GetCurrentProcessId()));
    EXPECT_EQ(lines[3], "The pid points to a valid process, but it is not lumera/pellion");
    EXPECT_EQ(lines[4], "FindRunningApp() - didn't find app");
}

TEST_F(LocatorTest, AnyLoadedModuleCounts)
{
    // This process maps the application's executable as a module, not as its main image.
    InstalledApp app(L"locate_module");
    // The flag maps the file as an image without running its entry point or loading what it
    // imports, so the executable joins this process's module list and does nothing else.
    HMODULE module = LoadLibraryExW(app.ExePath().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_TRUE(IsAppProcess(GetCurrentProcessId(), app.ExePath()));
    std::optional<uint32_t> pid;
    EXPECT_TRUE(FindRunningApp(app.ExePath(), pid, true));
    ASSERT_NE(pid, std::nullopt);
    // The search reports this process although its main image is the test program, since a match
    // on one loaded module is enough.
    EXPECT_EQ(*pid, GetCurrentProcessId());
    FreeLibrary(module);
    // Unloading takes the module off the list, and the answer changes with it: the check reads the
    // current state each time.
    EXPECT_FALSE(IsAppProcess(GetCurrentProcessId(), app.ExePath()));
}

TEST_F(LocatorTest, ProcessThatCannotBeOpenedIsNotTheApp)
{
    InstalledApp app(L"locate_gone");
    RunningApp running(app, L"--class " + UniqueName(L"OxmGone"));
    ASSERT_TRUE(running.Started());
    const DWORD pid = running.Pid();
    running.Kill();  // ended and its handle released: the id opens nothing now
    EXPECT_FALSE(IsAppProcess(pid, app.ExePath()));
}

// An elevated instance seen from a host without administrator rights: only the limited query
// right is granted, so the module listing is refused while the image path can still be read.
TEST_F(LocatorTest, InstanceGrantingOnlyTheLimitedQueryStillCounts)
{
    InstalledApp app(L"locate_limited");
    RunningApp running(app, L"--class " + UniqueName(L"OxmLimited") + L" --limited-dacl --lifetime 60000");
    ASSERT_TRUE(running.Started());
    HANDLE full = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, running.Pid());
    // Read before CloseHandle, which could replace the error code of the failed open.
    const DWORD openError = GetLastError();
    if (full)
        CloseHandle(full);
    // With a full handle the module listing would work, and the checks below would pass without
    // ever reading the image path.
    ASSERT_EQ(full, nullptr) << "the DACL did not take";
    EXPECT_EQ(openError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The other half of the precondition: if even this right were refused, the process could not
    // be identified at all.
    HANDLE limited = OpenProcess(0x1000, FALSE, running.Pid());
    ASSERT_NE(limited, nullptr);
    CloseHandle(limited);

    EXPECT_TRUE(IsAppProcess(running.Pid(), app.ExePath()));
    EXPECT_TRUE(IsAppProcess(running.Pid(), Upper(app.ExePath())));
    EXPECT_FALSE(IsAppProcess(running.Pid(), app.Folder() + L"Other.exe"));
    std::optional<uint32_t> pid;
    ASSERT_TRUE(FindRunningApp(app.ExePath(), pid, true));
    ASSERT_NE(pid, std::nullopt);
    EXPECT_EQ(*pid, running.Pid());
    EXPECT_TRUE(FindRunningApp(app.ExePath(), pid, true));  // the follow-up check
    // Holds the lines of both searches, so the follow-up's line is looked for anywhere instead of
    // at a fixed index.
    const std::vector<std::string> lines = Log();
    EXPECT_TRUE(Contains(lines, "pid passed in: " + std::to_string(running.Pid())));
    EXPECT_EQ(lines.back(), "FindRunningApp() - found app");

    // Ended while this test still holds its handle: the image path reads, yet it does not run.
    running.Kill();
    EXPECT_FALSE(IsAppProcess(*pid, app.ExePath()));
}

// A module whose path is longer than a snapshot entry holds: the entry is cut at MAX_PATH, the
// whole name comes from the module's own name query.
TEST_F(LocatorTest, ModulePathLongerThanMaxPath)
{
    const WideString base = MakeTempFolder(L"locate_long");
    WideString folder = base;
    while (folder.size() < 300) {
        folder += L"\\" + WideString(40, L'd');
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr)) << GetLastError();
    }
    const WideString exe = folder + L"\\Pellion.exe";
    ASSERT_TRUE(CopyFileW(BinPath(L"oxm_product_app.exe").c_str(), (L"\\\\?\\" + exe).c_str(), FALSE));
    HMODULE module = LoadLibraryExW((L"\\\\?\\" + exe).c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr) << GetLastError();
    wchar_t loaded[1024] = {};
    const DWORD length = GetModuleFileNameW(module, loaded, 1024);
    const WideString loadedPath(loaded, length);
    // With 260 characters or more there is no room for the text and its NUL in MAX_PATH, so the
    // entry is certain to be cut.
    ASSERT_GE(loadedPath.size(), static_cast<size_t>(MAX_PATH)) << ToUtf8(loadedPath);

    EXPECT_TRUE(IsAppProcess(GetCurrentProcessId(), loadedPath));
    EXPECT_TRUE(IsAppProcess(GetCurrentProcessId(), Upper(loadedPath)));
    // What a snapshot entry holds of it is not the application's path.
    EXPECT_FALSE(IsAppProcess(GetCurrentProcessId(), loadedPath.substr(0, MAX_PATH - 1)));
    EXPECT_FALSE(IsAppProcess(GetCurrentProcessId(), loadedPath + L"x"));
    FreeLibrary(module);
    EXPECT_FALSE(IsAppProcess(GetCurrentProcessId(), loadedPath));
    DeleteFileW((L"\\\\?\\" + exe).c_str());
    // Goes from the deepest folder up, as RemoveDirectoryW takes empty folders only. Each step
    // cuts the path at its last backslash and stops once it is down to the base, which RemoveTree
    // removes.
    for (WideString level = folder; level.size() > base.size(); level.erase(level.find_last_of(L'\\')))
        RemoveDirectoryW((L"\\\\?\\" + level).c_str());
    RemoveTree(base);
}

// Top-level windows of this thread, destroyed with the fixture.
class WindowTest : public LocatorTest {
protected:
    // Registers two classes that differ in name alone, so a test can tell a match by class from a
    // match by title.
    void SetUp() override
    {
        LocatorTest::SetUp();
        WNDCLASSW cls = {};
        cls.lpfnWndProc = DefWindowProcW;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = className_.c_str();
        RegisterClassW(&cls);
        cls.lpszClassName = otherClass_.c_str();
        RegisterClassW(&cls);
    }
    void TearDown() override
    {
        // The windows go first, because a class cannot be unregistered while a window of it
        // exists.
        for (HWND w : windows_)
            DestroyWindow(w);
        UnregisterClassW(className_.c_str(), GetModuleHandleW(nullptr));
        UnregisterClassW(otherClass_.c_str(), GetModuleHandleW(nullptr));
        LocatorTest::TearDown();
    }
    // Without a parent the window is top-level, and without WS_VISIBLE it stays hidden, so the
    // finders must accept hidden windows. A failed creation returns null and is recorded as well.
    HWND Make(const WideString& cls, const WideString& title)
    {
        HWND w = CreateWindowExW(0, cls.c_str(), title.c_str(), WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        windows_.push_back(w);
        return w;
    }
    const WideString className_ = UniqueName(L"OxmWinA");
    const WideString otherClass_ = UniqueName(L"OxmWinB");
    // Starts the titles with the process id, so windows of other programs or of a parallel run do
    // not match a prefix search.
    const WideString token_ = L"Oxm" + std::to_wstring(GetCurrentProcessId());
    std::vector<HWND> windows_;
};

TEST_F(WindowTest, ExactSearchThenTitlePrefix)
{
    const WideString title = token_ + L" Pellion - Report.pdf";
    HWND app = Make(className_, title);
    ASSERT_NE(app, nullptr);
    const WideString missing = UniqueName(L"OxmNoSuchClass");

    struct Case {
        const char* what;
        WideString cls;
        WideString title;
        HWND expected;
    };
    // With the unknown class and "... Pellion" the exact search finds nothing, then the walk over
    // titles takes the window by its prefix without looking at the class. An empty title has to
    // stop before that walk, since an empty prefix would fit every window. The prefix is compared
    // with case and from the first character.
    const Case cases[] = {
        {"class and exact title", className_, title, app},
        {"class only", className_, L"", app},
        {"exact title only", L"", title, app},
        {"class and title prefix", className_, token_ + L" Pel", app},
        {"title prefix, class not checked", missing, token_ + L" Pellion", app},
        {"whole title as prefix", missing, title, app},
        {"unknown class, no title: no walk", missing, L"", nullptr},
        {"nothing given", L"", L"", nullptr},
        {"prefix in another case", L"", Upper(token_) + L" PELLION", nullptr},
        {"longer than the title", L"", title + L"x", nullptr},
        {"not at the start", L"", L"Pellion - Report.pdf", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindAppWindow(c.cls, c.title), c.expected) << c.what;
}

TEST_F(WindowTest, TitleWalkSkipsTheUpdateManagerWindows)
{
    ASSERT_NE(Make(otherClass_, L"Quorv Lumera Update Manager"), nullptr);
    ASSERT_NE(Make(otherClass_, L"Quorv Pellion Update Manager"), nullptr);
    // A window with a fitting title exists in each of these three calls, so null shows that it was
    // passed over and not that nothing matched. No other window on the desktop may have a title
    // starting this way.
    EXPECT_EQ(FindAppWindow(L"", L"Quorv Lumera Update"), nullptr);
    EXPECT_EQ(FindAppWindow(L"", L"Quorv Pellion Up"), nullptr);
    EXPECT_EQ(FindAppWindow(className_, L"Quorv "), nullptr);

    // A title that only begins with the host's own is an ordinary window.
    HWND longer = Make(otherClass_, L"Quorv Lumera Update Manager - " + token_);
    ASSERT_NE(longer, nullptr);
    // No window of className_ exists here, so the result comes from the title walk, which compares
    // the whole title before it skips a window.
    EXPECT_EQ(FindAppWindow(className_, L"Quorv Lumera Update"), longer);
}

// Where the close request may go: only windows of the watched process, never the prompt.
TEST_F(WindowTest, ProcessWindowsOnly)
{
    const WideString title = token_ + L" Pellion - Report.pdf";
    HWND prompt = Make(otherClass_, token_ + L" Pellion");  // a caption the title prefix also takes
    HWND mine = Make(className_, title);
    const DWORD self = GetCurrentProcessId();
    // Any id but this process's own serves, because the windows with these titles belong to self.
    const DWORD other = self + 4;
    const WideString missing = UniqueName(L"OxmNoSuchClass");
    EXPECT_EQ(FindProcessWindow(self, className_, title, nullptr), mine);
    EXPECT_EQ(FindProcessWindow(self, className_, L"", nullptr), mine);
    // The last argument is the window to leave out. Both captions begin with this prefix, so
    // leaving out one gives the other, whatever order the windows are walked in.
    EXPECT_EQ(FindProcessWindow(self, missing, token_ + L" Pellion", prompt), mine);
    EXPECT_EQ(FindProcessWindow(self, missing, token_ + L" Pellion", mine), prompt);
    // The prompt's caption is shorter than this title, so once the real window is left out nothing
    // is left to match.
    EXPECT_EQ(FindProcessWindow(self, className_, title, mine), nullptr);
    EXPECT_EQ(FindProcessWindow(other, className_, title, nullptr), nullptr);
    EXPECT_EQ(FindProcessWindow(other, missing, token_, nullptr), nullptr);
    // Neither class nor title gives null, not just some window of the process.
    EXPECT_EQ(FindProcessWindow(self, L"", L"", nullptr), nullptr);
    EXPECT_EQ(FindProcessWindowEither(self, missing, className_, L"", nullptr), mine);
    EXPECT_EQ(FindProcessWindowEither(other, missing, className_, L"", nullptr), nullptr);
}

// Both instances share class and title start, so a search without the owner could return either
// one. The window's own thread and process query then confirms whose it is.
TEST_F(LocatorTest, WindowOfTheWatchedProcessAmongTwoInstances)
{
    InstalledApp app(L"locate_two");
    const WideString cls = UniqueName(L"OxmTwoFrame");
    RunningApp first(app, L"--class " + cls + L" --title Quorv --document One.pdf");
    RunningApp second(app, L"--class " + cls + L" --title Quorv --document Two.pdf");
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(second.Started());
    for (const RunningApp* running : {&first, &second}) {
        // Once by class and once by title prefix, so the owner is checked in the exact search as
        // well as in the walk.
        for (HWND window : {FindProcessWindow(running->Pid(), cls, L"", nullptr),
                            FindProcessWindow(running->Pid(), L"", L"Quorv - ", nullptr)}) {
            ASSERT_NE(window, nullptr);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            EXPECT_EQ(owner, running->Pid());
        }
    }
}

TEST_F(WindowTest, AlternativeClassOnlyWhenTheFirstFindsNothing)
{
    HWND first = Make(className_, token_ + L" first");
    HWND alternative = Make(otherClass_, token_ + L" alternative");
    const WideString missing = UniqueName(L"OxmNoSuchClass");
    // Windows of both classes exist, so the result shows that the first class takes precedence.
    EXPECT_EQ(FindAppWindowEither(className_, otherClass_, L""), first);
    EXPECT_EQ(FindAppWindowEither(missing, otherClass_, L""), alternative);
    // An empty alternative does not mean "any class": with no title either, nothing is found.
    EXPECT_EQ(FindAppWindowEither(missing, L"", L""), nullptr);
    // No title equals "... alt", so neither class matches exactly and the prefix finds the window.
    EXPECT_EQ(FindAppWindowEither(missing, otherClass_, token_ + L" alt"), alternative);
}

TEST_F(LocatorTest, WindowOfTheRunningApplication)
{
    InstalledApp app(L"locate_window");
    const WideString cls = UniqueName(L"OxmAppFrame");
    const WideString title = L"Quorv Pellion - " + UniqueName(L"Doc");
    // The title contains spaces and has to reach the application as one argument.
    RunningApp running(app, L"--class " + cls + L" --title " + Quoted(title));
    ASSERT_TRUE(running.Started());
    // The full title can match exactly; the one cut by three characters can be found by the prefix
    // walk alone.
    for (const WideString& prefix : {title, title.substr(0, title.size() - 3)}) {
        HWND window = FindAppWindow(L"", prefix);
        ASSERT_NE(window, nullptr) << ToUtf8(prefix);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        EXPECT_EQ(owner, running.Pid());
    }
    EXPECT_EQ(WindowProcess(cls), running.Pid());
}

}  // namespace

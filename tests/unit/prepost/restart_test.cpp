/*
 * These tests call RunPostApp with a blob of command-line parameters and judge it by the outcome
 * it returns, the log lines it writes, and the registry flags and processes it leaves behind. A
 * test typically sets a shutdown flag, builds the blob with Blob(), runs the call and then takes
 * the log with Log(), which also empties it for the next run. The fixture ties both sides
 * together: the window class, title and report path it puts in the application's argument file are
 * the ones the blobs and checks use. The pipe check is shared by a normal run and by a child
 * process that sees an older Windows version. The last test makes the same call through the loaded
 * plug-in.
 */
#include "prepost/restart.h"

#include "log/diagnostic_log.h"
#include "prepost/app_locator.h"
#include "prepost/shutdown_flag.h"
#include "support/facts_fixtures.h"
#include "support/log_fixture.h"
#include "support/product_app_support.h"
#include "support/loaded_plugin.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace {

using namespace testing_support;

// Compares whole lines, so the two leading blanks of most log texts are part of the match.
int Count(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return Count(lines, line) > 0;
}

// Index of the first line that begins with prefix, or -1.
int IndexOf(const std::vector<std::string>& lines, const std::string& prefix)
{
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test
    // without a scan of the rest.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0)
            return static_cast<int>(i);
    return -1;
}

TEST(QuoteCommandLine, QuotesOnlyWhereNoQuoteIs)
{
    // Each end is looked at by itself: a path with only an opening quote gains the closing one,
    // and the reverse. Empty text gains both quotes. A lone quote is first and last character at
    // once, so it stays a single character.
    const struct {
        const wchar_t* path;
        const wchar_t* quoted;
    } cases[] = {
        {L"C:\\Quorv Pellion\\Pellion.exe", L"\"C:\\Quorv Pellion\\Pellion.exe\""},
        {L"\"C:\\Quorv Pellion\\Pellion.exe\"", L"\"C:\\Quorv Pellion\\Pellion.exe\""},  // unchanged
        {L"\"C:\\a.exe", L"\"C:\\a.exe\""},
        {L"C:\\a.exe\"", L"\"C:\\a.exe\""},
        {L"", L"\"\""},
        {L"\"", L"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteCommandLine(c.path), c.quoted) << ToUtf8(c.path);
}

// The application installed under a folder with a space, its path in the registry.
class PostAppTest : public LogFixture {
protected:
    void SetUp() override
    {
        // The flags live in the user's registry and outlast the process, so an aborted earlier run
        // could otherwise decide whether this test restarts anything.
        DeleteShutdownFlags();
        LogFixture::SetUp();
        DeleteRegistryTree(HKEY_CURRENT_USER, appKey_);
        // A fatal failure here makes googletest skip the test body, so no test runs with the
        // install path missing from the registry. TearDown still runs.
        ASSERT_TRUE(WriteRegistryText(HKEY_CURRENT_USER, appKey_, L"InstallDir", app_.Folder()));
        report_ = app_.Folder() + L"report.txt";
        SetAppArguments(L"");
    }
    void TearDown() override
    {
        // A restarted copy belongs to no object of the test and would go on running until its
        // 60000 lifetime is over.
        app_.KillInstances();
        // Rebuilds the parent of appKey_, so it relies on UniqueName giving the same text for the
        // same argument throughout the run.
        DeleteRegistryTree(HKEY_CURRENT_USER, L"Software\\OXMTests\\" + UniqueName(L"Restart"));
        // RegDeleteKeyW refuses a key that still has subkeys, so the shared parent goes only when
        // nothing else is left under it.
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\OXMTests");
        DeleteShutdownFlags();
        LogFixture::TearDown();
    }

    // What the application does when the plug-in starts it without arguments.
    void SetAppArguments(const WideString& extra)
    {
        // The arguments go through a file because the plug-in starts the application with its
        // quoted path and nothing more. The window class, title and report path must be the
        // fixture's own, or the plug-in's wait and the checks would look for something else.
        app_.WriteArgsFile(L"--class " + windowClass_ + L" --title " + Quoted(title_) + L" --report " +
                           Quoted(report_) + L" --lifetime 60000 " + extra);
    }

    // app: the edition named by "app", or none.
    std::string Blob(const std::string& extraParameters, bool withPath = true, const char* app = nullptr) const
    {
        // Blob("/remv", false, "Pellion") gives "<PrePost><CmdLine>/app Pellion
        // /remv</CmdLine></PrePost>". Without app there is no /app parameter at all, which is the
        // case where both editions' flags count.
        std::string parameters = app ? std::string("/app ") + app : std::string();
        // These four parameters lead to the executable: registry root, subkey, value name and file
        // name. Leaving them out is how a test gets the outcome kNoAppPath.
        if (withPath)
            parameters += " /rk HKCU /rsk \"" + ToUtf8(appKey_) + "\" /rv InstallDir /exeapp " + ToUtf8(app_.ExeName());
        return "<PrePost><CmdLine>" + parameters + " " + extraParameters + "</CmdLine></PrePost>";
    }

    // Closes the log before reading it and clears the folder afterwards, so each call returns just
    // the lines written since the previous one. Call it once per run and keep the result; a second
    // call would not return the same lines.
    std::vector<std::string> Log()
    {
        CloseLog();
        std::vector<std::string> lines = LogTexts();
        ClearLogFolder();
        return lines;
    }

    // The application restarted by the plug-in: its process runs our copy.
    bool AppRunning() const
    {
        // The answer counts only together with a filled-in process id, so a match that brings no
        // process is not taken for a running copy.
        std::optional<uint32_t> pid;
        const bool running = FindRunningApp(app_.ExePath(), pid, false);
        CloseLog();
        return running && pid;
    }

    // Waits (bounded) until the restarted application's window exists.
    bool AwaitWindow(DWORD ms = 20000) const
    {
        // The limit is counted in sleeps, not read from a clock: 20000 with steps of 50 makes at
        // most 400 looks, and the real time can be somewhat longer.
        for (DWORD waited = 0; waited < ms; waited += 50) {
            if (FindWindowW(windowClass_.c_str(), nullptr))
                return true;
            Sleep(50);
        }
        return false;
    }

    // The names are unique so that a window or key of another run is not taken for this one. The
    // title keeps a fixed beginning, "Quorv Lumera ", because some tests search by the start of
    // the title.
    const WideString appKey_ = L"Software\\OXMTests\\" + UniqueName(L"Restart") + L"\\Install";
    const WideString windowClass_ = UniqueName(L"OxmRestartFrame");
    const WideString title_ = L"Quorv Lumera " + UniqueName(L"Restart");
    InstalledApp app_{L"restart"};
    WideString report_;
};

struct FlagCase {
    const char* name;
    // Signed and wider than a DWORD, so that -1 stays apart from every value a flag can hold in
    // the registry.
    int64_t viewer;  // -1: no value
    int64_t full;
    bool restart;
    const char* app;  // the edition the blob names, or none: both flags count
};

// googletest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const FlagCase& c)
{
    return os << c.name;
}

class PostAppFlagTest : public PostAppTest, public testing::WithParamInterface<FlagCase> {};

TEST_P(PostAppFlagTest, RestartsOnlyForAFlagOfOneAndClearsBoth)
{
    const FlagCase& c = GetParam();
    // A negative value skips the write. SetUp has deleted the flags, so the value is then really
    // absent and not merely 0.
    if (c.viewer >= 0)
        SetShutdownFlag(true, static_cast<DWORD>(c.viewer));
    if (c.full >= 0)
        SetShutdownFlag(false, static_cast<DWORD>(c.full));

    EXPECT_EQ(RunPostApp("", Blob("/mdiwc " + ToUtf8(windowClass_), true, c.app), nullptr, "en_US"),
              c.restart ? PostAppOutcome::kLaunched : PostAppOutcome::kNotAsked);
    const std::vector<std::string> lines = Log();
    // Both values must be 0 after every case, even where none existed before: an absent value
    // would read as -1. The run therefore writes zeros, and does so for the edition the blob does
    // not name as well.
    EXPECT_EQ(ShutdownFlagValue(true), 0);
    EXPECT_EQ(ShutdownFlagValue(false), 0);
    // Expected in the cases without a restart too, so the window parameters are read whatever the
    // flags say.
    EXPECT_TRUE(Contains(lines, "  got timer window class"));

    if (!c.restart) {
        EXPECT_TRUE(Contains(lines, "  app was not shut down by updater so we are not restarting it"));
        EXPECT_FALSE(Contains(lines, "  launching app"));
        EXPECT_FALSE(AppRunning());
        return;
    }
    const int launching = IndexOf(lines, "  launching app");
    ASSERT_GE(launching, 0);
    // Guards the fixed offsets below. Up to the first look at the window the order of the lines is
    // fixed: launching, checking, start ticks, elapsed ticks.
    ASSERT_LT(static_cast<size_t>(launching + 4), lines.size());
    EXPECT_EQ(lines[launching + 1], "  checking for presence of app window");
    // The tick figures differ from run to run, so only the start of these lines is compared.
    EXPECT_EQ(lines[launching + 2].rfind("  start ticks ", 0), 0u);
    EXPECT_EQ(lines[launching + 3].rfind("  elapsed ticks ", 0), 0u);
    // Searched for and not taken from a fixed offset, because each look that finds no window adds
    // lines before this one.
    const int detected = IndexOf(lines, "  app window detected");
    ASSERT_GT(detected, launching);
    ASSERT_LT(static_cast<size_t>(detected + 1), lines.size());
    EXPECT_EQ(lines[detected + 1], "  app window found");
    EXPECT_FALSE(Contains(lines, "  app was not shut down by updater so we are not restarting it"));
    EXPECT_TRUE(AppRunning());

    // Started with its quoted path as the whole command line and its output to a pipe.
    const std::string report = ReadFileBytes(report_);
    // The first line is the command line the application saw; an exact match shows that nothing
    // follows the quoted path.
    EXPECT_EQ(report, ToUtf8(Quoted(app_.ExePath())) + "\r\npipe\r\npipe\r\n");
}

// Without a name, a 1 in either flag is enough. "Lumera" in any letter case selects the viewer's
// flag, the first number, and the other names used here select the full edition's. So
// NonAsciiViewerFlagStale, with 1 and 0, restarts nothing, since its name is not "Lumera" and the
// full edition's flag is 0. The case names become part of the test names and must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Flags, PostAppFlagTest,
                         testing::Values(FlagCase{"ViewerOne", 1, 0, true, nullptr},
                                         FlagCase{"FullOne", 0, 1, true, nullptr},
                                         FlagCase{"FullOneViewerMissing", -1, 1, true, nullptr},
                                         FlagCase{"BothOne", 1, 1, true, nullptr},
                                         FlagCase{"ViewerTwo", 2, 0, false, nullptr},
                                         FlagCase{"FullTwo", 0, 2, false, nullptr},
                                         FlagCase{"BothZero", 0, 0, false, nullptr},
                                         FlagCase{"NoFlags", -1, -1, false, nullptr},
                                         // A flag the other edition left behind does not count.
                                         FlagCase{"ViewerNamedFullFlagStale", 0, 1, false, "Lumera"},
                                         FlagCase{"ViewerNamedAnyCase", 1, 0, true, "lUMERA"},
                                         FlagCase{"FullNamedViewerFlagStale", 1, 0, false, "Pellion"},
                                         FlagCase{"FullNamed", 0, 1, true, "Pellion"},
                                         FlagCase{"NonAsciiNamesTheFull", 1, 1, true, "L\xC3\xBCmera"},
                                         FlagCase{"NonAsciiViewerFlagStale", 1, 0, false, "L\xC3\xBCmera"}),
                         [](const testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

TEST_F(PostAppTest, NoWindowParametersMeansNoWait)
{
    SetShutdownFlag(true, 1);
    EXPECT_EQ(RunPostApp("", Blob(""), nullptr, ""), PostAppOutcome::kLaunched);
    const std::vector<std::string> lines = Log();
    const int launching = IndexOf(lines, "  launching app");
    ASSERT_GE(launching, 0);
    ASSERT_LT(static_cast<size_t>(launching + 2), lines.size());
    EXPECT_EQ(lines[launching + 1], "  checking for presence of app window");
    EXPECT_EQ(lines[launching + 2], "  app window not found");
    // No start ticks means the timed wait was never entered: with neither class nor title to
    // search for, the window counts as not found at once.
    EXPECT_EQ(IndexOf(lines, "  start ticks "), -1);
    EXPECT_FALSE(Contains(lines, "  got timer window class"));
    // RunPostApp has returned without waiting, so the test has to wait for the window itself to
    // prove the launch.
    EXPECT_TRUE(AwaitWindow());  // launched all the same
}

TEST_F(PostAppTest, WindowThatShowsUpLater)
{
    // The window comes 3000 ms after the start, so the first look fails and at least one wait has
    // to be logged.
    SetAppArguments(L"--window-after 3000");
    SetShutdownFlag(false, 1);
    // Only the alternative class and the title prefix are given.
    const std::string parameters = "/mdiwcalt " + ToUtf8(windowClass_) + " /mdiwn \"" + ToUtf8(title_).substr(0, 14) +
                                   "\"";
    // The 14 characters of the title are "Quorv Lumera ", which is 13, and one more from the
    // unique part, so the title is matched by its beginning and not as a whole.
    EXPECT_EQ(RunPostApp("", Blob(parameters), nullptr, ""), PostAppOutcome::kLaunched);
    const std::vector<std::string> lines = Log();
    const int waits = Count(lines, "  app window not detected - waiting 1 second");
    std::printf("window waits before the window showed: %d\n", waits);
    EXPECT_GE(waits, 1);
    int elapsed = 0;
    // Each comparison adds 1 for a matching line and 0 otherwise. Three waits, for example, go
    // with four elapsed lines.
    for (const std::string& line : lines)
        elapsed += line.rfind("  elapsed ticks ", 0) == 0;
    EXPECT_EQ(elapsed, waits + 1);  // one look per second, the last one successful
    const int detected = IndexOf(lines, "  app window detected");
    ASSERT_GE(detected, 0);
    EXPECT_EQ(lines[detected + 1], "  app window found");
    EXPECT_FALSE(Contains(lines, "  got timer window class"));  // only "mdiwc" gives that line
}

TEST_F(PostAppTest, WindowWaitWithoutALaunch)
{
    // No application path: nothing is started, yet the wait looks for the window.
    SetShutdownFlag(true, 1);
    // Started by the test, not by the plug-in, so the window found below cannot come from a
    // launch.
    RunningApp running(app_, L"--class " + windowClass_ + L" --title " + Quoted(title_));
    ASSERT_TRUE(running.Started());
    EXPECT_EQ(RunPostApp("", Blob("/mdiwn " + ToUtf8(title_.substr(0, 12)).substr(0, 12), false), nullptr, ""),
              PostAppOutcome::kNoAppPath);
    const std::vector<std::string> lines = Log();
    EXPECT_FALSE(Contains(lines, "  launching app"));
    EXPECT_TRUE(Contains(lines, "  checking for presence of app window"));
    EXPECT_TRUE(Contains(lines, "  app window detected"));
    EXPECT_EQ(ShutdownFlagValue(true), 0);
}

TEST_F(PostAppTest, LaunchThatFailsWaitsTenSeconds)
{
    SetShutdownFlag(true, 1);
    // The registry still names the path, so the application is located and only starting it fails.
    // The outcome is kLaunched even so: it tells that a launch was tried, not that a process came
    // of it.
    DeleteFileW(app_.ExePath().c_str());
    const uint64_t before = GetTickCount64();
    EXPECT_EQ(RunPostApp("", Blob("/mdiwc " + ToUtf8(windowClass_)), nullptr, ""), PostAppOutcome::kLaunched);
    std::printf("window wait took %llu ms\n", static_cast<unsigned long long>(GetTickCount64() - before));
    const std::vector<std::string> lines = Log();
    const int launching = IndexOf(lines, "  launching app");
    ASSERT_GE(launching, 0);
    EXPECT_EQ(lines[launching + 1], "  checking for presence of app window");  // nothing about the failure
    const int waits = Count(lines, "  app window not detected - waiting 1 second");
    std::printf("looks before giving up: %d\n", waits);
    EXPECT_GE(waits, 1);
    EXPECT_FALSE(Contains(lines, "  app window detected"));
    const int notFound = IndexOf(lines, "  app window not found");
    ASSERT_GE(notFound, 0);
    // The last elapsed figure logged is below the limit.
    for (int i = notFound; i >= 0; --i) {
        // Walks back from the "not found" line to the nearest elapsed line. "  elapsed ticks " is
        // 16 characters long, so substr(16) leaves the number: "  elapsed ticks 9000" gives 9000,
        // which is below the limit of 10000.
        if (lines[i].rfind("  elapsed ticks ", 0) == 0) {
            EXPECT_LT(std::stoull(lines[i].substr(16)), 10000u);
            break;
        }
    }
    EXPECT_EQ(ShutdownFlagValue(true), 0);
}

TEST_F(PostAppTest, MarkerFileDeletedOnlyWhenAsked)
{
    RemoveTree(LocalAppData() + L"\\Quorv\\Pellion");
    ASSERT_TRUE(WriteRVfile());
    // No flag is set in this test, so all three runs end with kNotAsked; deleting the marker file
    // does not depend on a restart.
    EXPECT_EQ(RunPostApp("", Blob(""), nullptr, ""), PostAppOutcome::kNotAsked);
    EXPECT_TRUE(PathExists(MarkerFilePath()));
    EXPECT_EQ(RunPostApp("", Blob("/remv"), nullptr, ""), PostAppOutcome::kNotAsked);
    EXPECT_FALSE(PathExists(MarkerFilePath()));
    // Called only to throw away the lines of the first two runs, so that the comparison below sees
    // the third run alone.
    Log();
    EXPECT_EQ(RunPostApp("", Blob("/remv"), nullptr, ""), PostAppOutcome::kNotAsked);  // no file: nothing said
    // Comparing the whole list proves that the missing file adds no line; a search for one text
    // could not show that.
    EXPECT_EQ(Log(), std::vector<std::string>{"  app was not shut down by updater so we are not restarting it"});
    RemoveTree(LocalAppData() + L"\\Quorv\\Pellion");
}

TEST_F(PostAppTest, UnreadableBlobRestartsNothing)
{
    SetShutdownFlag(true, 1);
    // The closing tags are missing. Although "/app Lumera" can be seen in the text, no application
    // path comes out of it.
    EXPECT_EQ(RunPostApp("", "<PrePost><CmdLine>/app Lumera", nullptr, ""), PostAppOutcome::kNoAppPath);
    const std::vector<std::string> lines = Log();
    EXPECT_FALSE(Contains(lines, "  launching app"));
    EXPECT_TRUE(Contains(lines, "  app window not found"));  // the flag was 1, but no path and no window
    // The flag is cleared even when the blob cannot be read, so the request does not stay behind
    // for a later run.
    EXPECT_EQ(ShutdownFlagValue(true), 0);
}

TEST_F(PostAppTest, AppStartedAgainMeanwhileIsNotStartedTwice)
{
    SetShutdownFlag(true, 1);
    // Runs the same executable file that the registry path leads to, which is what makes it count
    // as the application already running.
    RunningApp running(app_, L"--class " + windowClass_ + L" --title " + Quoted(title_));
    ASSERT_TRUE(running.Started());
    EXPECT_EQ(RunPostApp("", Blob("/mdiwc " + ToUtf8(windowClass_), true, "Lumera"), nullptr, ""),
              PostAppOutcome::kAlreadyRunning);
    const std::vector<std::string> lines = Log();
    EXPECT_TRUE(Contains(lines, "  app is already running - not launching it"));
    EXPECT_FALSE(Contains(lines, "  launching app"));
    EXPECT_TRUE(Contains(lines, "  app window found"));
    EXPECT_EQ(ShutdownFlagValue(true), 0);
    EXPECT_EQ(ShutdownFlagValue(false), 0);
    // The launch would have written the report; the instance started here was given none.
    EXPECT_FALSE(PathExists(report_));
    // A wait of 0 only asks: false means the instance is still alive, so the run left it alone.
    EXPECT_FALSE(running.WaitForExit(0));
}

// A host whose own output goes to a pipe: whoever reads it must see its end once the host lets
// go, not when the user quits the restarted application.
class InheritTest : public PostAppTest {
protected:
    void CheckOnlyItsOwnPipeIsInherited()
    {
        // TRUE makes both pipe ends inheritable. The read end is then taken out again, which
        // leaves the write end as the one handle a careless launch would pass on.
        SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        SetShutdownFlag(false, 1);

        EXPECT_EQ(RunPostApp("", Blob("/mdiwc " + ToUtf8(windowClass_), true, "Pellion"), nullptr, ""),
                  PostAppOutcome::kLaunched);
        const std::vector<std::string> lines = Log();
        EXPECT_TRUE(Contains(lines, "  app window found"));
        EXPECT_TRUE(AppRunning());
        // Closed only after the application is known to run. From here on, a write end still open
        // could only be a copy held by the restarted process.
        CloseHandle(writeEnd);
        DWORD available = 0;
        // Peeking does not block. With a copy of the write end still open it would succeed and
        // report 0 bytes, while a plain read would hang until the application quits.
        const BOOL peeked = PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr);
        // Saved before the first EXPECT, whose own work could replace the thread's last error.
        const DWORD error = GetLastError();
        EXPECT_FALSE(peeked) << "the restarted application holds the host's pipe open";
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
        CloseHandle(readEnd);
        // Its own output still goes to a pipe.
        EXPECT_EQ(ReadFileBytes(report_), ToUtf8(Quoted(app_.ExePath())) + "\r\npipe\r\npipe\r\n");
    }
};

TEST_F(InheritTest, RestartedAppInheritsOnlyItsOwnPipe)
{
    CheckOnlyItsOwnPipeIsInherited();
}

// Hosts run with an older Windows version set than the system has: the same restart in a child of
// this test executable that Wine answers as Windows XP (it reads the per-program version when a
// program starts).
const wchar_t kXpVariable[] = L"OXM_XP_RESTART_CHILD";

class XpChildTest : public InheritTest {
public:
    void TestBody() override
    {
        OSVERSIONINFOW version = {};
        // GetVersionExW needs the size filled in before the call, as it tells which version of the
        // structure the caller passed.
        version.dwOSVersionInfoSize = sizeof version;
        GetVersionExW(&version);
        // Version 5.1 is Windows XP. Without this check the child could pass under the system's
        // real version and prove nothing about the older one.
        EXPECT_EQ(version.dwMajorVersion, 5u);
        EXPECT_EQ(version.dwMinorVersion, 1u);
        CheckOnlyItsOwnPipeIsInherited();
        wchar_t resultFile[MAX_PATH] = {};
        GetEnvironmentVariableW(kXpVariable, resultFile, MAX_PATH);
        // The variable holds the path of the result file. Written last, so that HasFailure() also
        // covers a fatal failure in the shared check, which only returns from that helper and not
        // from this body.
        WriteFileBytes(resultFile, HasFailure() ? "failed" : "ran");
    }
};

// Runs while globals are initialised, before the tests start, because googletest must know a test
// before the run begins. With a buffer size of 0 the call returns 0 if the variable is absent, so
// an ordinary run never lists this test. The factory's return type tells googletest which fixture
// class the suite uses.
const bool g_xpChildRegistered = [] {
    if (GetEnvironmentVariableW(kXpVariable, nullptr, 0) > 0)
        testing::RegisterTest("XpChild", "RestartInheritsOnlyItsPipe", nullptr, nullptr, __FILE__, __LINE__,
                              []() -> PostAppTest* { return new XpChildTest; });
    return true;
}();

TEST_F(InheritTest, SameUnderAnOlderReportedVersion)
{
    const WideString folder = MakeTempFolder(L"restart_xp");
    const WideString result = folder + L"\\result.txt";
    int code = -1;
    {
        // The version is set per program name, so this must be the file name of the test
        // executable that the child runs.
        const ScopedWineVersion xp(L"oxm_tests.exe", L"winxp");
        ASSERT_TRUE(xp.IsSet());
        code = RunTestChild("XpChild.*", kXpVariable, result, 90000);
    }
    EXPECT_EQ(code, 0);
    // The exit code alone is not enough: a child whose filter matches no test can also end with 0.
    // Only the registered test writes "ran".
    EXPECT_EQ(ReadFileBytes(result), "ran");
    RemoveTree(folder);
}

// The host's view: slot 3 of the criteria object of the built plug-in.
TEST_F(PostAppTest, ThroughThePluginOnlyOnce)
{
    LoadedPlugin plugin;
    ASSERT_TRUE(plugin);
    auto postApp = [&](const char* ignored, const char* first, const char* blob, void* hostWindow,
                       const char* language) {
        return Code(plugin.Object().ProcessPostApp(ignored, first, blob, hostWindow, language));
    };
    SetShutdownFlag(true, 1);
    const std::string blob = Blob("/mdiwc " + ToUtf8(windowClass_));

    EXPECT_EQ(postApp(nullptr, "", blob.c_str(), nullptr, "en_US"), 0);
    std::vector<std::string> lines = LogTexts();
    // Cleared by hand so that the lines read after the second call belong to that call alone.
    ClearLogFolder();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Entering ProcessPostApp()");
    EXPECT_EQ(lines.back(), "Exiting ProcessPostApp()");
    EXPECT_TRUE(Contains(lines, "  launching app"));
    EXPECT_TRUE(Contains(lines, "  app window found"));
    EXPECT_TRUE(AppRunning());
    // Without this the first copy would still be running, and the last check could not show that
    // the second call started nothing.
    app_.KillInstances();

    // The flags were cleared: a second call without a new shutdown starts nothing.
    EXPECT_EQ(postApp(nullptr, "", blob.c_str(), nullptr, "en_US"), 0);
    lines = LogTexts();
    EXPECT_TRUE(Contains(lines, "  app was not shut down by updater so we are not restarting it"));
    EXPECT_FALSE(Contains(lines, "  launching app"));
    EXPECT_FALSE(AppRunning());
}

}  // namespace

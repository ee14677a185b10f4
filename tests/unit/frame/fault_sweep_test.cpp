// Every system call of a scenario failed once, each in a run of its own: the scenario runs once
// with nothing failing while the plug-in's calls of one kind are counted, then once per counted
// call (or a fixed sample of them, see SampleOf) with that call, and only that one, failing. After
// each run the checks of the scenario hold, and a second run without faults completes what the
// first left.
#include "frame/plugin_interface.h"
#include "log/diagnostic_log.h"
#include "resources/resource.h"
#include "support/child_process.h"
#include "support/fault_injection.h"
#include "support/log_fixture.h"
#include "support/product_app_support.h"
#include "support/test_support.h"
#include "support/update_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

using namespace testing_support;

namespace {

constexpr unsigned kSampleSize = 5;

// The calls a run fails: all with OXM_FAULT_SWEEP=full, those from N to M with
// OXM_FAULT_SWEEP=N-M (to run a finding again), else the first, the last and three spread evenly
// between them.
std::vector<unsigned> SampleOf(unsigned calls)
{
    std::vector<unsigned> numbers;
    const char* mode = std::getenv("OXM_FAULT_SWEEP");
    unsigned from = 0, to = 0;
    if (mode && std::sscanf(mode, "%u-%u", &from, &to) == 2) {
        for (unsigned n = std::max(from, 1u); n <= std::min(to, calls); ++n)
            numbers.push_back(n);
        return numbers;
    }
    const bool full = mode && std::string(mode) == "full";
    if (full || calls <= kSampleSize) {
        for (unsigned n = 1; n <= calls; ++n)
            numbers.push_back(n);
        return numbers;
    }
    for (unsigned i = 0; i < kSampleSize; ++i)
        numbers.push_back(1 + i * (calls - 1) / (kSampleSize - 1));
    return numbers;
}

std::string Describe(const std::optional<FailedCall>& failed)
{
    if (!failed)
        return "no call failed";
    return failed->function + (failed->path.empty() ? "" : " on " + ToUtf8(failed->path));
}

// Lines of this run's log that the run without faults did not write.
std::vector<std::string> NewLines(const std::vector<std::string>& clean)
{
    const std::set<std::string> known(clean.begin(), clean.end());
    std::vector<std::string> lines;
    for (const std::string& line : LogTexts())
        if (!known.count(line))
            lines.push_back(line);
    return lines;
}

// Whether the failed call was about the log itself, which then cannot say so.
bool HitTheLog(const std::optional<FailedCall>& failed)
{
    if (!failed || failed->path.empty())
        return false;
    const WideString folder = LogFolder();
    const WideString& path = failed->path;
    return path.find(L"pellionPI") != WideString::npos ||
           (path.size() <= folder.size() && folder.compare(0, path.size(), path) == 0);
}

// Whether text holds number as a word of its own ("error 5", not "version 50").
bool HasNumber(const std::string& text, const std::string& number)
{
    for (size_t at = text.find(number); at != std::string::npos; at = text.find(number, at + 1)) {
        const size_t end = at + number.size();
        if ((at == 0 || !std::isdigit(static_cast<unsigned char>(text[at - 1]))) &&
            (end == text.size() || !std::isdigit(static_cast<unsigned char>(text[end]))))
            return true;
    }
    return false;
}

bool HasAny(const std::string& text, std::initializer_list<const char*> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&text](const char* word) { return text.find(word) != std::string::npos; });
}

// Whether one of lines names what failed: the file, key or value the call was about, or the error
// it answered. A call about nothing with a name of its own (a registry root opened, a socket, an
// allocation) is named by the line that reports the failure of what needed it.
bool NamesTheFailure(const std::vector<std::string>& lines, const FailedCall& failed)
{
    // The file's name without its extensions: a temporary file stands for the one it replaces.
    std::string name = ToUtf8(failed.path);
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    name = name.substr(0, name.find('.'));
    const std::string error = failed.error ? std::to_string(failed.error) : std::string();
    // Lines whose wording is fixed name what they are about in words of their own.
    static const std::map<std::string, std::string> kSpokenAs = {{"bUpdaterShutdown", "hutdown registry"}};
    const auto spoken = kSpokenAs.find(name);
    for (const std::string& line : lines) {
        if (spoken != kSpokenAs.end() && line.find(spoken->second) != std::string::npos)
            return true;
        if ((!name.empty() && line.find(name) != std::string::npos) || (!error.empty() && HasNumber(line, error)))
            return true;
        if (name.empty() &&
            HasAny(line, {"ail", "rror", "ould not", "annot", "not read", "out of memory", "stopped by an exception"}))
            return true;
    }
    return false;
}

// Whether the log says that operation was stopped by an exception (the call's edge logs it).
bool Stopped(const std::vector<std::string>& log, const std::string& operation)
{
    return HasLineStarting(log, "  " + operation + "() stopped by an exception");
}

// Whether two texts hold the same lines in any order: a record document completed by a later
// run lists the actions it adds after those recorded before.
bool SameLines(const std::string& a, const std::string& b)
{
    const auto sorted = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    return sorted(a) == sorted(b);
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n    " + line;
    return text;
}

// One scenario: the state before each run, the run, the checks after a faulted run and after
// the run without faults that follows it.
class Scenario {
public:
    virtual ~Scenario() = default;
    virtual void Prepare() = 0;
    // Runs the operations with the plug-in loaded anew; installHooks is called with the module.
    virtual void Run(const std::function<void(HMODULE)>& installHooks) = 0;
    // Whether what the run did equals what a run without faults does.
    virtual bool Complete() = 0;
    // logWritten: false when the failed call was on the log itself, which then cannot show what ran.
    virtual void CheckAfterFault(const std::string& fault, bool logWritten) = 0;
    virtual void PrepareSecondRun() {}
    // Whether the operations log, and so must say what fell short.
    virtual bool Logs() const { return true; }
    virtual DWORD DeadlineMs() const { return 60000; }
};

// ProcessActionBlob with a registry chain, a file and a ping, against an existing record.
class ActionsScenario : public Scenario {
public:
    static constexpr const char* kNames[] = {"FaultRunValue", "FaultRunKey", "FaultRunFile", "FaultRunPing"};

    void Prepare() override
    {
        run_.Unload();
        ClearLogFolder();
        run_.RemoveEffects();
        CreateDirectoryW(LogFolder().c_str(), nullptr);
        CreateDirectoryW((LogFolder() + L"\\Data").c_str(), nullptr);
        WriteFileBytes(run_.RecordPath(), Record({}));
        pingsBefore_ = run_.Pings();
    }

    void Run(const std::function<void(HMODULE)>& installHooks) override
    {
        run_.OnEachLoad(installHooks);
        code_ = run_.Actions();
        releases_ = run_.SemaphoreReleases();
        run_.Unload();
    }

    bool Complete() override
    {
        return code_ == 0 && releases_ == 1 && Effects() == std::vector<bool>(4, true) &&
               SameLines(ReadFileBytes(run_.RecordPath()), Record({true, true, true, true}));
    }

    void CheckAfterFault(const std::string& fault, bool logWritten) override
    {
        const std::vector<std::string> log = LogTexts();
        // Released once by every call that opened it; a call stopped before that never had it. A
        // log that could not be written, or a call stopped while it wrote that line, cannot say.
        const bool got = HasLine(log, "Got DoActions semaphore");
        if (logWritten && !Stopped(log, "ProcessActionBlob"))
            EXPECT_EQ(releases_, got ? 1 : 0) << fault << ": the host's semaphore";
        else
            EXPECT_TRUE(releases_ == 1 || (releases_ == 0 && !got)) << fault << ": the host's semaphore";
        // A failed run of actions is never the update's failure, also when it was stopped.
        EXPECT_EQ(code_, 0) << fault;
        // The record is the one before or one written whole, and records only what took effect.
        const std::string record = ReadFileBytes(run_.RecordPath());
        const std::vector<bool> effects = Effects();
        bool known = record == Record({});
        for (unsigned mask = 0; mask < 16 && !known; ++mask) {
            std::vector<bool> recorded;
            for (unsigned i = 0; i < 4; ++i)
                recorded.push_back(mask & (1u << i));
            if (record != Record(recorded))
                continue;
            known = true;
            for (unsigned i = 0; i < 4; ++i)
                EXPECT_FALSE(recorded[i] && !effects[i]) << fault << ": " << kNames[i] << " recorded, not done";
        }
        EXPECT_TRUE(known) << fault << ": the record document is neither before nor after:\n" << record;
    }

    // The ping is done once it was tried: a service that cannot be reached never fails it.
    std::vector<bool> Effects()
    {
        return {run_.ValueWritten(), run_.ValueWritten(), run_.FileWritten(), true};
    }

private:

    // The record document with the older action and those of ours marked.
    static std::string Record(const std::vector<bool>& recorded)
    {
        std::string text = "<?xml version=\"1.0\"?>\n<DoActionItems>\n\t<FaultRunOlder version=\"3\">\n\t</FaultRunOlder>";
        for (size_t i = 0; i < recorded.size(); ++i)
            if (recorded[i])
                text += std::string("\n\t<") + kNames[i] + " version=\"1\">\n\t</" + kNames[i] + ">";
        return text + "\n</DoActionItems>";
    }

    UpdateRun run_;
    int code_ = -1;
    int releases_ = -1;
    int pingsBefore_ = 0;
};

}  // namespace

namespace {

// Presses Continue in every prompt with the caption, as a user who wants the update would, until
// stopped: a prompt that ended early (a refused timer) is followed by a new one.
class ContinuePresser {
public:
    explicit ContinuePresser(WideString caption) : caption_(std::move(caption)), thread_([this] { Run(); }) {}
    ~ContinuePresser()
    {
        stop_ = true;
        thread_.join();
    }
    ContinuePresser(const ContinuePresser&) = delete;
    ContinuePresser& operator=(const ContinuePresser&) = delete;

private:
    void Run()
    {
        HWND pressed = nullptr;
        for (; !stop_; Sleep(20)) {
            HWND prompt = FindWindowW(L"#32770", caption_.c_str());
            if (!prompt || prompt == pressed || !IsWindowVisible(prompt))
                continue;
            PostMessageW(prompt, WM_COMMAND, MAKEWPARAM(IDC_SHUTDOWN_CONTINUE, BN_CLICKED), 0);
            pressed = prompt;
        }
    }

    const WideString caption_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ProcessPreApp then ProcessPostApp: the application runs, the prompt's Continue is pressed, the
// application closes on the close request and is started again after the update.
class PrePostScenario : public Scenario {
public:
    void Prepare() override
    {
        run_.Unload();
        ClearLogFolder();
        DeleteShutdownFlags();
        StartAppAndPresser();
    }

    void PrepareSecondRun() override { StartAppAndPresser(); }

    void Run(const std::function<void(HMODULE)>& installHooks) override
    {
        run_.OnEachLoad(installHooks);
        preCode_ = run_.PreApp();
        closed_ = run_.App().RunningInstances() == 0;
        flag_ = ShutdownFlagValue(true);
        postCode_ = run_.PostApp();
        running_ = run_.App().RunningInstances();
        run_.Unload();
        presser_.reset();
    }

    bool Complete() override
    {
        return preCode_ == 0 && closed_ && flag_ == 1 && postCode_ == 0 && running_ == 1;
    }

    void CheckAfterFault(const std::string& fault, bool logWritten) override
    {
        const std::vector<std::string> log = LogTexts();
        // 1 for a call stopped midway, or a blob it had no memory to read; without a log the
        // reason cannot be read.
        const bool whyOne = !logWritten || Stopped(log, "ProcessPreApp") ||
                            HasLine(log, "  Pre/post-app blob not read: out of memory");
        EXPECT_TRUE(preCode_ == 0 || preCode_ == 2 || (preCode_ == 1 && whyOne))
            << fault << ": ProcessPreApp answered " << preCode_;
        // Success with the application running only where the application's path could not be
        // read, which the log says: the library then has nothing to look for.
        EXPECT_FALSE(preCode_ == 0 && !closed_ && !HasLineStarting(log, "  Application path not read"))
            << fault << ": success, yet the application still runs";
        EXPECT_FALSE(flag_ == 1 && !closed_) << fault << ": the flag says closed, yet the application runs";
        EXPECT_EQ(postCode_, 0) << fault << ": ProcessPostApp (a failed restart is not the update's failure)";
        EXPECT_LE(running_, 1u) << fault << ": more than one instance after the restart";
    }

    DWORD DeadlineMs() const override { return 120000; }

private:
    void StartAppAndPresser()
    {
        const WideString arguments = run_.AppArguments(L"close", record_.Path() + L"\\requests.txt");
        if (run_.App().RunningInstances() == 0) {
            run_.App().WriteArgsFile(arguments);
            app_.reset(new RunningApp(run_.App(), arguments));
            app_->Release();
        }
        presser_.reset(new ContinuePresser(run_.Caption()));
    }

    UpdateRun run_;
    ScratchFolder record_{L"sweep_prepost"};
    std::unique_ptr<RunningApp> app_;
    std::unique_ptr<ContinuePresser> presser_;
    int preCode_ = -1;
    bool closed_ = false;
    int64_t flag_ = -1;
    int postCode_ = -1;
    size_t running_ = 0;
};

// MapMissingCompURL with a log above the size that makes it trim.
class MapScenario : public Scenario {
public:
    MapScenario()
    {
        for (int i = 0; old_.size() <= kLogSizeLimit + 4096; ++i)
            old_ += "2026/01/01 00:00:00 : filler line " + std::to_string(100000 + i) + "\r\n";
    }

    void Prepare() override
    {
        run_.Unload();
        ClearLogFolder();
        CreateDirectoryW(LogFolder().c_str(), nullptr);
        WriteFileBytes(LogFilePath(), old_);
    }

    void Run(const std::function<void(HMODULE)>& installHooks) override
    {
        run_.OnEachLoad(installHooks);
        url_.clear();
        code_ = -1;
        if (const oxm_client::Criteria* criteria = run_.Object()) {
            char buffer[2048] = {};
            unsigned long capacity = sizeof buffer;
            code_ = Code(criteria->MapMissingCompURL(
                nullptr, "", "http://x/?type=T&name=N&version=1&lang=en_US&os=Windows&osver=5.1&appid=App9lum&cpu=x86",
                buffer, capacity));
            url_ = buffer;
        }
        run_.Unload();
        if (expectedUrl_.empty() && code_ == 0)
            expectedUrl_ = url_;
    }

    bool Complete() override { return code_ == 0 && url_ == expectedUrl_ && LogIsWhole(); }

    void CheckAfterFault(const std::string& fault, bool) override
    {
        EXPECT_TRUE(code_ == 1 || (code_ == 0 && url_ == expectedUrl_))
            << fault << ": answered " << code_ << " with " << url_;
        EXPECT_TRUE(LogIsWhole()) << fault << ": the log is torn:\n" << ReadFileBytes(LogFilePath()).substr(0, 400);
    }

private:
    // The log is the old text, or at least its second half, followed by whole lines.
    bool LogIsWhole() const
    {
        const std::string text = ReadFileBytes(LogFilePath());
        const std::string last = old_.substr(old_.rfind("2026/01/01", old_.size() - 3));
        const size_t end = text.find(last);
        if (end == std::string::npos)
            return false;
        const size_t kept = end + last.size();
        // A trim keeps the second half of the file, which holds the lines of earlier runs too.
        const bool suffix = kept <= old_.size() && kept >= old_.size() / 2 - 16384 &&
                            old_.compare(old_.size() - kept, kept, text, 0, kept) == 0;
        return suffix && (text.size() == kept || text.back() == '\n');
    }

    UpdateRun run_;
    std::string old_;
    int code_ = -1;
    std::string url_;
    std::string expectedUrl_;
};

// GetKeyfileVersion of a key file whose first resource says "three".
class KeyfileScenario : public Scenario {
public:
    void Prepare() override { ClearLogFolder(); }

    void Run(const std::function<void(HMODULE)>& installHooks) override
    {
        LoadedPlugin plugin;
        if (!plugin)
            return;
        installHooks(plugin.Module());
        version_ = plugin.Library().ReadKeyfileVersion(
            ToUtf8(BinPath(L"keyfiles\\several.key")).c_str());
    }

    bool Complete() override { return version_.result == 1 && version_.text == "three"; }
    // The key-file query writes no log: its answer 0 is all the host learns.
    bool Logs() const override { return false; }

    void CheckAfterFault(const std::string& fault, bool) override
    {
        EXPECT_TRUE(version_.result == 0 || version_.text == "three")
            << fault << ": answered " << version_.result << " with " << version_.text;
    }

private:
    oxm_client::KeyfileVersion version_;
};

struct SweepCase {
    const char* scenario;
    FaultKind kind;
};

void PrintTo(const SweepCase& c, std::ostream* os)
{
    *os << c.scenario << " " << KindName(c.kind);
}

std::unique_ptr<Scenario> MakeScenario(const std::string& name)
{
    if (name == "Actions")
        return std::make_unique<ActionsScenario>();
    if (name == "PrePost")
        return std::make_unique<PrePostScenario>();
    if (name == "Map")
        return std::make_unique<MapScenario>();
    return std::make_unique<KeyfileScenario>();
}

class FaultSweepTest : public LogFixture, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(FaultSweepTest, EachCallFailedOnceLeavesNothingFalseAndASecondRunCompletes)
{
    const SweepCase& c = GetParam();
    std::unique_ptr<Scenario> scenario = MakeScenario(c.scenario);
    const auto hooks = [](HMODULE module) { InstallFaultHooks(module); };
    const std::string name = std::string(c.scenario) + " with " + KindName(c.kind) + " failing";

    scenario->Prepare();
    ArmFault(std::nullopt);
    {
        ScenarioDeadline deadline(scenario->DeadlineMs(), name + ", counting run");
        scenario->Run(hooks);
    }
    ASSERT_TRUE(scenario->Complete()) << "the run without faults did not complete";
    const std::vector<std::string> cleanLog = LogTexts();
    const unsigned calls = CallsOf(c.kind);
    ASSERT_GT(calls, 0u) << "the scenario made no call of this kind";
    const std::vector<unsigned> numbers = SampleOf(calls);
    const DWORD started = GetTickCount();

    for (unsigned number : numbers) {
        scenario->Prepare();
        ArmFault(std::make_pair(c.kind, number));
        {
            ScenarioDeadline deadline(scenario->DeadlineMs(), name + ", call " + std::to_string(number));
            scenario->Run(hooks);
        }
        const std::optional<FailedCall> failed = FailedSoFar();
        const std::string fault =
            "call " + std::to_string(number) + " of " + std::to_string(calls) + " (" + Describe(failed) + ")";
        scenario->CheckAfterFault(fault, !HitTheLog(failed));
        if (scenario->Logs() && !scenario->Complete() && failed && !HitTheLog(failed)) {
            const std::vector<std::string> added = NewLines(cleanLog);
            EXPECT_TRUE(NamesTheFailure(added, *failed))
                << fault << ": the run fell short and no line of the log names what failed; its new lines:"
                << Join(added);
        }

        scenario->PrepareSecondRun();
        ArmFault(std::nullopt);
        {
            ScenarioDeadline deadline(scenario->DeadlineMs(), name + ", second run after call " + std::to_string(number));
            scenario->Run(hooks);
        }
        EXPECT_TRUE(scenario->Complete()) << fault << ": a second run without faults did not complete";
        if (HasFailure()) {
            std::printf("log of the second run:%s\n", Join(LogTexts()).c_str());
            break;
        }
    }
    std::printf("[ sweep ] %s: %u calls, %zu failed one at a time in %lu ms\n", name.c_str(), calls, numbers.size(),
                static_cast<unsigned long>(GetTickCount() - started));
}

INSTANTIATE_TEST_SUITE_P(
    Sweep, FaultSweepTest,
    ::testing::Values(SweepCase{"Actions", FaultKind::kFiles}, SweepCase{"Actions", FaultKind::kShortWrites},
                      SweepCase{"Actions", FaultKind::kRegistry}, SweepCase{"Actions", FaultKind::kSockets},
                      SweepCase{"Actions", FaultKind::kMemory}, SweepCase{"PrePost", FaultKind::kFiles},
                      SweepCase{"PrePost", FaultKind::kRegistry}, SweepCase{"PrePost", FaultKind::kMemory},
                      SweepCase{"PrePost", FaultKind::kDialog}, SweepCase{"Map", FaultKind::kFiles},
                      SweepCase{"Map", FaultKind::kShortWrites}, SweepCase{"Map", FaultKind::kRegistry},
                      SweepCase{"Map", FaultKind::kMemory}, SweepCase{"Keyfile", FaultKind::kFiles}),
    [](const ::testing::TestParamInfo<SweepCase>& info) {
        std::string kind = KindName(info.param.kind);
        kind.erase(std::remove(kind.begin(), kind.end(), ' '), kind.end());
        return std::string(info.param.scenario) + "_" + kind;
    });

}  // namespace

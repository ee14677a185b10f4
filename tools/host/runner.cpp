/*
 * Turns one parsed command into calls on the plug-in or on the record document, prints what came
 * back and reduces it to an exit code. Host::Execute puts up the windows and notes the log's size,
 * Dispatch picks the handler, and the log lines added meanwhile follow on request. Eval, Actions
 * and PrePost wrap their call in NamedParserMessages, which takes over standard error for the
 * whole process, so overlapping captures would have to end in reverse order. RecordCommand is a
 * free function and touches no plug-in object, so it also works where no Host exists.
 */
#include "runner.h"

#include "common/windows.h"
#include "platform/handles.h"
#include "protocol/host_protocol.h"
#include "record_commands.h"

#include <fcntl.h>
#include <io.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

namespace host_cli {

using oxm_client::ResultCode;
using oxm_client::ToUtf8;
using oxm_client::ToWide;

namespace {

// Kept at file level because the window procedure is handed no object of ours; HostWindows sets it
// before it makes the flag window.
int g_hostFlagAnswer = 0;

LRESULT CALLBACK MessageWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == oxm_protocol::kHostFlagMessage)
        return g_hostFlagAnswer;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

std::string LogPath()
{
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder)))
        return std::string();
    return ToUtf8(folder) + "\\Quorv\\Updater6\\pellionPI.log";
}

// A file that cannot be queried counts as 0 bytes, so a log first created by the command is later
// printed from its beginning.
long FileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(ToWide(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    return static_cast<long>(data.nFileSizeLow);
}

// Prints what was appended after `offset`: with 1200 bytes before the command and 1500 after it,
// the last 300 are shown. An unreadable log prints nothing and does not affect the exit code.
void PrintLogSince(long offset)
{
    std::string text, reason;
    if (!ReadWholeFile(LogPath(), text, reason))
        return;
    // An offset past the end, say 9000 in a log now 4000 bytes long, would make substr throw; the
    // whole text is printed instead.
    if (offset > static_cast<long>(text.size()))
        offset = 0;  // trimmed meanwhile
    std::istringstream in(text.substr(static_cast<size_t>(offset)));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::printf("  log| %s\n", line.c_str());
    }
}

// The plug-in's XML parser writes its messages to standard error without saying what it
// parsed. They are caught during the call and written again after the name of the text's file
// (or argument), so that a user can tell which input is malformed.
class NamedParserMessages {
public:
    // Each step that fails leaves standard error as it was and the messages unnamed; the command
    // itself goes on. `saved_` stays -1 unless the redirection is in force, and the destructor
    // relies on that.
    explicit NamedParserMessages(const std::string& source) : source_(source)
    {
        if (source_.empty())
            return;
        wchar_t folder[MAX_PATH + 1] = {}, name[MAX_PATH + 1] = {};
        // With 0 as its number GetTempFileNameW creates the file as well as naming it, hence the
        // deletion below when it cannot be opened.
        if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"oxm", 0, name))
            return;
        file_ = _wopen(name, _O_RDWR | _O_BINARY | _O_TRUNC | _O_TEMPORARY);  // removed when closed
        if (file_ < 0) {
            DeleteFileW(name);
            return;
        }
        // Text still buffered belongs to the real standard error, so it has to leave before
        // descriptor 2 is pointed at the file.
        std::fflush(stderr);
        saved_ = _dup(2);
        if (saved_ < 0 || _dup2(file_, 2) != 0) {
            if (saved_ >= 0)
                _close(saved_);
            saved_ = -1;
            _close(file_);
            file_ = -1;
        }
    }
    // The order matters: flush what was caught into the file, give descriptor 2 back, and only
    // then print. Printing earlier would send the named lines into the temporary file.
    ~NamedParserMessages()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        _dup2(saved_, 2);
        _close(saved_);
        std::string text;
        char chunk[4096];
        // Writes through descriptor 2 moved the position shared with `file_` to the end, so
        // reading has to start over from 0.
        _lseek(file_, 0, SEEK_SET);
        for (int got; (got = _read(file_, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<size_t>(got));
        _close(file_);
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::fprintf(stderr, "%s: %s: %s\n", kProgram, source_.c_str(), line.c_str());
        }
        std::fflush(stderr);
    }
    NamedParserMessages(const NamedParserMessages&) = delete;
    NamedParserMessages& operator=(const NamedParserMessages&) = delete;

private:
    std::string source_;
    int file_ = -1;
    int saved_ = -1;
};

// For support staff: what is recorded on this desktop, and what the last action runs logged.
record_commands::Outcome Report(unsigned long calls, std::string& problem)
{
    const record_commands::Outcome outcome = record_commands::RecordsOfEveryProduct(problem);
    std::string log, reason;
    const std::string path = LogPath();
    if (!ReadWholeFile(path, log, reason)) {
        std::printf("\nno log to show: cannot read %s: %s\n", path.c_str(), reason.c_str());
        return outcome;
    }
    std::printf("\n");
    record_commands::PrintLastActionCalls(path, log, calls);
    return outcome;
}

const std::string kEmpty;


// The windows the update manager owns, for the length of one command: the flag window the
// library asks whether to prompt, and a top-level window that stands for the manager itself.
struct HostWindows {
    UniqueWindow flag, host;

    explicit HostWindows(const Options& opt)
    {
        // A negative value means no flag window at all, which differs from a window that answers
        // 0.
        if (opt.hostFlag >= 0) {
            g_hostFlagAnswer = opt.hostFlag;
            flag.reset(MakeTopLevelWindow(oxm_protocol::kHostMessageWindowClass, MessageWindowProc, L"", false));
        }
        // Without this option `host` stays null, and the pre and post calls receive a null window.
        if (opt.hostWindow)
            host.reset(MakeTopLevelWindow(oxm_protocol::kHostDialogClass, DefWindowProcW, L"Quorv Pellion Update Manager", false));
    }
};

}  // namespace

// Everything but success and cancellation becomes one failure code; the handlers print the raw
// number so that the exact result is not lost.
int ExitCodeOf(ResultCode code)
{
    switch (code) {
    case ResultCode::Success:
        return kExitSuccess;
    case ResultCode::Cancelled:
        return kExitCancelled;
    default:
        return kExitFailure;
    }
}

int Raw(ResultCode code)
{
    return static_cast<int>(code);
}

// The commands on the action record run the library's own reader and record document, so they
// need no plug-in: on their own, the host does not load it.
bool NeedsNoPlugin(Command command)
{
    return command == Command::Plan || command == Command::Records || command == Command::Report ||
           command == Command::Forget;
}

// Relies on the parsed command having its arguments: plan and forget read two texts unchecked,
// while records without a text covers every product and report without a count shows 5 calls.
int RecordCommand(const Invocation& in)
{
    using record_commands::Outcome;
    std::string problem;
    Outcome outcome = Outcome::kDone;
    if (in.spec->command == Command::Plan)
        outcome = record_commands::Plan(in.texts[0], in.texts[1]);
    else if (in.spec->command == Command::Records && !in.texts.empty())
        outcome = record_commands::Records(in.texts[0], problem);
    else if (in.spec->command == Command::Records)
        outcome = record_commands::RecordsOfEveryProduct(problem);
    else if (in.spec->command == Command::Report)
        outcome = Report(in.counts.empty() ? 5 : in.counts[0], problem);
    else if (in.spec->command == Command::Forget)
        outcome = record_commands::Forget(in.texts[0], in.texts[1], in.options.recordWaitMs, problem);
    // Standard output goes first, so that the problem follows the printed records when both
    // streams end in the same place.
    std::fflush(stdout);
    if (!problem.empty())
        std::fprintf(stderr, "%s: %s\n", kProgram, problem.c_str());
    // Only a busy document has an exit code of its own; an action that is not recorded and a plan
    // that runs nothing both end as plain failure.
    switch (outcome) {
    case Outcome::kDone:
        return kExitSuccess;
    case Outcome::kBusy:
        return kExitBusy;
    default:
        return kExitFailure;
    }
}

int Host::Execute(const Invocation& in)
{
    HostWindows windows(in.options);
    // Must be taken before Dispatch, or the command's own lines would count as old.
    const long logStart = FileSize(LogPath());
    const int code = Dispatch(in, windows.host.get());
    std::fflush(stdout);
    if (in.options.showLog)
        PrintLogSince(logStart);
    std::fflush(stdout);
    return code;
}

int Host::Dispatch(const Invocation& in, HWND hostWindow)
{
    switch (in.spec->command) {
    case Command::Eval:
        return Eval(in);
    case Command::Actions:
        return Actions(in);
    case Command::PreApp:
    case Command::PostApp:
        return PrePost(in, in.spec->command == Command::PreApp, hostWindow);
    case Command::Map:
        return Map(in);
    case Command::Keyfile:
        return Keyfile(in);
    case Command::Soak:
        return Soak(in);
    case Command::Plan:
    case Command::Records:
    case Command::Report:
    case Command::Forget:
        return RecordCommand(in);
    case Command::Sleep:
        Sleep(static_cast<DWORD>(in.counts[0]));
        return kExitSuccess;
    case Command::Echo:
        for (size_t i = 0; i < in.texts.size(); ++i)
            std::printf("%s%s", i > 0 ? " " : "", in.texts[i].c_str());
        std::printf("\n");
        return kExitSuccess;
    case Command::Run:
        break;  // scripts are unfolded before anything runs
    }
    return kExitSuccess;
}

// The exit code tells whether the evaluation worked, not what it found: a criterion of false with
// a successful result still exits with success.
int Host::Eval(const Invocation& in)
{
    const Options& opt = in.options;
    oxm_client::CriteriaData data(in.texts[1].c_str(), in.texts[2].c_str());
    bool criterion = true;
    ResultCode code;
    {
        // The inner block ends the capture before the result is printed, so the named parser
        // messages come out ahead of it.
        NamedParserMessages messages(in.xmlSource);
        code = criteria_.EvaluateUpdateCriteria(data, T(in.texts[0], opt), criterion);
    }
    std::printf("EvaluateUpdateCriteria(%s) -> %d, criterion %s\n", in.texts[0].c_str(), Raw(code),
                criterion ? "true" : "false");
    return ExitCodeOf(code);
}

int Host::Actions(const Invocation& in)
{
    const Options& opt = in.options;
    // Created before the call with a count of 0, so the later wait succeeds only if something
    // released it in between. Without the option the handle is null and the result line leaves the
    // semaphore out.
    UniqueHandle semaphore(opt.semaphore ? CreateSemaphoreW(nullptr, 0, 1, oxm_protocol::kHostSemaphoreName) : nullptr);
    ResultCode code;
    {
        NamedParserMessages messages(in.xmlSource);
        code = criteria_.ProcessActionBlob(T(in.texts[0], opt), T(in.texts[1], opt), T(in.texts[2], opt));
    }
    std::printf("ProcessActionBlob -> %d", Raw(code));
    if (semaphore) {
        // A timeout of 0 only looks at the state: a release that has not happened by the time the
        // call returns is reported as "not released".
        const bool released = WaitForSingleObject(semaphore.get(), 0) == WAIT_OBJECT_0;
        std::printf(", semaphore %s", released ? "released" : "not released");
    }
    std::printf("\n");
    return ExitCodeOf(code);
}

int Host::PrePost(const Invocation& in, bool pre, HWND hostWindow)
{
    const Options& opt = in.options;
    ResultCode code;
    {
        NamedParserMessages messages(in.xmlSource);
        code = pre ? criteria_.ProcessPreApp(nullptr, T(kEmpty, opt), T(in.texts[0], opt), hostWindow,
                                             T(in.texts[1], opt))
                   : criteria_.ProcessPostApp(nullptr, T(kEmpty, opt), T(in.texts[0], opt), hostWindow,
                                              T(in.texts[1], opt));
    }
    std::printf("%s -> %d\n", pre ? "ProcessPreApp" : "ProcessPostApp", Raw(code));
    return ExitCodeOf(code);
}

// A given size of 8 makes a 24-byte buffer whose bytes 8 to 23 are guards. A size of 0 passes a
// null pointer, and the buffer then holds guards only.
int Host::Map(const Invocation& in)
{
    const Options& opt = in.options;
    const unsigned long given = in.texts.size() > 1 ? in.counts[1] : 2048;
    // Guard bytes after the buffer show whether the plug-in wrote past what it was given.
    constexpr size_t kGuard = 16;
    std::vector<char> buffer(given + kGuard, '#');
    // Starts as an empty text, so a call that succeeds without writing prints an empty URL rather
    // than the '#' filling.
    if (given > 0)
        buffer[0] = '\0';
    // A separate variable goes into the call, so the guard scan and the print below keep using the
    // size that was really given.
    unsigned long capacity = given;
    const ResultCode code =
        criteria_.MapMissingCompURL(nullptr, T(kEmpty, opt), T(in.texts[0], opt), given ? buffer.data() : nullptr,
                                    capacity);
    bool overrun = false;
    for (size_t i = given; i < buffer.size(); ++i)
        overrun |= buffer[i] != '#';
    std::printf("MapMissingCompURL -> %d\n", Raw(code));
    // The length is bounded by `given`, so a text without a terminator is still printed only up to
    // the end of its space.
    if (code == ResultCode::Success && given > 0)
        std::printf("  URL: %.*s\n", static_cast<int>(strnlen(buffer.data(), given)), buffer.data());
    if (overrun)
        std::printf("  BUFFER OVERRUN\n");
    return ExitCodeOf(code);
}

int Host::Keyfile(const Invocation& in)
{
    // One byte beyond the capacity, all zero, keeps the text terminated even when it fills the
    // whole capacity.
    std::vector<char> buffer(oxm_client::kKeyfileVersionCapacity + 1, '\0');
    // Starts at a value above the capacity, so a call that reports success but never sets the
    // count is not taken for a found version.
    uint32_t count = 0xFFFFFFFFu;
    const int32_t opened = plugin_.GetKeyfileVersion(0, T(in.texts[0], in.options), 0, buffer.data(), &count);
    std::printf("GetKeyfileVersion -> %d", static_cast<int>(opened));
    // Opening is not enough: a count of 0 prints an empty text and exits with failure, and the
    // count serves as print length only when it fits the buffer.
    const bool found = opened && count > 0 && count <= oxm_client::kKeyfileVersionCapacity;
    if (opened)
        std::printf(", count %u, text \"%.*s\"", count, found ? static_cast<int>(count) : 0, buffer.data());
    std::printf("\n");
    return found ? kExitSuccess : kExitFailure;
}

}  // namespace host_cli

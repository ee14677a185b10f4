// Substitute update manager. It loads "OXMProduct.oxp" from its own folder, creates the criteria
// object through the exported factory and calls the five operations through the raw vtable
// slots of the client library, so the binary contract is checked independently of the
// library's headers. The commands on the action record (plan, records, forget) are the
// exception: they run the library's own reader and record document (record_commands.*) and
// load nothing. `oxm_host --help` lists the commands, options and exit codes.
#include "client/plugin_client.h"
#include "host_fixtures.h"
#include "oxm_version.h"
#include "record_commands.h"
#include "common/process_meter.h"
#include "common/timing.h"
#include "platform/handles.h"
#include "protocol/host_protocol.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <psapi.h>
#include <shlobj.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using oxm_client::ResultCode;
using oxm_client::ToUtf8;
using oxm_client::ToWide;

// Exit codes, after sysexits.h where the operation's own three do not say it.
enum ExitCode : int {
    kExitSuccess = 0,      // the operation succeeded (keyfile: a version was found)
    kExitFailure = 1,      // the operation reported failure
    kExitCancelled = 2,    // the user cancelled the shutdown prompt
    kExitUsage = 64,       // the command line (or a script line) is wrong
    kExitNoInput = 66,     // an input file cannot be read; no operation was called
    kExitUnavailable = 69, // the plug-in cannot be loaded
    kExitBusy = 75,        // forget: another process held the action record; nothing changed
};

const char kProgram[] = "oxm_host";

enum class ArgKind {
    Text,   // a text, or @FILE for the contents of a file
    Xml,    // a text the plug-in parses as XML: its parser's messages name where it came from
    Count,  // a decimal number
    Path,   // a file name, read by the host itself
};

struct ArgSpec {
    const char* name;
    ArgKind kind;
    bool optional;
};

enum class Command { Eval, Actions, PreApp, PostApp, Map, Keyfile, Plan, Records, Report, Forget, Soak, Run, Sleep, Echo };

struct CommandSpec {
    const char* name;
    Command command;
    std::vector<ArgSpec> args;
    bool variadic;  // the last argument repeats
    const char* summary;
};

// Every command with its arguments, checked before the plug-in is loaded.
const std::vector<CommandSpec>& Commands()
{
    static const std::vector<CommandSpec> commands = {
        {"eval", Command::Eval,
         {{"TYPE", ArgKind::Text, false}, {"CRITERIA", ArgKind::Xml, false}, {"DOCPATH", ArgKind::Text, false}},
         false, "EvaluateUpdateCriteria (slot 0) with criteria CRITERIA and DOCPATH"},
        {"actions", Command::Actions,
         {{"PRODUCTID", ArgKind::Text, false}, {"SECOND", ArgKind::Text, false}, {"BLOB", ArgKind::Xml, false}},
         false, "ProcessActionBlob (slot 1), holding the semaphore \"mUo__kBun1\""},
        {"preapp", Command::PreApp, {{"BLOB", ArgKind::Xml, false}, {"LANGUAGE", ArgKind::Text, false}}, false,
         "ProcessPreApp (slot 2) with a pre/post-app blob"},
        {"postapp", Command::PostApp, {{"BLOB", ArgKind::Xml, false}, {"LANGUAGE", ArgKind::Text, false}}, false,
         "ProcessPostApp (slot 3) with a pre/post-app blob"},
        {"map", Command::Map, {{"URL", ArgKind::Text, false}, {"CAPACITY", ArgKind::Count, true}}, false,
         "MapMissingCompURL (slot 4) into CAPACITY bytes (2048; 0: no buffer)"},
        {"keyfile", Command::Keyfile, {{"PATH", ArgKind::Text, false}}, false,
         "GetKeyfileVersion of the key file PATH"},
        {"plan", Command::Plan, {{"PRODUCTID", ArgKind::Text, false}, {"BLOB", ArgKind::Xml, false}}, false,
         "what ProcessActionBlob would do with BLOB here; changes nothing"},
        {"records", Command::Records, {{"PRODUCTID", ArgKind::Text, true}}, false,
         "the actions recorded as done for PRODUCTID (every product), with their versions, and its waiting pings"},
        {"report", Command::Report, {{"CALLS", ArgKind::Count, true}}, false,
         "every product's records beside the last CALLS (5) ProcessActionBlob calls of the log"},
        {"forget", Command::Forget, {{"PRODUCTID", ArgKind::Text, false}, {"NAME", ArgKind::Text, false}}, false,
         "remove the record of action NAME, so that it runs again (a URL: drop that waiting ping)"},
        {"soak", Command::Soak,
         {{"ROUNDS", ArgKind::Count, false},
          {"PRODUCTID", ArgKind::Text, false},
          {"BLOB", ArgKind::Text, false},
          {"PREPOST", ArgKind::Text, false},
          {"URL", ArgKind::Text, false},
          {"KEYFILE", ArgKind::Text, false}},
         false,
         "every operation ROUNDS times, printing resource figures (\"%ROUND%\" in BLOB: the round)"},
        {"run", Command::Run, {{"SCRIPT", ArgKind::Path, true}}, false,
         "the commands of SCRIPT, one a line (default: the built-in update run)"},
        {"sleep", Command::Sleep, {{"MS", ArgKind::Count, false}}, false, "wait MS milliseconds (for scripts)"},
        {"echo", Command::Echo, {{"TEXT", ArgKind::Text, true}}, true, "print the words (for scripts)"},
    };
    return commands;
}

const CommandSpec* FindCommand(const std::string& name)
{
    for (const CommandSpec& spec : Commands())
        if (name == spec.name)
            return &spec;
    return nullptr;
}

struct Options {
    bool semaphore = true;
    int hostFlag = -1;
    bool hostWindow = false;
    bool showLog = false;
    bool nullTexts = false;
    unsigned long recordWaitMs = record_commands::DefaultRecordWaitMs();
};

struct OptionSpec {
    const char* name;
    const char* value;  // the name of its number, or null for an option without one
    const char* summary;
    void (*apply)(Options& options, unsigned long value);
};

const OptionSpec kOptions[] = {
    {"--no-semaphore", nullptr, "do not create the semaphore for \"actions\"",
     [](Options& o, unsigned long) { o.semaphore = false; }},
    {"--host-flag", "N", "own a window of class \"OXMMsgWndClass\" answering message 1025 with N",
     [](Options& o, unsigned long n) { o.hostFlag = static_cast<int>(n); }},
    {"--host-window", nullptr, "own a top-level window of class \"UpdaterBaseDialogClass6\"",
     [](Options& o, unsigned long) { o.hostWindow = true; }},
    {"--show-log", nullptr, "print the diagnostic log lines each operation wrote",
     [](Options& o, unsigned long) { o.showLog = true; }},
    {"--null-texts", nullptr, "pass null pointers instead of empty texts",
     [](Options& o, unsigned long) { o.nullTexts = true; }},
    {"--record-wait", "MS", "how long \"forget\" waits for the action record (as an action run: 60000)",
     [](Options& o, unsigned long ms) { o.recordWaitMs = ms; }},
};

constexpr unsigned long kMaxCapacity = 1u << 20;
constexpr unsigned long kMaxCount = 1000000000u;

// Digits only, at most max.
bool ParseCount(const std::string& text, unsigned long max, unsigned long& value)
{
    if (text.empty() || text.size() > 10)
        return false;
    unsigned long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > max)
        return false;
    value = static_cast<unsigned long>(n);
    return true;
}

// One command with its options and its texts resolved, ready to run.
struct Invocation {
    Options options;
    const CommandSpec* spec = nullptr;
    std::vector<std::string> words;   // as given, the command name first
    std::vector<std::string> texts;   // the arguments, @FILE and @builtin:NAME read
    std::vector<unsigned long> counts; // the Count arguments, by position (0 elsewhere)
    std::string xmlSource;            // where the XML argument came from: its file name or its name
    std::string shown;                // the script line, for "> line"
};

enum class ParseOutcome { Ok, Usage, Unreadable };
// The soak's blob with every "%ROUND%" replaced by the round number, so that actions whose
// version it gives run again in every round instead of being skipped as done.
std::string WithRound(const std::string& blob, int round)
{
    static const std::string token = "%ROUND%";
    std::string out;
    size_t from = 0;
    for (size_t at; (at = blob.find(token, from)) != std::string::npos; from = at + token.size())
        out.append(blob, from, at - from).append(std::to_string(round));
    return out.append(blob, from, std::string::npos);
}

int g_hostFlagAnswer = 0;

LRESULT CALLBACK MessageWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == oxm_protocol::kHostFlagMessage)
        return g_hostFlagAnswer;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND MakeWindow(const wchar_t* cls, const wchar_t* title, bool messageOnly)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = messageOnly ? MessageWindowProc : DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    // The flag window is a hidden top-level window so that FindWindow sees it.
    return CreateWindowExW(0, cls, title, WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr, nullptr, wc.hInstance,
                           nullptr);
}

// A window destroyed at the end of the command it was made for.
class ScopedWindow {
public:
    ScopedWindow() = default;
    ~ScopedWindow() { reset(); }
    ScopedWindow(const ScopedWindow&) = delete;
    ScopedWindow& operator=(const ScopedWindow&) = delete;
    HWND get() const { return window_; }
    void reset(HWND window = nullptr)
    {
        if (window_)
            DestroyWindow(window_);
        window_ = window;
    }

private:
    HWND window_ = nullptr;
};

std::string LogPath()
{
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder)))
        return std::string();
    return ToUtf8(folder) + "\\Quorv\\Updater6\\pellionPI.log";
}

long FileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(ToWide(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    return static_cast<long>(data.nFileSizeLow);
}

// The most a file argument, a script or the log may hold: far beyond any blob, and small
// enough that a device that never ends (/dev/zero) cannot grow the host.
constexpr size_t kMaxFileBytes = 1048576;

std::string TooLarge()
{
    return "larger than " + std::to_string(kMaxFileBytes) + " bytes";
}

// Reads a whole file of at most kMaxFileBytes; on failure, the reason.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& reason)
{
    const auto wide = ToWide(path);
    WIN32_FILE_ATTRIBUTE_DATA facts;
    if (GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &facts)) {
        if (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            reason = "it is a folder";
            return false;
        }
        // Refused before a byte is read.
        if (facts.nFileSizeHigh != 0 || facts.nFileSizeLow > kMaxFileBytes) {
            reason = TooLarge();
            return false;
        }
    }
    UniqueFileHandle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        reason = oxm_client::SystemMessage(GetLastError());
        return false;
    }
    bytes.clear();
    char chunk[65536];
    DWORD got = 0;
    for (;;) {
        if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
            reason = oxm_client::SystemMessage(GetLastError());
            return false;
        }
        if (got == 0)
            return true;
        // A device or a growing file gives more than its size said.
        if (bytes.size() + got > kMaxFileBytes) {
            reason = TooLarge();
            return false;
        }
        bytes.append(chunk, got);
    }
}

void PrintLogSince(long offset)
{
    std::string text, reason;
    if (!ReadWholeFile(LogPath(), text, reason))
        return;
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

// Script lines and built-in texts may name environment variables as %NAME%, as the main job
// does for the port of its loopback version-location service; names that are not set stay.
std::string ExpandVariables(const std::string& text)
{
    const std::wstring wide = ToWide(text);
    if (wide.empty())
        return text;
    const DWORD need = ExpandEnvironmentStringsW(wide.c_str(), nullptr, 0);
    if (need == 0)
        return text;
    std::wstring expanded(need, L'\0');
    const DWORD written = ExpandEnvironmentStringsW(wide.c_str(), &expanded[0], need);
    if (written == 0 || written > need)
        return text;
    expanded.resize(written - 1);
    return ToUtf8(expanded);
}

// Splits a script line into words; double quotes group, and are dropped.
std::vector<std::string> SplitLine(const std::string& line)
{
    std::vector<std::string> words;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any || !cur.empty())
                words.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    if (any || !cur.empty())
        words.push_back(cur);
    return words;
}

const char kBuiltinPrefix[] = "builtin:";
const char kDefaultScript[] = "default_run.script";

const EmbeddedFile* FindEmbedded(const std::string& name)
{
    for (const EmbeddedFile& file : kEmbeddedFiles)
        if (name == file.name)
            return &file;
    return nullptr;
}

std::string Synopsis(const CommandSpec& spec)
{
    std::string text = spec.name;
    for (const ArgSpec& arg : spec.args) {
        text += ' ';
        text += arg.optional ? std::string("[") + arg.name + "]" : arg.name;
        if (spec.variadic && &arg == &spec.args.back())
            text += "...";
    }
    return text;
}

// Where a text argument comes from: @FILE reads a file, @builtin:NAME a file built into the
// host (whose %NAME% variables are expanded, as on script lines); anything else is the text.
ParseOutcome ResolveText(const std::string& word, std::string& text, std::string& source, std::string& problem)
{
    if (word.size() < 2 || word[0] != '@') {
        text = word;
        return ParseOutcome::Ok;
    }
    source = word.substr(1);
    if (source.rfind(kBuiltinPrefix, 0) == 0) {
        const EmbeddedFile* file = FindEmbedded(source.substr(sizeof kBuiltinPrefix - 1));
        if (!file) {
            problem = "cannot read " + source + ": no such file is built into the host";
            return ParseOutcome::Unreadable;
        }
        text = ExpandVariables(std::string(file->bytes, file->size));
        return ParseOutcome::Ok;
    }
    std::string reason;
    if (!ReadWholeFile(source, text, reason)) {
        problem = "cannot read " + source + ": " + reason;
        return ParseOutcome::Unreadable;
    }
    return ParseOutcome::Ok;
}

const OptionSpec* FindOption(const std::string& name)
{
    for (const OptionSpec& option : kOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

// Takes the options out of the words; they may stand anywhere before "--".
ParseOutcome TakeOptions(const std::vector<std::string>& all, Options& options, std::vector<std::string>& words,
                         std::string& problem)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string& w = all[i];
        if (optionsEnded || w.rfind("--", 0) != 0) {
            words.push_back(w);
        } else if (w == "--") {
            optionsEnded = true;
        } else if (const OptionSpec* option = FindOption(w)) {
            unsigned long value = 0;
            if (option->value) {
                if (i + 1 >= all.size() || !ParseCount(all[i + 1], 0x7FFFFFFF, value)) {
                    problem = "option '" + w + "' needs a number " + option->value;
                    return ParseOutcome::Usage;
                }
                ++i;
            }
            option->apply(options, value);
        } else {
            problem = "unknown option '" + w + "'";
            return ParseOutcome::Usage;
        }
    }
    return ParseOutcome::Ok;
}

// The argument description of the given word (after the command name); the last one repeats.
const ArgSpec& ArgumentAt(const CommandSpec& spec, size_t index)
{
    return spec.args[index < spec.args.size() ? index : spec.args.size() - 1];
}

ParseOutcome CheckArgumentCount(const CommandSpec& spec, size_t given, std::string& problem)
{
    size_t required = 0;
    for (const ArgSpec& arg : spec.args)
        required += arg.optional ? 0 : 1;
    if (given < required) {
        problem = std::string(spec.name) + ": missing " + spec.args[given].name + " (usage: " + Synopsis(spec) + ")";
        return ParseOutcome::Usage;
    }
    if (given > spec.args.size() && !spec.variadic) {
        problem = std::string(spec.name) + ": too many arguments (usage: " + Synopsis(spec) + ")";
        return ParseOutcome::Usage;
    }
    return ParseOutcome::Ok;
}

// The Count arguments as numbers, within what their command takes.
ParseOutcome ReadCounts(const std::vector<std::string>& words, Invocation& out, std::string& problem)
{
    const CommandSpec& spec = *out.spec;
    out.counts.assign(words.size() - 1, 0);
    for (size_t i = 0; i < out.counts.size(); ++i) {
        const ArgSpec& arg = ArgumentAt(spec, i);
        if (arg.kind != ArgKind::Count)
            continue;
        const unsigned long minimum = spec.command == Command::Soak ? 1 : 0;
        const unsigned long maximum = spec.command == Command::Map ? kMaxCapacity : kMaxCount;
        if (!ParseCount(words[i + 1], maximum, out.counts[i]) || out.counts[i] < minimum) {
            problem = std::string(spec.name) + ": " + arg.name + " must be a number from " + std::to_string(minimum) +
                      " to " + std::to_string(maximum) + ", not '" + words[i + 1] + "'";
            return ParseOutcome::Usage;
        }
    }
    return ParseOutcome::Ok;
}

// The texts of the arguments, with @FILE and @builtin:NAME read.
ParseOutcome ReadTexts(const std::vector<std::string>& words, Invocation& out, std::string& problem)
{
    out.texts.resize(words.size() - 1);
    for (size_t i = 0; i < out.texts.size(); ++i) {
        const ArgSpec& arg = ArgumentAt(*out.spec, i);
        if (arg.kind == ArgKind::Count || arg.kind == ArgKind::Path) {
            out.texts[i] = words[i + 1];
            continue;
        }
        std::string source;
        const ParseOutcome read = ResolveText(words[i + 1], out.texts[i], source, problem);
        if (read != ParseOutcome::Ok)
            return read;
        // A file named without "@" is taken as the text itself, which is seldom what was meant.
        if (arg.kind == ArgKind::Xml && source.empty() && !words[i + 1].empty()) {
            const DWORD attributes = GetFileAttributesW(ToWide(words[i + 1]).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
                std::fprintf(stderr, "%s: warning: %s names the file %s, but is taken as the text itself; write @%s "
                                     "to read the file\n",
                             kProgram, arg.name, words[i + 1].c_str(), words[i + 1].c_str());
        }
        if (arg.kind == ArgKind::Xml)
            out.xmlSource = source.empty() ? arg.name : source;
    }
    return ParseOutcome::Ok;
}

// Checks the words against the command's arguments, then reads the texts that name files: a
// usage error is reported before any file is read.
ParseOutcome BuildInvocation(const std::vector<std::string>& words, const Options& options, Invocation& out,
                             std::string& problem)
{
    out = Invocation();
    out.options = options;
    out.words = words;
    if (words.empty()) {
        problem = "no command given";
        return ParseOutcome::Usage;
    }
    out.spec = FindCommand(words[0]);
    if (!out.spec) {
        problem = "unknown command '" + words[0] + "'";
        return ParseOutcome::Usage;
    }
    ParseOutcome outcome = CheckArgumentCount(*out.spec, words.size() - 1, problem);
    if (outcome == ParseOutcome::Ok)
        outcome = ReadCounts(words, out, problem);
    if (outcome == ParseOutcome::Ok)
        outcome = ReadTexts(words, out, problem);
    return outcome;
}

// Checks every line of a script before anything runs. Options given before "run" apply to
// every line.
ParseOutcome BuildScript(const Invocation& run, std::vector<Invocation>& lines, std::string& problem)
{
    std::string script, name;
    if (run.texts.empty()) {
        const EmbeddedFile* file = FindEmbedded(kDefaultScript);
        name = std::string(kBuiltinPrefix) + kDefaultScript;
        script.assign(file->bytes, file->size);
    } else {
        name = run.texts[0];
        std::string reason;
        if (!ReadWholeFile(name, script, reason)) {
            problem = "cannot read " + name + ": " + reason;
            return ParseOutcome::Unreadable;
        }
    }
    std::istringstream in(script);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = name + ":" + std::to_string(number) + ": ";
        Options options = run.options;
        std::vector<std::string> words;
        Invocation invocation;
        ParseOutcome outcome = TakeOptions(SplitLine(ExpandVariables(line)), options, words, problem);
        if (outcome == ParseOutcome::Ok)
            outcome = BuildInvocation(words, options, invocation, problem);
        if (outcome == ParseOutcome::Ok && invocation.spec->command == Command::Run) {
            problem = "run: not on a script line";
            outcome = ParseOutcome::Usage;
        }
        if (outcome != ParseOutcome::Ok) {
            problem = where + problem;
            return outcome;
        }
        invocation.shown = line;
        lines.push_back(std::move(invocation));
    }
    return ParseOutcome::Ok;
}

// The plug-in's XML parser writes its messages to standard error without saying what it
// parsed. They are caught during the call and written again after the name of the text's file
// (or argument), so that a user can tell which input is malformed.
class NamedParserMessages {
public:
    explicit NamedParserMessages(const std::string& source) : source_(source)
    {
        if (source_.empty())
            return;
        wchar_t folder[MAX_PATH + 1] = {}, name[MAX_PATH + 1] = {};
        if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"oxm", 0, name))
            return;
        file_ = _wopen(name, _O_RDWR | _O_BINARY | _O_TRUNC | _O_TEMPORARY);  // removed when closed
        if (file_ < 0) {
            DeleteFileW(name);
            return;
        }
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
    ~NamedParserMessages()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        _dup2(saved_, 2);
        _close(saved_);
        std::string text;
        char chunk[4096];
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
    std::fflush(stdout);
    if (!problem.empty())
        std::fprintf(stderr, "%s: %s\n", kProgram, problem.c_str());
    switch (outcome) {
    case Outcome::kDone:
        return kExitSuccess;
    case Outcome::kBusy:
        return kExitBusy;
    default:
        return kExitFailure;
    }
}

struct Soaking;

class Host {
public:
    Host(const oxm_client::PluginLibrary& plugin, const oxm_client::Criteria& criteria)
        : plugin_(plugin), criteria_(criteria)
    {
    }
    // Runs one command and answers its exit code.
    int Execute(const Invocation& invocation);

private:
    int Dispatch(const Invocation& in, HWND hostWindow);
    int Eval(const Invocation& in);
    int Actions(const Invocation& in);
    int PrePost(const Invocation& in, bool pre, HWND hostWindow);
    int Map(const Invocation& in);
    int Keyfile(const Invocation& in);
    int Soak(const Invocation& in);
    void SoakRound(const Invocation& in, int round, Soaking& soaking) const;

    static const char* T(const std::string& s, const Options& opt)
    {
        return (opt.nullTexts && s.empty()) ? nullptr : s.c_str();
    }

    const oxm_client::PluginLibrary& plugin_;
    const oxm_client::Criteria& criteria_;
};

const std::string kEmpty;

// The windows the update manager owns, for the length of one command: the flag window the
// library asks whether to prompt, and a top-level window that stands for the manager itself.
struct HostWindows {
    ScopedWindow flag, host;

    explicit HostWindows(const Options& opt)
    {
        if (opt.hostFlag >= 0) {
            g_hostFlagAnswer = opt.hostFlag;
            flag.reset(MakeWindow(oxm_protocol::kHostMessageWindowClass, L"", true));
        }
        if (opt.hostWindow)
            host.reset(MakeWindow(oxm_protocol::kHostDialogClass, L"Quorv Pellion Update Manager", false));
    }
};

int Host::Execute(const Invocation& in)
{
    HostWindows windows(in.options);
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

int Host::Eval(const Invocation& in)
{
    const Options& opt = in.options;
    oxm_client::CriteriaData data(in.texts[1].c_str(), in.texts[2].c_str());
    bool criterion = true;
    ResultCode code;
    {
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
    UniqueHandle semaphore(opt.semaphore ? CreateSemaphoreW(nullptr, 0, 1, oxm_protocol::kHostSemaphoreName) : nullptr);
    ResultCode code;
    {
        NamedParserMessages messages(in.xmlSource);
        code = criteria_.ProcessActionBlob(T(in.texts[0], opt), T(in.texts[1], opt), T(in.texts[2], opt));
    }
    std::printf("ProcessActionBlob -> %d", Raw(code));
    if (semaphore) {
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

int Host::Map(const Invocation& in)
{
    const Options& opt = in.options;
    const unsigned long given = in.texts.size() > 1 ? in.counts[1] : 2048;
    // Guard bytes after the buffer show whether the plug-in wrote past what it was given.
    constexpr size_t kGuard = 16;
    std::vector<char> buffer(given + kGuard, '#');
    if (given > 0)
        buffer[0] = '\0';
    unsigned long capacity = given;
    const ResultCode code =
        criteria_.MapMissingCompURL(nullptr, T(kEmpty, opt), T(in.texts[0], opt), given ? buffer.data() : nullptr,
                                    capacity);
    bool overrun = false;
    for (size_t i = given; i < buffer.size(); ++i)
        overrun |= buffer[i] != '#';
    std::printf("MapMissingCompURL -> %d\n", Raw(code));
    if (code == ResultCode::Success && given > 0)
        std::printf("  URL: %.*s\n", static_cast<int>(strnlen(buffer.data(), given)), buffer.data());
    if (overrun)
        std::printf("  BUFFER OVERRUN\n");
    return ExitCodeOf(code);
}

int Host::Keyfile(const Invocation& in)
{
    std::vector<char> buffer(oxm_client::kKeyfileVersionCapacity + 1, '\0');
    uint32_t count = 0xFFFFFFFFu;
    const int32_t opened = plugin_.GetKeyfileVersion(0, T(in.texts[0], in.options), 0, buffer.data(), &count);
    std::printf("GetKeyfileVersion -> %d", static_cast<int>(opened));
    const bool found = opened && count > 0 && count <= oxm_client::kKeyfileVersionCapacity;
    if (opened)
        std::printf(", count %u, text \"%.*s\"", count, found ? static_cast<int>(count) : 0, buffer.data());
    std::printf("\n");
    return found ? kExitSuccess : kExitFailure;
}

// What a soak has seen so far, per operation in the order of SoakTally::kNames.
struct SoakTally {
    static constexpr int kOperations = 6;
    static constexpr const char* kNames[kOperations] = {"eval", "actions", "preapp", "postapp", "map", "keyfile"};
    std::map<int, int> codes[kOperations];  // result code -> times
    double spentMs[kOperations] = {};
    int released = 0;  // rounds whose actions released the semaphore
};

// Times the operations of one round one after the other.
class SoakClock {
public:
    SoakClock() : markMs_(NowMs()) {}
    void Start() { markMs_ = NowMs(); }
    // The time since the last mark goes to the operation.
    void Lap(SoakTally& tally, int operation)
    {
        const double now = NowMs();
        tally.spentMs[operation] += now - markMs_;
        markMs_ = now;
    }

private:
    double markMs_;
};

// A soak's state across its rounds.
struct Soaking {
    SoakTally tally;
    SoakClock clock;
    oxm_client::CriteriaData data{"<c><param1>a</param1><param2>b</param2></c>", "C:\\doc.pdf"};
    std::vector<char> buffer = std::vector<char>(4096);
    std::vector<char> version = std::vector<char>(32768);
};

void Host::SoakRound(const Invocation& in, int round, Soaking& soaking) const
{
    const std::string &productId = in.texts[1], &blob = in.texts[2], &prepost = in.texts[3], &url = in.texts[4],
                      &keyfile = in.texts[5];
    SoakTally& tally = soaking.tally;
    SoakClock& clock = soaking.clock;
    std::vector<char>& buffer = soaking.buffer;
    bool criterion = true;
    clock.Start();
    ++tally.codes[0][Raw(criteria_.EvaluateUpdateCriteria(soaking.data, "CustomComparison", criterion))];
    clock.Lap(tally, 0);
    {
        UniqueHandle semaphore(CreateSemaphoreW(nullptr, 0, 1, oxm_protocol::kHostSemaphoreName));
        const std::string roundBlob = WithRound(blob, round);
        ++tally.codes[1][Raw(criteria_.ProcessActionBlob(productId.c_str(), "", roundBlob.c_str()))];
        if (semaphore && WaitForSingleObject(semaphore.get(), 0) == WAIT_OBJECT_0)
            ++tally.released;
    }
    clock.Lap(tally, 1);
    ++tally.codes[2][Raw(criteria_.ProcessPreApp(nullptr, "", prepost.c_str(), nullptr, "en_US"))];
    clock.Lap(tally, 2);
    ++tally.codes[3][Raw(criteria_.ProcessPostApp(nullptr, "", prepost.c_str(), nullptr, "en_US"))];
    clock.Lap(tally, 3);
    unsigned long capacity = static_cast<unsigned long>(buffer.size());
    ++tally.codes[4][Raw(criteria_.MapMissingCompURL(nullptr, "", url.c_str(), buffer.data(), capacity))];
    clock.Lap(tally, 4);
    uint32_t count = 0;
    ++tally.codes[5][plugin_.GetKeyfileVersion(0, keyfile.c_str(), 0, soaking.version.data(), &count)];
    clock.Lap(tally, 5);
}

// For instance "soak codes eval 1x1000 actions 0x1000 ... released 1000", then the time spent
// in each operation.
void PrintSoakTally(const SoakTally& tally)
{
    std::printf("soak codes");
    for (int op = 0; op < SoakTally::kOperations; ++op) {
        std::printf(" %s ", SoakTally::kNames[op]);
        const char* separator = "";
        for (const auto& seen : tally.codes[op]) {
            std::printf("%s%dx%d", separator, seen.first, seen.second);
            separator = ",";
        }
    }
    std::printf(" released %d\n", tally.released);
    std::printf("soak ms");
    for (int op = 0; op < SoakTally::kOperations; ++op)
        std::printf(" %s %.0f", SoakTally::kNames[op], tally.spentMs[op]);
    std::printf("\n");
}

int Host::Soak(const Invocation& in)
{
    const int rounds = static_cast<int>(in.counts[0]);
    Soaking soaking;
    const DWORD start = GetTickCount();
    for (int round = 1; round <= rounds; ++round) {
        SoakRound(in, round, soaking);
        if (round == 1 || round % 100 == 0) {
            const ResourceFigures f = MeasureResources();
            std::printf("soak round %d handles %lu gdi %lu user %lu private %lu heap %lu committed %lu ms %lu\n",
                        round, f.handles, f.gdi, f.user, f.privateBytes, f.heapBytes, f.committedBytes,
                        static_cast<unsigned long>(GetTickCount() - start));
            std::fflush(stdout);
        }
    }
    PrintSoakTally(soaking.tally);
    return kExitSuccess;
}

int UsageError(const std::string& problem)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, problem.c_str(), kProgram);
    return kExitUsage;
}

void PrintHelp()
{
    std::printf("Usage: %s [OPTION]... COMMAND [ARGUMENT]...\n", kProgram);
    std::printf("Loads %s from the host's own folder and calls it as the update manager does.\n\n",
                ToUtf8(oxm_client::kPluginFileName).c_str());
    std::printf("Commands:\n");
    for (const CommandSpec& spec : Commands()) {
        const std::string synopsis = Synopsis(spec);
        if (synopsis.size() > 28)
            std::printf("  %s\n  %-28s %s\n", synopsis.c_str(), "", spec.summary);
        else
            std::printf("  %-28s %s\n", synopsis.c_str(), spec.summary);
    }
    std::printf("plan, records and forget use the library's own code and load no plug-in.\n");
    std::printf("\nA text argument written as @FILE is read from FILE (a file of at most %u bytes; a folder or\n"
                "a larger file is refused with exit status 66); @builtin:NAME is a file built into the\n"
                "host:",
                static_cast<unsigned>(kMaxFileBytes));
    for (const EmbeddedFile& file : kEmbeddedFiles)
        std::printf(" %s", file.name);
    std::printf(".\nA script has one command a line, with options of its own; double quotes group words,\n"
                "a line starting with # is a comment, and %%NAME%% is an environment variable\n"
                "(OXM_HOST_DIR: the host's folder).\n\n");
    std::printf("Options (before or after the command, and on script lines; \"--\" ends them):\n");
    for (const OptionSpec& option : kOptions) {
        const std::string name = std::string(option.name) + (option.value ? std::string(" ") + option.value : "");
        std::printf("  %-20s %s\n", name.c_str(), option.summary);
    }
    std::printf("  %-20s %s\n", "-h, --help", "print this help and exit");
    std::printf("  %-20s %s\n", "--version", "print the host's version and the plug-in's, without loading it");
    std::printf("\nExit codes:\n"
                "  0   the operation succeeded (keyfile: a version was found; run: every line ran)\n"
                "  1   the operation reported failure\n"
                "  2   the user cancelled the shutdown prompt\n"
                "  64  usage error (nothing was loaded)\n"
                "  66  an input file cannot be read (no operation was called)\n"
                "  69  the plug-in cannot be loaded (or, for --version, its version cannot be read)\n"
                "  75  forget: another process held the action record for the whole wait; nothing changed\n");
}

// The plug-in's version comes from its version resource, read as data: none of its code runs.
int PrintVersion()
{
    std::printf("%s %s\n", kProgram, OXM_FILE_VERSION_TEXT);
    const std::wstring path = oxm_client::PluginBesideProgram();
    DWORD error = 0;
    const std::optional<oxm_client::FileVersion> version = oxm_client::ReadFileVersion(path, &error);
    if (!version) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: cannot read the version of %s: %s\n", kProgram, ToUtf8(path).c_str(),
                     oxm_client::SystemMessage(error).c_str());
        return kExitUnavailable;
    }
    std::printf("%s %u.%u.%u.%u", ToUtf8(oxm_client::kPluginFileName).c_str(), version->major, version->minor,
                version->patch, version->build);
    if (!version->productName.empty() || !version->productVersion.empty())
        std::printf(" (%s %s)", version->productName.c_str(), version->productVersion.c_str());
    std::printf("\n");
    return kExitSuccess;
}

int Fail(int code, const std::string& problem)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", kProgram, problem.c_str());
    return code;
}

// --help or --version anywhere before "--" answers at once, without loading anything.
std::optional<int> AnswerHelpOrVersion(const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return kExitSuccess;
        }
        if (arg == "--version")
            return PrintVersion();
    }
    return std::nullopt;
}

// Checks the command line, and every line of a script, and reads the files they name; an exit
// code when something is wrong.
std::optional<int> PrepareCommand(const std::vector<std::string>& args, Invocation& command,
                                  std::vector<Invocation>& script)
{
    Options options;
    std::vector<std::string> words;
    std::string problem;
    ParseOutcome outcome = TakeOptions(args, options, words, problem);
    if (outcome == ParseOutcome::Ok)
        outcome = BuildInvocation(words, options, command, problem);
    if (outcome == ParseOutcome::Ok && command.spec->command == Command::Run)
        outcome = BuildScript(command, script, problem);
    if (outcome == ParseOutcome::Usage)
        return UsageError(problem);
    if (outcome == ParseOutcome::Unreadable)
        return Fail(kExitNoInput, problem);
    return std::nullopt;
}

// Loads the plug-in beside the host; an exit code, with the system's reason, when it cannot.
std::optional<int> LoadPlugin(oxm_client::PluginLibrary& plugin)
{
    const std::wstring path = oxm_client::PluginBesideProgram();
    switch (plugin.Load(path)) {
    case oxm_client::LoadStatus::Loaded:
        return std::nullopt;
    case oxm_client::LoadStatus::NotLoadable:
        return Fail(kExitUnavailable, "cannot load " + ToUtf8(path) + ": " + oxm_client::SystemMessage(plugin.Error()));
    case oxm_client::LoadStatus::MissingExport:
        return Fail(kExitUnavailable, ToUtf8(path) + " has no export " + plugin.MissingExport());
    }
    return Fail(kExitUnavailable, "cannot load " + ToUtf8(path));
}

// One criteria object for the whole command line or script, as the update manager keeps one
// for its run. A script succeeds once every line ran: each line prints its own result.
int RunWithPlugin(const oxm_client::PluginLibrary& plugin, const Invocation& command,
                  const std::vector<Invocation>& script)
{
    oxm_client::Criteria criteria = plugin.Create();
    std::printf("CreateAnOXMComparisonCriteria -> %s\n", criteria ? "object" : "null");
    if (!criteria)
        return Fail(kExitUnavailable, "CreateAnOXMComparisonCriteria made no object");
    Host host(plugin, criteria);
    int code = kExitSuccess;
    if (command.spec->command == Command::Run) {
        for (const Invocation& line : script) {
            std::printf("> %s\n", line.shown.c_str());
            host.Execute(line);
        }
    } else {
        code = host.Execute(command);
    }
    criteria.Destroy();
    std::printf("DestroyAnOXMComparisonCriteria done\n");
    std::fflush(stdout);
    return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(ToUtf8(argv[i]));
    SetEnvironmentVariableW(L"OXM_HOST_DIR", oxm_client::ProgramFolder().c_str());

    if (const std::optional<int> answered = AnswerHelpOrVersion(args))
        return *answered;
    // Everything is checked and read before the plug-in is loaded.
    Invocation command;
    std::vector<Invocation> script;
    if (const std::optional<int> wrong = PrepareCommand(args, command, script))
        return *wrong;
    if (NeedsNoPlugin(command.spec->command))
        return RecordCommand(command);

    oxm_client::PluginLibrary plugin;
    if (const std::optional<int> unavailable = LoadPlugin(plugin))
        return *unavailable;
    const int code = RunWithPlugin(plugin, command, script);
    plugin.Unload();
    return code;
}

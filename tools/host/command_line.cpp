/*
 * Turns the host's arguments, or the lines of a script, into Invocation objects that are checked
 * and filled in before any command runs. Words pass through TakeOptions, which removes the
 * options, and then BuildInvocation, which finds the command in a static table, checks the
 * argument count, converts the numbers and last of all resolves the texts. BuildScript sends each
 * script line through the same two steps. Failures travel as a ParseOutcome with a message in
 * problem, and the first one ends the work.
 */
#include "command_line.h"

#include "client/plugin_client.h"
#include "host_fixtures.h"
#include "platform/handles.h"

#include <windows.h>

#include <cstdio>
#include <sstream>

namespace host_cli {

using oxm_client::ToUtf8;
using oxm_client::ToWide;

namespace {

// The "map" command allocates a buffer of the size given, so this bounds that allocation.
constexpr unsigned long kMaxCapacity = 1u << 20;
// Stays below the largest signed int, to which "soak" converts its rounds.
constexpr unsigned long kMaxCount = 1000000000u;

// Digits only, at most max.
bool ParseCount(const std::string& text, unsigned long max, unsigned long& value)
{
    // Ten digits keep n below 10^10, so the 64-bit sum cannot overflow. "4294967296" is thus
    // compared with max at its true value instead of wrapping to 0. Leading zeros count towards
    // the ten.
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
    // Reached only when n is within max, so the narrowing loses nothing; on failure the caller's
    // value is left as it was.
    value = static_cast<unsigned long>(n);
    return true;
}

std::string TooLarge()
{
    return "larger than " + std::to_string(kMaxFileBytes) + " bytes";
}

// Script lines and built-in texts may name environment variables as %NAME%, as the main job
// does for the port of its loopback version-location service; names that are not set stay.
std::string ExpandVariables(const std::string& text)
{
    const std::wstring wide = ToWide(text);
    if (wide.empty())
        return text;
    // The first call only asks for the length, which includes the terminating null.
    const DWORD need = ExpandEnvironmentStringsW(wide.c_str(), nullptr, 0);
    if (need == 0)
        return text;
    std::wstring expanded(need, L'\0');
    const DWORD written = ExpandEnvironmentStringsW(wide.c_str(), &expanded[0], need);
    // More than need means the variables grew between the two calls and the buffer was too small;
    // the text is then returned unexpanded.
    if (written == 0 || written > need)
        return text;
    // Drops the terminating null, which would otherwise become part of the text: "port 80" needs 8
    // characters and is cut back to 7.
    expanded.resize(written - 1);
    return ToUtf8(expanded);
}

// Splits a script line into words; double quotes group, and are dropped.
std::vector<std::string> SplitLine(const std::string& line)
{
    std::vector<std::string> words;
    std::string cur;
    // any records that the current word had a quote, so that "" gives an empty word instead of
    // vanishing. The line echo "" "a b"c gives three words: echo, an empty one, and a bc.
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
    // The last word has no blank after it to end it. After an unclosed quote, it holds the rest of
    // the line, blanks included.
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

// Where a text argument comes from: @FILE reads a file, @builtin:NAME a file built into the
// host (whose %NAME% variables are expanded, as on script lines); anything else is the text.
ParseOutcome ResolveText(const std::string& word, std::string& text, std::string& source, std::string& problem)
{
    // A lone "@" is ordinary text. Here source is left untouched, and ReadTexts relies on its
    // being empty to tell a literal text from one that was read.
    if (word.size() < 2 || word[0] != '@') {
        text = word;
        return ParseOutcome::Ok;
    }
    source = word.substr(1);
    if (source.rfind(kBuiltinPrefix, 0) == 0) {
        // sizeof counts the terminating null of the prefix, so one is taken off to skip just the 8
        // characters of "builtin:".
        const EmbeddedFile* file = FindEmbedded(source.substr(sizeof kBuiltinPrefix - 1));
        if (!file) {
            problem = "cannot read " + source + ": no such file is built into the host";
            return ParseOutcome::Unreadable;
        }
        text = ExpandVariables(std::string(file->bytes, file->size));
        return ParseOutcome::Ok;
    }
    std::string reason;
    // Unlike a built-in file, a file on disk is taken byte for byte, with no variables expanded.
    if (!ReadWholeFile(source, text, reason)) {
        problem = "cannot read " + source + ": " + reason;
        return ParseOutcome::Unreadable;
    }
    return ParseOutcome::Ok;
}

// The whole word must match, so a value joined to its option, as in "--record-wait=5", is not
// found.
const OptionSpec* FindOption(const std::string& name)
{
    for (const OptionSpec& option : OptionSpecs())
        if (name == option.name)
            return &option;
    return nullptr;
}

// The argument description of the given word (after the command name); the last one repeats.
const ArgSpec& ArgumentAt(const CommandSpec& spec, size_t index)
{
    // Needs at least one argument in the spec, or size() - 1 would wrap around; every entry of
    // Commands() has one. For "echo a b c", index 2 falls back to args[0].
    return spec.args[index < spec.args.size() ? index : spec.args.size() - 1];
}

ParseOutcome CheckArgumentCount(const CommandSpec& spec, size_t given, std::string& problem)
{
    size_t required = 0;
    for (const ArgSpec& arg : spec.args)
        required += arg.optional ? 0 : 1;
    // spec.args[given] is the first missing argument only because required ones stand before
    // optional ones in the table. "actions P" gives 1 of 3, so the message names SECOND.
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
    // One entry for each argument keeps positions equal to those in texts: "map u 4096" gives {0,
    // 4096}.
    out.counts.assign(words.size() - 1, 0);
    for (size_t i = 0; i < out.counts.size(); ++i) {
        const ArgSpec& arg = ArgumentAt(spec, i);
        if (arg.kind != ArgKind::Count)
            continue;
        const unsigned long minimum = spec.command == Command::Soak ? 1 : 0;
        const unsigned long maximum = spec.command == Command::Map ? kMaxCapacity : kMaxCount;
        // ParseCount must come first, since the minimum is compared with the number it has just
        // stored.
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
        // "@" has no special meaning in these two kinds. The file of a Path argument is opened
        // later, by BuildScript.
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
            // This only warns: the word stays the text, and the command goes on with it.
            const DWORD attributes = GetFileAttributesW(ToWide(words[i + 1]).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
                std::fprintf(stderr, "%s: warning: %s names the file %s, but is taken as the text itself; write @%s "
                                     "to read the file\n",
                             kProgram, arg.name, words[i + 1].c_str(), words[i + 1].c_str());
        }
        // "@crit.xml" gives "crit.xml", while a literal text gives the argument's name, such as
        // "CRITERIA". No command has more than one Xml argument, so nothing is overwritten.
        if (arg.kind == ArgKind::Xml)
            out.xmlSource = source.empty() ? arg.name : source;
    }
    return ParseOutcome::Ok;
}

}  // namespace

// Every command with its arguments, checked before the plug-in is loaded.
const std::vector<CommandSpec>& Commands()
{
    // Built on the first call and kept until the program ends, so the spec pointers held by
    // Invocations stay valid. Required arguments must precede optional ones, and only the last may
    // repeat.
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

const std::vector<OptionSpec>& OptionSpecs()
{
    // The lambdas capture nothing, which lets them convert to the plain function pointer in apply.
    // Options without a number receive 0 and ignore it.
    static const std::vector<OptionSpec> options = {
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
    return options;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& reason)
{
    const auto wide = ToWide(path);
    WIN32_FILE_ATTRIBUTE_DATA facts;
    // When the attributes cannot be read, the code goes on, so that opening the file supplies the
    // reason for the failure.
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
    // Sharing for writing lets a file be read while another process has it open to append, as a
    // log may be.
    UniqueFileHandle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        reason = oxm_client::SystemMessage(GetLastError());
        return false;
    }
    // Earlier failures leave the caller's bytes alone, while a later one may leave part of the
    // file in them, so they count only when the result is true.
    bytes.clear();
    char chunk[65536];
    DWORD got = 0;
    for (;;) {
        if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
            reason = oxm_client::SystemMessage(GetLastError());
            return false;
        }
        // A successful read of zero bytes marks the end of the file.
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

std::vector<std::string> BuiltinFileNames()
{
    std::vector<std::string> names;
    for (const EmbeddedFile& file : kEmbeddedFiles)
        names.push_back(file.name);
    return names;
}

std::string Synopsis(const CommandSpec& spec)
{
    std::string text = spec.name;
    for (const ArgSpec& arg : spec.args) {
        text += ' ';
        text += arg.optional ? std::string("[") + arg.name + "]" : arg.name;
        // Comparing addresses finds the last argument, which works only because the loop takes arg
        // by reference. The results read "map URL [CAPACITY]" and "echo [TEXT]...".
        if (spec.variadic && &arg == &spec.args.back())
            text += "...";
    }
    return text;
}

ParseOutcome TakeOptions(const std::vector<std::string>& all, Options& options, std::vector<std::string>& words,
                         std::string& problem)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string& w = all[i];
        // After "--" even a text that begins with two dashes is kept as a word. A word with a
        // single dash is kept anywhere.
        if (optionsEnded || w.rfind("--", 0) != 0) {
            words.push_back(w);
        } else if (w == "--") {
            optionsEnded = true;
        } else if (const OptionSpec* option = FindOption(w)) {
            unsigned long value = 0;
            if (option->value) {
                // The limit is the largest signed int, because --host-flag stores its number in
                // one, where a negative value means no flag window. "--host-flag -1" is refused,
                // as only digits are accepted.
                if (i + 1 >= all.size() || !ParseCount(all[i + 1], 0x7FFFFFFF, value)) {
                    problem = "option '" + w + "' needs a number " + option->value;
                    return ParseOutcome::Usage;
                }
                // Steps over the number, which would otherwise be taken for a command or an
                // argument.
                ++i;
            }
            // Applied in the order given, so the later of two equal options wins.
            option->apply(options, value);
        } else {
            problem = "unknown option '" + w + "'";
            return ParseOutcome::Usage;
        }
    }
    return ParseOutcome::Ok;
}

ParseOutcome BuildInvocation(const std::vector<std::string>& words, const Options& options, Invocation& out,
                             std::string& problem)
{
    // Clears whatever an earlier use left in out, so a failed build holds no old texts or counts.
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
    // Must run first: the commands index texts and counts directly, relying on every required
    // argument being there.
    ParseOutcome outcome = CheckArgumentCount(*out.spec, words.size() - 1, problem);
    if (outcome == ParseOutcome::Ok)
        outcome = ReadCounts(words, out, problem);
    if (outcome == ParseOutcome::Ok)
        outcome = ReadTexts(words, out, problem);
    return outcome;
}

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
    // Skipped lines are counted too, so the number in a message matches the one an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        // getline removes only the line feed, so a file with Windows line ends leaves a carriage
        // return that would stick to the last word.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A "#" counts as a comment only in the first column; further in, it is an ordinary
        // character.
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = name + ":" + std::to_string(number) + ": ";
        // A fresh copy for each line keeps one line's options from reaching the next.
        Options options = run.options;
        std::vector<std::string> words;
        Invocation invocation;
        // Variables are expanded before the line is split, so a value with blanks becomes several
        // words unless the script puts the %NAME% in double quotes.
        ParseOutcome outcome = TakeOptions(SplitLine(ExpandVariables(line)), options, words, problem);
        if (outcome == ParseOutcome::Ok)
            outcome = BuildInvocation(words, options, invocation, problem);
        // Scripts cannot nest: the lines are unfolded once, here, and Host::Dispatch does nothing
        // for a Run command.
        if (outcome == ParseOutcome::Ok && invocation.spec->command == Command::Run) {
            problem = "run: not on a script line";
            outcome = ParseOutcome::Usage;
        }
        if (outcome != ParseOutcome::Ok) {
            problem = where + problem;
            return outcome;
        }
        // Keeps the line as written, before expansion, for the echo that precedes its output.
        invocation.shown = line;
        // When a later line fails, the lines already added stay in the vector, so callers must use
        // it only after Ok.
        lines.push_back(std::move(invocation));
    }
    return ParseOutcome::Ok;
}

}  // namespace host_cli

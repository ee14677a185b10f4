// The host's command line and scripts: the commands and options it knows, checked and read
// before anything runs, and the exit codes it answers.
#pragma once

#include "record_commands.h"

#include <string>
#include <vector>

namespace host_cli {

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

constexpr char kProgram[] = "oxm_host";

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

const std::vector<CommandSpec>& Commands();
const CommandSpec* FindCommand(const std::string& name);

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

const std::vector<OptionSpec>& OptionSpecs();

// The most a file argument, a script or the log may hold: far beyond any blob, and small
// enough that a device that never ends (/dev/zero) cannot grow the host.
constexpr size_t kMaxFileBytes = 1048576;
// Reads a whole file of at most kMaxFileBytes; on failure, the reason.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& reason);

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
// The names of the files built into the host (@builtin:NAME).
std::vector<std::string> BuiltinFileNames();
// "name ARG [OPTIONAL]..." of a command.
std::string Synopsis(const CommandSpec& spec);
// Takes the options out of the words; they may stand anywhere before "--".
ParseOutcome TakeOptions(const std::vector<std::string>& all, Options& options, std::vector<std::string>& words,
                         std::string& problem);
// Checks the words against the command's arguments, then reads the texts that name files: a
// usage error is reported before any file is read.
ParseOutcome BuildInvocation(const std::vector<std::string>& words, const Options& options, Invocation& out,
                             std::string& problem);
// Checks every line of a script before anything runs. Options given before "run" apply to
// every line.
ParseOutcome BuildScript(const Invocation& run, std::vector<Invocation>& lines, std::string& problem);

}  // namespace host_cli

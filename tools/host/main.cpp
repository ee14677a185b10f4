// Substitute update manager. It loads "OXMProduct.oxp" from its own folder, creates the criteria
// object through the exported factory and calls the five operations through the raw vtable
// slots of the client library, so the binary contract is checked independently of the
// library's headers. The commands on the action record (plan, records, forget) are the
// exception: they run the library's own reader and record document (record_commands.*) and
// load nothing. `oxm_host --help` lists the commands, options and exit codes.
#include "client/plugin_client.h"
#include "command_line.h"
#include "oxm_version.h"
#include "runner.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace host_cli;
using oxm_client::ToUtf8;

namespace {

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
    for (const std::string& name : BuiltinFileNames())
        std::printf(" %s", name.c_str());
    std::printf(".\nA script has one command a line, with options of its own; double quotes group words,\n"
                "a line starting with # is a comment, and %%NAME%% is an environment variable\n"
                "(OXM_HOST_DIR: the host's folder).\n\n");
    std::printf("Options (before or after the command, and on script lines; \"--\" ends them):\n");
    for (const OptionSpec& option : OptionSpecs()) {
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

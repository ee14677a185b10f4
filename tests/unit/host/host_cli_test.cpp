// The substitute host's command line: every misuse is caught before the plug-in is loaded, with
// a message on standard error and an exit code of its own; the operations' answers map to 0, 1
// and 2.
#include "support/child_process.h"
#include "support/log_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace testing_support;
using testing_support::HostRun;
using testing_support::RunBuiltHost;
using testing_support::RunHost;

namespace {

// The second and last line of every usage error, without its line ending, which the test strips
// before comparing.
const char kTry[] = "Try 'oxm_host --help'.";

// One command line with its outcome. The scratch folder's placeholder is replaced in errStart as
// well as in the arguments.
struct CliCase {
    const char* name;
    std::wstring arguments;  // "%TEMP%" stands for a scratch folder that holds "blob.xml"
    int exitCode;
    const char* errStart;  // what standard error starts with
};

void PrintTo(const CliCase& c, std::ostream* os)
{
    *os << c.name;
}

// Gives each row its own scratch folder with the input files that the table names, made before the
// host runs and removed afterwards.
class HostCli : public LogFixture, public ::testing::WithParamInterface<CliCase> {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        temp_ = MakeTempFolder(L"hostcli");
        WriteFileBytes(temp_ + L"\\blob.xml", "<DoActions>\n  <RegistryDoActionItem name='A' version='1'>\n</DoActions>\n");
        // The first line is good and the second is not. If "first" is missing from the output, the
        // whole script was checked before any line of it ran.
        WriteFileBytes(temp_ + L"\\bad_line.script", "echo first\nmap http://x/ abc\n");
        WriteFileBytes(temp_ + L"\\nested.script", "# a comment\n\nrun\n");
        // The path is written out in full, because the placeholder is known to this test and not
        // to the host.
        WriteFileBytes(temp_ + L"\\reads_missing.script", "echo first\nmap @" + ToUtf8(temp_) + "\\missing.txt\n");
        // One byte more than a file argument may hold.
        WriteFileBytes(temp_ + L"\\large.xml", "<DoActions/>" + std::string(1048577 - 12, ' '));
        // A folder with a file's name, for the rows where a path exists but cannot be read as a
        // file.
        CreateDirectoryW((temp_ + L"\\folder.xml").c_str(), nullptr);
    }
    void TearDown() override
    {
        RemoveTree(temp_);
        LogFixture::TearDown();
    }
    // Replaces every placeholder with the scratch folder, so "map @%TEMP%\missing.txt" names a
    // path inside it.
    std::wstring Expand(std::wstring text) const
    {
        // Each search starts again from the beginning of the text, so the loop ends only because
        // the folder's path does not itself contain the placeholder. The 6 is the placeholder's
        // length.
        for (size_t at; (at = text.find(L"%TEMP%")) != std::wstring::npos;)
            text.replace(at, 6, temp_);
        return text;
    }
    WideString temp_;
};

// Runs the built host once for each row, then adds stricter checks by the class of exit code: 64
// fixes the whole of standard error, and 64 or more rules out any sign of the plug-in.
TEST_P(HostCli, ExitsWithItsCodeAndSaysWhy)
{
    const CliCase& c = GetParam();
    const HostRun run = RunBuiltHost(Expand(c.arguments));
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    const std::string errStart = ToUtf8(Expand(ToWide(c.errStart)));
    // Compares just as many bytes as the row gives, so a row can stop before text that varies,
    // such as the system's reason for a failed read.
    EXPECT_EQ(run.err.substr(0, errStart.size()), errStart) << run.err;
    if (c.exitCode == 64) {
        // The problem on one line, then the pointer to the help, and nothing else.
        const size_t firstEnd = run.err.find('\n');
        // Has to be an ASSERT: without a line end, firstEnd + 1 would wrap round to 0 and the rest
        // would be the whole text again.
        ASSERT_NE(firstEnd, std::string::npos) << run.err;
        std::string rest = run.err.substr(firstEnd + 1);
        // Drops only the line endings at the very end. An extra line in between stays in and fails
        // the comparison.
        while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r'))
            rest.pop_back();
        EXPECT_EQ(rest, kTry) << run.err;
    }
    if (c.exitCode >= 64) {
        // Checked before the plug-in was loaded: no object made, no log line written, no
        // operation called.
        EXPECT_EQ(run.out.find("CreateAnOXMComparisonCriteria"), std::string::npos) << run.out;
        // This is the word that the scripts echo on their first line, so finding it would mean
        // that a script had begun to run before all of it was checked.
        EXPECT_EQ(run.out.find("first"), std::string::npos) << run.out;
        EXPECT_FALSE(PathExists(LogFilePath()));
    }
}

// Codes from 64 up are refusals made before any operation, 64 for the command line and 66 for an
// input; 0 and 1 are answers. UsageBeforeUnreadable has both faults and must give 64, so arguments
// are checked before files are opened. In MapCapacityTooLarge, 4294967296 is 2 to the 32nd, which
// cut to 32 bits would be 0, a valid capacity. BlobFileNeverEnds relies on Wine's Z: drive showing
// the Unix root. MalformedBlobFileNamed expects a message and still 0, as a bad blob does not
// change what actions answers.
const CliCase kCliCases[] = {
    // Usage errors.
    {"NoArguments", L"", 64, "oxm_host: no command given\n"},
    {"UnknownCommand", L"frob", 64, "oxm_host: unknown command 'frob'\n"},
    {"UnknownOption", L"--frob map http://x/", 64, "oxm_host: unknown option '--frob'\n"},
    {"OptionWithoutItsValue", L"map http://x/ --host-flag", 64, "oxm_host: option '--host-flag' needs a number N\n"},
    {"OptionWithAWordForItsValue", L"--host-flag yes map http://x/", 64,
     "oxm_host: option '--host-flag' needs a number N\n"},
    {"SoakWithoutArguments", L"soak", 64, "oxm_host: soak: missing ROUNDS (usage: soak ROUNDS PRODUCTID"},
    {"SoakOfNoRounds", L"soak 0 P B X U K", 64, "oxm_host: soak: ROUNDS must be a number from 1 to "},
    {"MapCapacityNotANumber", L"map http://x/ abc", 64,
     "oxm_host: map: CAPACITY must be a number from 0 to 1048576, not 'abc'\n"},
    {"MapCapacityNegative", L"map http://x/ -5", 64, "oxm_host: map: CAPACITY must be a number"},
    {"MapCapacityTooLarge", L"map http://x/ 4294967296", 64, "oxm_host: map: CAPACITY must be a number"},
    {"MissingArgument", L"eval NewPDFCheckProc \"<c/>\"", 64, "oxm_host: eval: missing DOCPATH (usage: eval TYPE"},
    {"MissingArgumentOfPreApp", L"preapp \"<PrePostApp/>\"", 64, "oxm_host: preapp: missing LANGUAGE"},
    {"TooManyArguments", L"keyfile a b", 64, "oxm_host: keyfile: too many arguments (usage: keyfile PATH)\n"},
    {"SleepWithoutANumber", L"sleep soon", 64, "oxm_host: sleep: MS must be a number"},
    {"PlanWithoutItsBlob", L"plan P", 64, "oxm_host: plan: missing BLOB (usage: plan PRODUCTID BLOB)\n"},
    {"ForgetWithoutAName", L"forget P", 64, "oxm_host: forget: missing NAME (usage: forget PRODUCTID NAME)\n"},
    {"RecordWaitWithoutANumber", L"--record-wait soon forget P N", 64,
     "oxm_host: option '--record-wait' needs a number MS\n"},
    {"ScriptLineChecked", L"run %TEMP%\\bad_line.script", 64,
     "oxm_host: %TEMP%\\bad_line.script:2: map: CAPACITY must be a number"},
    {"RunInsideAScript", L"run %TEMP%\\nested.script", 64, "oxm_host: %TEMP%\\nested.script:3: run: not on"},
    {"UsageBeforeUnreadable", L"map @%TEMP%\\missing.txt abc", 64, "oxm_host: map: CAPACITY"},
    // Inputs that cannot be read: the operation is not called.
    {"UnreadableTextFile", L"map @%TEMP%\\missing.txt", 66, "oxm_host: cannot read %TEMP%\\missing.txt: "},
    {"UnreadableBlobFile", L"actions P S @%TEMP%\\missing.xml", 66, "oxm_host: cannot read %TEMP%\\missing.xml: "},
    {"UnknownBuiltInFile", L"preapp @builtin:none.xml en_US", 66,
     "oxm_host: cannot read builtin:none.xml: no such file is built into the host\n"},
    {"UnreadablePlanBlob", L"plan P @%TEMP%\\missing.xml", 66, "oxm_host: cannot read %TEMP%\\missing.xml: "},
    {"UnreadableScript", L"run %TEMP%\\missing.script", 66, "oxm_host: cannot read %TEMP%\\missing.script: "},
    // Bounded inputs: refused before they are read whole, or read as far as the bound.
    {"BlobFileTooLarge", L"plan P @%TEMP%\\large.xml", 66,
     "oxm_host: cannot read %TEMP%\\large.xml: larger than 1048576 bytes\n"},
    {"BlobFileAFolder", L"actions P S @%TEMP%\\folder.xml", 66, "oxm_host: cannot read %TEMP%\\folder.xml: it is a folder\n"},
    {"ScriptAFolder", L"run %TEMP%\\folder.xml", 66, "oxm_host: cannot read %TEMP%\\folder.xml: it is a folder\n"},
    {"BlobFileNeverEnds", L"plan P @Z:\\dev\\zero", 66, "oxm_host: cannot read Z:\\dev\\zero: larger than 1048576 bytes\n"},
    // A FIFO without a writer: tests/scripts_cli_test.sh, which can make one.
    // A blob file named without "@" is the text itself, which is said: nothing runs.
    {"BlobFileWithoutTheAt", L"plan P %TEMP%\\blob.xml", 1,
     "oxm_host: warning: BLOB names the file %TEMP%\\blob.xml, but is taken as the text itself; write "
     "@%TEMP%\\blob.xml to read the file\n"},
    {"UnreadableFileOnAScriptLine", L"run %TEMP%\\reads_missing.script", 66,
     "oxm_host: %TEMP%\\reads_missing.script:2: cannot read %TEMP%\\missing.txt: "},
    // The operations' answers.
    {"EvalSucceeds", L"eval NewPDFCheckProc \"<c/>\" C:\\doc.pdf", 0, ""},
    {"EvalDeclines", L"eval NoSuchType \"\" \"\"", 1, ""},
    {"MapBuildsAURL",
     L"map \"http://x/?type=T&name=N&version=1&lang=en_US&os=Windows&osver=5.1&appid=App9lum&cpu=x86\"", 0, ""},
    {"MapBuildsNothing", L"map http://x/no-query", 1, ""},
    {"KeyfileWithAVersion", L"keyfile \"" + BinPath(L"keyfiles\\zero_counts.key") + L"\"", 0, ""},
    {"KeyfileWithoutAVersion", L"keyfile \"" + BinPath(L"keyfiles\\no_version.key") + L"\"", 1, ""},
    {"KeyfileMissing", L"keyfile \"%TEMP%\\missing.key\"", 1, ""},
    {"ForgetWithoutARecord", L"forget OXMHostCli_en_US Nothing", 1, "oxm_host: no record of Nothing in "},
    {"ActionsAlwaysSucceed", L"--no-semaphore actions P S \"<DoActions/>\"", 0, ""},
    // A blob that is not well-formed: the parser's message names the file it came from.
    {"MalformedBlobFileNamed", L"actions OXMHostCli_en_US S @%TEMP%\\blob.xml", 0,
     "oxm_host: %TEMP%\\blob.xml: mismatched tag at line 3\n"},
    {"MalformedInlineTextNamed", L"eval CustomComparison \"<c>\" x", 1, "oxm_host: CRITERIA: "},
    // Help and version never load the plug-in.
    {"Help", L"--help", 0, ""},
    {"ShortHelp", L"-h", 0, ""},
    {"HelpAfterACommand", L"map --help", 0, ""},
    {"Version", L"--version", 0, ""},
};

// The table has to be defined above this line, since objects of one source file are initialised in
// order and its rows hold strings built at start-up. Row names become test names, so they must be
// unique.
INSTANTIATE_TEST_SUITE_P(Table, HostCli, testing::ValuesIn(kCliCases),
                         [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); });

// Help that was asked for is a result and not an error: it goes to standard output, and standard
// error stays empty.
TEST(HostHelp, ListsEveryCommandOptionAndExitCodeOnStandardOutput)
{
    const HostRun run = RunBuiltHost(L"--help");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(run.out.rfind("Usage: oxm_host ", 0), 0u) << run.out;
    // The spaces belong to the search texts: they tie an entry to its column in the listing.
    // Without them the exit code "0" would be found inside any number, such as 1048576.
    for (const char* expected :
         {"  eval TYPE CRITERIA DOCPATH ", "  actions PRODUCTID SECOND BLOB", "  preapp BLOB LANGUAGE ",
          "  postapp BLOB LANGUAGE ", "  map URL [CAPACITY] ", "  keyfile PATH ",
          "  plan PRODUCTID BLOB ", "  records [PRODUCTID] ", "  report [CALLS] ", "  forget PRODUCTID NAME ",
          "  soak ROUNDS PRODUCTID BLOB PREPOST URL KEYFILE", "  run [SCRIPT] ", "  sleep MS ", "  echo [TEXT]... ",
          "--no-semaphore", "--host-flag N", "--host-window", "--show-log", "--null-texts", "--record-wait MS", "-h, --help",
          "--version", "@builtin:NAME", "default_run.script", "  0   ", "  1   ", "  2   ", "  64  ", "  66  ",
          "  69  ", "  75  "})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    EXPECT_EQ(run.out.find("CreateAnOXMComparisonCriteria"), std::string::npos);
}

// Uses echo to show which words the host keeps for itself and which it leaves to the command.
TEST(HostOptions, MayFollowTheCommandAndEndAtADoubleDash)
{
    // The options stand between and after the words of echo, and --host-flag takes the 1 with it,
    // so just "one two" is left to print.
    HostRun run = RunBuiltHost(L"echo one --null-texts two --host-flag 1 --host-window --show-log --no-semaphore");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\none two\n"), std::string::npos) << run.out;

    // After the double dash the same kind of words are plain text. Even --frob passes, which the
    // table above expects to be refused with 64 when it stands as an option.
    run = RunBuiltHost(L"echo one -- --show-log --frob");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The line ends on both sides make this a match of the whole line, so a dropped or an added
    // word fails it.
    EXPECT_NE(run.out.find("\none --show-log --frob\n"), std::string::npos) << run.out;
}

}  // namespace

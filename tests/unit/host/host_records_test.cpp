// The host's commands on the action record: plan runs a blob dry against the real record
// document, registry and machine facts and changes nothing; records lists what is recorded;
// forget removes one record under the document's mutex, or changes nothing while another
// process holds it.
#include "support/action_test_support.h"
#include "support/child_process.h"
#include "common/loopback_server.h"

#include "actions/ping_url.h"
#include "platform/platform_facts.h"
#include "pluginfinder/product_facts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// Splits text at each newline. The newline that ends the text adds no empty entry, while a blank
// line in the middle stays as an empty string, which the report test counts on. Empty text gives
// an empty vector, so callers check the size before they index.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Every value and sub-key below a key, with types and bytes, as one text.
std::string RegistryDump(HKEY root, const WideString& path)
{
    HKEY key = nullptr;
    // A missing key has a text of its own, so that a key newly made but still empty ("") compares
    // as different from no key at all.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "(no key)";
    std::string dump;
    for (DWORD i = 0;; ++i) {
        // Both lengths go in as buffer sizes and come back as the sizes used, so they are set
        // afresh on each pass. Any result but success ends the loop, a value of more than 4096
        // bytes included: the dump is complete only for keys whose names and data fit these
        // buffers.
        wchar_t name[512];
        DWORD nameLength = 512, type = 0, size = 4096;
        BYTE data[4096];
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        // The data is taken by its byte count and not up to a null, so terminators and zero bytes
        // inside a value count in the comparison too.
        dump += "value " + ToUtf8(name) + " type " + std::to_string(type) + " [" +
                std::string(reinterpret_cast<const char*>(data), size) + "]\n";
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD nameLength = 512;
        if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // The sub-key is opened by its bare name relative to the key still open here, which is why
        // this key is closed only after the second loop.
        dump += "key " + ToUtf8(name) + " {\n" + RegistryDump(key, name) + "}\n";
    }
    RegCloseKey(key);
    return dump;
}

// Names of the entries of a folder, so that a file made beside the record shows.
std::string FolderListing(const WideString& folder)
{
    // A missing folder gives an empty text, while an empty folder gives ".\n..\n", because the
    // search also returns the two dot entries. Only names are listed: a file whose bytes change
    // under the same name needs a comparison of its own.
    std::string listing;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return listing;
    // The first entry arrives with FindFirstFileW itself, so it is added before the next one is
    // asked for.
    do
        listing += ToUtf8(found.cFileName) + "\n";
    while (FindNextFileW(search, &found));
    FindClose(search);
    return listing;
}

// Fixture for tests that start the built host as a process and judge it by its exit code, its two
// output streams and what it leaves in the scratch folder, the registry key and the data and log
// folders.
class HostRecordTest : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        // Tests here write record documents and logs directly, before any plug-in call, so both
        // folders must exist first. The results are ignored, since a folder that already exists
        // will do as well.
        CreateDirectoryW(LogFolder().c_str(), nullptr);
        CreateDirectoryW(DataFolder().c_str(), nullptr);
    }
    // UTF-8 form of a scratch path, for putting into the text of a blob; calls on the file itself
    // use the wide temp_.
    std::string Path(const char* name) const { return Utf8(temp_) + "\\" + name; }
    // Saves the blob and returns its path, which the plan command takes after an "@". The name is
    // fixed, so a second call in one test overwrites the first blob. The file lies in temp_ and
    // therefore shows in a listing of that folder.
    WideString BlobFile(const std::string& blob) const
    {
        const WideString path = temp_ + L"\\blob.xml";
        WriteFileBytes(path, blob);
        return path;
    }
    static HostRun Host(const std::wstring& arguments) { return RunBuiltHost(arguments); }
    static std::wstring Product() { return ToWide(kProductId); }
};

// What plan says of each item against a prepared record document. Each blob's items stand on
// line 2; "%TEMP%" in a blob or an expected line stands for the test's scratch folder, "%KEY%"
// for the test's registry key with its root name, "%RECORD%" for the record document's path.
struct PlanCase {
    const char* name;
    // Pairs of action name and recorded version. When empty, no document is written at all, which
    // tests the "does not exist yet" line and not an empty document.
    std::vector<std::pair<const char*, int>> recorded;  // the document before, if any
    // The items are joined without line breaks, which keeps all of them on one line of the blob; a
    // newline between two would change the line numbers in the expected text.
    std::string items;
    // The heading is the same for every case, so the test body checks it and these lists start at
    // the second line. They are compared whole: an extra, missing or reordered line fails the
    // case.
    std::vector<std::string> expected;  // the lines after the first, in order
    // A failing item counts even when the run goes on: RefusedURLGoesOn expects 1 although its
    // second item runs. NameThatCannotBeRecorded expects 0, because the action itself runs and
    // only its record is left out.
    int exitCode = 0;                   // 1 when nothing runs or an item fails
};

// GoogleTest finds this overload by argument type and prints the case's name in its messages;
// without it, it would print the raw bytes of the struct.
void PrintTo(const PlanCase& c, std::ostream* os)
{
    *os << c.name;
}

// Goes on behind the text just put in, so a replacement that contains the searched text is not
// replaced again: "a" to "aa" in "ba" matches at 1, gives "baa" and continues at 3. The searched
// text must not be empty, since an empty one matches at every position.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

class PlanTable : public HostRecordTest, public testing::WithParamInterface<PlanCase> {
protected:
    // Used on the blob's items and on the expected lines alike, so that both name the same paths
    // and key.
    std::string Expand(const std::string& text) const
    {
        return Replace(Replace(Replace(text, "%TEMP%", Utf8(temp_)), "%KEY%", TestKeyText()), "%RECORD%",
                       Utf8(RecordPath()));
    }
};

// The table is built before any test has a scratch folder, hence the placeholders. An item is done
// when its version is not above the recorded one: with 3 recorded, versions 3 and 2 are skipped
// and 4 runs. The plan also counts what it would itself have recorded, so a second item at version
// 4 is then skipped. In the registry chain, AddValue and AddKey only attach; their records, Text
// and Sub, appear under the WriteKey step, just before its own record.
const PlanCase kPlanCases[] = {
    {"Runs",
     {},
     FileItem("NewFile", 1, "%TEMP%\\new.txt", "hello"),
     {"record document: %RECORD% does not exist yet: every action runs",
      "  1. line 2 FileDoActionItem \"NewFile\" version 1: runs", "      writes the file %TEMP%\\new.txt (5 bytes)",
      "      records NewFile version 1"}},
    {"SkippedAsDone",
     {{"Other", 1}, {"Done", 3}},
     FileItem("Done", 3, "%TEMP%\\done.txt", "d") + FileItem("Done", 2, "%TEMP%\\done.txt", "d"),
     {"record document: %RECORD%, 2 recorded",
      "  1. line 2 FileDoActionItem \"Done\" version 3: skipped as done (recorded version 3)",
      "  2. line 2 FileDoActionItem \"Done\" version 2: skipped as done (recorded version 3)", "nothing runs"},
     1},
    {"RunsAgainAtAHigherVersionThenIsDone",
     {{"Done", 3}},
     FileItem("Done", 4, "%TEMP%\\done.txt", "four") + FileItem("Done", 4, "%TEMP%\\done.txt", "again"),
     {"record document: %RECORD%, 1 recorded",
      "  1. line 2 FileDoActionItem \"Done\" version 4: runs", "      writes the file %TEMP%\\done.txt (4 bytes)",
      "      records Done version 4",
      "  2. line 2 FileDoActionItem \"Done\" version 4: skipped as done (recorded version 4)"}},
    {"NotReached",
     {},
     FileItem("Before", 1, "%TEMP%\\b.txt", "b") + AddValueItem("NoKey", "A", "String", "x", true) +
         FileItem("After", 1, "%TEMP%\\a.txt", "a"),
     {"the blob is refused at line 2, no registry key so far (continue=\"yes\" on the first registry item, or "
      "no usable Key): none of its items runs",
      "  1. line 2 FileDoActionItem \"Before\" version 1: not reached (the blob is refused)",
      "  2. line 2 RegistryDoActionItem \"NoKey\" version 1: not reached (the blob is refused here: no registry key "
      "so far (continue=\"yes\" on the first registry item, or no usable Key))",
      "  3. line 2 FileDoActionItem \"After\" version 1: not reached (the blob is refused)", "nothing runs"},
     1},
    {"MakesNothing",
     {},
     RegistryItem("Gone", 1, "DeleteValue", "", false) + "<Other/>" +
         FileItem("Moved", 1, "%TEMP%\\m.txt", "m", "Move"),
     {"the blob makes no item: nothing runs",
      "  1. line 2 RegistryDoActionItem \"Gone\" version 1: makes nothing (operation \"DeleteValue\")",
      "  2. line 2 Other: makes nothing (not an item)",
      "  3. line 2 FileDoActionItem \"Moved\" version 1: makes nothing (operation \"Move\")", "nothing runs"},
     1},
    {"RegistryChainWrittenByItsWriteKey",
     {{"Typed", 1}},
     AddValueItem("Text", "A", "String", "x", false) + AddValueItem("Typed", "B", "Integer", "7") +
         RegistryItem("Sub", 1, "AddKey", "<SubKeyName>Inner</SubKeyName>", true) +
         RegistryItem("Write", 1, "WriteKey", "", true),
     {"record document: %RECORD%, 1 recorded",
      "  1. line 2 RegistryDoActionItem \"Text\" version 1 AddValue: runs",
      "      AddValue attaches to %KEY% the value \"A\" = REG_SZ \"x\", written by a WriteKey of it",
      "      its record waits for a WriteKey of %KEY%",
      "  2. line 2 RegistryDoActionItem \"Typed\" version 1 AddValue: skipped as done (recorded version 1)",
      "  3. line 2 RegistryDoActionItem \"Sub\" version 1 AddKey: runs",
      "      AddKey attaches the key %KEY%\\Inner, written by a WriteKey of %KEY%",
      "      its record waits for a WriteKey of %KEY%",
      "  4. line 2 RegistryDoActionItem \"Write\" version 1 WriteKey: runs", "      WriteKey creates the key %KEY%",
      "      creates the key %KEY%\\Inner", "      writes the value \"A\" = REG_SZ \"x\"", "      records Text version 1",
      "      records Sub version 1", "      records Write version 1"}},
    {"DuplicateValueStopsTheRun",
     {},
     AddValueItem("One", "A", "Binary", "01", false) + AddValueItem("Two", "A", "String", "y") +
         RegistryItem("Write", 1, "WriteKey", "", true),
     {"record document: %RECORD% does not exist yet: every action runs",
      "  1. line 2 RegistryDoActionItem \"One\" version 1 AddValue: runs",
      "      AddValue attaches to %KEY% the value \"A\" = REG_BINARY of 0 bytes (Binary data is written empty), "
      "written by a WriteKey of it",
      "      its record waits for a WriteKey of %KEY%",
      "  2. line 2 RegistryDoActionItem \"Two\" version 1 AddValue: fails (%KEY% already holds a value \"A\" from "
      "this run), and the run stops here",
      "  3. line 2 RegistryDoActionItem \"Write\" version 1 WriteKey: not run (the run stopped before it)"},
     1},
    // What the run fails at whatever the desktop: the plan fails there too, and stops where it stops.
    {"PathMadeFullAsWindowsMakesIt",
     {},
     FileItem("Slashed", 1, "%TEMP%/sub/../made.txt. ", "m"),
     {"record document: %RECORD% does not exist yet: every action runs",
      "  1. line 2 FileDoActionItem \"Slashed\" version 1: runs", "      writes the file %TEMP%\\made.txt (1 bytes)",
      "      records Slashed version 1"}},
    {"RelativePathStopsTheRun",
     {},
     FileItem("Relative", 1, "made.txt", "r") + FileItem("After", 1, "%TEMP%\\a.txt", "a"),
     {"record document: %RECORD% does not exist yet: every action runs",
      "  1. line 2 FileDoActionItem \"Relative\" version 1: fails (the path \"made.txt\" is not a full path: "
      "C:\\... or \\\\server\\share\\...), and the run stops here",
      "  2. line 2 FileDoActionItem \"After\" version 1: not run (the run stopped before it)", "nothing runs"},
     1},
    {"UnknownRootStopsTheRun",
     {},
     "<RegistryDoActionItem name=\"Bad\" version=\"1\"><Key>HKEY_NOWHERE\\X</Key><Operation>WriteKey</Operation>"
     "</RegistryDoActionItem>" + FileItem("After", 1, "%TEMP%\\a.txt", "a"),
     {"record document: %RECORD% does not exist yet: every action runs",
      "  1. line 2 RegistryDoActionItem \"Bad\" version 1 WriteKey: fails (the root key \"HKEY_NOWHERE\" is not one "
      "of the registry's, such as HKEY_CURRENT_USER: error 6), and the run stops here",
      "  2. line 2 FileDoActionItem \"After\" version 1: not run (the run stopped before it)", "nothing runs"},
     1},
    {"RefusedURLGoesOn",
     {},
     URLItem("Ftp", 1, "ftp://h/x", "0") + FileItem("After", 1, "%TEMP%\\a.txt", "a"),
     {"record document: %RECORD% does not exist yet: every action runs",
      "  1. line 2 URLDoActionItem \"Ftp\" version 1: fails to ping (Refused URL: the scheme is not http), and the "
      "run goes on and records it",
      "      records Ftp version 1", "  2. line 2 FileDoActionItem \"After\" version 1: runs",
      "      writes the file %TEMP%\\a.txt (1 bytes)", "      records After version 1"},
     1},
    {"NameThatCannotBeRecorded",
     {},
     FileItem("two words", 1, "%TEMP%\\w.txt", "w"),
     {"record document: %RECORD% does not exist yet: every action runs",
      "  1. line 2 FileDoActionItem \"two words\" version 1: runs", "      writes the file %TEMP%\\w.txt (1 bytes)",
      "      records nothing: the name \"two words\" cannot be recorded, so the action runs on every update"}},
};

TEST_P(PlanTable, SaysWhatEachItemWouldDo)
{
    const PlanCase& c = GetParam();
    // Without recorded actions the file must stay absent, as those cases expect the plan to say
    // so.
    if (!c.recorded.empty()) {
        std::string document = "<?xml version=\"1.0\"?>\n<DoActionItems>";
        // The action's name becomes the element's name and its version an attribute: {"Done", 3}
        // gives a Done element with version="3".
        for (const auto& action : c.recorded)
            document += std::string("\n\t<") + action.first + " version=\"" + std::to_string(action.second) +
                        "\">\n\t</" + action.first + ">";
        WriteFileBytes(RecordPath(), document + "\n</DoActionItems>");
    }
    // Both the blob and the record document are in place before the host starts, since it reads
    // them from disk.
    const HostRun run = Host(L"plan " + Product() + L" @" + BlobFile(Blob(Expand(c.items))));
    ASSERT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // Failures that the plan foresees are part of its answer on standard output; the error stream
    // stays empty even when the exit code is 1.
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    // Guards lines[0] and the begin() + 1 below, neither of which is valid for an empty vector.
    ASSERT_GE(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0], std::string("plan for ") + kProductId +
                            ": a dry run that changes nothing; it assumes that the host holds its semaphore and that "
                            "every item it runs succeeds where this desktop decides");
    std::vector<std::string> expected;
    for (const std::string& line : c.expected)
        expected.push_back(Expand(line));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected) << run.out;
    // The plug-in is not loaded for it.
    EXPECT_EQ(run.out.find("CreateAnOXMComparisonCriteria"), std::string::npos);
}

// The case's name becomes the last part of the test's name, as in
// Items/PlanTable.SaysWhatEachItemWouldDo/Runs. Each name must therefore be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Items, PlanTable, testing::ValuesIn(kPlanCases),
                         [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// The ping's URL carries this machine's facts, asked as the URL action asks them.
TEST_F(HostRecordTest, PlanShowsTheCompletePingURL)
{
    // Two items with the same address that differ in their last argument, "0" and "1", which the
    // loop below matches with viewer false and true.
    const HostRun run = Host(L"plan " + Product() + L" @" +
                             BlobFile(Blob(URLItem("Full", 1, "http://127.0.0.1:9/loc", "0") +
                                           URLItem("Viewer", 1, "http://127.0.0.1:9/loc", "1"))));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // The facts differ from machine to machine, so the expected URL is built here with the same
    // functions and not written out as a literal.
    for (const bool viewer : {false, true}) {
        PingFacts facts;
        facts.viewer = viewer;
        facts.productId = kProductId;
        // The installed version is looked up under a word that depends on the viewer flag, so the
        // two pings can carry different versions.
        facts.installedVersion = GetInstalledVersion(PingProductWord(viewer));
        GetWindowsPlatform(facts.platformId, facts.major, facts.minor);
        // The indent before and the newline after pin the whole output line: a URL with anything
        // added at its end would not match.
        const std::string line = "      pings " + BuildPingURL("http://127.0.0.1:9/loc", facts) + "\n";
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    }
    // A literal piece of the query, checked apart from BuildPingURL: the loop takes its
    // expectation from that function and would follow any change in it.
    EXPECT_NE(run.out.find("&o=w&v="), std::string::npos) << run.out;
}

// A run of the same blob would change the key, the file, the record document (and remove its
// leftover temporary file) and write the log: the dry run leaves every byte as it was.
struct UntouchedCase {
    const char* name;
    // Need not be a valid record document: the plan must leave bytes it cannot use as they are
    // too.
    std::string document;  // the record document's bytes before
};

void PrintTo(const UntouchedCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlanChangesNothing : public HostRecordTest, public testing::WithParamInterface<UntouchedCase> {};

TEST_P(PlanChangesNothing, KeyFilesRecordAndLogStayByteIdentical)
{
    HKEY key = nullptr;
    // The key has to exist. Otherwise the dumps before and after could both read "(no key)" and
    // agree without showing anything about the value.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, TestKeyPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const wchar_t old[] = L"old";
    // The size is in bytes and includes the terminating null: four characters of two bytes, 8 in
    // all. The blob below would replace this value with "new".
    RegSetValueExW(key, L"A", 0, REG_SZ, reinterpret_cast<const BYTE*>(old), sizeof old);
    RegCloseKey(key);
    const WideString target = temp_ + L"\\target.txt";
    WriteFileBytes(target, "before");
    WriteFileBytes(RecordPath(), GetParam().document);
    // A leftover beside the record that a real run would remove; its bytes and its name are both
    // compared afterwards.
    WriteFileBytes(RecordPath() + L".tmp", "left by a save cut short");
    WriteFileBytes(LogFilePath(), "12/24/2026 00:00:00 : an earlier line\r\n");
    // Each item aims at something prepared above: the value A, target.txt, the record and the log.
    // None of the names is "Earlier", so no item is skipped as done, whichever document the case
    // uses.
    const std::string blob =
        Blob(AddValueItem("Value", "A", "String", "new", false) + RegistryItem("Write", 1, "WriteKey", "", true) +
             FileItem("File", 1, Path("target.txt"), "after") + URLItem("Ping", 1, "http://127.0.0.1:9/loc", ""));
    // Written before the listings are taken, because blob.xml lies in temp_ and would otherwise
    // show up as a new file.
    const WideString blobPath = BlobFile(blob);

    const std::string registryBefore = RegistryDump(HKEY_CURRENT_USER, TestKeyPath());
    const std::string dataBefore = FolderListing(DataFolder()), logsBefore = FolderListing(LogFolder());
    const std::string tempBefore = FolderListing(temp_), logBefore = ReadFileBytes(LogFilePath());
    const HostRun run = Host(L"plan " + Product() + L" @" + blobPath);
    // The plan succeeds for all three documents, the unusable ones included.
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // First shows that the plan did take these items as running. If it had skipped or refused
    // them, the unchanged state below would prove nothing.
    EXPECT_NE(run.out.find("\"Value\" version 1 AddValue: runs"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"File\" version 1: runs"), std::string::npos) << run.out;

    EXPECT_EQ(RegistryDump(HKEY_CURRENT_USER, TestKeyPath()), registryBefore);
    EXPECT_EQ(ReadFileBytes(target), "before");
    EXPECT_EQ(ReadFileBytes(RecordPath()), GetParam().document);
    EXPECT_EQ(ReadFileBytes(RecordPath() + L".tmp"), "left by a save cut short");
    EXPECT_EQ(FolderListing(DataFolder()), dataBefore);  // no .bad copy, nothing new
    EXPECT_EQ(FolderListing(temp_), tempBefore);
    EXPECT_EQ(ReadFileBytes(LogFilePath()), logBefore);
    EXPECT_EQ(FolderListing(LogFolder()), logsBefore);
}

// Three states of the document: a proper one, well-formed XML with another root element, and a
// proper one cut off after 30 bytes.
INSTANTIATE_TEST_SUITE_P(
    Documents, PlanChangesNothing,
    testing::Values(UntouchedCase{"RecordDocument", RecordDocument({{"Earlier", 2}})},
                    UntouchedCase{"NotARecordDocument", "<Something>else</Something>"},
                    UntouchedCase{"CutShort", RecordDocument({{"Earlier", 2}}).substr(0, 30)}),
    [](const testing::TestParamInfo<UntouchedCase>& info) { return std::string(info.param.name); });

// A record document the run cannot open for saving (read-only) knows no action: the plan says
// what the plug-in then does, which runs the action and records nothing.
TEST_F(HostRecordTest, PlanAgreesWithThePluginOnARecordItCannotSave)
{
    // The recorded version equals the one in the blob, so a plan that used this record would say
    // "skipped as done"; "runs" shows that the record was not used.
    const std::string before = RecordDocument({{"Done", 3}});
    WriteFileBytes(RecordPath(), before);
    // Read-only still allows reading but refuses opening for writing with error 5, access denied,
    // which is the number the plan has to report.
    ASSERT_TRUE(SetFileAttributesW(RecordPath().c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string blob = Blob(FileItem("Done", 3, Path("done.txt"), "d"));
    const HostRun run = Host(L"plan " + Product() + L" @" + BlobFile(blob));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    // Five lines: the heading, the state of the record document, the item, the file it writes and
    // the note that nothing is recorded. The fourth is not compared here.
    ASSERT_EQ(lines.size(), 5u) << run.out;
    // rfind with position 0 tests only whether the line starts with this text; what follows the
    // error number is left open.
    EXPECT_EQ(lines[1].rfind("record document: " + Utf8(RecordPath()) + " cannot be opened (error 5)", 0), 0u)
        << lines[1];
    EXPECT_EQ(lines[2], "  1. line 2 FileDoActionItem \"Done\" version 3: runs");
    EXPECT_EQ(lines[4], "      records nothing (the record document cannot be opened)");

    // The same blob now goes through the plug-in itself: the file must appear and the record keep
    // its bytes, just as the plan said.
    EXPECT_EQ(Run(blob), 0);
    Unload();
    EXPECT_EQ(ReadFileBytes(temp_ + L"\\done.txt"), "d");
    EXPECT_EQ(ReadFileBytes(RecordPath()), before);
    // Windows refuses to delete a read-only file, so the attribute is cleared to let the scratch
    // files be removed.
    SetFileAttributesW(RecordPath().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(HostRecordTest, PlanOfABlobThatIsNotWellFormedRunsNothing)
{
    const HostRun run = Host(L"plan " + Product() + L" @" + BlobFile("<DoActions>\n<FileDoActionItem>\n</DoActions>"));
    ASSERT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[1], "the blob is not well-formed (mismatched tag at line 3, column 3): nothing runs");
    // The plan must not create a record document where there was none.
    EXPECT_FALSE(PathExists(RecordPath()));
}

TEST_F(HostRecordTest, RecordsListsNamesAndVersionsInTheDocumentsOrder)
{
    // "Second" stands before "First" and version 7 before 3, so a listing sorted by name or by
    // rising version would fail.
    WriteFileBytes(RecordPath(), RecordDocument({{"Second", 7}, {"First", 3}}));
    HostRun run = Host(L"records " + Product());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{Utf8(RecordPath()) + ": 2 recorded", "  Second version 7", "  First version 3"}));

    // With the whole data folder gone the command still succeeds: having no record is an answer
    // and not an error.
    RemoveTree(DataFolder());
    run = Host(L"records " + Product());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, Utf8(RecordPath()) + " does not exist: no action is recorded\n");
}

// Without a product id: every record document of the data folder, by product id, and nothing
// of the files beside them.
TEST_F(HostRecordTest, RecordsWithoutAProductListEveryProduct)
{
    // Written first but expected last, which shows that the listing does not follow the order in
    // which the files were made.
    const WideString zeta = DataFolder() + L"\\Zeta_en_US.oxp.xml";
    WriteFileBytes(zeta, RecordDocument({{"Z", 2}}));
    WriteFileBytes(RecordPath(), RecordDocument({{"First", 3}}));
    // Both neighbours begin with the full name of a record document and differ only in what
    // follows ".xml", so a match on the beginning of the name would list them by mistake.
    WriteFileBytes(RecordPath() + L".tmp", "half");
    WriteFileBytes(RecordPath() + L".bad", "bad");
    const HostRun run = Host(L"records");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{Utf8(RecordPath()) + ": 1 recorded", "  First version 3",
                                                         Utf8(zeta) + ": 1 recorded", "  Z version 2"}));

    RemoveTree(DataFolder());
    // The folder is made again but left empty, which gets a message of its own, unlike a missing
    // document of one named product.
    CreateDirectoryW(DataFolder().c_str(), nullptr);
    const HostRun empty = Host(L"records");
    ASSERT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_EQ(empty.out, Utf8(DataFolder()) + " holds no record document: no action is recorded\n");
}

// What support staff read: the records, then the last calls of the log, each under its product.
TEST_F(HostRecordTest, ReportShowsTheRecordsBesideTheLastCalls)
{
    // Two calls under different product ids: the first records its action, the second fails on a
    // relative path. Run returns 0 for both, so the failure shows only in the log.
    EXPECT_EQ(Run(Blob(FileItem("One", 1, Path("one.txt"), "1")), "First_en_US"), 0);
    EXPECT_EQ(Run(Blob(FileItem("Two", 1, "relative.txt", "2")), kProductId), 0);
    Unload();
    // The 1 limits how many calls are printed, not how many are counted: the heading still says 2
    // calls, and the one shown keeps its number in the log, "call 2".
    const HostRun run = Host(L"report 1");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    const WideString first = DataFolder() + L"\\First_en_US.oxp.xml";
    // The failed run saved no record document, so its product has none to list.
    ASSERT_GE(lines.size(), 4u) << run.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{Utf8(first) + ": 1 recorded", "  One version 1", "",
                                        Utf8(LogFilePath()) + ": 2 ProcessActionBlob calls, the last 1 of them:"}))
        << run.out;
    ASSERT_GE(lines.size(), 6u) << run.out;
    EXPECT_EQ(lines[4], std::string("call 2, product ") + kProductId);
    std::vector<std::string> texts;
    for (size_t i = 5; i < lines.size(); ++i) {
        // Each log line is a time, " : " and a text. The time varies, so it is cut off: the colons
        // inside it have no spaces around them, the first " : " is the separator, and 3 is its
        // length.
        const size_t mark = lines[i].find(" : ");
        ASSERT_NE(mark, std::string::npos) << lines[i];
        texts.push_back(lines[i].substr(mark + 3));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Entering ProcessActionBlob()", std::string("  Product id: ") + kProductId,
                                               "Got DoActions semaphore",
                                               "  Action failed, the run stops: Two version 1, file relative.txt, error 2",
                                               "Released DoActions semaphore", "Exiting ProcessActionBlob()"}))
        << run.out;
}

// A child process of the build's bin folder that is ended if the test leaves it running.
class Holder {
public:
    explicit Holder(const std::wstring& arguments)
    {
        // The program's path is quoted because the folder may contain spaces; the arguments are
        // appended as they are, so the caller quotes its own.
        std::wstring commandLine = L"\"" + BinPath(L"oxm_record_child.exe") + L"\" " + arguments;
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        // CreateProcessW may write into the command line, hence the address of a writable buffer.
        // On failure process_ stays null, which Started reports and the destructor accepts.
        if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            process_ = pi.hProcess;
        }
    }
    ~Holder()
    {
        if (!process_)
            return;
        // A wait of 0 ms only asks whether the child has ended already. TerminateProcess returns
        // before the process is gone, so the second wait, of up to 30 seconds, keeps the test from
        // going on while the child may still hold the document.
        if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
            TerminateProcess(process_, 9);
            WaitForSingleObject(process_, 30000);
        }
        CloseHandle(process_);
    }
    // A copy would end the same process and close the same handle twice.
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool Started() const { return process_ != nullptr; }

private:
    HANDLE process_ = nullptr;
};

TEST_F(HostRecordTest, ForgetRemovesOneRecordSoThatTheActionRunsAgain)
{
    // Looked up, the last of two records of one name counts: both go, or the first would count.
    WriteFileBytes(RecordPath(), RecordDocument({{"Keep", 3}, {"Again", 1}, {"Again", 2}, {"Tail", 1}}));
    HostRun run = Host(L"forget " + Product() + L" Again");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "forgot Again: it runs again at the next update (" + Utf8(RecordPath()) + " saved)\n");
    // The whole file is compared: the other records keep their order, and no blank line or indent
    // stays behind where the two were.
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Keep", 3}, {"Tail", 1}}));
    EXPECT_FALSE(PathExists(RecordPath() + L".tmp"));

    // The plug-in then runs it again and records it anew.
    EXPECT_EQ(Run(Blob(FileItem("Again", 2, Path("again.txt"), "a"))), 0);
    Unload();
    EXPECT_EQ(ReadFileBytes(temp_ + L"\\again.txt"), "a");
    // The new record stands at the end, behind Tail, and not where the old ones were.
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Keep", 3}, {"Tail", 1}, {"Again", 2}}));

    // An action without a record: nothing changes.
    const std::string before = ReadFileBytes(RecordPath());
    // A name without a record is an error, exit code 1, and the document is not even saved again
    // with other bytes.
    run = Host(L"forget " + Product() + L" Missing");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "oxm_host: no record of Missing in " + Utf8(RecordPath()) + "; nothing changed\n");
    EXPECT_EQ(ReadFileBytes(RecordPath()), before);
}

TEST_F(HostRecordTest, ForgetWhileAnotherProcessHoldsTheDocumentChangesNothing)
{
    const std::string before = RecordDocument({{"Held", 1}});
    WriteFileBytes(RecordPath(), before);
    // The process id keeps test programs that run at the same time from sharing one event.
    const std::wstring ready = L"OXMHostForget_" + std::to_wstring(GetCurrentProcessId());
    // Manual reset and not signalled at first: once set it stays set, so a signal that comes
    // before the wait is not lost.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, ready.c_str());
    ASSERT_NE(event, nullptr);
    {
        // Declared in an inner block so that its destructor ends the child before the event is
        // closed.
        Holder holder(L"hold \"" + RecordPath() + L"\" " + ready + L" 120000");
        ASSERT_TRUE(holder.Started());
        // The host may start only once the child has signalled; started earlier, it could reach
        // the document first and forget the record.
        ASSERT_EQ(WaitForSingleObject(event, 60000), WAIT_OBJECT_0);
        // The short wait keeps the test quick, and its 300 has to come back in the message.
        const HostRun run = Host(L"--record-wait 300 forget " + Product() + L" Held");
        // 75 tells a caller that the document was busy, apart from the 1 given when there is no
        // such record.
        EXPECT_EQ(run.exitCode, 75) << run.out;
        EXPECT_EQ(run.err, "oxm_host: " + Utf8(RecordPath()) +
                               " is in use by another process (waited 300 ms); nothing changed\n");
        EXPECT_EQ(ReadFileBytes(RecordPath()), before);
    }
    CloseHandle(event);
}

}  // namespace

namespace {

// A ping the plug-in could not send waits in the outbox: records lists it after the records,
// and forget with its URL drops it, so that no later call sends it.
TEST_F(HostRecordTest, RecordsListsTheWaitingPingsAndForgetDropsOne)
{
    // Nothing listens on this port, so the ping fails. The action counts as done all the same: it
    // is recorded, and its ping goes to the outbox.
    const std::string url = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/loc";
    EXPECT_EQ(Run(Blob(URLItem("Ping", 1, url, "0"))), 0);
    Unload();
    const WideString outbox = DataFolder() + L"\\" + Product() + L".oxp.outbox.xml";
    std::string ping;
    // The URL in use differs from the one in the blob, so it is read from the log; 7 is the length
    // of "URL is ". If several lines match, the last one counts.
    for (const std::string& line : LogTexts())
        if (line.rfind("URL is ", 0) == 0)
            ping = line.substr(7);
    ASSERT_FALSE(ping.empty());

    HostRun run = Host(L"records " + Product());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0], Utf8(RecordPath()) + ": 1 recorded");
    EXPECT_EQ(lines[1], "  Ping version 1");
    EXPECT_EQ(lines[2], Utf8(outbox) + ": 1 pings waiting to be sent again");
    // The time of the first try varies, so only the leading "20" of its year is compared.
    EXPECT_EQ(lines[3].rfind("  \"" + ping + "\" first tried 20", 0), 0u) << lines[3];

    run = Host(L"forget " + Product() + L" " + ToWide(ping));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "forgot the waiting ping \"" + ping + "\": it is not sent again (" + Utf8(outbox) + " saved)\n");
    // Forgetting the same ping again finds nothing, which shows that the first call saved the
    // change and did not just report it.
    run = Host(L"forget " + Product() + L" " + ToWide(ping));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "oxm_host: no ping of " + ping + " waits in " + Utf8(outbox) + "; nothing changed\n");
    run = Host(L"records " + Product());
    // The emptied outbox document stays and is listed with 0 pings; a product that has no outbox
    // gets no such line.
    EXPECT_EQ(Lines(run.out).back(), Utf8(outbox) + ": 0 pings waiting to be sent again");
}

// The commands hold a product id to the plug-in's rule and a document to its limit: none of
// them reads, makes or changes a document an action run would not.
TEST_F(HostRecordTest, CommandsRefuseWhatTheRunRefuses)
{
    const std::string refused = "the product id names no action record (it holds a path separator)";
    HostRun run = Host(L"plan a/b @" + BlobFile(Blob(FileItem("F", 1, Path("f.txt"), "f"))));
    ASSERT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(refused + ": nothing runs\n"), std::string::npos) << run.out;
    // A plan that went on after the refusal would print an item's "runs" followed by its indented
    // "writes" line; the item's path is valid, so only the product id stops it.
    EXPECT_EQ(run.out.find("runs\n      writes"), std::string::npos) << run.out;
    for (const wchar_t* command : {L"records a/b", L"forget a/b F"}) {
        run = Host(command);
        EXPECT_NE(run.exitCode, 0) << run.out;
        EXPECT_NE(run.err.find(refused), std::string::npos) << run.err;
    }
    // Only the two dot entries: none of the three commands left a document or a temporary file in
    // the folder that SetUp made.
    EXPECT_EQ(FolderListing(DataFolder()), ".\n..\n");

    (void)WriteSparseFile(RecordPath(), 600ull << 20);
    // 600 shifted left by 20 is 629145600 bytes, far above the limit of 16777216, which is 16
    // shifted by 20. The file is sparse, so it takes up hardly any disk space.
    run = Host(L"records " + Product());
    EXPECT_NE(run.exitCode, 0) << run.out;
    EXPECT_NE(run.err.find(Utf8(RecordPath()) + " is too large (629145600 bytes, at most 16777216)"),
              std::string::npos)
        << run.err;
    // For the plan an oversized document is a finding about the run, so it stands on standard
    // output, whereas records reports it on the error stream.
    run = Host(L"plan " + Product() + L" @" + BlobFile(Blob(FileItem("F", 1, Path("f.txt"), "f"))));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("is too large (629145600 bytes, at most 16777216): it is left as it is and no action runs"),
              std::string::npos)
        << run.out;
    // The size is enough to show that neither command replaced or shortened the document.
    EXPECT_EQ(FileSize(RecordPath()), 600ull << 20);
    DeleteFileW(RecordPath().c_str());
}

}  // namespace

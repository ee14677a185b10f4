// EvaluateUpdateCriteria as the host calls it: slot 0 of an object from the built DLL, with a
// criteria data object of the host's own making.
#include "support/loaded_plugin.h"
#include "support/log_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace testing_support;

// The host's criteria data class, counting its calls: of its nine virtual operations the library
// may call only slot 0 (criteria text) and slot 8 (document path).
class HostCriteriaData : public oxm_client::CriteriaData {
public:
    // Both texts are moved into members that nothing changes afterwards, so the pointers handed
    // out by slots 0 and 8 stay valid for as long as this object lives.
    HostCriteriaData(std::string criteria, std::string path)
        : CriteriaData(nullptr, nullptr), criteria_(std::move(criteria)), path_(std::move(path))
    {
    }
    const char* CriteriaText() override
    {
        ++criteriaCalls;
        return criteria_.c_str();
    }
    // Slots 1 to 7 share one counter, so a single check for zero covers them. A call that should
    // not happen still gets a readable string rather than null, and shows as a failed expectation.
    const char* Slot1() override { return Unused(); }
    const char* Slot2() override { return Unused(); }
    const char* Slot3() override { return Unused(); }
    const char* Slot4() override { return Unused(); }
    const char* Slot5() override { return Unused(); }
    const char* Slot6() override { return Unused(); }
    const char* Slot7() override { return Unused(); }
    const char* DocumentPath() override
    {
        ++pathCalls;
        return path_.c_str();
    }

    int criteriaCalls = 0;
    int pathCalls = 0;
    int unusedCalls = 0;

private:
    const char* Unused()
    {
        ++unusedCalls;
        return "";
    }
    std::string criteria_;
    std::string path_;
};

// One call and what must come of it. The label also becomes the test's name, so labels must be
// unique and hold nothing but letters, digits and underscores.
struct Row {
    const char* label;
    const char* type;
    std::string criteria;
    std::string path;
    int code;
    bool criterion;                  // the host sets true beforehand
    std::vector<std::string> lines;  // empty: no log at all
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.label;
}

class EvaluateUpdateCriteria : public LogFixture, public ::testing::WithParamInterface<Row> {};

// Makes one call on a freshly loaded plug-in and compares its code, the criterion, the slots used
// and the log with the row.
TEST_P(EvaluateUpdateCriteria, AnswersAndLogsAsTheTypeSays)
{
    const Row& row = GetParam();
    // Held in an optional so that the test can unload the plug-in before it looks at the log. The
    // assertion below tests the LoadedPlugin inside; the optional itself is engaged from here on.
    std::optional<LoadedPlugin> plugin(std::in_place);
    ASSERT_TRUE(*plugin);
    HostCriteriaData data(row.criteria, row.path);
    // Starting from true makes a call that writes false visible. It cannot tell an untouched
    // criterion from one set to true; the separate test below starts from false for that.
    bool criterion = true;

    // Takes what the call writes to standard error out of the test's output. The text is dropped
    // unread, but it has to be fetched, because gtest allows one capture at a time.
    testing::internal::CaptureStderr();
    const int code = Code(plugin->Object().EvaluateUpdateCriteria(data, row.type, criterion));
    testing::internal::GetCapturedStderr();
    // Unloading comes before the log checks, so they also cover anything written while the plug-in
    // goes down. The data object is still alive at this point.
    plugin.reset();

    EXPECT_EQ(code, row.code);
    EXPECT_EQ(criterion, row.criterion);
    EXPECT_EQ(data.unusedCalls, 0);
    // A row without lines means the type was declined by its name alone: no log file was made, and
    // neither the criteria text nor the path was even asked for.
    if (row.lines.empty()) {
        EXPECT_FALSE(PathExists(LogFilePath()));
        EXPECT_EQ(data.criteriaCalls + data.pathCalls, 0);
    } else {
        // Readable at once: the log was closed again.
        EXPECT_EQ(LogTexts(), row.lines);
    }
}

// Of these elements four are logged, in document order: param2, param1, param3 and the second
// param1. The element named other, the capitalised Param3 and the param1 inside group are passed
// over, so names are matched by case and only directly below the root. The entity arrives decoded,
// as "first & foremost", and the spaces and line break of param3 are kept. The white space before
// the root does no harm.
const char kCustom[] =
    "\r\n\t <criterion>\n"
    "  <param2>second</param2>\n"
    "  <other>skipped</other>\n"
    "  <param1>first &amp; foremost</param1>\n"
    "  <Param3>wrong case</Param3>\n"
    "  <param3>  two\n  lines </param3>\n"
    "  <group><param1>nested</param1></group>\n"
    "  <param1>again</param1>\n"
    "</criterion>";

// Code 0 goes with a criterion turned to false, and NewPDFCheckProc alone gives it, whatever its
// texts hold. CustomComparison logs but still answers 1 and leaves the criterion true. In
// CustomNotWellFormed, param1 is complete but the root is never closed, and its value is not
// logged: parameters appear only when the whole text parses. Type names must match exactly, as the
// rows with lower case and with a trailing space show.
INSTANTIATE_TEST_SUITE_P(
    Types, EvaluateUpdateCriteria,
    testing::Values(
        Row{"KeyFileComparison", "KeyFileComparison", "<c/>", "C:\\d.pdf", 1, true, {}},
        Row{"MacPlistLookup", "MacPlistLookup", "<c/>", "C:\\d.pdf", 1, true, {}},
        Row{"WinRegistryLookup", "WinRegistryLookup", "<c/>", "C:\\d.pdf", 1, true, {}},
        Row{"OSPlatformLookup", "OSPlatformLookup", "<c/>", "C:\\d.pdf", 1, true, {}},
        Row{"OSLanguageLookup", "OSLanguageLookup", "<c/>", "C:\\d.pdf", 1, true, {}},
        Row{"CPUArchitecture", "CPUArchitecture", "<c/>", "C:\\d.pdf", 1, true, {}},
        Row{"CustomComparison",
            "CustomComparison",
            kCustom,
            "C:\\d.pdf",
            1,
            true,
            // The line break inside a parameter stays inside its line.
            {"Entering Custom Proc", "Param2: second", "Param1: first & foremost", "Param3:   two%0A  lines ",
             "Param1: again"}},
        Row{"NewPDFCheckProc",
            "NewPDFCheckProc",
            "<criterion><param1>x</param1></criterion>",
            "C:\\Docs\\Report \xC3\xA9t\xC3\xA9.pdf",
            0,
            false,
            {"NewPDFCheckProc", "Comparison criteria data: <criterion><param1>x</param1></criterion>",
             "Document path: C:\\Docs\\Report \xC3\xA9t\xC3\xA9.pdf"}},
        Row{"OtherText", "SomethingElse", kCustom, "C:\\d.pdf", 1, true, {}},
        // Extra rows for the edges of the two types that do something.
        Row{"CustomWhitespaceOnly", "CustomComparison", " \t\r\n ", "", 1, true, {"Entering Custom Proc"}},
        Row{"CustomEmpty", "CustomComparison", "", "", 1, true, {"Entering Custom Proc"}},
        Row{"CustomNotWellFormed", "CustomComparison", "<c><param1>x</param1>", "", 1, true,
            {"Entering Custom Proc"}},
        Row{"CustomNotXml", "CustomComparison", "param1=x", "", 1, true, {"Entering Custom Proc"}},
        Row{"NewPDFCheckProcEmptyTexts", "NewPDFCheckProc", "", "", 0, false,
            {"NewPDFCheckProc", "Comparison criteria data: ", "Document path: "}},
        Row{"NewPDFCheckProcNotXml", "NewPDFCheckProc", "not <xml", "x", 0, false,
            {"NewPDFCheckProc", "Comparison criteria data: not <xml", "Document path: x"}},
        Row{"LowerCaseKnownType", "newpdfcheckproc", "", "", 1, true, {}},
        Row{"KnownTypeWithSpace", "CustomComparison ", kCustom, "", 1, true, {}},
        Row{"EmptyType", "", kCustom, "", 1, true, {}}),
    [](const testing::TestParamInfo<Row>& info) { return info.param.label; });

// Each run starts with a clean log folder.
using EvaluateUpdateCriteriaLog = LogFixture;

// Both calls go to the same object and share one criterion, so the second would show any change it
// made to what the first left behind.
TEST_F(EvaluateUpdateCriteriaLog, DeclinedTypeLeavesCriterionAndLogAsTheyWere)
{
    // A declined type writes nothing and leaves a criterion set earlier (here false) as it is.
    ClearLogFolder();
    std::optional<LoadedPlugin> plugin(std::in_place);
    ASSERT_TRUE(*plugin);
    HostCriteriaData data("<c/>", "p");
    // False from the start, unlike in the table: a declined type that wrote true would go unseen
    // there and is caught here.
    bool criterion = false;
    EXPECT_EQ(Code(plugin->Object().EvaluateUpdateCriteria(data, "NewPDFCheckProc", criterion)), 0);
    EXPECT_EQ(Code(plugin->Object().EvaluateUpdateCriteria(data, "KeyFileComparison", criterion)), 1);
    EXPECT_FALSE(criterion);
    plugin.reset();
    // Exactly the three lines of the first call; a fourth would mean that the declined type had
    // logged.
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"NewPDFCheckProc", "Comparison criteria data: <c/>",
                                                    "Document path: p"}));
    ClearLogFolder();
}

}  // namespace

// The three answers a blob author gets agree, item by item: what `oxm-blob check` finds, what
// `oxm_host plan` says each item does, and what a real ProcessActionBlob then does and logs.
// Every blob holds the item under test, "Item", and a file item "After" behind it.
#include "support/action_test_support.h"
#include "support/child_process.h"

#include <ostream>

using namespace testing_support;

namespace {

struct ParityCase {
    const char* label;
    std::string items;    // "%TEMP%" stands for the test's scratch folder
    bool utf16;           // the blob saved as UTF-16 with its byte-order mark
    const char* checkId;  // what the checker finds, or null for a clean blob
    const char* planSays; // what plan says of "Item" after its heading, or null when it names no item
    bool afterRuns;       // plan and run: "After" is carried out
    bool recorded;        // run: "Item" is recorded as done
    const char* logLine;  // run: the start of the line the log has for it, or null for none
};

void PrintTo(const ParityCase& c, std::ostream* os)
{
    *os << c.label;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::string Utf16(const std::string& text)
{
    std::string out = "\xFF\xFE";
    for (const char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

class PlanParityTest : public ActionTest, public ::testing::WithParamInterface<ParityCase> {};

TEST_P(PlanParityTest, CheckPlanAndRunAgree)
{
    const ParityCase& c = GetParam();
    const std::string text =
        Blob(Replaced(c.items, "%TEMP%", Utf8(temp_)) + FileItem("After", 1, Utf8(temp_ + L"\\after.txt"), "a"));
    const std::string blob = c.utf16 ? Utf16(text) : text;
    const WideString file = temp_ + L"\\blob.xml";
    WriteFileBytes(file, blob);

    std::string checked;
    const int checkCode = RunProgram(L"oxm-blob.exe", L"check \"" + file + L"\"", checked);
    if (c.checkId) {
        EXPECT_EQ(checkCode, 1) << checked;
        EXPECT_NE(checked.find(std::string("[") + c.checkId + "]"), std::string::npos) << checked;
    } else {
        EXPECT_EQ(checkCode, 0) << checked;
    }

    const HostRun plan = RunBuiltHost(L"plan " + ToWide(kProductId) + L" @\"" + file + L"\"");
    const bool planFails = !c.afterRuns || !c.recorded || (c.planSays && std::string(c.planSays) != "runs");
    EXPECT_EQ(plan.exitCode, planFails ? 1 : 0) << plan.out << plan.err;
    if (c.planSays) {
        const size_t item = plan.out.find("\"Item\" version 1");
        ASSERT_NE(item, std::string::npos) << plan.out;
        const std::string line = plan.out.substr(item, plan.out.find('\n', item) - item);
        EXPECT_NE(line.find(std::string(": ") + c.planSays), std::string::npos) << line;
    } else {
        EXPECT_EQ(plan.out.find("\"Item\""), std::string::npos) << plan.out;
    }
    EXPECT_EQ(plan.out.find("\"After\" version 1: runs") != std::string::npos, c.afterRuns) << plan.out;

    Run(blob);
    Unload();
    EXPECT_EQ(PathExists(temp_ + L"\\after.txt"), c.afterRuns);
    EXPECT_EQ(ReadFileBytes(RecordPath()).find("<Item ") != std::string::npos, c.recorded);
    const std::vector<std::string> lines = TakeLog(false);
    if (c.logLine)
        EXPECT_TRUE(HasLineStarting(lines, Replaced(c.logLine, "%TEMP%", Utf8(temp_))))
            << ::testing::PrintToString(lines);
}

const std::string kBadRoot = "<RegistryDoActionItem name=\"Item\" version=\"1\"><Key>HKEY_NOWHERE\\X</Key>"
                             "<Operation>WriteKey</Operation></RegistryDoActionItem>";

INSTANTIATE_TEST_SUITE_P(
    Blobs, PlanParityTest,
    ::testing::Values(
        ParityCase{"Clean", FileItem("Item", 1, "%TEMP%\\item.txt", "i"), false, nullptr, "runs", true, true, nullptr},
        ParityCase{"ForwardSlashes", FileItem("Item", 1, "%TEMP%/sub/./item.txt", "i"), false, nullptr, "runs", true,
                   true, nullptr},
        ParityCase{"TrailingSpace", FileItem("Item", 1, "%TEMP%\\item.txt ", "i"), false, "path-trailing-space",
                   "runs", true, true, nullptr},
        ParityCase{"RelativePath", FileItem("Item", 1, "item.txt", "i"), false, "path-not-absolute", "fails (", false,
                   false, "  Action failed, the run stops: Item version 1, file item.txt, error "},
        ParityCase{"UnknownRoot", kBadRoot, false, "key-root-unknown", "fails (", false, false,
                   "  Action failed, the run stops: Item version 1, registry WriteKey HKEY_NOWHERE\\X, error 6"},
        ParityCase{"RefusedURL", URLItem("Item", 1, "ftp://127.0.0.1/loc", "0"), false, "url-not-accepted",
                   "fails to ping", true, true, "Refused URL: the scheme is not http"},
        ParityCase{"UnknownValueType", AddValueItem("Item", "V", "Text", "x", false), false, "blob-refused",
                   "not reached", false, false, "  Action blob refused, no action run: RegistryDoActionItem \"Item\""},
        ParityCase{"Utf16", FileItem("Item", 1, "%TEMP%\\item.txt", "i"), true, "encoding-not-utf8", nullptr, false,
                   false, "  Action blob not well-formed, no action run: "}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

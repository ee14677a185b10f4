// What the log says of a blob that runs nothing, and of each call: the product id on a line of
// its own, the parser's complaint with its line, the refused item with its line and why.
#include "support/action_test_support.h"

#include <ostream>

using namespace testing_support;

namespace {

struct BlobLogCase {
    const char* label;
    std::string blob;
    const char* line;  // the line the run logs after "Got DoActions semaphore", or null for none
};

void PrintTo(const BlobLogCase& c, std::ostream* os)
{
    *os << c.label;
}

class ActionLogTest : public ActionTest, public ::testing::WithParamInterface<BlobLogCase> {};

TEST_P(ActionLogTest, LinesOfTheCall)
{
    const BlobLogCase& c = GetParam();
    EXPECT_EQ(Run(c.blob), 0);
    const std::vector<std::string> lines = TakeLog(false);
    std::vector<std::string> expected = {"Entering ProcessActionBlob()", std::string("  Product id: ") + kProductId,
                                         "Got DoActions semaphore"};
    if (c.line)
        expected.push_back(c.line);
    expected.insert(expected.end(), {"Released DoActions semaphore", "Exiting ProcessActionBlob()"});
    EXPECT_EQ(lines, expected);
}

const std::string kNoType = "<RegistryDoActionItem name=\"V\" version=\"1\"><Key>HKEY_CURRENT_USER\\Software\\X</Key>"
                            "<Operation>AddValue</Operation><ValueName>v</ValueName></RegistryDoActionItem>";

INSTANTIATE_TEST_SUITE_P(
    Blobs, ActionLogTest,
    ::testing::Values(
        BlobLogCase{"NothingToRun", "<DoActions/>", nullptr},
        BlobLogCase{"Empty", "", "  Action blob not well-formed, no action run: no element found at line 1"},
        BlobLogCase{"MismatchedTag", "<DoActions>\n<A>\n</DoActions>",
                    "  Action blob not well-formed, no action run: mismatched tag at line 3"},
        // The lines are those of the whole blob, the white space before it included.
        BlobLogCase{"AfterLeadingLines", "\n\n<DoActions><A></DoActions>",
                    "  Action blob not well-formed, no action run: mismatched tag at line 3"},
        BlobLogCase{"Utf16", std::string("\xFF\xFE<\0D\0", 6),
                    "  Action blob not well-formed, no action run: unclosed token at line 1"},
        BlobLogCase{"ValueWithoutType", "<DoActions>\n<Other/>\n" + kNoType + "\n</DoActions>",
                    "  Action blob refused, no action run: RegistryDoActionItem \"V\" at line 3: AddValue needs a "
                    "ValueType of String, Binary or Integer"},
        BlobLogCase{"ContinueWithoutAKey",
                    "<DoActions><RegistryDoActionItem name=\"W\" continue=\"yes\"><Operation>WriteKey</Operation>"
                    "</RegistryDoActionItem></DoActions>",
                    "  Action blob refused, no action run: RegistryDoActionItem \"W\" at line 1: no registry key so "
                    "far (continue=\"yes\" on the first registry item, or no usable Key)"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

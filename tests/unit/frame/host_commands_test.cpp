// The substitute host evaluates a criterion and reads a key file's version from its command line.
#include "support/child_process.h"
#include "support/log_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace testing_support;

// Runs the host with the arguments and answers what it printed; the exit code goes to *code.
std::string RunHost(const WideString& arguments, DWORD* code)
{
    const testing_support::HostRun run = testing_support::RunBuiltHost(arguments);
    *code = static_cast<DWORD>(run.exitCode);
    return run.out + run.err;
}

class HostCommands : public LogFixture {};

TEST_F(HostCommands, EvalCallsSlotZeroWithTypeCriteriaAndPath)
{
    DWORD code = 99;
    std::string out = RunHost(L"eval NewPDFCheckProc \"<c/>\" C:\\doc.pdf", &code);
    EXPECT_NE(out.find("EvaluateUpdateCriteria(NewPDFCheckProc) -> 0, criterion false"), std::string::npos) << out;
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"NewPDFCheckProc", "Comparison criteria data: <c/>",
                                                    "Document path: C:\\doc.pdf"}));

    ClearLogFolder();
    out = RunHost(L"--show-log eval CustomComparison \"<c><param1>v</param1></c>\" x", &code);
    EXPECT_NE(out.find("EvaluateUpdateCriteria(CustomComparison) -> 1, criterion true"), std::string::npos) << out;
    EXPECT_NE(out.find("Param1: v"), std::string::npos) << out;
    EXPECT_EQ(code, 1u);
}

TEST_F(HostCommands, KeyfileReadsTheVersion)
{
    DWORD code = 99;
    const WideString keyfile = BinPath(L"keyfiles\\zero_counts.key");
    std::string out = RunHost(L"keyfile \"" + keyfile + L"\"", &code);
    EXPECT_NE(out.find("GetKeyfileVersion -> 1, count 6, text \"10.2.3\""), std::string::npos) << out;
    EXPECT_EQ(code, 0u);  // a version was found

    out = RunHost(L"keyfile \"" + keyfile + L".missing\"", &code);
    EXPECT_NE(out.find("GetKeyfileVersion -> 0"), std::string::npos) << out;
    EXPECT_EQ(out.find("count"), std::string::npos) << out;
    EXPECT_EQ(code, 1u);
}

}  // namespace

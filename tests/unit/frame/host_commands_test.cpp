// The substitute host evaluates a criterion and reads a key file's version from its command line.
#include "platform/handles.h"
#include "unit/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace testing_support;

// Runs the host with the arguments and answers what it printed; the exit code goes to *code.
std::string RunHost(const WideString& arguments, DWORD* code)
{
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    UniqueHandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.put(), writeEnd.put(), &inherit, 0))
        return "no pipe";
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info = {};
    WideString commandLine = L"\"" + BinPath(L"oxm_host.exe") + L"\" " + arguments;
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
        return "not started";
    UniqueHandle process(info.hProcess), thread(info.hThread);
    writeEnd.reset();

    std::string output;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(readEnd.get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
        output.append(chunk, got);
    WaitForSingleObject(process.get(), 60000);
    GetExitCodeProcess(process.get(), code);
    return output;
}

class HostCommands : public testing::Test {
protected:
    void SetUp() override { ClearLogFolder(); }
    void TearDown() override { ClearLogFolder(); }
};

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
    EXPECT_EQ(code, 1u);

    out = RunHost(L"keyfile \"" + keyfile + L".missing\"", &code);
    EXPECT_NE(out.find("GetKeyfileVersion -> 0"), std::string::npos) << out;
    EXPECT_EQ(out.find("count"), std::string::npos) << out;
    EXPECT_EQ(code, 0u);
}

}  // namespace

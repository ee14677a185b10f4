// Nothing thrown inside the plug-in reaches the host: with the address space too full for one
// copy of the host's text, each operation logs why it stopped and answers its failure code.
#include "support/loaded_plugin.h"
#include "support/log_fixture.h"
#include "support/test_support.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// Reserves (without committing) every free block of the address space at least `largest`
// bytes long, so that one allocation that large fails while small ones still find room.
class AddressSpaceSqueeze {
public:
    explicit AddressSpaceSqueeze(size_t largest)
    {
        for (size_t size = size_t{1} << 30; size >= largest; size /= 2) {
            while (void* block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS))
                reserved_.push_back(block);
        }
    }
    ~AddressSpaceSqueeze()
    {
        for (void* block : reserved_)
            VirtualFree(block, 0, MEM_RELEASE);
    }
    AddressSpaceSqueeze(const AddressSpaceSqueeze&) = delete;
    AddressSpaceSqueeze& operator=(const AddressSpaceSqueeze&) = delete;

private:
    std::vector<void*> reserved_;
};

class HugeCriteriaData : public oxm_client::CriteriaData {
public:
    explicit HugeCriteriaData(const std::string& criteria) : CriteriaData(nullptr, nullptr), criteria_(criteria) {}
    const char* CriteriaText() override { return criteria_.c_str(); }
    const char* Slot1() override { return ""; }
    const char* Slot2() override { return ""; }
    const char* Slot3() override { return ""; }
    const char* Slot4() override { return ""; }
    const char* Slot5() override { return ""; }
    const char* Slot6() override { return ""; }
    const char* Slot7() override { return ""; }
    const char* DocumentPath() override { return ""; }

private:
    const std::string& criteria_;
};

struct EdgeRow {
    const char* operation;  // as the log line names it
    int code;               // the operation's failure code
    std::function<oxm_client::ResultCode(const oxm_client::Criteria&, const std::string& huge)> call;
};

void PrintTo(const EdgeRow& row, std::ostream* os)
{
    *os << row.operation;
}

class CallEdgeTest : public LogFixture, public ::testing::WithParamInterface<EdgeRow> {};

// Larger than any free block left, smaller than what the test process itself can hold.
constexpr size_t kHugeText = 48u << 20;
constexpr size_t kLargestFreeBlock = 16u << 20;

TEST_P(CallEdgeTest, AnAllocationThatFailsEndsTheCallWithItsFailureCode)
{
    const EdgeRow& row = GetParam();
    LoadedPlugin plugin;
    ASSERT_TRUE(plugin);
    const std::string huge(kHugeText, 'x');
    std::optional<int> code;
    {
        AddressSpaceSqueeze squeeze(kLargestFreeBlock);
        code = Code(row.call(plugin.Object(), huge));
    }
    EXPECT_EQ(code, row.code);
    const std::vector<std::string> lines = LogTexts();
    EXPECT_TRUE(HasLineStarting(lines, std::string("  ") + row.operation + " stopped by an exception: "))
        << ::testing::PrintToString(lines);
    // The log was closed, so this call can have it again.
    EXPECT_EQ(Code(plugin.Object().ProcessPostApp(nullptr, "", "", nullptr, "")), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, CallEdgeTest,
    ::testing::Values(
        EdgeRow{"ProcessActionBlob()", 0,
                [](const oxm_client::Criteria& o, const std::string& huge) {
                    return o.ProcessActionBlob("P_en_US", "", huge.c_str());
                }},
        EdgeRow{"ProcessPreApp()", 1,
                [](const oxm_client::Criteria& o, const std::string& huge) {
                    return o.ProcessPreApp(nullptr, "", huge.c_str(), nullptr, "en_US");
                }},
        EdgeRow{"ProcessPostApp()", 0,
                [](const oxm_client::Criteria& o, const std::string& huge) {
                    return o.ProcessPostApp(nullptr, "", huge.c_str(), nullptr, "en_US");
                }},
        EdgeRow{"MapMissingCompURL()", 1,
                [](const oxm_client::Criteria& o, const std::string& huge) {
                    char buffer[64] = {};
                    unsigned long capacity = sizeof buffer;
                    return o.MapMissingCompURL(nullptr, "", huge.c_str(), buffer, capacity);
                }},
        EdgeRow{"EvaluateUpdateCriteria()", 1,
                [](const oxm_client::Criteria& o, const std::string& huge) {
                    HugeCriteriaData data(huge);
                    bool result = true;
                    return o.EvaluateUpdateCriteria(data, "NewPDFCheckProc", result);
                }}),
    [](const ::testing::TestParamInfo<EdgeRow>& info) {
        std::string name = info.param.operation;
        return name.substr(0, name.find('('));
    });

}  // namespace

// What a hostile or overgrown input does to an action run through the built plug-in: each row
// the smallest input that shows the fault, checked for the result code, the peak working set,
// the log and the record document.
#include "actions/action_record.h"
#include "support/action_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

using namespace testing_support;

namespace {

// What one call may make the test process hold, at its peak, whatever the input.
constexpr size_t kPeakWorkingSetBound = 256u << 20;

class HostileInputTest : public ActionTest {
public:
    std::string Marker() const { return FileItem("Marker", 1, Utf8(temp_ + L"\\marker.txt"), "m"); }
    bool MarkerWritten() const { return PathExists(temp_ + L"\\marker.txt"); }
    void MakeDataFolder() const
    {
        CreateDirectoryW((LocalAppData() + L"\\Quorv").c_str(), nullptr);
        CreateDirectoryW(LogFolder().c_str(), nullptr);
        CreateDirectoryW(DataFolder().c_str(), nullptr);
    }
};

struct HostileRow {
    const char* label;
    // Makes what lies on disk before the call and answers the blob.
    std::function<std::string(HostileInputTest&)> setUp;
    bool runs;             // the blob's marker item runs
    const char* logLine;   // the start of a line the call logs; null for none
    // Checks the record document and the log file after the call.
    std::function<void(HostileInputTest&)> check;
};

void PrintTo(const HostileRow& row, std::ostream* os)
{
    *os << row.label;
}

class HostileInputTableTest : public HostileInputTest, public ::testing::WithParamInterface<HostileRow> {};

TEST_P(HostileInputTableTest, TheCallAnswersStaysBoundedAndKeepsTheRecord)
{
    const HostileRow& row = GetParam();
    const std::string blob = row.setUp(*this);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(blob), 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const size_t peak = PeakWorkingSet();
    std::printf("[ figures ] %s: call %.0f ms, peak working set %zu KiB\n", row.label, ms, peak / 1024);
    EXPECT_LT(peak, kPeakWorkingSetBound);
    EXPECT_EQ(TakeReleases(), 1);
    EXPECT_EQ(MarkerWritten(), row.runs);
    const std::vector<std::string> lines = LogTexts();
    if (row.logLine)
        EXPECT_TRUE(HasLineStarting(lines, row.logLine)) << ::testing::PrintToString(lines);
    Unload();
    row.check(*this);
}

std::string EntityBlob(const std::string& marker)
{
    // A 4 MiB entity used 50 times: within expat's own amplification limit, 200 MiB expanded.
    std::string blob = "<!DOCTYPE DoActions [<!ENTITY e \"" + std::string(4u << 20, 'e') + "\">]><DoActions>" +
                       marker + "<X>";
    for (int i = 0; i < 50; ++i)
        blob += "&e;";
    return blob + "</X></DoActions>";
}

std::string ManyAttributesBlob(const std::string& marker)
{
    // One element with 60,000 attributes (about 700 KiB), in reverse order of their names.
    std::string attributes;
    for (int i = 60000; i > 0; --i)
        attributes += " a" + std::to_string(i) + "=\"\"";
    return "<DoActions><Extra" + attributes + "/>" + marker + "</DoActions>";
}

void RecordHasOnlyTheMarker(HostileInputTest&)
{
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Marker", 1}}));
}

void NothingRecorded(HostileInputTest&)
{
    EXPECT_FALSE(PathExists(RecordPath()));
}

// A sparse record document of that size: left as it lies, no .bad, no temporary file.
std::function<std::string(HostileInputTest&)> LargeRecord(uint64_t size)
{
    return [size](HostileInputTest& test) {
        test.MakeDataFolder();
        (void)WriteSparseFile(RecordPath(), size);
        return Blob(test.Marker());
    };
}

std::function<void(HostileInputTest&)> RecordLeftAsItLies(uint64_t size)
{
    return [size](HostileInputTest&) {
        EXPECT_EQ(FileSize(RecordPath()), size);
        EXPECT_FALSE(PathExists(RecordPath() + L".bad"));
        EXPECT_FALSE(PathExists(RecordPath() + L".tmp"));
        DeleteFileW(RecordPath().c_str());
    };
}

// A sparse log of that size: cut to its last 64 KiB before the call's lines.
std::function<std::string(HostileInputTest&)> LargeLog(uint64_t size)
{
    return [size](HostileInputTest& test) {
        CreateDirectoryW((LocalAppData() + L"\\Quorv").c_str(), nullptr);
        CreateDirectoryW(LogFolder().c_str(), nullptr);
        (void)WriteSparseFile(LogFilePath(), size);
        return Blob(test.Marker());
    };
}

void LogCutToItsLast64KiB(HostileInputTest& test)
{
    RecordHasOnlyTheMarker(test);
    const uint64_t size = FileSize(LogFilePath());
    EXPECT_GT(size, 65536u);
    EXPECT_LT(size, 65536u + 4096u);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, HostileInputTableTest,
    ::testing::Values(
        HostileRow{"EntityBlob4MiB", [](HostileInputTest& t) { return EntityBlob(t.Marker()); }, false,
                   "  Action blob not well-formed, no action run: entity declarations are refused", NothingRecorded},
        HostileRow{"Attributes60000", [](HostileInputTest& t) { return ManyAttributesBlob(t.Marker()); }, true,
                   nullptr, RecordHasOnlyTheMarker},
        HostileRow{"Record300MiB", LargeRecord(300ull << 20), false,
                   "  Action record too large (314572800 bytes, at most 16777216), no action run: ",
                   RecordLeftAsItLies(300ull << 20)},
        HostileRow{"Record600MiB", LargeRecord(600ull << 20), false,
                   "  Action record too large (629145600 bytes, at most 16777216), no action run: ",
                   RecordLeftAsItLies(600ull << 20)},
        HostileRow{"Log600MiB", LargeLog(600ull << 20), true, "Got DoActions semaphore", LogCutToItsLast64KiB},
        HostileRow{"Log2GiB", LargeLog(2ull << 30), true, "Got DoActions semaphore", LogCutToItsLast64KiB},
        // Read as 32 bits, its size would be 100 KiB: below the trim size, never cut again.
        HostileRow{"LogPast4GiB", LargeLog((4ull << 30) + (100u << 10)), true, "Got DoActions semaphore",
                   LogCutToItsLast64KiB}),
    [](const ::testing::TestParamInfo<HostileRow>& info) { return std::string(info.param.label); });

// A product id that is not a file name names no record document: nothing runs, nothing is made
// in the data folder, and the log says why.
struct ProductIdRow {
    const char* label;
    std::string productId;
    const char* reason;  // null: a file name, the call runs
};

void PrintTo(const ProductIdRow& row, std::ostream* os)
{
    *os << row.label;
}

class ProductIdTest : public HostileInputTest, public ::testing::WithParamInterface<ProductIdRow> {};

TEST_P(ProductIdTest, OnlyAFileNameNamesARecordDocument)
{
    const ProductIdRow& row = GetParam();
    EXPECT_EQ(CheckProductId(row.productId) == ProductIdFault::kNone, row.reason == nullptr);
    EXPECT_EQ(Run(Blob(Marker()), row.productId.c_str()), 0);
    EXPECT_EQ(MarkerWritten(), row.reason == nullptr);
    const std::vector<std::string> lines = LogTexts();
    if (row.reason) {
        EXPECT_TRUE(HasLineStarting(lines, std::string("  Product id names no action record (") + row.reason +
                                               "), no action run: "))
            << ::testing::PrintToString(lines);
        // Nothing made below the data folder, not even the folder.
        EXPECT_FALSE(PathExists(DataFolder()));
        EXPECT_FALSE(PathExists(LocalAppData() + L"\\Quorv\\Updater6\\Data\\sub"));
    } else {
        Unload();
        EXPECT_TRUE(PathExists(DataFolder() + L"\\" + ToWide(row.productId) + L".oxp.xml"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ids, ProductIdTest,
    ::testing::Values(ProductIdRow{"Slash", "a/b", "it holds a path separator"},
                      ProductIdRow{"DotDotBackslash", "..\\x", "it holds a path separator"},
                      ProductIdRow{"SubFolders", "sub\\dir\\x", "it holds a path separator"},
                      ProductIdRow{"Drive", "C:\\x", "it holds a colon"},
                      ProductIdRow{"Colon", "a:b", "it holds a colon"},
                      ProductIdRow{"TooLong", std::string(300, 'p'), "longer than 200 bytes"},
                      ProductIdRow{"Reserved", "<>|\"*?", "it holds one of < > \" | ? *"},
                      ProductIdRow{"Question", "a?b", "it holds one of < > \" | ? *"},
                      ProductIdRow{"LineBreak", "a\r\nb", "it holds a control byte"},
                      ProductIdRow{"Device", "CON", "it is a device name"},
                      ProductIdRow{"DeviceAnyCaseWithDot", "nul.txt", "it is a device name"},
                      ProductIdRow{"DeviceNumbered", "Lpt3", "it is a device name"},
                      ProductIdRow{"TrailingDot", "x.", "it ends in a dot or a space"},
                      ProductIdRow{"TrailingSpace", "x ", "it ends in a dot or a space"},
                      ProductIdRow{"SplitCharacter", "x\xC3", "it is not UTF-8"},
                      ProductIdRow{"Longest", std::string(200, 'p'), nullptr},
                      ProductIdRow{"DeviceLikeButLonger", "CONSOLE_en_US", nullptr},
                      ProductIdRow{"Com0", "COM0", nullptr},
                      ProductIdRow{"Ordinary", "Lumera_en_US", nullptr}),
    [](const ::testing::TestParamInfo<ProductIdRow>& info) { return std::string(info.param.label); });

// An entry without a version, or with an empty one, records nothing: the next success of its
// action overwrites it, whatever the action's version, and the one after is skipped.
TEST_F(HostileInputTest, AnEntryWithoutAVersionIsOverwrittenByTheNextSuccess)
{
    for (const char* entry : {"<Marker/>", "<Marker version=\"\"/>"}) {
        MakeDataFolder();
        WriteFileBytes(RecordPath(), std::string("<DoActionItems>") + entry + "</DoActionItems>");
        for (int version : {0, -3}) {
            DeleteFileW((temp_ + L"\\marker.txt").c_str());
            WriteFileBytes(RecordPath(), std::string("<DoActionItems>") + entry + "</DoActionItems>");
            const std::string marker = FileItem("Marker", version, Utf8(temp_ + L"\\marker.txt"), "m");
            EXPECT_EQ(Run(Blob(marker)), 0);
            EXPECT_TRUE(MarkerWritten()) << entry << " " << version;
            Unload();
            EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Marker", version}})) << entry;
            DeleteFileW((temp_ + L"\\marker.txt").c_str());
            EXPECT_EQ(Run(Blob(marker)), 0);
            EXPECT_FALSE(MarkerWritten()) << "recorded now: " << entry << " " << version;
            Unload();
        }
    }
}

// A folder where the temporary file or the set-aside file would go is stepped around.
TEST_F(HostileInputTest, FoldersAtTheTemporaryAndSetAsidePathsBlockNoSave)
{
    MakeDataFolder();
    ASSERT_TRUE(CreateDirectoryW((RecordPath() + L".tmp").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((RecordPath() + L".bad").c_str(), nullptr));
    WriteFileBytes(RecordPath(), "not a record");
    EXPECT_EQ(Run(Blob(Marker())), 0);
    EXPECT_TRUE(MarkerWritten());
    Unload();
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Marker", 1}}));
    const std::vector<std::string> lines = LogTexts();
    const std::string kept = "  Unreadable action record kept as " + Utf8(RecordPath()) + ".bad.";
    ASSERT_TRUE(HasLineStarting(lines, kept)) << ::testing::PrintToString(lines);
    for (const std::string& line : lines)
        if (line.rfind(kept, 0) == 0)
            EXPECT_EQ(ReadFileBytes(ToWide(line.substr(line.find(":\\") - 1))), "not a record");
    // The folders stay, and the next call saves again.
    EXPECT_TRUE(PathExists(RecordPath() + L".tmp"));
    EXPECT_EQ(Run(Blob(FileItem("Second", 1, Utf8(temp_ + L"\\second.txt"), "s"))), 0);
    Unload();
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Marker", 1}, {"Second", 1}}));
    RemoveTree(RecordPath() + L".tmp");
    RemoveTree(RecordPath() + L".bad");
}

// A document the parser has no memory for, or one over the limit, is left untouched and the
// call runs nothing: the same document read again, with the budget back, still has its records.
TEST_F(HostileInputTest, ADocumentThatCannotBeReadNowIsLeftUntouched)
{
    MakeDataFolder();
    const std::string document = RecordDocument({{"First", 1}, {"Second", 2}});
    WriteFileBytes(RecordPath(), document);
    struct Case {
        RecordReadLimits limits;
        RecordLoad load;
    };
    RecordReadLimits noMemory;
    noMemory.parserMemory = 512;
    RecordReadLimits small;
    small.maxBytes = static_cast<uint32_t>(document.size() - 1);
    for (const Case& c : {Case{noMemory, RecordLoad::kCannotReadNow}, Case{small, RecordLoad::kTooLarge},
                          Case{RecordReadLimits(), RecordLoad::kRead}}) {
        ActionRecordDocument record(kProductId);
        ASSERT_EQ(record.Acquire(1000), RecordAccess::kAcquired);
        EXPECT_EQ(record.Load(c.limits), c.load);
        ActionRecord first{"First", 0, kProductId};
        EXPECT_EQ(record.Lookup(first), c.load == RecordLoad::kRead);
        EXPECT_EQ(record.Save(), RecordSave::kUnchanged);
        EXPECT_EQ(ReadFileBytes(RecordPath()), document);
        EXPECT_FALSE(PathExists(RecordPath() + L".bad"));
    }
    CloseLog();
    const std::vector<std::string> lines = LogTexts();
    EXPECT_TRUE(HasLineStarting(lines, "  Could not read the action record now (out of memory), no action run: "))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(HasLineStarting(lines, "  Action record too large ("));
}

}  // namespace

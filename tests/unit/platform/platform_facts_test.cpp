/*
 * Checks how Windows version facts become a platform code and a name, at three levels. Tables of
 * made-up facts go through ClassifyPlatform and PlatformNameOf without asking the system. A probe
 * program then runs under versions that Wine is told to report, which covers the real query from
 * end to end. Last, the query made in this process is compared with what GetVersionExW answers
 * here.
 */
#include "platform/platform_facts.h"

#include "support/facts_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using testing_support::RunCaptured;
using testing_support::ScopedWineVersion;

struct PlatformCase {
    const char* label;
    // The input, made by Facts() below or left as a bare VersionFacts{} for a query that failed.
    VersionFacts facts;
    WindowsPlatform expected;
    const char* name;
};

// Builds the facts of a query that succeeded. The defaults describe an x86 workstation without R2,
// so a row names only what differs; the Windows 9x rows pass 0 because that family has no product
// type.
VersionFacts Facts(int32_t platformId, int32_t major, int32_t minor, int32_t productType = 1, int32_t serverR2 = 0,
                   int32_t architecture = 0)
{
    VersionFacts facts;
    facts.queried = true;
    facts.platformId = platformId;
    facts.major = major;
    facts.minor = minor;
    facts.productType = productType;
    facts.serverR2 = serverR2;
    facts.nativeArchitecture = architecture;
    return facts;
}

// The processor architecture values of the Windows SDK, as the system reports them for the native
// machine.
constexpr int32_t kX86 = 0, kX64 = 9, kIa64 = 6;
// The SDK's product types. A 0 in a row stands for a record that carries none.
constexpr int32_t kWorkstation = 1, kDomainController = 2, kServer = 3;

// The platform id is judged first: 5.0 is Win2K under id 2 but unknown under ids 1 and 3. Within
// 5.2 the R2 flag wins over all else, then a workstation on x64 is WinXP64, and everything left is
// Win2003Server, even a workstation on x86. Within 6.0 only a workstation is Vista; a product type
// of 0 counts as a server. Versions from 6.1 on are unknown.
const PlatformCase kPlatformCases[] = {
    {"QueryFailed", VersionFacts{}, kPlatformUnknown, "Unknown"},
    {"Win32s", Facts(0, 3, 10), kPlatformUnknown, "Unknown"},
    {"Win95", Facts(1, 4, 0, 0), kPlatformWin95, "Win95"},
    {"Win98", Facts(1, 4, 10, 0), kPlatformWin98, "Win98"},
    {"WinME", Facts(1, 4, 90, 0), kPlatformWinME, "WinME"},
    {"Win9xOtherMinor", Facts(1, 4, 3, 0), kPlatformUnknown, "Unknown"},
    {"Win9xOtherMajor", Facts(1, 5, 0, 0), kPlatformUnknown, "Unknown"},
    {"NT351", Facts(2, 3, 51), kPlatformWinNT, "WinNT"},
    {"NT40", Facts(2, 4, 0), kPlatformWinNT, "WinNT"},
    {"Win2K", Facts(2, 5, 0), kPlatformWin2K, "Win2K"},
    {"WinXP", Facts(2, 5, 1), kPlatformWinXP, "WinXP"},
    {"WinXP64", Facts(2, 5, 2, kWorkstation, 0, kX64), kPlatformWinXP64, "WinXP64"},
    {"Workstation52OnX86", Facts(2, 5, 2, kWorkstation, 0, kX86), kPlatformWin2003Server, "Win2003Server"},
    {"Workstation52OnIa64", Facts(2, 5, 2, kWorkstation, 0, kIa64), kPlatformWin2003Server, "Win2003Server"},
    {"Server2003", Facts(2, 5, 2, kServer, 0, kX86), kPlatformWin2003Server, "Win2003Server"},
    {"Server2003X64", Facts(2, 5, 2, kServer, 0, kX64), kPlatformWin2003Server, "Win2003Server"},
    {"Server2003OnPlainRecord", Facts(2, 5, 2, 0, 0, kX64), kPlatformWin2003Server, "Win2003Server"},
    {"Server2003R2", Facts(2, 5, 2, kServer, 1, kX86), kPlatformWin2003ServerR2, "Win2003ServerR2"},
    {"Server2003R2X64", Facts(2, 5, 2, kDomainController, 1, kX64), kPlatformWin2003ServerR2, "Win2003ServerR2"},
    {"R2MetricOnWorkstationX64", Facts(2, 5, 2, kWorkstation, 1, kX64), kPlatformWin2003ServerR2, "Win2003ServerR2"},
    {"NT53", Facts(2, 5, 3), kPlatformUnknown, "Unknown"},
    {"WinVista", Facts(2, 6, 0, kWorkstation), kPlatformWinVista, "WinVista"},
    {"Server2008", Facts(2, 6, 0, kServer), kPlatformWinLonghorn, "WinLonghorn"},
    {"Server2008DomainController", Facts(2, 6, 0, kDomainController), kPlatformWinLonghorn, "WinLonghorn"},
    {"VistaOnPlainRecord", Facts(2, 6, 0, 0), kPlatformWinLonghorn, "WinLonghorn"},
    {"Win7", Facts(2, 6, 1), kPlatformUnknown, "Unknown"},
    {"Win8", Facts(2, 6, 2), kPlatformUnknown, "Unknown"},
    {"Win10", Facts(2, 10, 0), kPlatformUnknown, "Unknown"},
    {"NT7", Facts(2, 7, 0), kPlatformUnknown, "Unknown"},
    {"WinCE", Facts(3, 5, 0), kPlatformUnknown, "Unknown"},
};

void PrintTo(const PlatformCase& c, std::ostream* out)
{
    *out << c.label;
}

class ClassifyPlatformTest : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(ClassifyPlatformTest, GivesTheCodeAndNameOfItsRow)
{
    const WindowsPlatform code = ClassifyPlatform(GetParam().facts);
    EXPECT_EQ(code, GetParam().expected);
    EXPECT_STREQ(PlatformNameOf(code), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Rows, ClassifyPlatformTest, ::testing::ValuesIn(kPlatformCases),
                         [](const ::testing::TestParamInfo<PlatformCase>& info) { return info.param.label; });

TEST(PlatformNameOf, CodesOutsideTheTableGiveUnknown)
{
    // The position in this list is the code itself, so the test pins the numbers as well as the
    // names; reordering the enum would break it.
    const char* const names[] = {"Unknown", "Win95", "Win98", "WinME", "WinNT", "Win2K", "WinXP", "WinXP64",
                                 "Win2003Server", "Win2003ServerR2", "WinVista", "WinLonghorn"};
    for (int32_t code = 0; code < 12; ++code)
        EXPECT_STREQ(PlatformNameOf(static_cast<WindowsPlatform>(code)), names[code]) << code;
    // One past the last code, one below the first and the largest value: a lookup has to check
    // both ends before it uses the code as an index.
    for (const int32_t code : {12, -1, 0x7FFFFFFF})
        EXPECT_STREQ(PlatformNameOf(static_cast<WindowsPlatform>(code)), "Unknown") << code;
}

// The real version query, under the Windows version Wine gives a program of a chosen name.
struct WineVersionCase {
    // Also goes into the program's file name and the test's name, so it must be letters and digits
    // only.
    const char* wineVersion;
    // The line the probe prints, without its line end.
    const char* expectedLine;
};

void PrintTo(const WineVersionCase& c, std::ostream* out)
{
    *out << c.wineVersion;
}

class WindowsPlatformUnderWineTest : public ::testing::TestWithParam<WineVersionCase> {
protected:
    void SetUp() override { folder_ = testing_support::MakeTempFolder(L"platform"); }
    void TearDown() override { testing_support::RemoveTree(folder_); }
    WideString folder_;
};

TEST_P(WindowsPlatformUnderWineTest, ProbeReportsThePlatformOfItsVersion)
{
    // A program name of this test's own, so that its version setting touches nobody else.
    const WideString exeName = L"oxm_probe_" + ToWide(GetParam().wineVersion) + L"_" +
                               std::to_wstring(GetCurrentProcessId()) + L".exe";
    // Wine keeps version settings by program file name, so the probe is copied under the name the
    // setting will use.
    const WideString exe = testing_support::CopyFromBin(L"oxm_platform_probe.exe", folder_, exeName);
    ASSERT_TRUE(testing_support::PathExists(exe));
    // Must be in place before the probe starts, and the object has to live until the run is over.
    ScopedWineVersion version(exeName, ToWide(GetParam().wineVersion));

    const auto result = RunCaptured(exe, L"");
    ASSERT_TRUE(result.ran);
    EXPECT_EQ(result.exitCode, 0u);
    // Compares the whole output, so an extra line from the probe would fail as well.
    EXPECT_EQ(result.output, std::string(GetParam().expectedLine) + "\r\n");
}

// The codes match the positions in the name list above, such as 6 for WinXP. For win7 and win31
// the platform is unknown, yet the id and version numbers are still reported as they were found.
INSTANTIATE_TEST_SUITE_P(
    Versions, WindowsPlatformUnderWineTest,
    ::testing::Values(WineVersionCase{"winxp", "code=6 id=2 major=5 minor=1 name=WinXP"},
                      WineVersionCase{"vista", "code=10 id=2 major=6 minor=0 name=WinVista"},
                      WineVersionCase{"win2003", "code=8 id=2 major=5 minor=2 name=Win2003Server"},
                      WineVersionCase{"win98", "code=2 id=1 major=4 minor=10 name=Win98"},
                      WineVersionCase{"win7", "code=0 id=2 major=6 minor=1 name=Unknown"},
                      WineVersionCase{"win95", "code=1 id=1 major=4 minor=0 name=Win95"},
                      WineVersionCase{"winme", "code=3 id=1 major=4 minor=90 name=WinME"},
                      WineVersionCase{"nt40", "code=4 id=2 major=4 minor=0 name=WinNT"},
                      WineVersionCase{"win2k", "code=5 id=2 major=5 minor=0 name=Win2K"},
                      WineVersionCase{"win2008", "code=11 id=2 major=6 minor=0 name=WinLonghorn"},
                      WineVersionCase{"win31", "code=0 id=0 major=3 minor=10 name=Unknown"}),
    [](const ::testing::TestParamInfo<WineVersionCase>& info) { return std::string(info.param.wineVersion); });

TEST(WindowsPlatform, OutputsMatchTheSystemsOwnAnswer)
{
    OSVERSIONINFOW info = {};
    // GetVersionExW goes by this size to tell which structure it was given and fails if it is not
    // set.
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExW(&info));
    int32_t platformId = 0, major = 0, minor = 0;
    // The three numbers come back through the arguments and the code as the result. They are
    // compared with the system's answer and not with constants, so the test holds on any version.
    const WindowsPlatform code = GetWindowsPlatform(platformId, major, minor);
    EXPECT_EQ(platformId, static_cast<int32_t>(info.dwPlatformId));
    EXPECT_EQ(major, static_cast<int32_t>(info.dwMajorVersion));
    EXPECT_EQ(minor, static_cast<int32_t>(info.dwMinorVersion));
    // The name asked for without arguments must agree with the code from the separate query above.
    EXPECT_EQ(GetPlatformName(), PlatformNameOf(code));
}

}  // namespace

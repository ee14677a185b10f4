// Classification of a version record; no system calls, so it builds natively as well.
#include "platform/platform_facts.h"

namespace {

constexpr int32_t kPlatformIdWindows9x = 1;
constexpr int32_t kPlatformIdWindowsNT = 2;
constexpr int32_t kProductTypeWorkstation = 1;
constexpr int32_t kArchitectureAmd64 = 9;

WindowsPlatform ClassifyWindows9x(const VersionFacts& facts)
{
    if (facts.major != 4)
        return kPlatformUnknown;
    switch (facts.minor) {
    case 0: return kPlatformWin95;
    case 10: return kPlatformWin98;
    case 90: return kPlatformWinME;
    default: return kPlatformUnknown;
    }
}

WindowsPlatform ClassifyWindowsNT(const VersionFacts& facts)
{
    if (facts.major == 6) {
        if (facts.minor != 0)
            return kPlatformUnknown;  // 6.1 and later are not told apart
        return facts.productType == kProductTypeWorkstation ? kPlatformWinVista : kPlatformWinLonghorn;
    }
    if (facts.major == 5) {
        switch (facts.minor) {
        case 0: return kPlatformWin2K;
        case 1: return kPlatformWinXP;
        case 2:
            // The R2 metric is tested first and outranks the product type. With the metric 0,
            // product type 1 and architecture 9 give kPlatformWinXP64; the same workstation with
            // another architecture ends up as kPlatformWin2003Server.
            if (facts.serverR2 != 0)
                return kPlatformWin2003ServerR2;
            if (facts.productType == kProductTypeWorkstation && facts.nativeArchitecture == kArchitectureAmd64)
                return kPlatformWinXP64;
            return kPlatformWin2003Server;
        default: return kPlatformUnknown;
        }
    }
    // Majors 5 and 6 have returned above, so 3.51 gives kPlatformWinNT and 10.0 gives
    // kPlatformUnknown.
    return facts.major <= 4 ? kPlatformWinNT : kPlatformUnknown;
}

}  // namespace

WindowsPlatform ClassifyPlatform(const VersionFacts& facts)
{
    if (!facts.queried)
        return kPlatformUnknown;
    switch (facts.platformId) {
    case kPlatformIdWindows9x: return ClassifyWindows9x(facts);
    case kPlatformIdWindowsNT: return ClassifyWindowsNT(facts);
    default: return kPlatformUnknown;
    }
}

const char* PlatformNameOf(WindowsPlatform code)
{
    static const char* const kNames[] = {
        "Unknown", "Win95", "Win98", "WinME", "WinNT", "Win2K", "WinXP", "WinXP64",
        "Win2003Server", "Win2003ServerR2", "WinVista", "WinLonghorn",
    };
    constexpr int32_t kCount = static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]));
    // The code is the index, so the names must stay in the order of the WindowsPlatform values; -1
    // or 12 falls back to entry 0.
    return kNames[(code >= 0 && code < kCount) ? code : 0];
}

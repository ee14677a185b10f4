// What Windows this is, as a small code and a name.
#pragma once

#include <cstdint>
#include <string>

enum WindowsPlatform : int32_t {
    kPlatformUnknown = 0,
    kPlatformWin95 = 1,
    kPlatformWin98 = 2,
    kPlatformWinME = 3,
    kPlatformWinNT = 4,
    kPlatformWin2K = 5,
    kPlatformWinXP = 6,
    kPlatformWinXP64 = 7,
    kPlatformWin2003Server = 8,
    kPlatformWin2003ServerR2 = 9,
    kPlatformWinVista = 10,
    kPlatformWinLonghorn = 11,
};

// The fields of the version record the classification looks at.
struct VersionFacts {
    bool queried = false;  // the version query succeeded
    int32_t platformId = 0;
    int32_t major = 0;
    int32_t minor = 0;
    int32_t productType = 0;    // 1 workstation
    int32_t serverR2 = 0;       // GetSystemMetrics(SM_SERVERR2)
    int32_t nativeArchitecture = 0;  // 9 x64
};

// Pure classification of a version record.
WindowsPlatform ClassifyPlatform(const VersionFacts& facts);
// Asks the system; the outputs stay -1 when the query fails.
WindowsPlatform GetWindowsPlatform(int32_t& platformId, int32_t& major, int32_t& minor);
WindowsPlatform GetWindowsPlatform();
std::string GetPlatformName();
// The name of a code; a code outside the table is "Unknown".
const char* PlatformNameOf(WindowsPlatform code);

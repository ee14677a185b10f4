// The version query that feeds the platform classification.
#include "platform/platform_facts.h"

#include <windows.h>

namespace {

constexpr DWORD kExtendedRecordSize = 284;  // OSVERSIONINFOEXW
constexpr DWORD kPlainRecordSize = 276;     // OSVERSIONINFOW
static_assert(sizeof(OSVERSIONINFOEXW) == kExtendedRecordSize, "extended version record");
static_assert(sizeof(OSVERSIONINFOW) == kPlainRecordSize, "plain version record");

// The extended record first; a system that only knows the plain one leaves the product type 0.
bool QueryVersion(OSVERSIONINFOEXW& info)
{
    ZeroMemory(&info, sizeof(info));
    info.dwOSVersionInfoSize = kExtendedRecordSize;
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)))
        return true;
    ZeroMemory(&info, sizeof(info));
    info.dwOSVersionInfoSize = kPlainRecordSize;
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)))
        return false;
    info.wProductType = 0;
    return true;
}

// GetNativeSystemInfo is looked up by name: systems before XP do not have it.
int32_t NativeArchitecture()
{
    using NativeInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto getNativeSystemInfo =
        kernel ? reinterpret_cast<NativeInfoFn>(GetProcAddress(kernel, "GetNativeSystemInfo")) : nullptr;
    if (!getNativeSystemInfo)
        return -1;
    SYSTEM_INFO info = {};
    getNativeSystemInfo(&info);
    return info.wProcessorArchitecture;
}

}  // namespace

WindowsPlatform GetWindowsPlatform(int32_t& platformId, int32_t& major, int32_t& minor)
{
    platformId = major = minor = -1;
    OSVERSIONINFOEXW info;
    VersionFacts facts;
    if (!QueryVersion(info))
        return ClassifyPlatform(facts);
    facts.queried = true;
    facts.platformId = static_cast<int32_t>(info.dwPlatformId);
    facts.major = static_cast<int32_t>(info.dwMajorVersion);
    facts.minor = static_cast<int32_t>(info.dwMinorVersion);
    facts.productType = info.wProductType;
    platformId = facts.platformId;
    major = facts.major;
    minor = facts.minor;
    // Only 5.2 needs the processor and the R2 metric to be told apart.
    if (facts.platformId == VER_PLATFORM_WIN32_NT && facts.major == 5 && facts.minor == 2) {
        facts.nativeArchitecture = NativeArchitecture();
        facts.serverR2 = GetSystemMetrics(SM_SERVERR2);
    }
    return ClassifyPlatform(facts);
}

WindowsPlatform GetWindowsPlatform()
{
    int32_t platformId, major, minor;
    return GetWindowsPlatform(platformId, major, minor);
}

std::string GetPlatformName()
{
    return PlatformNameOf(GetWindowsPlatform());
}

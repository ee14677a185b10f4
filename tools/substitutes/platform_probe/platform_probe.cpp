// oxm_platform_probe: one line, "code=C id=P major=M minor=N name=NAME", from GetWindowsPlatform
// and GetPlatformName.
#include "platform/platform_facts.h"

#include <cstdio>

int wmain()
{
    int32_t platformId = 0, major = 0, minor = 0;
    const WindowsPlatform code = GetWindowsPlatform(platformId, major, minor);
    std::printf("code=%d id=%d major=%d minor=%d name=%s\n", static_cast<int>(code), static_cast<int>(platformId),
                static_cast<int>(major), static_cast<int>(minor), GetPlatformName().c_str());
    return 0;
}

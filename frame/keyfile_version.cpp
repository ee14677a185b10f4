#include "frame/keyfile_version.h"

extern "C" int32_t __stdcall GetKeyfileVersion(int32_t, const char*, int32_t, char*, uint32_t*)
{
    return 0;
}

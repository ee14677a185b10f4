// The version text a product key file carries in a resource of type 119.
#pragma once

#include <cstdint>

extern "C" int32_t __stdcall GetKeyfileVersion(int32_t unused1, const char* path, int32_t unused3, char* buffer,
                                               uint32_t* count);

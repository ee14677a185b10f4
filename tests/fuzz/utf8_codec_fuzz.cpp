// Decoding never reads out of bounds, and whatever decodes encodes back to the same bytes.
#include "platform/utf8_codec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::wstring units;
    if (DecodeUtf8(bytes, units)) {
        std::string back;
        if (!EncodeUtf8(units, back) || back != bytes)
            std::abort();
    }
    return 0;
}

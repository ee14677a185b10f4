// Decoding never reads out of bounds, and whatever decodes encodes back to the same bytes.
#include "platform/utf8_codec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (const std::optional<std::wstring> units = DecodeUtf8(bytes)) {
        const std::optional<std::string> back = EncodeUtf8(*units);
        if (!back || *back != bytes)
            std::abort();
    }
    return 0;
}

// Any resource bytes: the walk to the version text stays inside them, and the text it finds is
// the N3 bytes just before the end of what it read.
#include "frame/keyfile_resource.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = KeyfileVersionText(data, size);
    if (text.size() > 32767 || (!text.empty() && text.size() + 42 > size))
        std::abort();
    char buffer[32767];
    CopyKeyfileVersion(text, buffer);
    return 0;
}

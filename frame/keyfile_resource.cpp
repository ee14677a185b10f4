/*
 * Finds the version text by stepping over two counted arrays, each offset depending on the count
 * before it. Every read is preceded by a check against the end of the data, so the order of the
 * steps matters.
 */
#include "frame/keyfile_resource.h"

#include <cstring>

namespace {

constexpr uint64_t kN1Offset = 32;

uint32_t ReadU32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

int16_t ReadI16(const uint8_t* at)
{
    // The signed result lets a stored 0xFFFF come out as -1, which the caller rejects.
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | at[1] << 8));
}

}  // namespace

std::string KeyfileVersionText(const uint8_t* data, size_t size)
{
    // Offsets in 64 bits: counts of up to 2^32 - 1 items must not wrap back into the data.
    const uint64_t end = size;
    if (!data || kN1Offset + 4 > end)
        return std::string();
    const uint64_t n1 = ReadU32(data + kN1Offset);
    // With n1 = 2 this is 44; n2 = 3 then puts the length at 54 and the text at 56.
    const uint64_t n2Offset = kN1Offset + 4 + 4 * n1;
    if (n2Offset + 4 > end)
        return std::string();
    const uint64_t n2 = ReadU32(data + n2Offset);
    const uint64_t n3Offset = n2Offset + 4 + 2 * n2;
    if (n3Offset + 2 > end)
        return std::string();
    const int16_t n3 = ReadI16(data + n3Offset);
    const uint64_t textOffset = n3Offset + 2;
    if (n3 < 0 || textOffset + static_cast<uint64_t>(n3) > end)
        return std::string();
    return std::string(reinterpret_cast<const char*>(data + textOffset), static_cast<size_t>(n3));
}

void CopyKeyfileVersion(const std::string& text, char* buffer)
{
    // A null buffer or an empty text leaves everything as it was.
    if (buffer && !text.empty())
        std::strncpy(buffer, text.data(), text.size());
}

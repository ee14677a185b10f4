// The layout of the version resource a product key file carries: 32 bytes, N1 and N1 4-byte
// items, N2 and N2 2-byte units, then a signed 16-bit length N3 and N3 bytes of version text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The version text of a resource of `size` bytes. Empty when the layout would reach past the
// end of the data or N3 is negative.
std::string KeyfileVersionText(const uint8_t* data, size_t size);

// Copies as strncpy does with the text's length as count: no terminator is added, and a NUL
// inside the text ends the copy, the rest of the count being filled with NUL bytes.
void CopyKeyfileVersion(const std::string& text, char* buffer);

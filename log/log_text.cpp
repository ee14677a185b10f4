#include "log/log_text.h"

#include <string>

namespace {
bool IsControlByte(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

bool IsContinuationByte(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}
}  // namespace

Utf8String LogText(const Utf8String& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    Utf8String out;
    out.reserve(text.size() < kLogTextLimit ? text.size() : kLogTextLimit);
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const size_t width = IsControlByte(byte) ? 3 : 1;
        if (out.size() + width > kLogTextLimit)
            break;
        if (width == 3) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += static_cast<char>(byte);
        }
    }
    if (i == text.size())
        return out;
    // Cut at the start of a character: the bytes of the one cut in two go too (at most three,
    // and never a byte that was written as an escape).
    for (int back = 0; back < 3 && i > 0 && IsContinuationByte(static_cast<unsigned char>(text[i])) &&
                       static_cast<unsigned char>(text[i - 1]) >= 0x80;
         ++back) {
        --i;
        out.pop_back();
    }
    return out + " [cut: " + std::to_string(text.size()) + " bytes]";
}

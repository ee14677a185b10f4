/*
 * Converts strictly in both directions, one code point at a time, without a system call. Decode
 * and Encode append to a string as they go and stop at the first malformed sequence. The public
 * functions turn that failure into an empty optional, so a partly built result never reaches the
 * caller.
 */
#include "platform/utf8_codec.h"

#include <cstdint>

namespace {

bool Decode(const std::string& in, std::wstring& out)
{
    out.clear();
    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b0 = static_cast<uint8_t>(in[i]);
        uint32_t cp;
        size_t len;
        // The lead byte fixes the length and its payload bits. C0 and C1 could start only overlong
        // forms, and F5 upwards would exceed U+10FFFF, so they are refused with stray continuation
        // bytes.
        if (b0 < 0x80) {
            cp = b0;
            len = 1;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            cp = b0 & 0x1F;
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            cp = b0 & 0x0F;
            len = 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            cp = b0 & 0x07;
            len = 4;
        } else {
            return false;
        }
        // Must come before the loop below, which reads up to in[i + len - 1].
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            const uint8_t b = static_cast<uint8_t>(in[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // The lead byte alone does not rule these out: E0 80 80 has a valid shape but decodes to
        // 0, which belongs in one byte.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        // A surrogate pair carries 20 bits: U+1F600 leaves 0xF600, giving D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
        i += len;
    }
    return true;
}

bool Encode(const std::wstring& in, std::string& out)
{
    out.clear();
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const uint32_t unit = static_cast<uint32_t>(in[i]);
        if ((unit & ~0xFFFFu) != 0)
            return false;  // not a UTF-16 unit (wide wchar_t only)
        uint32_t cp = unit;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= n)
                return false;
            const uint32_t low = static_cast<uint32_t>(in[i + 1]);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            // The reverse of the split in Decode: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return true;
}

}  // namespace

std::optional<std::wstring> DecodeUtf8(const std::string& in)
{
    std::wstring out;
    if (!Decode(in, out))
        return std::nullopt;
    return out;
}

std::optional<std::string> EncodeUtf8(const std::wstring& in)
{
    std::string out;
    if (!Encode(in, out))
        return std::nullopt;
    return out;
}

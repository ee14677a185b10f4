// Conversions that need no system call; shared by the Windows and the native builds (the
// system half is text_win32.cpp, its native stand-in text_native.cpp).
#include "platform/text.h"

WideString ToWide(const Utf8String& in)
{
    WideString out;
    (void)Utf8ToWide(in, out);
    return out;
}

Utf8String ToUtf8(const WideString& in)
{
    Utf8String out;
    (void)WideToUtf8(in, out);
    return out;
}

std::string FromHostText(const char* text)
{
    return text ? std::string(text) : std::string();
}

std::string AsciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string PercentEncodeBytes(const std::string& text, bool (*encode)(unsigned char byte))
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (encode(byte)) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

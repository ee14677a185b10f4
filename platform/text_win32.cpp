/*
 * Converts through the system codec in two calls, one to size a local buffer and one to fill it.
 * Malformed text is refused instead of patched with replacement characters, and out receives the
 * buffer only after both calls succeed.
 */
#include "platform/text.h"

#include <windows.h>

int Utf8ToWide(const Utf8String& in, WideString& out)
{
    out.clear();
    // Counting the NUL makes the length 1 for empty text; the system call fails on a length of 0.
    const int inLen = static_cast<int>(in.size()) + 1;  // the NUL is converted too
    const int need = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.c_str(), inLen, nullptr, 0);
    if (need <= 0)
        return need;
    WideString buffer(static_cast<size_t>(need), L'\0');
    const int got = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.c_str(), inLen, &buffer[0], need);
    if (got <= 0)
        return got;
    // got includes the NUL, so "abc" answers 4 and keeps 3 units.
    buffer.resize(static_cast<size_t>(got - 1));
    out.swap(buffer);
    return got;
}

int WideToUtf8(const WideString& in, Utf8String& out)
{
    out.clear();
    const int inLen = static_cast<int>(in.size()) + 1;
    const int need = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, in.c_str(), inLen, nullptr, 0, nullptr, nullptr);
    if (need <= 0)
        return need;
    Utf8String buffer(static_cast<size_t>(need), '\0');
    const int got = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, in.c_str(), inLen, &buffer[0], need, nullptr, nullptr);
    if (got <= 0)
        return got;
    buffer.resize(static_cast<size_t>(got - 1));
    out.swap(buffer);
    return got;
}

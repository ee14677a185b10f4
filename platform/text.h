// Text types shared by every module and the UTF-8 / UTF-16 conversions.
#pragma once

#include <string>

// UTF-8 text: log lines, XML names and values, paths and registry names on their way in.
using Utf8String = std::string;
// UTF-16 code units, as the wide-character Windows interfaces take them.
using WideString = std::wstring;

// Both conversions run in two passes through the system's UTF-8 codec. They answer the
// number of units written including the terminating NUL; zero or less means the text did
// not convert, and `out` is then empty.
[[nodiscard]] int Utf8ToWide(const Utf8String& in, WideString& out);
[[nodiscard]] int WideToUtf8(const WideString& in, Utf8String& out);

// Convenience forms for callers that only need the result: empty when the text did not convert.
WideString ToWide(const Utf8String& in);
Utf8String ToUtf8(const WideString& in);

// A narrow host text (may be null) as a string: bytes up to the NUL, no code-page conversion.
std::string FromHostText(const char* text);

// Lower-cases ASCII letters only, leaving every other byte as it is.
std::string AsciiLower(std::string text);

// Writes every byte for which encode answers true as "%XX" (upper-case hex), the rest as it is.
std::string PercentEncodeBytes(const std::string& text, bool (*encode)(unsigned char byte));

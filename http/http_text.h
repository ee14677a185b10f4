// The text side of the HTTP/1.0 client: URL splitting, the request text and the response
// header lines. Plain values in and out, no system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// Header names are kept exactly as sent or received (letter case included).
using HTTPHeaderMap = std::map<std::string, std::string>;

struct ParsedURL {
    std::string host;
    int32_t port = 0;
    std::string path;
};

// Splits "http://host:port/path?query#fragment"; a missing port is 80 and a missing path "/".
// Port texts of 16 characters or more leave the port at 0; the fragment is dropped.
ParsedURL ParseURL(const std::string& url);

// The value of the digits at the start of text (0 when there are none), capped at INT32_MAX.
int32_t LeadingDecimal(const char* text, size_t length);
inline int32_t LeadingDecimal(const std::string& text)
{
    return LeadingDecimal(text.data(), text.size());
}

// "host:port", as the "Host" header carries it.
std::string FormatHostHeader(const std::string& host, int32_t port);

// Bytes of "GET path HTTP/1.0\r\n", one "name: value\r\n" per header in name order, and "\r\n".
size_t RequestTextLength(const std::string& path, const HTTPHeaderMap& headers);
// Writes that request into out; answers the bytes written, or 0 when capacity is too small.
size_t WriteRequestText(const std::string& path, const HTTPHeaderMap& headers, char* out, size_t capacity);

struct HeaderLinesResult {
    int32_t buffered = 0;          // bytes left at the start of the buffer, not yet consumed
    bool complete = false;         // the empty line that ends the header block was read
    int32_t linesWithoutCode = 0;  // status lines that had no space before a code
};

// Consumes the complete lines of buffer[0, buffered): first the status line (the digits after
// its first space give status), then "name: value" headers, up to the empty line. The bytes
// not consumed are moved to the start of the buffer.
HeaderLinesResult ParseHeaderLines(char* buffer, int32_t buffered, bool& statusSeen, int32_t& status,
                                   HTTPHeaderMap& headers);

// The text side of the HTTP/1.0 client: URL reading, the request text and the response
// header lines. Plain values in and out, no system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

// Request headers are kept exactly as set and written in name order.
using HTTPHeaderMap = std::map<std::string, std::string>;

// Orders names without regard to ASCII letter case: field names in HTTP are case-insensitive.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
// Response headers: one entry per name in any letter case, spelt as first received.
using HTTPResponseHeaders = std::map<std::string, std::string, CaseInsensitiveLess>;

struct ParsedURL {
    std::string host;
    int32_t port = 0;
    std::string path;
};

// Why a URL is not fetched; kNone for one that is.
enum class URLRefusal {
    kNone,
    kScheme,      // a scheme other than http, or text after "http" that is not "://"
    kEmptyHost,
    kUserInfo,    // "user@" or "user:password@" before the host
    kPort,        // empty, not all digits, 0, or above 65535
    kUnsafeByte,  // a byte below 0x21 or 0x7F anywhere: it would end up in the request line
};

// The reason as the log shows it.
const char* URLRefusalText(URLRefusal refusal);

// Reads "http://host:port/path?query#fragment" (the scheme in any letter case; without one,
// "host:port/path" from the first character). The host ends at ":", "/", "?" or "#". A missing
// port is 80, a missing path "/" (so "http://h?q" asks for "/?q"), the fragment is dropped.
// out is filled only when the URL is not refused.
[[nodiscard]] URLRefusal ParseURL(const std::string& url, ParsedURL& out);

// The value of the digits at the start of text (0 when there are none), capped at INT32_MAX.
int32_t LeadingDecimal(const char* text, size_t length);
inline int32_t LeadingDecimal(const std::string& text)
{
    return LeadingDecimal(text.data(), text.size());
}

// A "Content-Length" value: digits only, spaces or tabs around them allowed, at most INT32_MAX;
// a list "a, b" (a repeated field) when all its members are the same length; none for anything
// else.
std::optional<int32_t> ParseContentLength(const std::string& value);

// "host:port", as the "Host" header carries it.
std::string FormatHostHeader(const std::string& host, int32_t port);

// Bytes of "GET path HTTP/1.0\r\n", one "name: value\r\n" per header in name order, and "\r\n".
size_t RequestTextLength(const std::string& path, const HTTPHeaderMap& headers);
// Writes that request into out; answers the bytes written, or 0 when capacity is too small.
size_t WriteRequestText(const std::string& path, const HTTPHeaderMap& headers, char* out, size_t capacity);

// What a peer may make the client hold of one header block, status line and the empty line
// that ends it included (line ends counted): past either bound the exchange fails.
constexpr int32_t kMaxHeaderBlockBytes = 64 * 1024;
constexpr int32_t kMaxHeaderLines = 200;

// The response's header block as far as it has been read.
struct HeaderBlock {
    bool statusSeen = false;
    int32_t status = 0;
    HTTPResponseHeaders headers;
    int32_t lines = 0;  // lines consumed so far
    int32_t bytes = 0;  // bytes consumed so far
};

enum class HeaderBlockState {
    kIncomplete,    // waiting for more bytes
    kComplete,      // the empty line that ends the block was read
    kNoResultCode,  // the status line has no space before a code
    kTooLarge,      // more than kMaxHeaderBlockBytes or kMaxHeaderLines
    kLineTooLong,   // an unfinished line fills the whole buffer
};

struct HeaderLinesResult {
    int32_t buffered = 0;  // bytes left at the start of the buffer, not yet consumed
    HeaderBlockState state = HeaderBlockState::kIncomplete;
};

// Consumes the complete lines of buffer[0, buffered): first the status line (the digits after
// its first space give the status), then "name: value" headers (spaces and tabs around the
// value dropped; a repeated name's values joined by ", "), up to the empty line. The block of
// an interim status (1xx but 101) is dropped and the status line after it read instead. Stops at
// the first line that makes the block fail. The bytes not consumed are moved to the start of
// the buffer; capacity is the buffer's size, of which one byte is never filled.
HeaderLinesResult ParseHeaderLines(char* buffer, int32_t buffered, int32_t capacity, HeaderBlock& block);

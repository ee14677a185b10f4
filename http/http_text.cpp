#include "http/http_text.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr const char kMethod[] = "GET";
constexpr const char kVersion[] = "HTTP/1.0";
// Port texts this long or longer are not read at all.
constexpr size_t kMaxPortText = 16;

size_t FindFirstOf(const std::string& text, size_t from, const char* stops)
{
    const size_t at = text.find_first_of(stops, from);
    return at == std::string::npos ? text.size() : at;
}

void Append(char*& out, const char* bytes, size_t count)
{
    std::memcpy(out, bytes, count);
    out += count;
}

void Append(char*& out, const std::string& text)
{
    Append(out, text.data(), text.size());
}
}  // namespace

ParsedURL ParseURL(const std::string& url)
{
    ParsedURL parsed;
    size_t at = 0;
    if (url.compare(0, 4, "http") == 0)
        at = url.size() < 7 ? url.size() : 7;  // "http://"

    const size_t hostEnd = FindFirstOf(url, at, "/:");
    parsed.host = url.substr(at, hostEnd - at);
    at = hostEnd;

    parsed.port = 80;
    if (at < url.size() && url[at] == ':') {
        const size_t portStart = at + 1;
        const size_t portEnd = FindFirstOf(url, portStart, "/#");
        const size_t portLength = portEnd - portStart;
        parsed.port = portLength < kMaxPortText ? LeadingDecimal(url.data() + portStart, portLength) : 0;
        at = portEnd;
    }

    if (at < url.size() && url[at] == '/') {
        const size_t pathEnd = FindFirstOf(url, at, "#");
        parsed.path = url.substr(at, pathEnd - at);
    } else {
        parsed.path = "/";
    }
    return parsed;
}

int32_t LeadingDecimal(const char* text, size_t length)
{
    int64_t value = 0;
    for (size_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX)
            return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

std::string FormatHostHeader(const std::string& host, int32_t port)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(port));
    return host + ":" + digits;
}

size_t RequestTextLength(const std::string& path, const HTTPHeaderMap& headers)
{
    // "GET", two spaces and two line ends.
    size_t length = 9 + std::strlen(kVersion) + path.size();
    for (const auto& header : headers)
        length += header.first.size() + 2 + header.second.size() + 2;
    return length;
}

size_t WriteRequestText(const std::string& path, const HTTPHeaderMap& headers, char* out, size_t capacity)
{
    const size_t length = RequestTextLength(path, headers);
    if (!out || capacity < length)
        return 0;
    char* at = out;
    Append(at, kMethod, 3);
    Append(at, " ", 1);
    Append(at, path);
    Append(at, " ", 1);
    Append(at, kVersion, std::strlen(kVersion));
    Append(at, "\r\n", 2);
    for (const auto& header : headers) {
        Append(at, header.first);
        Append(at, ": ", 2);
        Append(at, header.second);
        Append(at, "\r\n", 2);
    }
    Append(at, "\r\n", 2);
    return static_cast<size_t>(at - out);
}

HeaderLinesResult ParseHeaderLines(char* buffer, int32_t buffered, bool& statusSeen, int32_t& status,
                                   HTTPHeaderMap& headers)
{
    HeaderLinesResult result;
    if (!buffer || buffered <= 0) {
        result.buffered = buffered > 0 ? buffered : 0;
        return result;
    }
    const size_t total = static_cast<size_t>(buffered);
    size_t consumed = 0;
    while (!result.complete && consumed < total) {
        const void* feed = std::memchr(buffer + consumed, '\n', total - consumed);
        if (!feed)
            break;
        const char* line = buffer + consumed;
        const size_t feedAt = static_cast<size_t>(static_cast<const char*>(feed) - buffer);
        size_t length = feedAt - consumed;
        if (length > 0 && line[length - 1] == '\r')
            --length;
        consumed = feedAt + 1;

        if (!statusSeen) {
            const void* space = std::memchr(line, ' ', length);
            if (!space) {
                ++result.linesWithoutCode;
                continue;
            }
            const size_t codeAt = static_cast<size_t>(static_cast<const char*>(space) - line) + 1;
            status = LeadingDecimal(line + codeAt, length - codeAt);
            statusSeen = true;
            continue;
        }
        if (length == 0) {
            result.complete = true;
            continue;
        }
        const void* colon = std::memchr(line, ':', length);
        if (!colon)
            continue;
        const size_t nameLength = static_cast<size_t>(static_cast<const char*>(colon) - line);
        size_t valueAt = nameLength + 1;
        while (valueAt < length && line[valueAt] == ' ')
            ++valueAt;
        headers[std::string(line, nameLength)] = std::string(line + valueAt, length - valueAt);
    }

    const size_t rest = total - consumed;
    if (consumed > 0 && rest > 0)
        std::memmove(buffer, buffer + consumed, rest);
    result.buffered = static_cast<int32_t>(rest);
    return result;
}

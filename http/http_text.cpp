/*
 * Converts between HTTP text and plain values: a URL into host, port and path, headers into a
 * request, and received bytes into a status and header map. RequestTextLength and WriteRequestText
 * work as a pair, the first giving the size the second needs. ParseHeaderLines is called again as
 * bytes arrive; its progress lives in the caller's buffer and HeaderBlock, and nothing is
 * remembered here between calls. Numbers are accumulated in 64 bits and checked after each digit,
 * so long digit strings cannot overflow.
 */
#include "http/http_text.h"
#include "platform/text.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {
constexpr const char kMethod[] = "GET";
constexpr const char kVersion[] = "HTTP/1.0";
// Port texts this long or longer are not read at all.
constexpr size_t kMaxPortText = 16;

// Answers the text's size instead of npos, so that the result can serve directly as the end of a
// part.
size_t FindFirstOf(const std::string& text, size_t from, const char* stops)
{
    const size_t at = text.find_first_of(stops, from);
    return at == std::string::npos ? text.size() : at;
}

// Only A to Z change, whatever the locale. The unsigned result makes bytes from 0x80 up sort after
// ASCII.
unsigned char AsciiLowerByte(char c)
{
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

bool CaseInsensitiveEqual(const std::string& a, const char* b)
{
    const size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (AsciiLowerByte(a[i]) != AsciiLowerByte(b[i]))
            return false;
    return true;
}

// A scheme is a letter followed by letters, digits, "+", "-" and ".".
bool IsSchemeByte(char c, bool first)
{
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first)
        return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Does not check for room: WriteRequestText compares the whole length with the capacity before the
// first call.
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

// Two names that differ only in case are neither less than the other, which is what makes the map
// treat them as one key. When one name is the start of the other, the shorter comes first: "Age"
// before "Agent".
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const
{
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        const unsigned char x = AsciiLowerByte(a[i]);
        const unsigned char y = AsciiLowerByte(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

const char* URLRefusalText(URLRefusal refusal)
{
    switch (refusal) {
    case URLRefusal::kNone:
        return "none";
    case URLRefusal::kScheme:
        return "the scheme is not http";
    case URLRefusal::kEmptyHost:
        return "the host is empty";
    case URLRefusal::kUserInfo:
        return "it carries user information";
    case URLRefusal::kPort:
        return "the port is not a number from 1 to 65535";
    case URLRefusal::kUnsafeByte:
        return "it holds a space or a control byte";
    }
    // Reached only by a value outside the enumeration, as each named one returns above.
    return "unknown";
}

URLRefusal ParseURL(const std::string& url, ParsedURL& out)
{
    for (const char c : url) {
        // Without the cast, a byte such as 0xE9 would be negative where char is signed, and would
        // be refused as a control byte.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte == 0x7F)
            return URLRefusal::kUnsafeByte;
    }

    size_t at = 0;
    size_t schemeEnd = 0;
    // What is scanned counts as a scheme only if "://" follows. In "localhost:8080/x" the scan
    // stops at 9, where ":80" stands, so the text is read as a host from the start.
    while (schemeEnd < url.size() && IsSchemeByte(url[schemeEnd], schemeEnd == 0))
        ++schemeEnd;
    if (schemeEnd > 0 && url.compare(schemeEnd, 3, "://") == 0) {
        if (schemeEnd != 4 || !CaseInsensitiveEqual(url.substr(0, 4), "http"))
            return URLRefusal::kScheme;
        at = schemeEnd + 3;
    } else if (url.compare(0, 4, "http") == 0) {
        // Read without a scheme this would lose its first seven characters and name another host.
        return URLRefusal::kScheme;
    }

    // Anything with an "@" before the path: a host or port never holds one.
    if (url.find('@', at) < FindFirstOf(url, at, "/"))
        return URLRefusal::kUserInfo;

    // The host ends where the port, the path, the query or the fragment begins.
    const size_t hostEnd = FindFirstOf(url, at, "/:?#");
    if (hostEnd == at)
        return URLRefusal::kEmptyHost;
    // Filled apart from out, so that a refusal further down leaves the caller's value untouched.
    ParsedURL parsed;
    parsed.host = url.substr(at, hostEnd - at);
    at = hostEnd;

    parsed.port = 80;
    if (at < url.size() && url[at] == ':') {
        const size_t portStart = at + 1;
        const size_t portEnd = FindFirstOf(url, portStart, "/?#");
        const size_t portLength = portEnd - portStart;
        if (portLength == 0 || portLength >= kMaxPortText)
            return URLRefusal::kPort;
        for (size_t i = portStart; i < portEnd; ++i)
            if (url[i] < '0' || url[i] > '9')
                return URLRefusal::kPort;
        // Up to 15 digits get here. A value too large for 32 bits comes back as INT32_MAX and
        // fails the range check instead of wrapping into a valid port; leading zeros are harmless,
        // "00080" being 80.
        parsed.port = LeadingDecimal(url.data() + portStart, portLength);
        if (parsed.port < 1 || parsed.port > 65535)
            return URLRefusal::kPort;
        at = portEnd;
    }

    // The request line carries the path and the query, never the fragment; an empty path is "/".
    const size_t pathEnd = FindFirstOf(url, at, "#");
    // For "h?q" this is "?q", which the next step turns into "/?q".
    parsed.path = url.substr(at, pathEnd - at);
    if (parsed.path.empty() || parsed.path[0] != '/')
        parsed.path.insert(0, "/");
    out = std::move(parsed);
    return URLRefusal::kNone;
}

int32_t LeadingDecimal(const char* text, size_t length)
{
    int64_t value = 0;
    for (size_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked at each digit, value is at most INT32_MAX before the multiplication, so the
        // 64-bit sum cannot overflow.
        if (value > INT32_MAX)
            return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

std::string FormatHostHeader(const std::string& host, int32_t port)
{
    // The longest int takes 11 characters and the terminator, so 16 bytes are enough. The port is
    // written even when it is 80.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(port));
    return host + ":" + digits;
}

// Must count exactly what WriteRequestText writes. Path "/" alone gives 9 + 8 + 1 = 18 bytes; a
// header "Host: h:80" adds 4 + 2 + 4 + 2 = 12.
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
    // Refuses before writing anything, so out never holds half a request. No terminating zero is
    // added: the returned count is the only mark of the end.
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

namespace {
// One length of a "Content-Length" list: digits with spaces or tabs around them.
std::optional<int32_t> ParseOneLength(const std::string& value, size_t begin, size_t end)
{
    while (begin < end && (value[begin] == ' ' || value[begin] == '\t'))
        ++begin;
    while (end > begin && (value[end - 1] == ' ' || value[end - 1] == '\t'))
        --end;
    // An empty or blank member has no length, which also makes "12," as a whole unreadable.
    if (begin == end)
        return std::nullopt;
    int64_t parsed = 0;
    for (size_t i = begin; i < end; ++i) {
        if (value[i] < '0' || value[i] > '9')
            return std::nullopt;
        parsed = parsed * 10 + (value[i] - '0');
        // Too large a length is refused, not capped as in LeadingDecimal: 2147483648 gives none.
        if (parsed > INT32_MAX)
            return std::nullopt;
    }
    return static_cast<int32_t>(parsed);
}
}  // namespace

std::optional<int32_t> ParseContentLength(const std::string& value)
{
    // A repeated field arrives as "a, b": one length when every member is the same one.
    std::optional<int32_t> length;
    size_t begin = 0;
    while (true) {
        const size_t comma = value.find(',', begin);
        const size_t end = comma == std::string::npos ? value.size() : comma;
        const std::optional<int32_t> member = ParseOneLength(value, begin, end);
        // One unreadable or differing member voids the list: "12, 12" gives 12, while "12, 13" and
        // "12, x" give none.
        if (!member || (length && *length != *member))
            return std::nullopt;
        length = member;
        if (comma == std::string::npos)
            return length;
        // After a final comma this equals the value's size; the search then finds nothing and the
        // empty member ends the loop.
        begin = comma + 1;
    }
}

// Call it with the same block until the state is no longer kIncomplete. For "HTTP/1.0 200 OK", "A:
// b" and an empty line, each ended by CR LF, then "xy", it consumes 17 + 6 + 2 = 25 bytes and
// leaves "xy" at the front with buffered 2.
HeaderLinesResult ParseHeaderLines(char* buffer, int32_t buffered, int32_t capacity, HeaderBlock& block)
{
    HeaderLinesResult result;
    if (!buffer || buffered <= 0) {
        result.buffered = buffered > 0 ? buffered : 0;
        return result;
    }
    const size_t total = static_cast<size_t>(buffered);
    size_t consumed = 0;
    while (result.state == HeaderBlockState::kIncomplete && consumed < total) {
        // Without a line feed the line is unfinished; it stays in the buffer until a later call
        // brings the rest.
        const void* feed = std::memchr(buffer + consumed, '\n', total - consumed);
        if (!feed)
            break;
        const char* line = buffer + consumed;
        const size_t feedAt = static_cast<size_t>(static_cast<const char*>(feed) - buffer);
        const size_t lineBytes = feedAt + 1 - consumed;
        // Tested before the line is counted, so block.bytes never passes the bound and the
        // subtraction cannot go negative ahead of the cast. The 201st line fails.
        if (block.lines >= kMaxHeaderLines ||
            lineBytes > static_cast<size_t>(kMaxHeaderBlockBytes - block.bytes)) {
            result.state = HeaderBlockState::kTooLarge;
            break;
        }
        ++block.lines;
        block.bytes += static_cast<int32_t>(lineBytes);
        // The carriage return is cut from the text but stays in lineBytes. A line ended by a bare
        // line feed is accepted too.
        size_t length = feedAt - consumed;
        if (length > 0 && line[length - 1] == '\r')
            --length;
        // Advanced before the line is interpreted, so each continue or break below leaves it
        // consumed.
        consumed = feedAt + 1;

        if (!block.statusSeen) {
            // In "HTTP/1.0 200 OK" the space is at 8 and the code starts at 9, its digits ending
            // at the next space. An empty first line has no space and fails here.
            const void* space = std::memchr(line, ' ', length);
            if (!space) {
                result.state = HeaderBlockState::kNoResultCode;
                break;
            }
            const size_t codeAt = static_cast<size_t>(static_cast<const char*>(space) - line) + 1;
            block.status = LeadingDecimal(line + codeAt, length - codeAt);
            block.statusSeen = true;
            continue;
        }
        if (length == 0) {
            // An interim answer (100 Continue and its kind) comes before the real one: its block
            // is dropped and the next status line read. The bounds count every block.
            if (block.status >= 100 && block.status <= 199 && block.status != 101) {
                // Makes the next line count as a status line again; lines and bytes are
                // deliberately not reset.
                block.statusSeen = false;
                block.status = 0;
                block.headers.clear();
                continue;
            }
            // The loop condition ends the reading here, so whatever follows the empty line is left
            // as body.
            result.state = HeaderBlockState::kComplete;
            continue;
        }
        const void* colon = std::memchr(line, ':', length);
        // A line without a colon is skipped, though it has counted towards both bounds.
        if (!colon)
            continue;
        const size_t nameLength = static_cast<size_t>(static_cast<const char*>(colon) - line);
        size_t valueAt = nameLength + 1;
        while (valueAt < length && (line[valueAt] == ' ' || line[valueAt] == '\t'))
            ++valueAt;
        size_t valueEnd = length;
        while (valueEnd > valueAt && (line[valueEnd - 1] == ' ' || line[valueEnd - 1] == '\t'))
            --valueEnd;
        // A field that repeats is one list, its values joined by ", ", as HTTP defines it: two
        // different lengths then read as none rather than as the last one.
        const auto [entry, added] =
            block.headers.try_emplace(std::string(line, nameLength), line + valueAt, valueEnd - valueAt);
        // try_emplace leaves an existing entry alone, so its first spelling and value survive: "A:
        // 1" and then "a: 2" give "1, 2" under "A".
        if (!added)
            entry->second.append(", ").append(line + valueAt, valueEnd - valueAt);
    }

    const size_t rest = total - consumed;
    // The two ranges can overlap, which memmove allows and memcpy does not.
    if (consumed > 0 && rest > 0)
        std::memmove(buffer, buffer + consumed, rest);
    result.buffered = static_cast<int32_t>(rest);
    // With 65000 bytes consumed, 536 remain; an unfinished line of 536 would need one more for its
    // line feed, so it is too large already. In a buffer of 4096, 4095 unfinished bytes leave no
    // room to receive, and without this result the caller would wait for ever.
    if (result.state == HeaderBlockState::kIncomplete) {
        // The unfinished line cannot end within the bound, or can never end in this buffer.
        if (rest >= static_cast<size_t>(kMaxHeaderBlockBytes - block.bytes))
            result.state = HeaderBlockState::kTooLarge;
        else if (capacity > 0 && rest >= static_cast<size_t>(capacity - 1))
            result.state = HeaderBlockState::kLineTooLong;
    }
    return result;
}

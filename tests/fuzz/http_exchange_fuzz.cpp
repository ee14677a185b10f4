// The HTTP text handling as one exchange sees it. Any URL splits into a host without "/" or
// ":", a port and a path from "/" without "#", and those three written back as
// "http://host:port/path" split the same way; the request text has exactly its documented form,
// and a buffer one byte short is refused untouched. Any response, received in pieces of sizes
// drawn from the input into a receive buffer of the request's size, leaves only an incomplete
// line unconsumed, gives header names without ":" and values without a leading space, and reads
// the same as when it arrives at once.
#include "http/http_text.h"
#include "tests/fuzz/fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCapacity = 4096;  // the request's receive buffer, one byte kept free

void CheckURL(const std::string& url)
{
    const ParsedURL parsed = ParseURL(url);
    FUZZ_CHECK(parsed.host.find_first_of("/:") == std::string::npos);
    FUZZ_CHECK(!parsed.path.empty() && parsed.path[0] == '/' && parsed.path.find('#') == std::string::npos);
    FUZZ_CHECK(parsed.port >= 0);

    const ParsedURL again = ParseURL("http://" + parsed.host + ":" + std::to_string(parsed.port) + parsed.path);
    FUZZ_CHECK(again.host == parsed.host && again.port == parsed.port && again.path == parsed.path);

    const std::string host = FormatHostHeader(parsed.host, parsed.port);
    FUZZ_CHECK(host == parsed.host + ":" + std::to_string(parsed.port));
    const HTTPHeaderMap headers{{"Host", host}, {"Accept", "*/*"}};
    const std::string expected =
        "GET " + parsed.path + " HTTP/1.0\r\nAccept: */*\r\nHost: " + host + "\r\n\r\n";
    const size_t length = RequestTextLength(parsed.path, headers);
    FUZZ_CHECK(length == expected.size());
    // Buffers of exactly the size asked for, so that a write past the end is seen.
    const std::unique_ptr<char[]> exact(new char[length]);
    FUZZ_CHECK(WriteRequestText(parsed.path, headers, exact.get(), length) == length);
    FUZZ_CHECK(std::memcmp(exact.get(), expected.data(), length) == 0);
    const std::unique_ptr<char[]> shorter(new char[length - 1]);
    std::memset(shorter.get(), 'x', length - 1);
    FUZZ_CHECK(WriteRequestText(parsed.path, headers, shorter.get(), length - 1) == 0);
    for (size_t i = 0; i + 1 < length; ++i)
        FUZZ_CHECK(shorter[i] == 'x');
}

struct Reception {
    std::vector<char> buffer = std::vector<char>(kCapacity);
    int32_t buffered = 0;
    bool statusSeen = false;
    int32_t status = 0;
    HTTPHeaderMap headers;
    bool complete = false;
    int32_t linesWithoutCode = 0;

    // Takes what fits of bytes (as one receive would), parses, answers how many it took.
    size_t Receive(const char* bytes, size_t count)
    {
        const size_t room = static_cast<size_t>(kCapacity - 1 - buffered);
        const size_t taken = count < room ? count : room;
        std::memcpy(buffer.data() + buffered, bytes, taken);
        buffered += static_cast<int32_t>(taken);
        const int32_t before = buffered;
        const HeaderLinesResult result = ParseHeaderLines(buffer.data(), buffered, statusSeen, status, headers);
        FUZZ_CHECK(result.buffered >= 0 && result.buffered <= before && result.linesWithoutCode >= 0);
        buffered = result.buffered;
        complete = result.complete;
        linesWithoutCode += result.linesWithoutCode;
        if (!complete)
            FUZZ_CHECK(std::memchr(buffer.data(), '\n', static_cast<size_t>(buffered)) == nullptr);
        return taken;
    }

    std::string Rest() const { return std::string(buffer.data(), static_cast<size_t>(buffered)); }
};

void CheckResponse(const std::string& response, const std::vector<uint8_t>& pieces)
{
    Reception inPieces;
    size_t fed = 0;
    for (size_t i = 0; fed < response.size() && !inPieces.complete; ++i) {
        const size_t piece = pieces.empty() ? response.size() : pieces[i % pieces.size()] % 97 + 1;
        const size_t count = piece < response.size() - fed ? piece : response.size() - fed;
        const size_t taken = inPieces.Receive(response.data() + fed, count);
        if (taken == 0)
            break;  // full: a line this long never completes
        fed += taken;
    }
    for (const auto& [name, value] : inPieces.headers) {
        FUZZ_CHECK(name.find_first_of(":\n") == std::string::npos);
        FUZZ_CHECK(value.find('\n') == std::string::npos && (value.empty() || value[0] != ' '));
    }

    if (response.size() > static_cast<size_t>(kCapacity - 1))
        return;
    Reception atOnce;
    atOnce.Receive(response.data(), response.size());
    FUZZ_CHECK(atOnce.complete == inPieces.complete && atOnce.statusSeen == inPieces.statusSeen);
    FUZZ_CHECK(atOnce.status == inPieces.status && atOnce.headers == inPieces.headers);
    FUZZ_CHECK(atOnce.linesWithoutCode == inPieces.linesWithoutCode);
    FUZZ_CHECK(atOnce.Rest() == inPieces.Rest() + response.substr(fed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // Piece sizes from the end of the input, the text from the front.
    std::vector<uint8_t> pieces(input.ConsumeIntegralInRange<size_t>(0, 8));
    for (uint8_t& piece : pieces)
        piece = input.ConsumeIntegral<uint8_t>();
    const std::string text = input.ConsumeRemainingBytesAsString();
    CheckURL(text);
    CheckResponse(text, pieces);
    return 0;
}

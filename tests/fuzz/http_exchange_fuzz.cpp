// The HTTP text handling as one exchange sees it. Any URL that is not refused splits into a
// non-empty host without "/", ":" or "@", a port from 1 to 65535 and a path from "/" without
// "#", none holding a space or control byte, and those three written back as
// "http://host:port/path" split the same way; the request text has exactly its documented form,
// and a buffer one byte short is refused untouched. Any response, received in pieces of sizes
// drawn from the input into a receive buffer of the request's size, stays within the header
// block's bounds, leaves only an incomplete line unconsumed while it is incomplete, gives
// header names without ":" and values without a leading space, and reads the same as when it
// arrives at once.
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
    ParsedURL parsed;
    if (ParseURL(url, parsed) != URLRefusal::kNone)
        return;
    FUZZ_CHECK(!parsed.host.empty() && parsed.host.find_first_of("/:@") == std::string::npos);
    FUZZ_CHECK(!parsed.path.empty() && parsed.path[0] == '/' && parsed.path.find('#') == std::string::npos);
    FUZZ_CHECK(parsed.port >= 1 && parsed.port <= 65535);
    for (const char c : parsed.host + parsed.path)
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x21 && c != 0x7F);

    ParsedURL again;
    FUZZ_CHECK(ParseURL("http://" + parsed.host + ":" + std::to_string(parsed.port) + parsed.path, again) ==
               URLRefusal::kNone);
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
    HeaderBlock block;
    HeaderBlockState state = HeaderBlockState::kIncomplete;

    // Takes what fits of bytes (as one receive would), parses, answers how many it took.
    size_t Receive(const char* bytes, size_t count)
    {
        const size_t room = static_cast<size_t>(kCapacity - 1 - buffered);
        const size_t taken = count < room ? count : room;
        std::memcpy(buffer.data() + buffered, bytes, taken);
        buffered += static_cast<int32_t>(taken);
        const int32_t before = buffered;
        const HeaderLinesResult result = ParseHeaderLines(buffer.data(), buffered, kCapacity, block);
        FUZZ_CHECK(result.buffered >= 0 && result.buffered <= before);
        FUZZ_CHECK(block.lines <= kMaxHeaderLines && block.bytes <= kMaxHeaderBlockBytes);
        buffered = result.buffered;
        state = result.state;
        if (state == HeaderBlockState::kIncomplete) {
            FUZZ_CHECK(std::memchr(buffer.data(), '\n', static_cast<size_t>(buffered)) == nullptr);
            FUZZ_CHECK(buffered < kCapacity - 1);  // a full buffer fails
        }
        return taken;
    }

    std::string Rest() const { return std::string(buffer.data(), static_cast<size_t>(buffered)); }
};

void CheckResponse(const std::string& response, const std::vector<uint8_t>& pieces)
{
    Reception inPieces;
    size_t fed = 0;
    for (size_t i = 0; fed < response.size() && inPieces.state == HeaderBlockState::kIncomplete; ++i) {
        const size_t piece = pieces.empty() ? response.size() : pieces[i % pieces.size()] % 97 + 1;
        const size_t count = piece < response.size() - fed ? piece : response.size() - fed;
        fed += inPieces.Receive(response.data() + fed, count);
    }
    for (const auto& [name, value] : inPieces.block.headers) {
        FUZZ_CHECK(name.find_first_of(":\n") == std::string::npos);
        FUZZ_CHECK(value.find('\n') == std::string::npos && (value.empty() || value[0] != ' '));
    }

    if (response.size() > static_cast<size_t>(kCapacity - 1))
        return;
    Reception atOnce;
    atOnce.Receive(response.data(), response.size());
    FUZZ_CHECK(atOnce.state == inPieces.state && atOnce.block.statusSeen == inPieces.block.statusSeen);
    FUZZ_CHECK(atOnce.block.status == inPieces.block.status && atOnce.block.headers == inPieces.block.headers);
    FUZZ_CHECK(atOnce.block.lines == inPieces.block.lines && atOnce.block.bytes == inPieces.block.bytes);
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

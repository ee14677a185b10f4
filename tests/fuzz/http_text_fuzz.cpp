// The HTTP text handling on arbitrary bytes: URLs read without reading out of bounds, the
// request text of an accepted one has exactly its computed length, and header lines parse to
// the same result whether the response arrives at once or one byte at a time.
#include "http/http_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Parse {
    char buffer[4096];
    int32_t buffered = 0;
    HeaderBlock block;
    HeaderBlockState state = HeaderBlockState::kIncomplete;

    void Feed(const char* bytes, size_t count)
    {
        std::memcpy(buffer + buffered, bytes, count);
        buffered += static_cast<int32_t>(count);
        const HeaderLinesResult result = ParseHeaderLines(buffer, buffered, sizeof buffer, block);
        if (result.buffered < 0 || result.buffered > buffered)
            std::abort();
        buffered = result.buffered;
        state = result.state;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    ParsedURL url;
    if (ParseURL(text, url) == URLRefusal::kNone) {
        if (url.path.empty() || url.path[0] != '/' || url.port < 1 || url.port > 65535 || url.host.empty())
            std::abort();
        for (const char c : url.host + url.path)
            if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F)
                std::abort();
        HTTPHeaderMap request{{"Host", FormatHostHeader(url.host, url.port)}};
        const size_t length = RequestTextLength(url.path, request);
        std::string out(length, '\0');
        if (WriteRequestText(url.path, request, &out[0], out.size()) != length)
            std::abort();
    }

    if (size > 4095)
        return 0;
    Parse whole;
    whole.Feed(text.data(), size);

    Parse pieces;
    size_t fed = 0;
    while (fed < size && pieces.state == HeaderBlockState::kIncomplete)
        pieces.Feed(text.data() + fed++, 1);
    const std::string wholeRest(whole.buffer, static_cast<size_t>(whole.buffered));
    const std::string piecesRest = std::string(pieces.buffer, static_cast<size_t>(pieces.buffered)) + text.substr(fed);
    if (whole.state != pieces.state || whole.block.statusSeen != pieces.block.statusSeen ||
        whole.block.status != pieces.block.status || whole.block.headers != pieces.block.headers ||
        whole.block.lines != pieces.block.lines || whole.block.bytes != pieces.block.bytes || wholeRest != piecesRest)
        std::abort();
    return 0;
}

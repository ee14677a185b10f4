// The HTTP text handling on arbitrary bytes: URLs split without reading out of bounds, the
// request text has exactly its computed length, and header lines parse to the same result
// whether the response arrives at once or one byte at a time.
#include "http/http_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Parse {
    char buffer[4096];
    int32_t buffered = 0;
    bool statusSeen = false;
    int32_t status = 0;
    HTTPHeaderMap headers;
    bool complete = false;
    int32_t linesWithoutCode = 0;

    void Feed(const char* bytes, size_t count)
    {
        std::memcpy(buffer + buffered, bytes, count);
        buffered += static_cast<int32_t>(count);
        const HeaderLinesResult result = ParseHeaderLines(buffer, buffered, statusSeen, status, headers);
        if (result.buffered < 0 || result.buffered > buffered)
            std::abort();
        buffered = result.buffered;
        complete = result.complete;
        linesWithoutCode += result.linesWithoutCode;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    const ParsedURL url = ParseURL(text);
    if (url.path.empty() || url.path[0] != '/' || url.port < 0)
        std::abort();
    HTTPHeaderMap request{{"Host", FormatHostHeader(url.host, url.port)}};
    const size_t length = RequestTextLength(url.path, request);
    std::string out(length, '\0');
    if (WriteRequestText(url.path, request, &out[0], out.size()) != length)
        std::abort();

    if (size > 4095)
        return 0;
    Parse whole;
    whole.Feed(text.data(), size);

    Parse pieces;
    size_t fed = 0;
    while (fed < size && !pieces.complete)
        pieces.Feed(text.data() + fed++, 1);
    const std::string wholeRest(whole.buffer, static_cast<size_t>(whole.buffered));
    const std::string piecesRest = std::string(pieces.buffer, static_cast<size_t>(pieces.buffered)) + text.substr(fed);
    if (whole.complete != pieces.complete || whole.statusSeen != pieces.statusSeen || whole.status != pieces.status ||
        whole.headers != pieces.headers || whole.linesWithoutCode != pieces.linesWithoutCode ||
        wholeRest != piecesRest)
        std::abort();
    return 0;
}

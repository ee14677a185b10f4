// A caller's text as the log writes it: no control byte survives, a text that fits comes back
// byte for byte once its escapes are read, and a cut one is a whole prefix with its mark.
#include "fuzz_check.h"
#include "log/log_text.h"

#include <cstdint>
#include <string>

namespace {

bool IsControl(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

// The escaped form of text[0, count), as the log writes it.
std::string Escaped(const std::string& text, size_t count)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (IsControl(byte)) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Short inputs are repeated so that the cut is reached as well.
    std::string text(reinterpret_cast<const char*>(data), size);
    if (size > 0 && data[0] == 0xFF)
        while (text.size() <= kLogTextLimit)
            text += text;
    const std::string line = LogText(text);
    for (const char c : line)
        FUZZ_CHECK(!IsControl(static_cast<unsigned char>(c)));

    const std::string whole = Escaped(text, text.size());
    if (whole.size() <= kLogTextLimit) {
        FUZZ_CHECK(line == whole);
        return 0;
    }
    const std::string mark = " [cut: " + std::to_string(text.size()) + " bytes]";
    FUZZ_CHECK(line.size() > mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0);
    const std::string kept = line.substr(0, line.size() - mark.size());
    FUZZ_CHECK(kept.size() <= kLogTextLimit);
    // The kept part is the escaped form of a prefix that ends at most five bytes before the
    // limit: two for an escape that did not fit, three for a character not cut in two.
    FUZZ_CHECK(kept.size() + 5 >= kLogTextLimit);
    size_t count = 0;
    std::string prefix;
    while (prefix.size() < kept.size()) {
        prefix = Escaped(text, ++count);
    }
    FUZZ_CHECK(prefix == kept);
    return 0;
}

// The parameter tokenizer always moves forward and the parser stores only quote-free values of
// known keywords, the same ones on every parse of the same text.
#include "prepost/param_parser.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Utf8String input(reinterpret_cast<const char*>(data), size);

    int64_t position = 0;
    while (position != -1) {
        const int64_t before = position;
        const Utf8String token = ReadToken(input, position);
        if (token.find('"') != Utf8String::npos || (position != -1 && position <= before) ||
            position > static_cast<int64_t>(input.size()))
            std::abort();
    }

    PrePostAppParamParser parser;
    parser.Parse(input);
    Utf8String first[kParamExeapp + 1];
    bool present[kParamExeapp + 1] = {};
    if (parser.Get(-1))
        std::abort();  // "err" is never stored
    for (int32_t index = 0; index <= kParamExeapp; ++index) {
        if (const ParsedParam* param = parser.Get(index)) {
            if (param->id != index + 1 || param->value.find('"') != Utf8String::npos)
                std::abort();
            present[index] = true;
            first[index] = param->value;
        }
    }
    PrePostAppParamParser again;
    again.Parse(input);
    for (int32_t index = 0; index <= kParamExeapp; ++index) {
        const ParsedParam* param = again.Get(index);
        if ((param != nullptr) != present[index] || (param && param->value != first[index]))
            std::abort();
    }
    return 0;
}

// The text conversions for the native build, over the library's own strict codec.
#include "platform/text.h"
#include "platform/utf8_codec.h"

int Utf8ToWide(const Utf8String& in, WideString& out)
{
    if (!DecodeUtf8(in, out)) {
        out.clear();
        return 0;
    }
    return static_cast<int>(out.size()) + 1;
}

int WideToUtf8(const WideString& in, Utf8String& out)
{
    if (!EncodeUtf8(in, out)) {
        out.clear();
        return 0;
    }
    return static_cast<int>(out.size()) + 1;
}

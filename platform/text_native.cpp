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

WideString ToWide(const Utf8String& in)
{
    WideString out;
    (void)Utf8ToWide(in, out);
    return out;
}

Utf8String ToUtf8(const WideString& in)
{
    Utf8String out;
    (void)WideToUtf8(in, out);
    return out;
}

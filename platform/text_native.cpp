// The text conversions for the native build, over the library's own strict codec.
#include "platform/text.h"
#include "platform/utf8_codec.h"

int Utf8ToWide(const Utf8String& in, WideString& out)
{
    std::optional<std::wstring> decoded = DecodeUtf8(in);
    if (!decoded) {
        out.clear();
        return 0;
    }
    out = std::move(*decoded);
    return static_cast<int>(out.size()) + 1;
}

int WideToUtf8(const WideString& in, Utf8String& out)
{
    std::optional<std::string> encoded = EncodeUtf8(in);
    if (!encoded) {
        out.clear();
        return 0;
    }
    out = std::move(*encoded);
    return static_cast<int>(out.size()) + 1;
}

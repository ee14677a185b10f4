// The codec of the native build agrees with the system's UTF-8 codec on valid and invalid input.
#include "platform/text.h"
#include "platform/utf8_codec.h"

#include <gtest/gtest.h>

namespace {

struct CodecCase {
    const char* name;
    std::string bytes;
};

class Utf8CodecAgreement : public ::testing::TestWithParam<CodecCase> {};

TEST_P(Utf8CodecAgreement, DecodesLikeTheSystem)
{
    const std::string& bytes = GetParam().bytes;
    WideString system;
    // The system's result counts as valid when its count is above zero; the strings are compared
    // further down when both sides decoded.
    const bool systemOk = Utf8ToWide(bytes, system) > 0;
    const std::optional<std::wstring> own = DecodeUtf8(bytes);
    EXPECT_EQ(own.has_value(), systemOk);
    if (own && systemOk) {
        EXPECT_EQ(*own, system);
    }
    // Encoding back must give the very same bytes. A decoder that took the overlong C0 AF for a
    // slash would come back as the single byte 2F.
    if (own) {
        const std::optional<std::string> back = EncodeUtf8(*own);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, bytes);
    }
}

// The edges stand in pairs: F4 8F BF BF is U+10FFFF and F4 90 80 80 is one past it; ED 9F BF and
// EE 80 80 enclose the surrogates. A literal is split where a following letter would extend the
// hex escape.
const CodecCase kCases[] = {
    {"Empty", ""},
    {"Ascii", "plain text"},
    {"TwoByte", "\xC3\xA9t\xC3\xA9"},
    {"ThreeByte", "\xE2\x82\xAC"},
    {"FourByte", "\xF0\x9F\x98\x80"},
    {"LargestCodePoint", "\xF4\x8F\xBF\xBF"},
    {"LastBeforeSurrogates", "\xED\x9F\xBF"},
    {"FirstAfterSurrogates", "\xEE\x80\x80"},
    {"ByteOrderMark", "\xEF\xBB\xBF" "a"},
    {"StrayContinuation", "a\x80" "b"},
    {"TruncatedTwoByte", "a\xC3"},
    {"TruncatedFourByte", "\xF0\x9F\x98"},
    {"OverlongSlash", "\xC0\xAF"},
    {"OverlongC1", "\xC1\xBF"},
    {"OverlongThreeByte", "\xE0\x80\xAF"},
    {"OverlongFourByte", "\xF0\x80\x80\xAF"},
    {"EncodedHighSurrogate", "\xED\xA0\x80"},
    {"EncodedLowSurrogate", "\xED\xBF\xBF"},
    {"BeyondUnicode", "\xF4\x90\x80\x80"},
    {"F5Lead", "\xF5\x80\x80\x80"},
    {"FFByte", "\xFF"},
    {"LeadFollowedByAscii", "\xE2" "ab"},
};

INSTANTIATE_TEST_SUITE_P(Table, Utf8CodecAgreement, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8CodecEncode, UnpairedSurrogatesFailLikeTheSystem)
{
    // A lone high unit, a lone low unit, a high unit followed by a letter, and a low unit with a
    // letter before it.
    for (const std::wstring& units : {std::wstring(1, wchar_t(0xD800)), std::wstring(1, wchar_t(0xDC00)),
                                      std::wstring{wchar_t(0xD800), L'a'}, std::wstring{L'a', wchar_t(0xDFFF)}}) {
        Utf8String system;
        const bool systemOk = WideToUtf8(units, system) > 0;
        EXPECT_EQ(EncodeUtf8(units).has_value(), systemOk);
    }
}

}  // namespace

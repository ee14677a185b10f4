/*
 * Checks that the two text conversions are inverse beyond ASCII, and that a failed one clears its
 * output.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

TEST(TextConversion, RoundTripsBeyondAscii)
{
    // The letter e is spelled \x65, since a plain e would join the escape before it.
    const Utf8String text = "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x98\x80";
    WideString wide;
    ASSERT_GT(Utf8ToWide(text, wide), 0);
    EXPECT_EQ(wide, L"Gr\u00FC\u00DFe \u20AC \xD83D\xDE00");
    Utf8String back;
    ASSERT_GT(WideToUtf8(wide, back), 0);
    EXPECT_EQ(back, text);
}

TEST(TextConversion, InvalidUtf8GivesEmptyResultAndNoCount)
{
    WideString wide = L"stale";
    EXPECT_LE(Utf8ToWide("ab\xC3(", wide), 0);
    EXPECT_TRUE(wide.empty());
    Utf8String narrow = "stale";
    EXPECT_LE(WideToUtf8(WideString(1, static_cast<wchar_t>(0xD800)), narrow), 0);
    EXPECT_TRUE(narrow.empty());
}

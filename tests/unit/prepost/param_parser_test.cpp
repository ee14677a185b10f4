/*
 * Tests the parameter line parser from the bottom up. ReadToken cuts one token at a position and
 * moves that position to the next, with -1 for no input left. Parse reads such tokens, takes those
 * that begin with a slash as keywords and stores the values of the known ones, which Get returns
 * by index. Parsed values stay in the parser, so a second Parse adds to them and does not replace
 * them.
 */
#include "prepost/param_parser.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace {

struct TokenCase {
    const char* input;
    int64_t start;
    const char* token;
    int64_t next;
};

// Gives googletest a readable form of the case, as in [ab cd]@3, for its messages.
std::ostream& operator<<(std::ostream& os, const TokenCase& c)
{
    return os << '[' << c.input << "]@" << c.start;
}

class ReadTokenTest : public testing::TestWithParam<TokenCase> {};

TEST_P(ReadTokenTest, ReadsOneTokenAndMovesToTheNext)
{
    const TokenCase& c = GetParam();
    int64_t position = c.start;
    EXPECT_EQ(ReadToken(c.input, position), c.token);
    EXPECT_EQ(position, c.next);
}

// In a"b c"d e the space at index 3 lies between quotes and is kept, while the one at 7 ends the
// token, so the position moves to 8. An empty token has two meanings that the position tells
// apart: "" followed by b gives 3, the index of b, whereas a line of spaces gives -1.
INSTANTIATE_TEST_SUITE_P(
    Tokens, ReadTokenTest,
    testing::Values(TokenCase{"", 0, "", -1},                    // nothing at all
                    TokenCase{"   ", 0, "", -1},                 // only separators
                    TokenCase{"abc", -1, "", -1},                // no input left
                    TokenCase{"abc", 0, "abc", -1},              // ends while collecting
                    TokenCase{"ab   cd", 0, "ab", 5},            // every following space skipped
                    TokenCase{"ab   ", 0, "ab", -1},             // trailing spaces end the input
                    TokenCase{"  ab cd", 0, "ab", 5},            // leading spaces skipped
                    TokenCase{"ab cd", 3, "cd", -1},             // from a position inside
                    TokenCase{"a\"b c\"d e", 0, "ab cd", 8},     // quotes toggle inside a token
                    TokenCase{"\"\" b", 0, "", 3},               // an empty quoted token
                    TokenCase{"\"a  b", 0, "a  b", -1},          // an unterminated quote runs to the end
                    TokenCase{"a\tb\r\nc d", 0, "a\tb\r\nc", 7},  // only the space separates
                    TokenCase{"a\\\" b\"", 0, "a\\ b", -1},      // no escape character
                    TokenCase{"ab", 7, "", -1}));                // a position past the end

TEST(SevenBitAscii, TellsBytesWithTheHighBit)
{
    EXPECT_TRUE(IsSevenBitAscii(""));
    // 0x7F is the highest byte that still passes and 0x80 below the lowest that fails. Control
    // characters count as seven-bit too.
    EXPECT_TRUE(IsSevenBitAscii(std::string("HKLM\x7F\x01", 6)));
    EXPECT_FALSE(IsSevenBitAscii("HK\xC3\x9CM"));
    EXPECT_FALSE(IsSevenBitAscii("\x80"));
}

// Expected values by Get index; an index missing from the map must be absent.
using Values = std::map<int32_t, std::string>;

struct ParseCase {
    const char* name;
    const char* input;
    Values expected;
};

std::ostream& operator<<(std::ostream& os, const ParseCase& c)
{
    return os << c.name;
}

class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, StoresTheKeywordsItFinds)
{
    const ParseCase& c = GetParam();
    PrePostAppParamParser parser;
    parser.Parse(c.input);
    // Runs from -1 to one past the last keyword, so indices outside the range must give null as
    // well.
    for (int32_t index = -1; index <= kParamExeapp + 1; ++index) {
        const ParsedParam* param = parser.Get(index);
        const auto expected = c.expected.find(index);
        if (expected == c.expected.end()) {
            EXPECT_EQ(param, nullptr) << "index " << index << " = " << (param ? param->value : "");
        } else {
            ASSERT_NE(param, nullptr) << "index " << index;
            EXPECT_EQ(param->value, expected->second) << "index " << index;
            // Ids count from one and indices from zero: the parameter at index 0 has id 1.
            EXPECT_EQ(param->id, index + 1);
        }
    }
}

// A token starting with a slash is never taken as a value. After /rsk, "/Software" is read as an
// unknown keyword; as /rv follows at once, it takes no value and /rv Path is still stored. Quotes
// are gone before the slash is looked at, so "/x" counts as a keyword too. An unknown keyword does
// consume a plain token after it, as in "/bogus app", and so does a repeated one, whose value is
// dropped. An empty quoted value ends the whole parse, which is why /mdiwc is absent in that case.
INSTANTIATE_TEST_SUITE_P(
    Parameters, ParseTest,
    testing::Values(
        ParseCase{"TypicalLine", "/app Lumera /mdiwc PellionFrame /mdiwn \"Quorv Pellion 9\" /remv",
                  {{kParamApp, "Lumera"}, {kParamMdiwc, "PellionFrame"}, {kParamMdiwn, "Quorv Pellion 9"},
                   {kParamRemv, ""}}},
        ParseCase{"KeywordWithoutValueBeforeAnother", "/remv /app Lumera", {{kParamRemv, ""}, {kParamApp, "Lumera"}}},
        ParseCase{"EmptyQuotedValueEndsTheParse", "/app \"\" /mdiwc PellionFrame", {{kParamApp, ""}}},
        ParseCase{"KeywordsAreCaseSensitive", "/APP Lumera /Remv", {}},
        ParseCase{"KeywordNeedsTheSlash", "app Lumera remv", {}},
        ParseCase{"FirstOccurrenceWins", "/app One /mdiwc A /app Two /mdiwc B",
                  {{kParamApp, "One"}, {kParamMdiwc, "A"}}},
        ParseCase{"TabsDoNotSeparate", "/app\tLumera /rk HKCU", {{kParamRk, "HKCU"}}},
        ParseCase{"TabInsideAValue", "/app Lumera\t/remv", {{kParamApp, "Lumera\t/remv"}}},
        ParseCase{"ErrIsNeverStored", "/err x /app A", {{kParamApp, "A"}}},
        ParseCase{"RunsOfSpaces", "   /app    Lumera    /rk   HKLM   ", {{kParamApp, "Lumera"}, {kParamRk, "HKLM"}}},
        ParseCase{"QuotesInsideAValue", "/mdiwn Quorv\" Pellion \"9", {{kParamMdiwn, "Quorv Pellion 9"}}},
        ParseCase{"UnterminatedQuoteTakesTheRest", "/mdiwn \"Quorv Pellion /remv", {{kParamMdiwn, "Quorv Pellion /remv"}}},
        ParseCase{"ValueStartingWithSlashIsTheNextKeyword", "/rsk /Software /rv Path",
                  {{kParamRsk, ""}, {kParamRv, "Path"}}},
        ParseCase{"QuotedSlashValueIsStillAKeyword", "/mdiwn \"/x\" /app A", {{kParamMdiwn, ""}, {kParamApp, "A"}}},
        ParseCase{"QuotedKeyword", "\"/app\" Lumera", {{kParamApp, "Lumera"}}},
        ParseCase{"StrayTokensAreSkipped", "junk more /app A", {{kParamApp, "A"}}},
        ParseCase{"UnknownKeywordLeavesTheNextKeyword", "/bogus /app /mdiwc C", {{kParamApp, ""}, {kParamMdiwc, "C"}}},
        ParseCase{"UnknownKeywordTakesAValue", "/bogus app /rk HKCU", {{kParamRk, "HKCU"}}},
        ParseCase{"BareSlash", "/ x /app A", {{kParamApp, "A"}}},
        ParseCase{"KeywordAtTheEnd", "/app A /exeapp", {{kParamApp, "A"}, {kParamExeapp, ""}}},
        ParseCase{"NonAsciiKeywordSkipped", "/app\xC3\xA9 x /app A", {{kParamApp, "A"}}},
        ParseCase{"NonAsciiValueKept", "/mdiwn Gr\xC3\xBC\xC3\x9F" "e", {{kParamMdiwn, "Gr\xC3\xBC\xC3\x9F" "e"}}},
        ParseCase{"SpacesInsideQuotesKept", "/mdiwn \"a  b \"", {{kParamMdiwn, "a  b "}}},
        ParseCase{"EveryKeyword", "/remv /mdiwc C /mdiwcalt D /mdiwn T /app Lumera /rk HKCU /rsk S /rv V /exeapp E",
                  {{kParamRemv, ""}, {kParamMdiwc, "C"}, {kParamMdiwcalt, "D"}, {kParamMdiwn, "T"},
                   {kParamApp, "Lumera"}, {kParamRk, "HKCU"}, {kParamRsk, "S"}, {kParamRv, "V"}, {kParamExeapp, "E"}}},
        ParseCase{"Empty", "", {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// The base parser has no keyword whose value it keeps: /err is never stored and /app is unknown to
// it, so each index stays empty.
TEST(ParamParser, BaseParserKnowsOnlyErr)
{
    CParamParser parser;
    parser.Parse("/err x /app A");
    for (int32_t index = -1; index < 10; ++index)
        EXPECT_EQ(parser.Get(index), nullptr);
}

TEST(ParamParser, SecondParseKeepsTheKeywordNumbers)
{
    PrePostAppParamParser parser;
    parser.Parse("/app A");
    // /app was stored by the first call, so its "B" is dropped just like a repeat within one line,
    // while /rk is new and is added. A caller who wants a fresh result needs a new parser.
    parser.Parse("/rk HKCU /app B");
    ASSERT_NE(parser.Get(kParamApp), nullptr);
    EXPECT_EQ(parser.Get(kParamApp)->value, "A");
    ASSERT_NE(parser.Get(kParamRk), nullptr);
    EXPECT_EQ(parser.Get(kParamRk)->value, "HKCU");
}

}  // namespace

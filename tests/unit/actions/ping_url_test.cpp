// The query of the version-location ping and whether the ping sends it.
#include "actions/ping_url.h"

#include <gtest/gtest.h>

namespace {

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
struct PingCase {
    const char* name;
    PingFacts facts;
    const char* url;
    const char* expected;
};

// GoogleTest finds this through the type's namespace and prints the name instead of the raw bytes
// of the row.
void PrintTo(const PingCase& c, std::ostream* os)
{
    *os << c.name;
}

class PingURLTest : public ::testing::TestWithParam<PingCase> {};

// Each row gives the whole URL, so the order of the pairs is checked along with their values.
TEST_P(PingURLTest, AddsThePairsToTheQueryAsHTTPMeansIt)
{
    EXPECT_EQ(BuildPingURL(GetParam().url, GetParam().facts), GetParam().expected);
}

// Traced through the Path row: true gives p=r, the id's last five characters en_US give l=en and
// c=US, the version goes into r, and 2, 5, 1 become v=2.5.1.
const PingFacts kViewer{true, "Lumera_en_US", "9.1.0", 2, 5, 1};
// The false flag gives p=a here.
const PingFacts kFull{false, "xyz_de_DE", "9.3.0.10", 2, 6, 1};

// The pairs go at the end of the query and before any fragment. A question mark after the hash
// belongs to the fragment, and a URL without a path first gets a slash. In SchemeTextInTheQuery
// the :// comes after the question mark, so it marks no scheme and the slash goes right after v.
// In SplitCharacterInTheId the last five bytes begin in the middle of a UTF-8 character, which
// gives the default locale.
INSTANTIATE_TEST_SUITE_P(
    Table, PingURLTest,
    ::testing::Values(
        PingCase{"Path", kViewer, "http://v/loc", "http://v/loc?p=r&l=en&c=US&r=9.1.0&o=w&v=2.5.1"},
        PingCase{"EmptyQuery", kFull, "http://v:81/a?", "http://v:81/a?p=a&l=de&c=DE&r=9.3.0.10&o=w&v=2.6.1"},
        PingCase{"QueryGetsAnAmpersand", kFull, "http://v/a?k=1", "http://v/a?k=1&p=a&l=de&c=DE&r=9.3.0.10&o=w&v=2.6.1"},
        PingCase{"QueryEndingInAmpersand", kFull, "http://v/a?k=1&", "http://v/a?k=1&p=a&l=de&c=DE&r=9.3.0.10&o=w&v=2.6.1"},
        PingCase{"NoPathGetsASlash", kFull, "http://v:8080", "http://v:8080/?p=a&l=de&c=DE&r=9.3.0.10&o=w&v=2.6.1"},
        PingCase{"HostOnly", kFull, "http://localhost", "http://localhost/?p=a&l=de&c=DE&r=9.3.0.10&o=w&v=2.6.1"},
        PingCase{"PairsBeforeTheFragment", kFull, "http://v/a#top",
                 "http://v/a?p=a&l=de&c=DE&r=9.3.0.10&o=w&v=2.6.1#top"},
        PingCase{"QueryAndFragment", kFull, "http://v?k#f?x", "http://v/?k&p=a&l=de&c=DE&r=9.3.0.10&o=w&v=2.6.1#f?x"},
        PingCase{"NoScheme", {false, "fr_FR", "0.0.0", 1, 4, 10}, "u", "u/?p=a&l=fr&c=FR&r=0.0.0&o=w&v=1.4.10"},
        PingCase{"SchemeTextInTheQuery", kFull, "v?to=http://w", "v/?to=http://w&p=a&l=de&c=DE&r=9.3.0.10&o=w&v=2.6.1"},
        // A product id that does not end in "ll_CC" gives the default locale.
        PingCase{"ShortId", {false, "abcd", "0.0.0", -1, -1, -1}, "u/", "u/?p=a&l=en&c=US&r=0.0.0&o=w&v=-1.-1.-1"},
        PingCase{"EmptyId", {true, "", "", 2, 6, 0}, "u/", "u/?p=r&l=en&c=US&r=&o=w&v=2.6.0"},
        PingCase{"HashAndAmpersandInTheId", {false, "x_e#_U&", "1", 2, 6, 0}, "u/",
                 "u/?p=a&l=en&c=US&r=1&o=w&v=2.6.0"},
        PingCase{"SplitCharacterInTheId", {false, "x_\xc3\xa9n_US", "1", 2, 6, 0}, "u/",
                 "u/?p=a&l=en&c=US&r=1&o=w&v=2.6.0"},
        PingCase{"DigitsInTheLocale", {false, "x_e1_US", "1", 2, 6, 0}, "u/", "u/?p=a&l=en&c=US&r=1&o=w&v=2.6.0"},
        PingCase{"NoUnderscore", {false, "x_enXUS", "1", 2, 6, 0}, "u/", "u/?p=a&l=en&c=US&r=1&o=w&v=2.6.0"},
        PingCase{"OtherLocaleKept", {false, "Pellion_pt_BR", "1", 2, 6, 0}, "u/", "u/?p=a&l=pt&c=BR&r=1&o=w&v=2.6.0"},
        // What the registry says of the installed version cannot break the query.
        PingCase{"VersionEscaped", {false, "P_en_US", "9.1 b&x=#", 2, 6, 0}, "u/",
                 "u/?p=a&l=en&c=US&r=9.1%20b%26x%3D%23&o=w&v=2.6.0"}),
    [](const ::testing::TestParamInfo<PingCase>& info) { return std::string(info.param.name); });

TEST(PingURLRefusalTest, AnswersWhatTheRequestMakesOfTheBuiltURL)
{
    // Each refused row has one fault, except that the empty text has neither scheme nor host and
    // counts as an empty host. A fragment is no reason to refuse.
    const std::pair<const char*, URLRefusal> cases[] = {
        {"http://v/loc", URLRefusal::kNone},
        {"http://host:8080", URLRefusal::kNone},
        {"http://localhost", URLRefusal::kNone},
        {"http://v/a?k=1#f", URLRefusal::kNone},
        {"", URLRefusal::kEmptyHost},
        {"https://v/loc", URLRefusal::kScheme},
        {"http://v:0/", URLRefusal::kPort},
        {"http://u@v/", URLRefusal::kUserInfo},
        {"http://v/a b", URLRefusal::kUnsafeByte},
        {"http://", URLRefusal::kEmptyHost},
    };
    for (const auto& [url, refusal] : cases)
        EXPECT_EQ(PingURLRefusal(url), refusal) << url;
}

TEST(PingURLTest, ProductWord)
{
    // EXPECT_STREQ compares the text, where EXPECT_EQ on C strings would compare pointers.
    EXPECT_STREQ(PingProductWord(true), "lumera");
    EXPECT_STREQ(PingProductWord(false), "viewer");
}

}  // namespace

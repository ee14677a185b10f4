// The query of the version-location ping.
#include "actions/ping_url.h"

#include <gtest/gtest.h>

namespace {

TEST(PingURLTest, Cases)
{
    struct Case {
        PingFacts facts;
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {{true, "Lumera_en_US", "9.1.0", 2, 5, 1}, "http://v/loc", "http://v/loc?p=r&l=en&c=US&r=9.1.0&o=w&v=2.5.1"},
        {{false, "xyz_de_DE", "9.3.0.10", 2, 6, 1}, "http://v:81/a?", "http://v:81/a??p=a&l=de&c=DE&r=9.3.0.10&o=w&v=2.6.1"},
        {{false, "fr_FR", "0.0.0", 1, 4, 10}, "u", "u?p=a&l=fr&c=FR&r=0.0.0&o=w&v=1.4.10"},
        {{false, "abcd", "0.0.0", -1, -1, -1}, "u", "u?p=a&l=&c=&r=0.0.0&o=w&v=-1.-1.-1"},
        {{true, "", "", 2, 6, 0}, "u", "u?p=r&l=&c=&r=&o=w&v=2.6.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildPingURL(c.url, c.facts), c.expected);
}

TEST(PingURLTest, ProductWord)
{
    EXPECT_STREQ(PingProductWord(true), "lumera");
    EXPECT_STREQ(PingProductWord(false), "viewer");
}

}  // namespace

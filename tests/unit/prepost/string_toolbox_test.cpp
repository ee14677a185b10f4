#include "prepost/string_toolbox.h"

#include "log/diagnostic_log.h"
#include "support/test_support.h"
#include "support/toolbox_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testing_support::ToolboxFixture;
using testing_support::ClearLogFolder;
using testing_support::LogTexts;

class StringToolboxTest : public ToolboxFixture {};

TEST_F(StringToolboxTest, LooksUpTheLanguageThenEnglish)
{
    ASSERT_TRUE(toolbox_.Insert("en_US", "IDS_SHUTDOWN_TITLE", L"Update"));
    ASSERT_TRUE(toolbox_.Insert("de_DE", "IDS_SHUTDOWN_TITLE", L"Aktualisierung"));
    ASSERT_TRUE(toolbox_.Insert("en_US", "IDS_SHUTDOWN_CANCEL", L"Cancel"));
    ASSERT_TRUE(toolbox_.Insert("de_DE", "IDS_SHUTDOWN_CANCEL", L""));

    WideString out;
    EXPECT_EQ(toolbox_.Lookup("de_DE", "IDS_SHUTDOWN_TITLE", out), 14u);
    EXPECT_EQ(out, L"Aktualisierung");
    EXPECT_EQ(toolbox_.Lookup("fr_FR", "IDS_SHUTDOWN_TITLE", out), 6u);  // a third language
    EXPECT_EQ(out, L"Update");
    EXPECT_EQ(toolbox_.Lookup("de_DE", "IDS_SHUTDOWN_CANCEL", out), 6u);  // empty text falls back
    EXPECT_EQ(out, L"Cancel");
}

TEST_F(StringToolboxTest, MissLeavesTheOutputAlone)
{
    ASSERT_TRUE(toolbox_.Insert("de_DE", "IDS_ONLY_GERMAN", L"Nur"));
    WideString out = L"untouched";
    EXPECT_EQ(toolbox_.Lookup("fr_FR", "IDS_ONLY_GERMAN", out), 0u);  // no English fallback
    EXPECT_EQ(toolbox_.Lookup("de_DE", "IDS_MISSING", out), 0u);
    EXPECT_EQ(toolbox_.Lookup("de_de", "IDS_ONLY_GERMAN", out), 0u);  // tags are exact
    EXPECT_EQ(out, L"untouched");
}

TEST_F(StringToolboxTest, FirstTextWinsAndOnlyNewPairsAreLogged)
{
    EXPECT_TRUE(toolbox_.Insert("en_US", "IDS_X", L"first \u00E9"));
    EXPECT_FALSE(toolbox_.Insert("en_US", "IDS_X", L"second"));
    EXPECT_TRUE(toolbox_.Insert("de_DE", "IDS_X", L"zweite"));
    WideString out;
    EXPECT_EQ(toolbox_.Lookup("en_US", "IDS_X", out), 7u);
    EXPECT_EQ(out, L"first \u00E9");
    CloseLog();
    const std::vector<std::string> expected = {"Inserting string into toolbox : en_US/IDS_X/first \xC3\xA9",
                                               "Inserting string into toolbox : de_DE/IDS_X/zweite"};
    EXPECT_EQ(LogTexts(), expected);
}

TEST_F(StringToolboxTest, OneTableForEveryObjectUntilCleared)
{
    {
        StringToolbox filler;
        ASSERT_TRUE(filler.Insert("en_US", "IDS_SHARED", L"shared"));
    }
    WideString out;
    EXPECT_EQ(StringToolbox().Lookup("en_US", "IDS_SHARED", out), 6u);
    StringToolbox().Clear();
    EXPECT_EQ(toolbox_.Lookup("en_US", "IDS_SHARED", out), 0u);
    EXPECT_TRUE(toolbox_.Insert("en_US", "IDS_SHARED", L"again"));  // cleared pairs are new again
}

}  // namespace

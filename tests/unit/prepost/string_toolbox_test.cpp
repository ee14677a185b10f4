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

    EXPECT_EQ(toolbox_.Lookup("de_DE", "IDS_SHUTDOWN_TITLE"), WideString(L"Aktualisierung"));
    EXPECT_EQ(toolbox_.Lookup("fr_FR", "IDS_SHUTDOWN_TITLE"), WideString(L"Update"));  // a third language
    EXPECT_EQ(toolbox_.Lookup("de_DE", "IDS_SHUTDOWN_CANCEL"), WideString(L"Cancel"));  // empty text falls back
}

TEST_F(StringToolboxTest, MissFindsNothing)
{
    ASSERT_TRUE(toolbox_.Insert("de_DE", "IDS_ONLY_GERMAN", L"Nur"));
    EXPECT_EQ(toolbox_.Lookup("fr_FR", "IDS_ONLY_GERMAN"), std::nullopt);  // no English fallback
    EXPECT_EQ(toolbox_.Lookup("de_DE", "IDS_MISSING"), std::nullopt);
    EXPECT_EQ(toolbox_.Lookup("de_de", "IDS_ONLY_GERMAN"), std::nullopt);  // tags are exact
}

TEST_F(StringToolboxTest, FirstTextWinsAndOnlyNewPairsAreLogged)
{
    EXPECT_TRUE(toolbox_.Insert("en_US", "IDS_X", L"first \u00E9"));
    EXPECT_FALSE(toolbox_.Insert("en_US", "IDS_X", L"second"));
    EXPECT_TRUE(toolbox_.Insert("de_DE", "IDS_X", L"zweite"));
    EXPECT_EQ(toolbox_.Lookup("en_US", "IDS_X"), WideString(L"first \u00E9"));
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
    EXPECT_EQ(StringToolbox().Lookup("en_US", "IDS_SHARED"), WideString(L"shared"));
    StringToolbox().Clear();
    EXPECT_EQ(toolbox_.Lookup("en_US", "IDS_SHARED"), std::nullopt);
    EXPECT_TRUE(toolbox_.Insert("en_US", "IDS_SHARED", L"again"));  // cleared pairs are new again
}

}  // namespace

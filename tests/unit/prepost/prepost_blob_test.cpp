/*
 * Feeds hand-written XML to ParsePrePostApp and checks its two outputs: the parameter text taken
 * from CmdLine, and the localized strings that land in the fixture's toolbox_. Each test parses
 * first and then reads back through Lookup, which queries the same toolbox_ the parser filled. In
 * the looping tests one toolbox_ serves all the blobs, so a string leaked by one blob would also
 * show up in the checks of the next. Every parse is expected to return true, even when the blob
 * yields nothing.
 */
#include "prepost/prepost_blob.h"

#include "log/diagnostic_log.h"
#include "prepost/string_toolbox.h"
#include "support/test_support.h"
#include "support/toolbox_fixture.h"

#include <gtest/gtest.h>

namespace {

using testing_support::ToolboxFixture;
using testing_support::ClearLogFolder;

class PrePostBlobTest : public ToolboxFixture {
protected:
    // A missing string and an empty one both come back as empty text, so callers cannot tell the
    // two apart.
    std::wstring Lookup(const char* language, const char* identifier)
    {
        return toolbox_.Lookup(language, identifier).value_or(WideString());
    }
};

TEST_F(PrePostBlobTest, ReadsParametersAndStrings)
{
    // The entry element may have any name (String, Entry); its Identification attribute is what
    // counts. The UTF-8 literal is split after \x9F because a hex escape swallows every hex digit
    // that follows, and the next letter is an e.
    const std::string blob =
        " \t\r\n<PrePost>"
        "<Other>ignored</Other>"
        "<CmdLine>/app Lumera /mdiwc First</CmdLine>"
        "<LocalizedStrings>"
        "<String Identification=\"IDS_SHUTDOWN_TITLE\"><en_US>Update</en_US><de_DE>Aktualisierung</de_DE></String>"
        "<String Identification=\"IDS_SHUTDOWN_TITLE\"><en_US>Second title</en_US><fr_FR>Titre</fr_FR></String>"
        "<String><en_US>no identification</en_US></String>"
        "<Entry Identification=\"IDS_EMPTY\"><en_US></en_US><de_DE>Leer</de_DE></Entry>"
        "<String Identification=\"IDS_SPACES\"><en_US>  two\n lines  </en_US></String>"
        "<String Identification=\"IDS_UTF8\"><en_US>Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC</en_US></String>"
        "</LocalizedStrings>"
        "<CmdLine> /app Lumera /mdiwc Last </CmdLine>"
        "</PrePost>";
    Utf8String parameters;
    EXPECT_TRUE(ParsePrePostApp(blob, parameters, toolbox_));
    EXPECT_EQ(parameters, " /app Lumera /mdiwc Last ");  // the last one, untrimmed

    EXPECT_EQ(Lookup("en_US", "IDS_SHUTDOWN_TITLE"), L"Update");  // the first entry wins
    EXPECT_EQ(Lookup("de_DE", "IDS_SHUTDOWN_TITLE"), L"Aktualisierung");
    EXPECT_EQ(Lookup("fr_FR", "IDS_SHUTDOWN_TITLE"), L"Titre");  // new pairs of a later entry count
    // No it_IT text exists, so the en_US one is returned.
    EXPECT_EQ(Lookup("it_IT", "IDS_SHUTDOWN_TITLE"), L"Update");
    EXPECT_EQ(Lookup("de_DE", "IDS_EMPTY"), L"Leer");
    // The German text is not offered instead: a lookup does not fall back to just any language.
    EXPECT_EQ(Lookup("en_US", "IDS_EMPTY"), L"");  // empty texts are never inserted
    EXPECT_EQ(Lookup("en_US", "IDS_SPACES"), L"  two\n lines  ");
    EXPECT_EQ(Lookup("en_US", "IDS_UTF8"), L"Gr\u00FC\u00DFe \u20AC");
    EXPECT_EQ(Lookup("en_US", ""), L"");
}

TEST_F(PrePostBlobTest, NothingFromBlobsThatAreNotDocuments)
{
    // Some of these carry a complete CmdLine or string ahead of the defect, so a parser that
    // delivered results before reaching the end would fail here.
    const char* const blobs[] = {
        "",
        " \t\r\n ",
        "<PrePost><CmdLine>/app Lumera</CmdLine>",  // not closed
        "<PrePost><CmdLine>/app Lumera</CmdLine><LocalizedStrings><S Identification=\"I\"><en_US>x</en_US></S>"
        "</LocalizedStrings></PrePost><Second/>",  // a second root
        "garbage",
    };
    for (const char* blob : blobs) {
        Utf8String parameters;
        EXPECT_TRUE(ParsePrePostApp(blob, parameters, toolbox_));
        EXPECT_EQ(parameters, "") << blob;
        EXPECT_EQ(Lookup("en_US", "I"), L"") << blob;
    }
}

// A blob past a bound gives nothing, and the log says which bound.
TEST_F(PrePostBlobTest, NothingFromBlobsPastABound)
{
    const std::string strings = "<LocalizedStrings><S Identification=\"I\"><en_US>x</en_US></S></LocalizedStrings>";
    // The padding alone is kPrePostBlobLimit characters long, so the surrounding markup puts the
    // blob past the limit whatever the constant's value.
    const std::pair<std::string, const char*> blobs[] = {
        {"<!DOCTYPE PrePost [<!ENTITY e \"Lumera\">]><PrePost><CmdLine>/app &e;</CmdLine>" + strings + "</PrePost>",
         "  Pre/post-app blob not read: declares an entity"},
        {"<PrePost><CmdLine>/app Lumera</CmdLine>" + strings + std::string(kPrePostBlobLimit, ' ') + "</PrePost>",
         "  Pre/post-app blob not read: too long"},
    };
    for (const auto& [blob, line] : blobs) {
        ClearLogFolder();
        // A preset value shows that the output is left untouched, not merely cleared.
        Utf8String parameters = "kept";
        EXPECT_TRUE(ParsePrePostApp(blob, parameters, toolbox_));
        EXPECT_EQ(parameters, "kept");
        EXPECT_EQ(Lookup("en_US", "I"), L"");
        CloseLog();
        EXPECT_EQ(testing_support::LogTexts(), std::vector<std::string>{line});
    }
}

TEST_F(PrePostBlobTest, StringsOnlyFromTheDocumentElementsChildren)
{
    // The root's name is not checked: Any works as well as PrePost. Only the LocalizedStrings
    // directly below it is read, not the one inside Nested.
    const std::string blob =
        "<Any><Nested><LocalizedStrings><S Identification=\"IDS_DEEP\"><en_US>deep</en_US></S></LocalizedStrings>"
        "<CmdLine>/app deep</CmdLine></Nested>"
        "<LocalizedStrings><S Identification=\"IDS_TOP\"><en_US>top</en_US></S></LocalizedStrings></Any>";
    Utf8String parameters = "kept";
    EXPECT_TRUE(ParsePrePostApp(blob, parameters, toolbox_));
    // The only CmdLine sits inside Nested, so the parameters stay as they were.
    EXPECT_EQ(parameters, "kept");
    EXPECT_EQ(Lookup("en_US", "IDS_DEEP"), L"");
    EXPECT_EQ(Lookup("en_US", "IDS_TOP"), L"top");
}

}  // namespace

// The prompt's template in the built plug-in's resources, and the choice of its strings.
#include "prepost/shutdown_dialog.h"

#include "prepost/string_toolbox.h"
#include "resources/resource.h"
#include "support/loaded_plugin.h"
#include "support/test_support.h"
#include "support/toolbox_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

using namespace testing_support;

namespace {

// A reader of the classic (not extended) dialog template layout.
class TemplateReader {
public:
    // Keeps a pointer into the caller's data without copying it, so the data must outlive the
    // reader. at_ moves on with every read, while start_ stays as the base for alignment. Fields
    // have to be taken in the order of the layout.
    explicit TemplateReader(const BYTE* data) : at_(data), start_(data) {}
    template <typename T>
    T Take()
    {
        T value;
        // Copied byte by byte because a field may lie at an address that is not aligned for T, for
        // instance a DWORD on a WORD boundary.
        std::memcpy(&value, at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    // A string, or 0xFFFF and an ordinal (given back as "#n").
    std::wstring TakeSzOrOrd()
    {
        // The first word decides the form. The words FFFF 0080 give "#128", and a first word of 0
        // is an empty string that takes up no further words.
        const WORD first = Take<WORD>();
        if (first == 0xFFFF)
            return L"#" + std::to_wstring(Take<WORD>());
        std::wstring text;
        for (WORD c = first; c != 0; c = Take<WORD>())
            text += static_cast<wchar_t>(c);
        return text;
    }
    void AlignDword()
    {
        // Counts from the start of the template and not from the raw address: at offset 30 it
        // moves two bytes on to 32, and at 32 it stays.
        while ((at_ - start_) % 4)
            ++at_;
    }

private:
    const BYTE* at_;
    const BYTE* start_;
};

struct ItemTemplate {
    DWORD style;
    short x, y, cx, cy;
    WORD id;
    std::wstring windowClass;
    std::wstring text;
};

TEST(ShutdownDialogTemplate, IsTemplate1000InEnglishWithItsThreeControls)
{
    // The resource bytes belong to the loaded module, so the plug-in has to stay loaded until the
    // last field is read.
    LoadedPlugin plugin;
    ASSERT_TRUE(plugin);
    // Language 9 with sublanguage 1 is US English.
    HRSRC found = FindResourceExW(plugin.Module(), RT_DIALOG, MAKEINTRESOURCEW(IDD_SHUTDOWN), MAKELANGID(9, 1));
    ASSERT_NE(found, nullptr);
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(plugin.Module(), found)));
    ASSERT_NE(data, nullptr);

    TemplateReader in(data);
    const DWORD style = in.Take<DWORD>();
    in.Take<DWORD>();  // extended style
    const WORD items = in.Take<WORD>();
    // The position is passed over unchecked, since DS_CENTER places the box on the screen. Both
    // fields must still be taken to reach the size.
    in.Take<short>();
    in.Take<short>();
    const short cx = in.Take<short>();
    const short cy = in.Take<short>();
    EXPECT_EQ(in.TakeSzOrOrd(), L"");  // no menu
    EXPECT_EQ(in.TakeSzOrOrd(), L"");  // the ordinary dialog class
    EXPECT_EQ(in.TakeSzOrOrd(), L"Dialog");
    const DWORD wanted = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
    // Only the wanted bits are compared, so further style bits do not fail the test.
    EXPECT_EQ(style & wanted, wanted);
    EXPECT_EQ(cx, 278);
    EXPECT_EQ(cy, 105);
    // Fatal because the point size and font name exist in the template only with this style.
    // Without it the next reads would take item data for them.
    ASSERT_TRUE(style & DS_SETFONT);
    EXPECT_EQ(in.Take<WORD>(), 8);
    EXPECT_EQ(in.TakeSzOrOrd(), L"MS Shell Dlg");

    // Fatal because the checks below index controls 0 to 2 directly.
    ASSERT_EQ(items, 3);
    std::vector<ItemTemplate> controls;
    for (WORD i = 0; i < items; ++i) {
        // Each item starts on a DWORD boundary, but the strings and creation data before it can
        // end anywhere.
        in.AlignDword();
        ItemTemplate item;
        item.style = in.Take<DWORD>();
        in.Take<DWORD>();
        item.x = in.Take<short>();
        item.y = in.Take<short>();
        item.cx = in.Take<short>();
        item.cy = in.Take<short>();
        item.id = in.Take<WORD>();
        item.windowClass = in.TakeSzOrOrd();
        item.text = in.TakeSzOrOrd();
        // The number of bytes of creation data after the item. They are read one at a time and
        // dropped, or the next item would be read from the wrong place.
        const WORD extra = in.Take<WORD>();
        for (WORD b = 0; b < extra; ++b)
            in.Take<BYTE>();
        controls.push_back(item);
    }
    const ItemTemplate& go = controls[0];
    EXPECT_EQ(go.id, IDC_SHUTDOWN_CONTINUE);
    EXPECT_EQ(go.windowClass, L"#128");  // button
    EXPECT_EQ(go.text, L"&Continue");
    // The low four bits of a button's style hold its type as a number, not as separate flags, so
    // they are masked out and compared as one value.
    EXPECT_EQ(go.style & 0xF, static_cast<DWORD>(BS_DEFPUSHBUTTON));
    EXPECT_EQ(std::vector<short>({go.x, go.y, go.cx, go.cy}), std::vector<short>({156, 84, 50, 14}));

    const ItemTemplate& stop = controls[1];
    EXPECT_EQ(stop.id, IDC_SHUTDOWN_CANCEL);
    EXPECT_EQ(stop.windowClass, L"#128");
    EXPECT_EQ(stop.text, L"C&ancel");
    EXPECT_EQ(stop.style & 0xF, static_cast<DWORD>(BS_PUSHBUTTON));
    EXPECT_EQ(std::vector<short>({stop.x, stop.y, stop.cx, stop.cy}), std::vector<short>({220, 84, 50, 14}));

    const ItemTemplate& text = controls[2];
    EXPECT_EQ(text.id, IDC_SHUTDOWN_MESSAGE);
    EXPECT_EQ(text.windowClass, L"#130");  // static
    // The type of a static control is likewise a number in the low bits of its style.
    EXPECT_EQ(text.style & SS_TYPEMASK, static_cast<DWORD>(SS_LEFT));
    EXPECT_EQ(std::vector<short>({text.x, text.y, text.cx, text.cy}), std::vector<short>({16, 14, 241, 48}));
}

// Every string the prompt may look up, each text naming its identifier.
class ChooseDialogStringsTest : public ToolboxFixture {
protected:
    void Add(const char* id, const char* language = "en_US")
    {
        // The text repeats language and identifier, so "en_US IDS_SHUTDOWN_TITLE" in a result
        // shows which entry was picked.
        toolbox_.Insert(language, id, ToWide(std::string(language) + " " + id));
    }
    void AddAll(const char* language = "en_US")
    {
        // One message for each pair of mode and edition, six in all, and three strings that every
        // prompt shares.
        for (const char* id : {"IDS_AUTOSHUTDOWN_MSG_LUM", "IDS_AUTOSHUTDOWN_MSG_PELL", "IDS_SHUTDOWN_MSG_LUM",
                               "IDS_SHUTDOWN_MSG_PELL", "IDS_PDFINBROWSER_MSG_LUM", "IDS_PDFINBROWSER_MSG_PELL",
                               "IDS_SHUTDOWN_TITLE", "IDS_SHUTDOWN_CANCEL", "IDS_SHUTDOWN_CONTINUE"})
            Add(id, language);
    }
};

struct ModeCase {
    PromptMode mode;
    Edition edition;
    const wchar_t* message;
};

// googletest finds this overload through the parameter's type and uses it to describe the failing
// case.
void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << "mode " << static_cast<int32_t>(c.mode) << ", edition " << static_cast<int32_t>(c.edition);
}

class PromptMessageTest : public ChooseDialogStringsTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(PromptMessageTest, FollowsModeAndEdition)
{
    AddAll();
    ShutdownDialogData data(toolbox_);
    data.mode = GetParam().mode;
    data.edition = GetParam().edition;
    // No de_DE text was inserted, so all four strings have to come from the fallback language.
    data.language = "de_DE";  // falls back to en_US
    ASSERT_TRUE(ChooseDialogStrings(data));
    EXPECT_EQ(data.message, GetParam().message);
    EXPECT_EQ(data.title, L"en_US IDS_SHUTDOWN_TITLE");
    EXPECT_EQ(data.cancelLabel, L"en_US IDS_SHUTDOWN_CANCEL");
    EXPECT_EQ(data.continueLabel, L"en_US IDS_SHUTDOWN_CONTINUE");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PromptMessageTest,
    ::testing::Values(ModeCase{PromptMode::kFirst, Edition::kViewer, L"en_US IDS_AUTOSHUTDOWN_MSG_LUM"},
                      ModeCase{PromptMode::kFirst, Edition::kFull, L"en_US IDS_AUTOSHUTDOWN_MSG_PELL"},
                      ModeCase{PromptMode::kAgain, Edition::kViewer, L"en_US IDS_SHUTDOWN_MSG_LUM"},
                      ModeCase{PromptMode::kAgain, Edition::kFull, L"en_US IDS_SHUTDOWN_MSG_PELL"},
                      ModeCase{PromptMode::kHostFlag, Edition::kViewer, L"en_US IDS_PDFINBROWSER_MSG_LUM"},
                      ModeCase{PromptMode::kHostFlag, Edition::kFull, L"en_US IDS_PDFINBROWSER_MSG_PELL"}),
    [](const ::testing::TestParamInfo<ModeCase>& info) {
        // The name needs both mode and edition to be unique, since each mode occurs once per
        // edition.
        return "Mode" + std::to_string(static_cast<int32_t>(info.param.mode)) +
               (info.param.edition == Edition::kViewer ? "Viewer" : "Full");
    });

TEST_F(ChooseDialogStringsTest, TakesTheHostLanguageFirst)
{
    AddAll();
    // Only the title exists in French. The title comes back in French and the message in English,
    // so the fallback is decided string by string and not once for the whole prompt.
    Add("IDS_SHUTDOWN_TITLE", "fr_FR");
    ShutdownDialogData data(toolbox_);
    data.mode = PromptMode::kFirst;
    data.edition = Edition::kViewer;
    data.language = "fr_FR";
    ASSERT_TRUE(ChooseDialogStrings(data));
    EXPECT_EQ(data.title, L"fr_FR IDS_SHUTDOWN_TITLE");
    EXPECT_EQ(data.message, L"en_US IDS_AUTOSHUTDOWN_MSG_LUM");
}

TEST_F(ChooseDialogStringsTest, StopsAtTheFirstMissingString)
{
    // Everything the prompt needs is here except the title.
    Add("IDS_AUTOSHUTDOWN_MSG_LUM");
    Add("IDS_SHUTDOWN_CANCEL");
    Add("IDS_SHUTDOWN_CONTINUE");
    ShutdownDialogData data(toolbox_);
    data.mode = PromptMode::kFirst;
    data.edition = Edition::kViewer;
    data.language = "en_US";
    Utf8String missing;
    EXPECT_FALSE(ChooseDialogStrings(data, &missing));
    // The optional second argument receives the identifier that was not found.
    EXPECT_EQ(missing, "IDS_SHUTDOWN_TITLE");
    EXPECT_EQ(data.message, L"en_US IDS_AUTOSHUTDOWN_MSG_LUM");
    // Both labels exist in the toolbox, so their being empty shows that the choice ended at the
    // title. The message, looked up before it, stays filled in.
    EXPECT_TRUE(data.cancelLabel.empty());
    EXPECT_TRUE(data.continueLabel.empty());
}

TEST_F(ChooseDialogStringsTest, AModeOutsideTheThreeHasNoMessage)
{
    AddAll();
    ShutdownDialogData data(toolbox_);
    // 3 is none of the modes used above. All strings are present, so the mode alone makes the call
    // fail, and the empty title shows that the message is settled first.
    data.mode = static_cast<PromptMode>(3);
    data.edition = Edition::kViewer;
    data.language = "en_US";
    EXPECT_FALSE(ChooseDialogStrings(data));
    EXPECT_TRUE(data.title.empty());
}

}  // namespace

// Reading action blobs into item descriptions, and the items ParseActionBlob makes of them.
#include "actions/action_blob.h"
#include "actions/action_blob_reader.h"
#include "actions/file_action.h"
#include "actions/registry_action.h"
#include "actions/url_action.h"
#include "platform/registry_key.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// For a row with ok false, root and path are not compared.
struct SplitCase {
    const char* key;
    bool ok;
    const char* root;
    const char* path;
};

TEST(SplitRegistryKeyTest, Cases)
{
    const SplitCase cases[] = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorv\\X", true, "HKEY_LOCAL_MACHINE", "SOFTWARE\\Quorv\\X"},
        {"\\\\ \\HKEY_CURRENT_USER\\A", true, "HKEY_CURRENT_USER", "A"},
        {"HKEY_USERS", true, "HKEY_USERS", ""},
        {"HKEY_USERS\\", true, "HKEY_USERS", ""},
        {"HKEY_USERS\\\\A\\", true, "HKEY_USERS", "\\A\\"},
        {" HKEY X\\Y Z", true, "HKEY X", "Y Z"},
        {"", false, "", ""},
        {" \\ \\\\", false, "", ""},
    };
    for (const SplitCase& c : cases) {
        const std::optional<RegistryKeyName> split = SplitRegistryKey(c.key);
        EXPECT_EQ(split.has_value(), c.ok) << c.key;
        // EXPECT does not stop the test, so an optional that is unexpectedly empty must not be
        // read here.
        if (split) {
            EXPECT_EQ(split->rootName, c.root) << c.key;
            EXPECT_EQ(split->subKeyPath, c.path) << c.key;
        }
    }
}

// Leading white space is skipped, one sign may follow, and digits are read up to the first other
// character, so "  12abc" is 12. In "- 1" no digit follows the sign directly, which gives 0.
// Numbers outside 32 bits end at the nearest limit: 99999999999 becomes 2147483647.
TEST(DecimalValueTest, ReadsAsAtoiDoes)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"", 0},         {"7", 7},       {"  12abc", 12},          {"-3", -3},        {"+4", 4},
        {"x5", 0},       {"\t\n9", 9},   {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
        {"2147483647", INT32_MAX}, {"- 1", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(DecimalValue(c.first), c.second) << c.first;
}

TEST(OperationCodesTest, ExactTexts)
{
    // The order matters, because each name's code is its position plus one.
    const char* names[] = {"AddKey", "RemoveKey", "AddValue", "RemoveValue", "WriteKey", "DeleteKey", "WriteValue",
                           "DeleteValue"};
    // "AddKey" at index 0 must give 1 and "DeleteValue" at index 7 must give 8; 0 is left for
    // unknown names.
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(RegistryOperationCode(names[i]), i + 1);
    // A different case, a trailing space, an empty text and a mere beginning of a name all count
    // as unknown.
    for (const char* other : {"addkey", "AddKey ", "", "Write"})
        EXPECT_EQ(RegistryOperationCode(other), 0) << other;
    EXPECT_EQ(RegistryValueTypeOf("String"), RegistryValueType::kString);
    EXPECT_EQ(RegistryValueTypeOf("Binary"), RegistryValueType::kBinary);
    EXPECT_EQ(RegistryValueTypeOf("Integer"), RegistryValueType::kInteger);
    // The blob's word for a number is "Integer"; the registry's own type name is not accepted.
    EXPECT_EQ(RegistryValueTypeOf("DWORD"), RegistryValueType::kNone);
}

// Splits into the root HKEY_CURRENT_USER and the path Software\T, which the tests below compare
// with.
const char kKey[] = "<Key>HKEY_CURRENT_USER\\Software\\T</Key>";

// Attributes and children go in unescaped, so callers pass finished XML.
std::string Reg(const std::string& attributes, const std::string& children)
{
    return "<RegistryDoActionItem " + attributes + ">" + children + "</RegistryDoActionItem>";
}

// A blob that is empty or not well-formed, here with an open element, a wrong end tag or two
// roots, is no refusal: the plan is accepted and has nothing to do.
TEST(ReadActionBlobTest, EmptyOrBrokenBlobsAreAcceptedWithoutItems)
{
    for (const char* blob : {"", " \r\n\t", "<a>", "not xml", "<a></b>", "<a/><b/>"}) {
        const ActionBlobPlan plan = ReadActionBlob(blob);
        EXPECT_TRUE(plan.accepted) << blob;
        EXPECT_TRUE(plan.items.empty()) << blob;
    }
}

TEST(ReadActionBlobTest, ItemsInDocumentOrderWithTheirSettings)
{
    // Of the seven elements four become items. The unknown element is passed over, and so are U4
    // and F2, whose operations "Ping" and "Append" are not ones their kinds carry out. The root
    // element's name plays no part.
    const std::string blob =
        "\n\t <Anything>"
        "<URLDoActionItem name=\"U1\" version=\"3x\"><URL>http://a/</URL><Operation>LocVerPing</Operation>"
        "<Lumera>2</Lumera></URLDoActionItem>"
        "<Unknown name=\"skip\"/>"
        "<FileDoActionItem name=\"F\" version=\"2\" continue=\"yes\" extra=\"1\"><File>C:\\x.txt</File>"
        "<Operation>Write</Operation><Data>first</Data><Data> second </Data><Other/></FileDoActionItem>"
        "<URLDoActionItem name=\"U2\"><URL>http://b/</URL><Operation>LocVerPing</Operation><Lumera>0</Lumera>"
        "</URLDoActionItem>"
        "<URLDoActionItem name=\"U3\"><URL>http://c/</URL><Operation>LocVerPing</Operation></URLDoActionItem>"
        "<URLDoActionItem name=\"U4\"><URL>http://d/</URL><Operation>Ping</Operation></URLDoActionItem>"
        "<FileDoActionItem name=\"F2\"><File>C:\\y.txt</File><Operation>Append</Operation></FileDoActionItem>"
        "</Anything>";
    const ActionBlobPlan plan = ReadActionBlob(blob);
    EXPECT_TRUE(plan.accepted);
    // Fatal, because the lines below index into the items.
    ASSERT_EQ(plan.items.size(), 4u);
    EXPECT_EQ(plan.items[0].kind, ActionItemKind::kURL);
    EXPECT_EQ(plan.items[0].name, "U1");
    // The version is read up to the first character that is no digit, so "3x" counts as 3.
    EXPECT_EQ(plan.items[0].version, 3);
    EXPECT_EQ(plan.items[0].url, "http://a/");
    // Any of the three outcomes is covered: "2" sets the flag, "0" clears it for U2, and U3
    // without the element has it cleared too.
    EXPECT_TRUE(plan.items[0].viewer);
    EXPECT_EQ(plan.items[1].kind, ActionItemKind::kFile);
    EXPECT_EQ(plan.items[1].path, "C:\\x.txt");
    EXPECT_EQ(plan.items[1].data, " second ");  // the later child wins, its text unchanged
    EXPECT_EQ(plan.items[1].version, 2);
    EXPECT_EQ(plan.items[2].name, "U2");
    EXPECT_FALSE(plan.items[2].viewer);
    // U2 has no version attribute, which reads as 0.
    EXPECT_EQ(plan.items[2].version, 0);
    EXPECT_EQ(plan.items[3].name, "U3");
    EXPECT_FALSE(plan.items[3].viewer);
}

TEST(ReadActionBlobTest, RegistryChainSharesItsKeys)
{
    // A opens the first key tree and B stays on it, although B names another key. C's "Yes" is not
    // the exact word, so C opens a second tree from its own key, and D, without a key, continues
    // on that one.
    const std::string blob =
        "<D>" + Reg("name=\"A\"", std::string(kKey) + "<Operation>AddValue</Operation><ValueName>V</ValueName>"
                                                     "<ValueType>String</ValueType><Data>d</Data>") +
        Reg("name=\"B\" continue=\"yes\"", "<Key>HKEY_USERS\\Ignored</Key><Operation>AddKey</Operation>"
                                           "<SubKeyName>Sub</SubKeyName>") +
        Reg("name=\"C\" continue=\"Yes\"", std::string("<Key>HKEY_USERS\\Other</Key><Operation>WriteKey</Operation>")) +
        Reg("name=\"D\" continue=\"yes\"", "<Operation>WriteKey</Operation>") + "</D>";
    const ActionBlobPlan plan = ReadActionBlob(blob);
    EXPECT_TRUE(plan.accepted);
    // Four items but two trees: the keys ignored for B must not add a third.
    ASSERT_EQ(plan.keyTrees.size(), 2u);
    EXPECT_EQ(plan.keyTrees[0].rootName, "HKEY_CURRENT_USER");
    EXPECT_EQ(plan.keyTrees[0].subKeyPath, "Software\\T");
    EXPECT_EQ(plan.keyTrees[1].subKeyPath, "Other");
    ASSERT_EQ(plan.items.size(), 4u);
    EXPECT_EQ(plan.items[0].keyTree, 0u);
    EXPECT_EQ(plan.items[0].valueType, RegistryValueType::kString);
    EXPECT_EQ(plan.items[0].data, "d");
    EXPECT_EQ(plan.items[1].keyTree, 0u);  // "continue" keeps the keys, whatever "Key" says
    EXPECT_EQ(plan.items[1].subKeyName, "Sub");
    EXPECT_EQ(plan.items[2].keyTree, 1u);  // only "yes" exactly continues
    EXPECT_EQ(plan.items[3].keyTree, 1u);
}

// The second key holds only spaces and a backslash, so nothing is left to split. B does not ask to
// continue, yet it ends up on A's tree 0, and no second tree is made.
TEST(ReadActionBlobTest, KeyThatDoesNotSplitKeepsTheCurrentKeys)
{
    const std::string blob = "<D>" + Reg("name=\"A\"", std::string(kKey) + "<Operation>WriteKey</Operation>") +
                             Reg("name=\"B\"", "<Key> \\ </Key><Operation>WriteKey</Operation>") + "</D>";
    const ActionBlobPlan plan = ReadActionBlob(blob);
    EXPECT_TRUE(plan.accepted);
    ASSERT_EQ(plan.items.size(), 2u);
    EXPECT_EQ(plan.keyTrees.size(), 1u);
    EXPECT_EQ(plan.items[1].keyTree, 0u);
}

struct RefusalCase {
    const char* label;
    std::string blob;
    size_t items;  // made before and including the refused one
};

TEST(ReadActionBlobTest, Refusals)
{
    const std::string file = "<FileDoActionItem name=\"F\"><File>C:\\f</File><Operation>Write</Operation></FileDoActionItem>";
    // Two kinds of refusal show in the counts. When no key is current, the element is refused
    // before an item is made: "ContinueFirst" keeps only the file item in front of it, and "NoKey"
    // keeps none, even though DeleteValue would have made no item anyway. When the value type or
    // name is wrong, the item is already in the list, so the count is 1. In each row with a
    // trailing file item, that item is missing from the count, because reading stops at the
    // refusal.
    const RefusalCase cases[] = {
        {"ContinueFirst", "<D>" + file + Reg("name=\"A\" continue=\"yes\"", "<Operation>WriteKey</Operation>") + file + "</D>", 1},
        {"NoKey", "<D>" + Reg("name=\"A\"", "<Operation>DeleteValue</Operation>") + file + "</D>", 0},
        {"KeyNeverSplits", "<D>" + Reg("name=\"A\"", "<Key>\\\\</Key><Operation>WriteKey</Operation>") + "</D>", 0},
        {"UnknownValueType",
         "<D>" + Reg("name=\"A\"", std::string(kKey) + "<Operation>AddValue</Operation><ValueName>V</ValueName>"
                                                      "<ValueType>DWORD</ValueType>") + file + "</D>", 1},
        {"EmptyValueName",
         "<D>" + Reg("name=\"A\"", std::string(kKey) + "<Operation>AddValue</Operation>"
                                                      "<ValueType>Integer</ValueType>") + file + "</D>", 1},
    };
    for (const RefusalCase& c : cases) {
        const ActionBlobPlan plan = ReadActionBlob(c.blob);
        EXPECT_FALSE(plan.accepted) << c.label;
        EXPECT_EQ(plan.items.size(), c.items) << c.label;
    }
}

// Each element has a key that splits, which is why the blob passes here while a DeleteValue
// without a key is refused above. Some of these names have an operation code, but having a code
// does not mean that an item is made.
TEST(ReadActionBlobTest, OtherRegistryOperationsAreAcceptedWithoutItems)
{
    std::string blob = "<D>";
    for (const char* op : {"RemoveKey", "RemoveValue", "DeleteKey", "WriteValue", "DeleteValue", "Other"})
        blob += Reg("name=\"A\"", std::string(kKey) + "<Operation>" + op + "</Operation>");
    blob += "</D>";
    const ActionBlobPlan plan = ReadActionBlob(blob);
    EXPECT_TRUE(plan.accepted);
    EXPECT_TRUE(plan.items.empty());
}

// The items made from a plan, without anything reaching the registry.
TEST(ParseActionBlobTest, EachKeyTreeHasOneOwnerThatOutlivesItsItems)
{
    // N makes no item, but its key is the one that A and B continue on. C repeats the same key
    // text without continuing and so gets a tree of its own. Six elements therefore give five
    // items and two trees.
    const std::string blob =
        "<D>" + Reg("name=\"N\"", std::string(kKey) + "<Operation>DeleteValue</Operation>") +
        Reg("name=\"A\" continue=\"yes\"", "<Operation>AddValue</Operation><ValueName>V</ValueName>"
                                           "<ValueType>Binary</ValueType><Data>ff</Data>") +
        Reg("name=\"B\" continue=\"yes\"", "<Operation>AddKey</Operation><SubKeyName>S</SubKeyName>") +
        Reg("name=\"C\"", std::string(kKey) + "<Operation>WriteKey</Operation>") +
        "<FileDoActionItem name=\"F\" version=\"4\"><File>C:\\f</File><Operation>Write</Operation><Data>x</Data>"
        "</FileDoActionItem>"
        "<URLDoActionItem name=\"U\"><URL>http://u/</URL><Operation>LocVerPing</Operation><Lumera>1</Lumera>"
        "</URLDoActionItem></D>";
    const ParsedActionBlob parsed = ParseActionBlob("P_en_US", "second", blob);
    EXPECT_TRUE(parsed.accepted);
    ASSERT_EQ(parsed.items.size(), 5u);
    // The casts check the concrete class at each position; a wrong class gives a null pointer,
    // which the assertion below catches before it is used.
    auto* a = dynamic_cast<RegistryDoActionItem*>(parsed.items[0].get());
    auto* b = dynamic_cast<RegistryDoActionItem*>(parsed.items[1].get());
    auto* c = dynamic_cast<RegistryDoActionItem*>(parsed.items[2].get());
    auto* f = dynamic_cast<FileDoActionItem*>(parsed.items[3].get());
    auto* u = dynamic_cast<URLDoActionItem*>(parsed.items[4].get());
    ASSERT_TRUE(a && b && c && f && u);
    // One tree per "Key" an item uses: the keys of the element that made no item serve the
    // items that continue it.
    ASSERT_EQ(parsed.keyTrees.size(), 2u);
    // Compares addresses, not paths: A and B must share one key object, while C's is a different
    // object although its path is the same.
    EXPECT_EQ(&a->SubKey(), &b->SubKey());
    EXPECT_NE(&a->SubKey(), &c->SubKey());
    for (size_t i = 0; i < 2; ++i) {
        const RegistryKey& root = *parsed.keyTrees[i];
        // Tree 0 belongs to A and B, tree 1 to C.
        RegistryKey& subKey = (i == 0 ? a : c)->SubKey();
        EXPECT_EQ(subKey.Parent(), &root);
        // The root holds the sub-key under an alias made from the object's address, so the lookup
        // has to lead back to that very object.
        EXPECT_EQ(root.Child(SubKeyAlias(&subKey)), &subKey);
        // One child, so A and B have not each added a key of their own.
        EXPECT_EQ(root.Children().size(), 1u);
        EXPECT_EQ(root.Name(), L"HKEY_CURRENT_USER");
    }
    EXPECT_EQ(a->Operation(), kRegistryAddValue);
    EXPECT_EQ(b->Operation(), kRegistryAddKey);
    // Nothing is attached before the items run.
    EXPECT_TRUE(a->SubKey().Values().empty());
    EXPECT_TRUE(a->SubKey().Children().empty());
    EXPECT_EQ(f->Path(), "C:\\f");
    EXPECT_EQ(f->Content(), "x");
    // The version comes from the element's attribute, the product id and the second text from the
    // arguments of ParseActionBlob.
    EXPECT_EQ(f->Record().version, 4);
    EXPECT_EQ(f->Record().productId, "P_en_US");
    EXPECT_EQ(f->SecondText(), "second");
    EXPECT_TRUE(u->Viewer());
    EXPECT_EQ(u->URL(), "http://u/");
}

TEST(ParseActionBlobTest, SubKeyAliasIsTheHexOfItsAddress)
{
    // No key lives at this address, so the alias has to come from the pointer alone. Its bytes are
    // written lowest first: 0x0012AB05 is 05 AB 12 00 in memory, which gives "05AB1200" in
    // upper-case digits.
    RegistryKey* key = reinterpret_cast<RegistryKey*>(static_cast<uintptr_t>(0x12AB05u));
    EXPECT_EQ(SubKeyAlias(key), "05AB1200");
}

TEST(ParseActionBlobTest, RefusedBlobKeepsTheItemsMadeBefore)
{
    // The registry item has no ValueType, so the blob is refused there.
    const std::string blob =
        "<D><FileDoActionItem name=\"F\"><File>C:\\f</File><Operation>Write</Operation></FileDoActionItem>" +
        Reg("name=\"A\"", std::string(kKey) + "<Operation>AddValue</Operation><ValueName>V</ValueName>") +
        "<FileDoActionItem name=\"G\"><File>C:\\g</File><Operation>Write</Operation></FileDoActionItem></D>";
    const ParsedActionBlob parsed = ParseActionBlob("P", "", blob);
    EXPECT_FALSE(parsed.accepted);
    // F and the refused A itself; G comes after the refusal and is not made.
    EXPECT_EQ(parsed.items.size(), 2u);
}

}  // namespace

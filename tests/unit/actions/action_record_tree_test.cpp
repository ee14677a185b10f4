// Looking up and recording actions in the record document's tree.
#include "actions/action_record_tree.h"
#include "xml/xml_tree.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<XmlElement> Root(const char* text)
{
    XmlDocument document = ParseXml(text);
    return document.status == kXmlOk ? std::move(document.root) : nullptr;
}

TEST(ActionRecordTreeTest, Lookup)
{
    const auto root = Root("<DoActionItems><A version=\"3\"/><B/><C version=\"\"/><D version=\"1\"/>"
                           "<D version=\"7\"/></DoActionItems>");
    ASSERT_TRUE(root);
    const std::pair<const char*, int> found[] = {{"A", 3}, {"D", 7}};  // the last of two counts
    for (const auto& f : found) {
        ActionRecord record{f.first, 99, "P"};
        EXPECT_TRUE(LookupActionVersionIn(*root, record)) << f.first;
        EXPECT_EQ(record.version, f.second) << f.first;
    }
    for (const char* missing : {"B", "C", "E", "a", ""}) {
        ActionRecord record{missing, 99, "P"};
        EXPECT_FALSE(LookupActionVersionIn(*root, record)) << missing;
        EXPECT_EQ(record.version, 0) << missing;
    }
}

TEST(ActionRecordTreeTest, RecordRaisesOnlyToAHigherVersion)
{
    auto root = Root("<DoActionItems><A version=\"3\"/><B/><D version=\"1\"/><D version=\"5\"/></DoActionItems>");
    ASSERT_TRUE(root);
    EXPECT_FALSE(RecordActionDoneIn(*root, {"A", 3, "P"}));
    EXPECT_FALSE(RecordActionDoneIn(*root, {"A", 2, "P"}));
    EXPECT_TRUE(RecordActionDoneIn(*root, {"A", 4, "P"}));
    EXPECT_EQ(GetAttribute(*root->children[0], "version"), "4");
    EXPECT_TRUE(RecordActionDoneIn(*root, {"B", 1, "P"}));  // no version counts as 0
    EXPECT_EQ(GetAttribute(*root->children[1], "version"), "1");
    EXPECT_TRUE(RecordActionDoneIn(*root, {"D", 6, "P"}));
    EXPECT_EQ(GetAttribute(*root->children[2], "version"), "1");
    EXPECT_EQ(GetAttribute(*root->children[3], "version"), "6");
    EXPECT_TRUE(RecordActionDoneIn(*root, {"New", -2, "P"}));
    ASSERT_EQ(root->children.size(), 5u);
    EXPECT_EQ(root->children[4]->name, "New");
    EXPECT_EQ(GetAttribute(*root->children[4], "version"), "-2");
}

TEST(ActionRecordTreeTest, RecordableNames)
{
    for (const char* good : {"A", "_x", "a-b.c", "ns:name", "Caf\xC3\xA9", "x9"})
        EXPECT_TRUE(IsRecordableActionName(good)) << good;
    for (const char* bad : {"", "9lives", "two words", "a<b", "a/", "-x", ".x", "a=b", "a\"", "a&b", "\xC3\x97x"})
        EXPECT_FALSE(IsRecordableActionName(bad)) << bad;
    auto root = Root("<DoActionItems/>");
    EXPECT_FALSE(RecordActionDoneIn(*root, {"two words", 1, "P"}));
    EXPECT_TRUE(root->children.empty());
}

}  // namespace

// Looking up and recording actions in the record document's tree.
#include "actions/action_record_tree.h"
#include "xml/xml_tree.h"

#include <gtest/gtest.h>

namespace {

// Checks how action versions are found and stored in a parsed record tree, first through functions
// that walk the root's children, then through an index built over such a tree. Root parses literal
// XML and hands the element to the caller, or null when the text does not parse, so the tests that
// depend on existing children assert on it first. Everything stays in memory.
std::unique_ptr<XmlElement> Root(const char* text)
{
    XmlDocument document = ParseXml(text);
    return document.status == XmlParseStatus::kOk ? std::move(document.root) : nullptr;
}

TEST(ActionRecordTreeTest, Lookup)
{
    const auto root = Root("<DoActionItems><A version=\"3\"/><B/><C version=\"\"/><D version=\"1\"/>"
                           "<D version=\"7\"/></DoActionItems>");
    ASSERT_TRUE(root);
    const std::pair<const char*, int> found[] = {{"A", 3}, {"D", 7}};  // the last of two counts
    for (const auto& f : found) {
        // The 99 is a marker: a lookup has to overwrite it, with the stored version on a hit and
        // with 0 on a miss.
        ActionRecord record{f.first, 99, "P"};
        EXPECT_TRUE(LookupActionVersionIn(*root, record)) << f.first;
        EXPECT_EQ(record.version, f.second) << f.first;
    }
    // B has no version and C an empty one, and both count as not found, like the absent E. The "a"
    // shows that names are matched by case.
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
    // With two D elements the last one counts, as in the lookup: 6 beats its 5 and replaces it,
    // while the first D keeps 1.
    EXPECT_TRUE(RecordActionDoneIn(*root, {"D", 6, "P"}));
    EXPECT_EQ(GetAttribute(*root->children[2], "version"), "1");
    EXPECT_EQ(GetAttribute(*root->children[3], "version"), "6");
    // An unknown name is appended whatever its version, so even -2, below the 0 of a missing
    // version, is a change.
    EXPECT_TRUE(RecordActionDoneIn(*root, {"New", -2, "P"}));
    ASSERT_EQ(root->children.size(), 5u);
    EXPECT_EQ(root->children[4]->name, "New");
    EXPECT_EQ(GetAttribute(*root->children[4], "version"), "-2");
}

TEST(ActionRecordTreeTest, RecordableNames)
{
    // A refused name is an expected answer: nothing reaches the host's standard error.
    testing::internal::CaptureStderr();
    for (const char* good : {"A", "_x", "a-b.c", "ns:name", "Caf\xC3\xA9", "x9"})
        EXPECT_TRUE(IsRecordableActionName(good)) << good;
    // The last name starts with the UTF-8 bytes of the multiplication sign, which XML does not
    // allow in names, unlike the accented letter accepted above.
    for (const char* bad : {"", "9lives", "two words", "a<b", "a/", "-x", ".x", "a=b", "a\"", "a&b", "\xC3\x97x"})
        EXPECT_FALSE(IsRecordableActionName(bad)) << bad;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    auto root = Root("<DoActionItems/>");
    EXPECT_FALSE(RecordActionDoneIn(*root, {"two words", 1, "P"}));
    EXPECT_TRUE(root->children.empty());
}

// The index answers as the walk of the children does, and stays current as actions are
// recorded through it.
TEST(ActionRecordTreeTest, IndexAgreesWithTheTree)
{
    auto root = Root("<DoActionItems><A version=\"3\"/><B/><D version=\"1\"/><D version=\"5\"/>"
                     "<C version=\"\"/></DoActionItems>");
    ASSERT_TRUE(root);
    // The index changes root and the walk changes this copy, so both start equal and must end
    // equal.
    auto copy = CloneElement(*root);
    ActionRecordIndex index(*root);
    // The order matters: New 2 creates an element, New 1 must then be refused and New 7 must raise
    // that same element, which works only if the index learns of what it added.
    const ActionRecord records[] = {{"A", 3, "P"}, {"A", 4, "P"}, {"B", 1, "P"}, {"D", 2, "P"}, {"D", 6, "P"},
                                    {"C", 1, "P"}, {"New", 2, "P"}, {"New", 1, "P"}, {"New", 7, "P"},
                                    {"two words", 1, "P"}};
    for (const ActionRecord& record : records) {
        SCOPED_TRACE(record.name + " " + std::to_string(record.version));
        EXPECT_EQ(index.Record(record) == RecordChange::kChanged, RecordActionDoneIn(*copy, record));
        for (const char* name : {"A", "B", "C", "D", "New", "E"}) {
            ActionRecord byIndex{name, 99, "P"}, byWalk{name, 99, "P"};
            EXPECT_EQ(index.Lookup(byIndex), LookupActionVersionIn(*copy, byWalk)) << name;
            EXPECT_EQ(byIndex.version, byWalk.version) << name;
        }
    }
    ASSERT_EQ(root->children.size(), copy->children.size());
    for (size_t i = 0; i < root->children.size(); ++i) {
        EXPECT_EQ(root->children[i]->name, copy->children[i]->name);
        EXPECT_EQ(root->children[i]->attributes, copy->children[i]->attributes);
    }
}

}  // namespace

#include "xml/xml_document_file.h"

#include "platform/file_object.h"
#include "support/test_support.h"
#include "xml/xml_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace testing_support;

class XmlDocumentFileTest : public testing::Test {
protected:
    void SetUp() override { folder_ = MakeTempFolder(L"xmldoc"); }
    void TearDown() override { RemoveTree(folder_); }

    WideString Path(const wchar_t* name) const { return folder_ + L"\\" + name; }
    Utf8String Utf8Path(const wchar_t* name) const { return ToUtf8(Path(name)); }

    WideString folder_;
};

TEST_F(XmlDocumentFileTest, NewDocumentHasARootAndIsClean)
{
    XmlDocumentFile document("Actions", {{"version", "1"}});
    ASSERT_TRUE(document.root);
    EXPECT_TRUE(document.valid);
    EXPECT_FALSE(document.dirty);
    EXPECT_EQ(document.file, nullptr);
    EXPECT_EQ(document.root->name, "Actions");
    EXPECT_EQ(document.root->text, "");
    EXPECT_EQ(GetAttribute(*document.root, "version"), "1");
}

TEST_F(XmlDocumentFileTest, AddChildAppendsToTheRootOrTheGivenParent)
{
    XmlDocumentFile document("r");
    EXPECT_FALSE(AddChild(document, nullptr, nullptr));
    EXPECT_TRUE(AddChild(document, nullptr, std::make_unique<XmlElement>("a")));
    EXPECT_TRUE(AddChild(document, nullptr, std::make_unique<XmlElement>("b")));
    XmlElement* a = document.root->children[0].get();
    EXPECT_TRUE(AddChild(document, a, std::make_unique<XmlElement>("a1")));
    ASSERT_EQ(document.root->children.size(), 2u);
    EXPECT_EQ(document.root->children[1]->name, "b");
    ASSERT_EQ(a->children.size(), 1u);
    EXPECT_EQ(a->children[0]->name, "a1");

    document.root.reset();
    EXPECT_FALSE(AddChild(document, nullptr, std::make_unique<XmlElement>("orphan")));
}

TEST_F(XmlDocumentFileTest, ReadsAWellFormedFile)
{
    WriteFileBytes(Path(L"in.xml"), "<?xml version=\"1.0\"?>\n<r k=\"v\">\n\t<a>x &amp; y</a>\n</r>");
    auto file = OpenFile(Utf8Path(L"in.xml"), false, FileObject::kReadWrite);
    ASSERT_TRUE(file);
    XmlDocumentFile document(file.get());
    EXPECT_TRUE(document.valid);
    EXPECT_FALSE(document.dirty);
    EXPECT_EQ(document.file, file.get());
    ASSERT_TRUE(document.root);
    EXPECT_EQ(document.root->name, "r");
    EXPECT_EQ(GetAttribute(*document.root, "k"), "v");
    ASSERT_EQ(document.root->children.size(), 1u);
    EXPECT_EQ(document.root->children[0]->text, "x & y");
}

TEST_F(XmlDocumentFileTest, ReadsFromTheStartWhateverTheFilePosition)
{
    auto file = OpenFile(Utf8Path(L"pos.xml"), true, FileObject::kReadWrite);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write("<r><a/></r>", FileObject::kReplace));  // leaves the position at the end
    XmlDocumentFile document(file.get());
    EXPECT_TRUE(document.valid);
    ASSERT_TRUE(document.root);
    EXPECT_EQ(document.root->children.size(), 1u);
}

struct UnreadableCase {
    const char* label;
    std::string bytes;
};

void PrintTo(const UnreadableCase& c, std::ostream* os)
{
    *os << c.label;
}

class XmlDocumentFileUnreadable : public XmlDocumentFileTest, public testing::WithParamInterface<UnreadableCase> {};

TEST_P(XmlDocumentFileUnreadable, GivesAnInvalidDocumentWithoutRoot)
{
    WriteFileBytes(Path(L"bad.xml"), GetParam().bytes);
    auto file = OpenFile(Utf8Path(L"bad.xml"), false, FileObject::kReadWrite);
    ASSERT_TRUE(file);
    testing::internal::CaptureStderr();
    {
        XmlDocumentFile document(file.get());
        EXPECT_FALSE(document.valid);
        EXPECT_FALSE(document.root);
        EXPECT_FALSE(document.dirty);
    }
    testing::internal::GetCapturedStderr();
    file.reset();
    EXPECT_EQ(ReadFileBytes(Path(L"bad.xml")), GetParam().bytes);  // nothing was written back
}

INSTANTIATE_TEST_SUITE_P(
    Files, XmlDocumentFileUnreadable,
    testing::Values(UnreadableCase{"Empty", ""}, UnreadableCase{"OnlyWhitespace", "\r\n  \t"},
                    UnreadableCase{"NotWellFormed", "<r><a></r>"}, UnreadableCase{"NoElement", "plain text"},
                    UnreadableCase{"NulInsideElement", std::string("<r>x\0y</r>", 10)},
                    UnreadableCase{"NulFirst", std::string("\0<r/>", 5)},
                    UnreadableCase{"CutShort", "<?xml version=\"1.0\"?>\n<r>\n\t<a>\n\t</a"}),
    [](const testing::TestParamInfo<UnreadableCase>& info) { return info.param.label; });

TEST_F(XmlDocumentFileTest, NoFileGivesAnInvalidDocument)
{
    XmlDocumentFile document(static_cast<FileObject*>(nullptr));
    EXPECT_FALSE(document.valid);
    EXPECT_FALSE(document.root);
}

TEST_F(XmlDocumentFileTest, SaveCutsTheOldContentAndClearsDirty)
{
    const std::string old = "<?xml version=\"1.0\"?>\n<r>\n\t<keep>this</keep>\n\t<drop>" + std::string(4000, 'z') +
                            "</drop>\n</r>";
    WriteFileBytes(Path(L"save.xml"), old);
    auto file = OpenFile(Utf8Path(L"save.xml"), false, FileObject::kReadWrite);
    ASSERT_TRUE(file);
    XmlDocumentFile document(file.get());
    ASSERT_TRUE(document.valid);
    document.root->children.pop_back();
    SetAttribute(*document.root, "n", "1");
    document.dirty = true;

    SaveXmlDocumentFile(document);
    EXPECT_FALSE(document.dirty);
    const std::string expected = SerializeXml(document);
    file->Close();
    EXPECT_EQ(ReadFileBytes(Path(L"save.xml")), expected);
    EXPECT_EQ(expected, "<?xml version=\"1.0\"?>\n<r n=\"1\">\n\t<keep>\n\t\tthis\n\t</keep>\n</r>");
}

TEST_F(XmlDocumentFileTest, DirtyDocumentSavesItselfOnDestructionAndReadsBack)
{
    auto file = OpenFile(Utf8Path(L"record.xml"), true, FileObject::kReadWrite);
    ASSERT_TRUE(file);
    {
        XmlDocumentFile document("Actions", {{"version", "1"}});
        document.file = file.get();
        auto action = std::make_unique<XmlElement>("Action", "", XmlAttributes{{"name", "a&b \xE2\x82\xAC"}});
        ASSERT_TRUE(AddChild(document, nullptr, std::move(action)));
        document.dirty = true;
    }
    ASSERT_TRUE(file->IsOpen());  // the document does not close the file
    ASSERT_TRUE(file->Seek(0, SeekOrigin::kBegin));
    const std::optional<FileContent> written = file->ReadAll();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->text, "<?xml version=\"1.0\"?>\n<Actions version=\"1\">\n\t<Action name=\"a&amp;b \xE2\x82\xAC\">"
                       "\n\t</Action>\n</Actions>");

    XmlDocumentFile again(file.get());
    ASSERT_TRUE(again.valid);
    ASSERT_EQ(again.root->children.size(), 1u);
    EXPECT_EQ(GetAttribute(*again.root->children[0], "name"), "a&b \xE2\x82\xAC");
}

TEST_F(XmlDocumentFileTest, CleanDocumentLeavesItsFileAlone)
{
    const std::string content = "<r>  <a/>  </r>";
    WriteFileBytes(Path(L"clean.xml"), content);
    auto file = OpenFile(Utf8Path(L"clean.xml"), false, FileObject::kReadWrite);
    ASSERT_TRUE(file);
    {
        XmlDocumentFile document(file.get());
        ASSERT_TRUE(document.valid);
        document.root->children.clear();  // changed, but the owner did not mark it dirty
    }
    file.reset();
    EXPECT_EQ(ReadFileBytes(Path(L"clean.xml")), content);
}

TEST_F(XmlDocumentFileTest, SaveWithoutFileOrRootWritesNothing)
{
    XmlDocumentFile unattached("r");
    unattached.dirty = true;
    SaveXmlDocumentFile(unattached);
    EXPECT_TRUE(unattached.dirty);  // left untouched without a file
    unattached.dirty = false;

    WriteFileBytes(Path(L"keep.xml"), "not xml");
    auto file = OpenFile(Utf8Path(L"keep.xml"), false, FileObject::kReadWrite);
    ASSERT_TRUE(file);
    testing::internal::CaptureStderr();
    XmlDocumentFile rootless(file.get());
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(rootless.valid);
    rootless.dirty = true;
    SaveXmlDocumentFile(rootless);
    EXPECT_FALSE(rootless.dirty);
    file->Close();
    EXPECT_EQ(ReadFileBytes(Path(L"keep.xml")), "not xml");
}

TEST_F(XmlDocumentFileTest, FailedWriteStillClearsDirty)
{
    WriteFileBytes(Path(L"ro.xml"), "<r/>");
    auto file = OpenFile(Utf8Path(L"ro.xml"), false, FileObject::kRead);
    ASSERT_TRUE(file);
    XmlDocumentFile document(file.get());
    ASSERT_TRUE(document.valid);
    SetAttribute(*document.root, "x", "1");
    document.dirty = true;
    SaveXmlDocumentFile(document);
    EXPECT_FALSE(document.dirty);
    file->Close();
    EXPECT_EQ(ReadFileBytes(Path(L"ro.xml")), "<r/>");
}

}  // namespace

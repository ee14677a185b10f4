#include "xml/xml_document_file.h"

#include "platform/file_object.h"
#include "xml/xml_writer.h"

#include <windows.h>  // Windows only: the file object holds a Windows file

XmlDocumentFile::XmlDocumentFile(const Utf8String& rootName, const XmlAttributes& attributes)
    : root(std::make_unique<XmlElement>(rootName, Utf8String(), attributes))
{
    valid = root != nullptr;
}

XmlDocumentFile::XmlDocumentFile(FileObject* fileObject) : file(fileObject)
{
    if (!file)
        return;
    // The object may have been written or read before: the whole file is wanted.
    if (!file->Seek(0, SeekOrigin::kBegin))
        return;
    const std::optional<FileContent> content = file->ReadAll();
    if (!content) {
        unreadableNow = true;
        return;
    }
    if (content->text.empty())
        return;
    XmlParseError error;
    XmlDocument parsed = ParseXml(content->text, &error);
    if (parsed.status != XmlParseStatus::kOk || !parsed.root) {
        unreadableNow = error.outOfMemory;
        return;
    }
    // The parse result is ours alone, so its root is taken over rather than copied.
    root = std::move(parsed.root);
    valid = true;
}

XmlDocumentFile::~XmlDocumentFile()
{
    if (dirty)
        SaveXmlDocumentFile(*this);
}

bool AddChild(XmlDocumentFile& document, XmlElement* parent, std::unique_ptr<XmlElement> child)
{
    if (!child)
        return false;
    if (!parent)
        parent = document.root.get();
    if (!parent)
        return false;
    parent->children.push_back(std::move(child));
    return true;
}

void SaveXmlDocumentFile(XmlDocumentFile& document)
{
    if (!document.file)
        return;
    if (document.root) {
        // Replace seeks to the start, cuts the file there and writes the text in one call.
        // A failed write is not reported: the next reading simply finds no document.
        (void)document.file->Write(SerializeXml(document), FileObject::kReplace);
    }
    document.dirty = false;
}

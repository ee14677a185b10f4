#include "actions/action_record.h"

#include "actions/action_record_tree.h"
#include "log/folders.h"
#include "platform/file_object.h"
#include "xml/xml_document_file.h"

#include <memory>

namespace {

struct ActionRecordDocument {
    bool loadTried = false;
    std::unique_ptr<FileObject> file;
    std::unique_ptr<XmlDocumentFile> document;  // destroyed before the file it writes to

    ~ActionRecordDocument() { Release(); }

    void Release()
    {
        document.reset();  // saves when dirty
        if (file)
            file->Close();
        file.reset();
        loadTried = false;  // a later use reads the file again
    }

    XmlDocumentFile* Load(const Utf8String& productId)
    {
        if (loadTried)
            return document.get();
        loadTried = true;
        Utf8String path;
        if (!ActionRecordPath(productId, path))
            return nullptr;
        if (std::unique_ptr<FileObject> existing = OpenFile(path, false, FileObject::kReadWrite)) {
            auto read = std::make_unique<XmlDocumentFile>(existing.get());
            if (read->valid) {
                file = std::move(existing);
                document = std::move(read);
                return document.get();
            }
            read.reset();
            existing->Close();
        }
        // Missing, empty or unreadable: a new document takes its place.
        if (std::unique_ptr<FileObject> created = OpenFile(path, true, FileObject::kReadWrite)) {
            auto fresh = std::make_unique<XmlDocumentFile>("DoActionItems");
            if (fresh->valid && fresh->root) {
                fresh->file = created.get();
                file = std::move(created);
                document = std::move(fresh);
            } else {
                created->Close();
            }
        }
        return document.get();
    }
};

ActionRecordDocument& TheDocument()
{
    static ActionRecordDocument document;
    return document;
}

}  // namespace

bool ActionRecordPath(const Utf8String& productId, Utf8String& path)
{
    Utf8String folder;
    if (!GetUpdaterDataFolder(folder))
        return false;
    path = folder + "\\" + productId + "." + "oxp" + ".xml";
    return true;
}

bool LookupActionVersion(ActionRecord& record)
{
    XmlDocumentFile* document = TheDocument().Load(record.productId);
    if (!document || !document->root) {
        record.version = 0;
        return false;
    }
    return LookupActionVersionIn(*document->root, record);
}

bool RecordActionDone(const ActionRecord& record)
{
    XmlDocumentFile* document = TheDocument().Load(record.productId);
    if (!document || !document->root)
        return false;
    if (!RecordActionDoneIn(*document->root, record))
        return false;
    document->dirty = true;
    return true;
}

void ReleaseActionRecordDocument()
{
    TheDocument().Release();
}

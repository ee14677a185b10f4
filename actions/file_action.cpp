/*
 * Carries out an action that replaces one file's content, and reports a refused operation through
 * the thread's last error as a failed system call would.
 */
#include "actions/file_action.h"

#include "actions/action_blob_reader.h"
#include "platform/file_object.h"

#include <windows.h>  // Windows only: the file object holds a Windows file

FileDoActionItem::FileDoActionItem(const Utf8String& name, int32_t version, const Utf8String& productId,
                                   const Utf8String& secondText, const Utf8String& path, FileOperation operation,
                                   const Utf8String& content)
    : DoActionItem(name, version, productId, secondText), path_(path), operation_(operation), content_(content)
{
}

bool FileDoActionItem::Do()
{
    // Checked before OpenFile, so a refused item neither creates nor touches a file.
    if (operation_ != kFileWrite || path_.empty()) {
        SetLastError(ERROR_INVALID_NAME);  // what the log reports for it
        return false;
    }
    std::unique_ptr<FileObject> file = OpenFile(path_, true, FileObject::kWrite);
    if (!file)
        return false;
    const bool written = file->Write(content_, FileObject::kReplace);
    // The file is closed after a failed write too; the result is the write's own.
    file->Close();
    return written;
}

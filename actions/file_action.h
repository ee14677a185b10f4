// The file action: replaces a file's whole content, creating the file and its folders.
#pragma once

#include "actions/action_blob_reader.h"
#include "actions/do_action_item.h"

class FileDoActionItem : public DoActionItem {
public:
    FileDoActionItem(const Utf8String& name, int32_t version, const Utf8String& productId,
                     const Utf8String& secondText, const Utf8String& path, FileOperation operation,
                     const Utf8String& content);
    // False for another operation, an empty path, a file that cannot be opened or a failed write.
    bool Do() override;

    const Utf8String& Path() const { return path_; }
    FileOperation Operation() const { return operation_; }
    const Utf8String& Content() const { return content_; }

private:
    Utf8String path_;       // absolute
    FileOperation operation_;
    Utf8String content_;    // written byte for byte
};

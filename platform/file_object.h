// Files opened exclusively under long-path names ("\\?\" + UTF-16 path).
#pragma once

#include "platform/text.h"

#include <cstdint>
#include <memory>

class FileObject {
public:
    enum Mode : int32_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
    enum WriteMode : int { kReplace = 0, kAppend = 1, kAt = 2 };

    // Opens at once; IsOpen tells whether the system gave a handle.
    FileObject(const Utf8String& path, int32_t mode, bool create);
    ~FileObject();
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    bool IsOpen() const;
    // True when the system refused the opening (as opposed to a path that never reached it).
    bool OpenFailed() const;
    void* Handle() const { return handle_; }
    const WideString& Path() const { return path_; }

    [[nodiscard]] bool Seek(int32_t distance, int origin, uint32_t* newPosition = nullptr);
    [[nodiscard]] bool SetEnd();
    // origin and distance are used for kAt only.
    [[nodiscard]] bool Write(const Utf8String& bytes, int writeMode, int origin = 0, int32_t distance = 0,
                             uint32_t* written = nullptr);
    [[nodiscard]] bool ReadAll(Utf8String& text, uint32_t offset = 0, uint32_t* count = nullptr);
    void Close();

private:
    void* handle_ = nullptr;  // null: not opened or closed; INVALID_HANDLE_VALUE: refused
    int32_t mode_;
    WideString path_;
};

// A new open FileObject, or none when the file could not be opened (or the path did not convert).
std::unique_ptr<FileObject> OpenFile(const Utf8String& path, bool create, int32_t mode);

bool FileExists(const Utf8String& path);
bool IsReadOnly(const Utf8String& path);
// Creates each folder of `relative` below `base`; true when the last one was made or existed.
bool CreateFolderChain(const WideString& base, const WideString& relative, WideString* lastMade = nullptr);

// "\\?\" in front of a UTF-16 path.
WideString LongPath(const WideString& path);

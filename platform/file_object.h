// Files opened exclusively under long-path names ("\\?\" + UTF-16 path, "\\?\UNC\" for UNC).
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
    // origin and distance are used for kAt only. Success only when every byte was written.
    [[nodiscard]] bool Write(const Utf8String& bytes, int writeMode, int origin = 0, int32_t distance = 0,
                             uint32_t* written = nullptr);
    [[nodiscard]] bool ReadAll(Utf8String& text, uint32_t offset = 0, uint32_t* count = nullptr);
    // What was written reaches the disk before this returns.
    [[nodiscard]] bool Flush();
    void Close();

private:
    void* handle_ = nullptr;  // null: not opened or closed; INVALID_HANDLE_VALUE: refused
    int32_t mode_;
    WideString path_;
};

// A new open FileObject, or none when the file could not be opened (or the path did not convert).
std::unique_ptr<FileObject> OpenFile(const Utf8String& path, bool create, int32_t mode);

bool FileExists(const Utf8String& path);
// Deletes a file; true when it is gone (also when it was not there).
bool RemoveFile(const Utf8String& path);
// Moves a file over another in one step (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
[[nodiscard]] bool MoveFileOver(const Utf8String& from, const Utf8String& to);
// Replaces a file's content so that a reader, or a process killed at any instant, finds the
// old content or the new one and never a mix: the bytes go to tempPath (beside the file), are
// flushed, and the temporary file then takes the file's place. With keepOldAs, an existing file
// is first moved there (replacing what was there). A failure leaves the file as it was and
// removes the temporary file.
[[nodiscard]] bool ReplaceFileContent(const Utf8String& path, const Utf8String& tempPath, const Utf8String& bytes,
                                      const Utf8String& keepOldAs = Utf8String());
bool IsReadOnly(const Utf8String& path);
// Creates each folder of `relative` below `base`; true when the last one was made or existed.
bool CreateFolderChain(const WideString& base, const WideString& relative, WideString* lastMade = nullptr);

// The longest path the system takes without shortening it, prefix included.
constexpr size_t kMaxSystemPathLength = 32766;

// The form a path takes at the system: "\\?\" in front of a drive path, "\\?\UNC\server\..."
// for "\\server\...", a path already in "\\?\" form as it is. No length check.
WideString LongPath(const WideString& path);
// LongPath with the length check: false, and systemPath untouched, when the result is longer
// than kMaxSystemPathLength.
[[nodiscard]] bool SystemPath(const WideString& path, WideString& systemPath);
// Length of the part of a path below which folders can be made: the drive ("C:"), or
// "\\server\share", either one after a "\\?\" or "\\?\UNC\" prefix. npos when the path has none.
size_t PathRootLength(const WideString& path);

// Files opened exclusively under long-path names ("\\?\" + UTF-16 path, "\\?\UNC\" for UNC).
#pragma once

#include "platform/handles.h"
#include "platform/text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Where a move of the file position counts from.
enum class SeekOrigin : int32_t { kBegin = 0, kCurrent = 1, kEnd = 2 };

// What a read of a whole file gave.
struct FileContent {
    Utf8String text;         // up to the first NUL byte
    uint32_t bytesRead = 0;  // every byte read, the NUL and what follows it included
};

class FileObject {
public:
    enum Mode : int32_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
    enum WriteMode : int32_t { kReplace = 0, kAppend = 1, kAt = 2 };

    // Opens at once; IsOpen tells whether the system gave a handle.
    FileObject(const Utf8String& path, Mode mode, bool create);
    ~FileObject();
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    bool IsOpen() const { return static_cast<bool>(handle_); }
    // True when the system refused the opening (as opposed to a path that never reached it).
    bool OpenFailed() const { return refused_; }
    // INVALID_HANDLE_VALUE when the file is not open.
    HANDLE Handle() const { return handle_.get(); }
    const WideString& Path() const { return path_; }

    // The new position from the start of the file (64-bit: a file may be larger than 4 GiB).
    [[nodiscard]] std::optional<uint64_t> Seek(int64_t distance, SeekOrigin origin);
    // The file's size in bytes; none when the system does not say.
    [[nodiscard]] std::optional<uint64_t> Size() const;
    [[nodiscard]] bool SetEnd();
    // origin and distance are used for kAt only. Success only when every byte was written.
    [[nodiscard]] bool Write(const Utf8String& bytes, WriteMode writeMode, SeekOrigin origin = SeekOrigin::kBegin,
                             int32_t distance = 0);
    // From offset (from the start) to the end of the file; none when that is more than
    // kReadAllLimit bytes, so that no file makes the caller allocate its whole length.
    [[nodiscard]] std::optional<FileContent> ReadAll(uint32_t offset = 0);
    enum class ReadStatus { kRead, kTooLarge, kFailed };
    // Every byte from offset to the end of the file, read in pieces, into out (NULs included);
    // kTooLarge, without reading, when they are more than maxBytes. out is changed only on kRead.
    [[nodiscard]] ReadStatus ReadRange(uint64_t offset, uint32_t maxBytes, std::string& out);
    // What was written reaches the disk before this returns.
    [[nodiscard]] bool Flush();
    void Close();

private:
    UniqueFileHandle handle_;
    bool refused_ = false;
    Mode mode_;
    WideString path_;
};

// The most bytes ReadAll reads: far above any document the library reads whole.
constexpr uint32_t kReadAllLimit = 64u << 20;

// A new open FileObject, or none when the file could not be opened (or the path did not convert).
std::unique_ptr<FileObject> OpenFile(const Utf8String& path, bool create, FileObject::Mode mode);

bool FileExists(const Utf8String& path);
enum class DeleteStatus { kDeleted, kNotThere, kFailed };
// Deletes a file under its long-path name.
[[nodiscard]] DeleteStatus DeleteFileAt(const Utf8String& path);
// Deletes a file; true when it is gone (also when it was not there).
[[nodiscard]] bool RemoveFile(const Utf8String& path);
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
// True when a folder (not a file) is at path.
bool IsDirectory(const Utf8String& path);
// Creates each folder of `relative` below `base`. The last folder (without the long-path
// prefix) when it was made or existed; none otherwise.
[[nodiscard]] std::optional<WideString> CreateFolderChain(const WideString& base, const WideString& relative);

// The longest path the system takes without shortening it, prefix included.
constexpr size_t kMaxSystemPathLength = 32766;

// The form a path takes at the system: "\\?\" in front of a drive path, "\\?\UNC\server\..."
// for "\\server\...", a path already in "\\?\" form as it is. A drive or UNC path is first
// made full as GetFullPathNameW makes it ("/" as "\", "." and ".." resolved, a folder's
// trailing dot and the last name's trailing dots and spaces dropped), since the prefix turns
// that off; any other path (relative, "C:x", "\x") keeps its form and the system refuses it.
// No length check.
WideString LongPath(const WideString& path);
// Whether the system takes the path as it names it: a drive or UNC path, or one in "\\?\" form.
bool IsFullPath(const WideString& path);
// The path as LongPath makes it full, without the prefix it puts in front; any other path as it is.
WideString FullPath(const WideString& path);
// LongPath with the length check: none when the result is longer than kMaxSystemPathLength.
[[nodiscard]] std::optional<WideString> SystemPath(const WideString& path);
// Length of the part of a path below which folders can be made: the drive ("C:"), or
// "\\server\share", either one after a "\\?\" or "\\?\UNC\" prefix. npos when the path has none.
size_t PathRootLength(const WideString& path);

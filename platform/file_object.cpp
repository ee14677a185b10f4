#include "platform/file_object.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <utility>
#include <vector>

namespace {
const wchar_t kLongPrefix[] = L"\\\\?\\";
const wchar_t kUncPrefix[] = L"\\\\?\\UNC\\";
constexpr size_t kLongPrefixLength = 4;
constexpr size_t kUncPrefixLength = 8;

bool StartsWith(const WideString& text, const wchar_t* start)
{
    return text.compare(0, std::wcslen(start), start) == 0;
}

// The end of "server\share" that starts at `from`, or npos when either part is missing.
size_t ShareEnd(const WideString& path, size_t from)
{
    const size_t server = path.find(L'\\', from);
    if (server == WideString::npos || server == from || server + 1 >= path.size() || path[server + 1] == L'\\')
        return WideString::npos;
    const size_t share = path.find(L'\\', server + 1);
    return share == WideString::npos ? path.size() : share;
}

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// A path that names its drive ("C:\", "C:/") or its server and share ("\\server\share",
// "//server/share") in full: making it full cannot depend on the current folder. A "\\?\" or
// "\\.\" path is not one of them.
bool IsFullForm(const WideString& path)
{
    if (path.size() >= 3 && path[1] == L':' && IsSeparator(path[2]))
        return (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
    if (path.size() < 5 || !IsSeparator(path[0]) || !IsSeparator(path[1]) || IsSeparator(path[2]))
        return false;
    if ((path[2] == L'?' || path[2] == L'.') && IsSeparator(path[3]))
        return false;
    WideString slashed = path;
    std::replace(slashed.begin(), slashed.end(), L'/', L'\\');
    return ShareEnd(slashed, 2) != WideString::npos;
}

// The path as the system makes it full when it has no "\\?\" in front ("/" as "\", "." and
// ".." resolved, a folder's trailing dot and the last name's trailing dots and spaces dropped),
// which that prefix turns off.
// A path that is not in full form stays as it is, and so does one that would come out as a
// device ("C:\x\CON" gives "\\.\CON").
WideString MadeFull(const WideString& path)
{
    if (!IsFullForm(path) || path.size() > kMaxSystemPathLength)
        return path;
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::vector<wchar_t> buffer(needed + 1, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (written == 0 || written >= buffer.size())
        return path;
    WideString full(buffer.data(), written);
    return IsFullForm(full) ? full : path;
}

// The system form of a path without the length check: "\\?\" in front of a drive path,
// "\\?\UNC\" in place of the two backslashes of a UNC path, a "\\?\" path as it is. A
// path in full form is first made full as the system makes it.
WideString ToSystemForm(const WideString& original)
{
    if (StartsWith(original, kLongPrefix))
        return original;
    const WideString path = MadeFull(original);
    if (StartsWith(path, L"\\\\"))
        return WideString(kUncPrefix) + path.substr(2);
    return WideString(kLongPrefix) + path;
}

// What the user would write for a system path: the prefix taken off again.
WideString WithoutPrefix(const WideString& systemPath)
{
    if (StartsWith(systemPath, kUncPrefix))
        return L"\\\\" + systemPath.substr(kUncPrefixLength);
    if (StartsWith(systemPath, kLongPrefix))
        return systemPath.substr(kLongPrefixLength);
    return systemPath;
}

std::optional<WideString> ConvertedSystemPath(const Utf8String& path)
{
    WideString wide;
    if (Utf8ToWide(path, wide) <= 0)
        return std::nullopt;
    return SystemPath(wide);
}
}  // namespace

bool IsFullPath(const WideString& path)
{
    return StartsWith(path, kLongPrefix) || IsFullForm(path);
}

WideString FullPath(const WideString& path)
{
    return StartsWith(path, kLongPrefix) ? path : MadeFull(path);
}

WideString LongPath(const WideString& path)
{
    return ToSystemForm(path);
}

std::optional<WideString> SystemPath(const WideString& path)
{
    WideString form = ToSystemForm(path);
    // The system would silently cut a longer path and open another file.
    if (form.size() > kMaxSystemPathLength)
        return std::nullopt;
    return form;
}

size_t PathRootLength(const WideString& path)
{
    size_t from = 0;
    if (StartsWith(path, kUncPrefix))
        return ShareEnd(path, kUncPrefixLength);
    if (StartsWith(path, kLongPrefix))
        from = kLongPrefixLength;
    else if (StartsWith(path, L"\\\\"))
        return ShareEnd(path, 2);
    const size_t end = path.find(L'\\', from);
    return end == WideString::npos ? WideString::npos : end;
}

FileObject::FileObject(const Utf8String& path, Mode mode, bool create) : mode_(mode)
{
    DWORD access = 0;
    switch (mode) {
    case kRead: access = GENERIC_READ; break;
    case kWrite: access = GENERIC_WRITE; break;
    case kReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    default: access = 0; break;
    }
    const bool known = mode >= kRead && mode <= kReadWrite;
    const DWORD disposition = (create && known) ? OPEN_ALWAYS : OPEN_EXISTING;

    WideString given;
    if (Utf8ToWide(path, given) <= 0)
        return;
    const WideString wide = MadeFull(given);
    std::optional<WideString> systemPath = SystemPath(wide);
    if (!systemPath)
        return;

    if (create) {
        // Folders are made below the drive, or below \\server\share.
        const size_t rootEnd = PathRootLength(wide);
        if (rootEnd != WideString::npos && rootEnd < wide.size()) {
            const WideString rest = wide.substr(rootEnd + 1);
            const size_t lastSlash = rest.rfind(L'\\');
            if (lastSlash != WideString::npos && lastSlash > 0)
                (void)CreateFolderChain(wide.substr(0, rootEnd), rest.substr(0, lastSlash));
        }
    }

    path_ = std::move(*systemPath);
    handle_.reset(CreateFileW(path_.c_str(), access, 0, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr));
    refused_ = !handle_;
}

FileObject::~FileObject()
{
    Close();
}

std::optional<uint64_t> FileObject::Seek(int64_t distance, SeekOrigin origin)
{
    DWORD method;
    switch (origin) {
    case SeekOrigin::kBegin: method = FILE_BEGIN; break;
    case SeekOrigin::kCurrent: method = FILE_CURRENT; break;
    case SeekOrigin::kEnd: method = FILE_END; break;
    default: return std::nullopt;
    }
    if (!IsOpen())
        return std::nullopt;
    LARGE_INTEGER move;
    move.QuadPart = distance;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(handle_.get(), move, &position, method))
        return std::nullopt;
    return static_cast<uint64_t>(position.QuadPart);
}

std::optional<uint64_t> FileObject::Size() const
{
    LARGE_INTEGER size;
    if (!IsOpen() || !GetFileSizeEx(handle_.get(), &size) || size.QuadPart < 0)
        return std::nullopt;
    return static_cast<uint64_t>(size.QuadPart);
}

bool FileObject::SetEnd()
{
    return IsOpen() && SetEndOfFile(handle_.get()) != FALSE;
}

bool FileObject::Write(const Utf8String& bytes, WriteMode writeMode, SeekOrigin origin, int32_t distance)
{
    if (!IsOpen())
        return false;
    switch (writeMode) {
    case kReplace:
        if (!Seek(0, SeekOrigin::kBegin) || !SetEnd())
            return false;
        break;
    case kAppend:
        if (!Seek(0, SeekOrigin::kEnd))
            return false;
        break;
    case kAt:
        if (!Seek(distance, origin))
            return false;
        break;
    default:
        return false;
    }
    // A full disk or a size limit writes part of the bytes and still reports success; the rest
    // is asked for again, and a write that makes no progress is a failure.
    size_t total = 0;
    while (total < bytes.size()) {
        DWORD done = 0;
        if (!WriteFile(handle_.get(), bytes.data() + total, static_cast<DWORD>(bytes.size() - total), &done, nullptr) ||
            done == 0)
            return false;
        total += done;
    }
    return true;
}

std::optional<FileContent> FileObject::ReadAll(uint32_t offset)
{
    std::string bytes;
    if (ReadRange(offset, kReadAllLimit, bytes) != ReadStatus::kRead)
        return std::nullopt;
    FileContent content;
    content.bytesRead = static_cast<uint32_t>(bytes.size());
    content.text.assign(bytes.c_str());  // up to the first NUL byte
    return content;
}

FileObject::ReadStatus FileObject::ReadRange(uint64_t offset, uint32_t maxBytes, std::string& out)
{
    const std::optional<uint64_t> size = Size();
    if (!size || !Seek(static_cast<int64_t>(offset), SeekOrigin::kBegin))
        return ReadStatus::kFailed;
    const uint64_t wanted = *size > offset ? *size - offset : 0;
    if (wanted > maxBytes)
        return ReadStatus::kTooLarge;
    std::string bytes(static_cast<size_t>(wanted), '\0');
    size_t total = 0;
    while (total < bytes.size()) {
        constexpr DWORD kPiece = 1u << 20;
        const size_t left = bytes.size() - total;
        DWORD got = 0;
        if (!ReadFile(handle_.get(), &bytes[total], left < kPiece ? static_cast<DWORD>(left) : kPiece, &got, nullptr))
            return ReadStatus::kFailed;
        if (got == 0)
            break;  // the file was cut meanwhile: what is there is what it holds
        total += got;
    }
    bytes.resize(total);
    out = std::move(bytes);
    return ReadStatus::kRead;
}

bool FileObject::Flush()
{
    return IsOpen() && FlushFileBuffers(handle_.get()) != FALSE;
}

void FileObject::Close()
{
    handle_.reset();
    refused_ = false;
    path_.clear();
}

std::unique_ptr<FileObject> OpenFile(const Utf8String& path, bool create, FileObject::Mode mode)
{
    auto file = std::make_unique<FileObject>(path, mode, create);
    // A path that does not convert never reaches the system; refuse it here too.
    if (!file->IsOpen())
        return nullptr;
    return file;
}

bool FileExists(const Utf8String& path)
{
    const std::optional<WideString> systemPath = ConvertedSystemPath(path);
    if (!systemPath)
        return false;
    WIN32_FIND_DATAW data;
    const UniqueFindHandle find(FindFirstFileW(systemPath->c_str(), &data));
    return static_cast<bool>(find);
}

DeleteStatus DeleteFileAt(const Utf8String& path)
{
    const std::optional<WideString> systemPath = ConvertedSystemPath(path);
    if (!systemPath)
        return DeleteStatus::kFailed;
    if (DeleteFileW(systemPath->c_str()))
        return DeleteStatus::kDeleted;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? DeleteStatus::kNotThere
                                                                          : DeleteStatus::kFailed;
}

bool RemoveFile(const Utf8String& path)
{
    return DeleteFileAt(path) != DeleteStatus::kFailed;
}

bool MoveFileOver(const Utf8String& from, const Utf8String& to)
{
    const std::optional<WideString> systemFrom = ConvertedSystemPath(from);
    const std::optional<WideString> systemTo = ConvertedSystemPath(to);
    return systemFrom && systemTo &&
           MoveFileExW(systemFrom->c_str(), systemTo->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool ReplaceFileContent(const Utf8String& path, const Utf8String& tempPath, const Utf8String& bytes,
                        const Utf8String& keepOldAs)
{
    bool written = false;
    if (std::unique_ptr<FileObject> temp = OpenFile(tempPath, true, FileObject::kWrite)) {
        written = temp->Write(bytes, FileObject::kReplace) && temp->Flush();
        temp->Close();
    }
    // The old file is moved only once the new text is safely on disk.
    const bool kept = written && (keepOldAs.empty() || !FileExists(path) || MoveFileOver(path, keepOldAs));
    if (kept && MoveFileOver(tempPath, path))
        return true;
    (void)RemoveFile(tempPath);
    return false;
}

bool IsReadOnly(const Utf8String& path)
{
    const std::optional<WideString> systemPath = ConvertedSystemPath(path);
    if (!systemPath)
        return false;
    const DWORD attributes = GetFileAttributesW(systemPath->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool IsDirectory(const Utf8String& path)
{
    const std::optional<WideString> systemPath = ConvertedSystemPath(path);
    if (!systemPath)
        return false;
    const DWORD attributes = GetFileAttributesW(systemPath->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<WideString> CreateFolderChain(const WideString& base, const WideString& relative)
{
    WideString path = LongPath(base);
    if (path.empty() || path.back() != L'\\')
        path += L'\\';
    WideString made;
    bool result = false;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find(L'\\', start);
        const bool last = end == WideString::npos;
        if (last)
            end = relative.size();
        path += relative.substr(start, end - start);
        if (!last)
            path += L'\\';
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            made = WithoutPrefix(path);
            if (last)
                result = true;
        } else {
            const DWORD error = GetLastError();
            made.clear();
            if (last && error == ERROR_ALREADY_EXISTS) {
                made = WithoutPrefix(path);
                result = true;
            }
        }
        if (last)
            break;
        start = end + 1;
    }
    if (!result)
        return std::nullopt;
    return made;
}

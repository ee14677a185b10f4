#include "platform/file_object.h"

#include <windows.h>

#include <vector>

namespace {
const wchar_t kLongPrefix[] = L"\\\\?\\";
}

WideString LongPath(const WideString& path)
{
    return WideString(kLongPrefix) + path;
}

FileObject::FileObject(const Utf8String& path, int32_t mode, bool create) : mode_(mode)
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

    if (create) {
        const size_t firstSlash = path.find('\\');
        if (firstSlash != Utf8String::npos) {
            const Utf8String drive = path.substr(0, firstSlash);
            const Utf8String rest = path.substr(firstSlash + 1);
            const size_t lastSlash = rest.rfind('\\');
            if (lastSlash != Utf8String::npos) {
                WideString wideDrive, wideFolders;
                if (Utf8ToWide(drive, wideDrive) > 0 && Utf8ToWide(rest.substr(0, lastSlash), wideFolders) > 0)
                    (void)CreateFolderChain(wideDrive, wideFolders);
            }
        }
    }

    WideString wide;
    if (Utf8ToWide(path, wide) <= 0)
        return;
    path_ = LongPath(wide);
    handle_ = CreateFileW(path_.c_str(), access, 0, nullptr, disposition,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
}

FileObject::~FileObject()
{
    Close();
}

bool FileObject::IsOpen() const
{
    return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
}

bool FileObject::OpenFailed() const
{
    return handle_ == INVALID_HANDLE_VALUE;
}

bool FileObject::Seek(int32_t distance, int origin, uint32_t* newPosition)
{
    DWORD method;
    switch (origin) {
    case 0: method = FILE_BEGIN; break;
    case 1: method = FILE_CURRENT; break;
    case 2: method = FILE_END; break;
    default: return false;
    }
    if (!IsOpen())
        return false;
    SetLastError(NO_ERROR);
    const DWORD pos = SetFilePointer(handle_, distance, nullptr, method);
    if (pos == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return false;
    if (newPosition)
        *newPosition = pos;
    return true;
}

bool FileObject::SetEnd()
{
    return IsOpen() && SetEndOfFile(handle_) != FALSE;
}

bool FileObject::Write(const Utf8String& bytes, int writeMode, int origin, int32_t distance, uint32_t* written)
{
    if (written)
        *written = 0;
    if (!IsOpen())
        return false;
    switch (writeMode) {
    case kReplace:
        if (!Seek(0, 0) || !SetEnd())
            return false;
        break;
    case kAppend:
        if (!Seek(0, 2))
            return false;
        break;
    case kAt:
        if (!Seek(distance, origin))
            return false;
        break;
    default:
        return false;
    }
    DWORD done = 0;
    if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr))
        return false;
    if (written)
        *written = done;
    return true;
}

bool FileObject::ReadAll(Utf8String& text, uint32_t offset, uint32_t* count)
{
    if (count)
        *count = 0;
    text.clear();
    if (!IsOpen())
        return false;
    if (offset != 0 && !Seek(static_cast<int32_t>(offset), 0))
        return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_, &size) || size.QuadPart > 0x7FFFFFFF)
        return false;
    std::vector<char> buffer(static_cast<size_t>(size.QuadPart) + 1, '\0');
    DWORD got = 0;
    if (!ReadFile(handle_, buffer.data(), static_cast<DWORD>(size.QuadPart), &got, nullptr))
        return false;
    buffer[got] = '\0';
    if (count)
        *count = got;
    text.assign(buffer.data());  // up to the first NUL byte
    return true;
}

void FileObject::Close()
{
    if (IsOpen())
        CloseHandle(handle_);
    handle_ = nullptr;
    path_.clear();
}

std::unique_ptr<FileObject> OpenFile(const Utf8String& path, bool create, int32_t mode)
{
    auto file = std::make_unique<FileObject>(path, mode, create);
    // A path that does not convert never reaches the system; refuse it here too.
    if (!file->IsOpen())
        return nullptr;
    return file;
}

bool FileExists(const Utf8String& path)
{
    WideString wide;
    if (Utf8ToWide(path, wide) <= 0)
        return false;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(LongPath(wide).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
}

bool IsReadOnly(const Utf8String& path)
{
    WideString wide;
    if (Utf8ToWide(path, wide) <= 0)
        return false;
    const DWORD attributes = GetFileAttributesW(LongPath(wide).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool CreateFolderChain(const WideString& base, const WideString& relative, WideString* lastMade)
{
    WideString path = LongPath(base);
    if (path.empty() || path.back() != L'\\')
        path += L'\\';
    const size_t prefixLength = 4;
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
            made = path.substr(prefixLength);
            if (last)
                result = true;
        } else {
            const DWORD error = GetLastError();
            made.clear();
            if (last && error == ERROR_ALREADY_EXISTS) {
                made = path.substr(prefixLength);
                result = true;
            }
        }
        if (last)
            break;
        start = end + 1;
    }
    if (lastMade)
        *lastMade = made;
    return result;
}

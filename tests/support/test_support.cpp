/*
 * Gives tests direct access to files, the registry, the diagnostic log and the process's memory
 * figures. The log helpers build on each other: the log's path comes from the local
 * application-data folder, its text is read as raw bytes, and its folder is cleared with the same
 * recursive delete that temp folders use. Temp folders and scratch keys carry the process id in
 * their names, so test processes running side by side stay apart, while two uses of one tag or
 * stem within a process share a name.
 */
#include "support/test_support.h"

#include <psapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace testing_support {

WideString LocalAppData()
{
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder);
    return folder;
}

WideString LogFolder()
{
    return LocalAppData() + L"\\Quorv\\Updater6";
}

WideString LogFilePath()
{
    return LogFolder() + L"\\pellionPI.log";
}

WideString MakeTempFolder(const wchar_t* tag)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so none is added. Tag "files" in process 1234
    // gives oxm_files_1234 in the temp folder.
    WideString path = WideString(temp) + L"oxm_" + tag + L"_" + std::to_wstring(GetCurrentProcessId());
    // Removes what an earlier process with the same id, or an earlier call with the same tag, left
    // behind.
    RemoveTree(path);
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

// Calls itself for each entry of a folder, so the folder is empty by the time it is removed. A
// missing path is simply skipped.
void RemoveTree(const WideString& path)
{
    // The prefix lifts the MAX_PATH limit, but also turns off path normalisation, so the path must
    // be absolute and use backslashes. Recursive calls pass a path that already has it.
    const WideString longPath = path.rfind(L"\\\\?\\", 0) == 0 ? path : L"\\\\?\\" + path;
    const DWORD attributes = GetFileAttributesW(longPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    // A read-only file cannot be deleted. The attributes read above still tell whether this is a
    // folder.
    SetFileAttributesW(longPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(longPath.c_str());
        return;
    }
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((longPath + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const WideString name = data.cFileName;
            // These two entries stand for the folder itself and its parent, not for content.
            if (name != L"." && name != L"..")
                RemoveTree(longPath + L"\\" + name);
        } while (FindNextFileW(find, &data));
        // An open search handle can keep the folder in use, so it is closed before the folder is
        // removed.
        FindClose(find);
    }
    RemoveDirectoryW(longPath.c_str());
}

// Returns the bytes unchanged, with line ends as stored; a file that cannot be opened gives an
// empty string.
std::string ReadFileBytes(const WideString& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const WideString& path, const std::string& bytes)
{
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool PathExists(const WideString& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string WriteSparseFile(const WideString& path, uint64_t size)
{
    const uint64_t patterned = size < (2u << 20) ? size : (2u << 20);
    std::string tail(static_cast<size_t>(patterned), 'x');
    // Every 97th byte is the next letter, starting over after z: offset 0 holds 'a', 97 'b', 2425
    // 'z' and 2522 'a' again.
    for (size_t i = 0; i < tail.size(); i += 97)
        tail[i] = static_cast<char>('a' + (i / 97) % 26);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at;
    // For 5 GiB the write starts at 5 GiB minus 2 MiB; for a file of 2 MiB or less it starts at 0.
    at.QuadPart = static_cast<LONGLONG>(size - patterned);
    DWORD written = 0;
    EXPECT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
    EXPECT_TRUE(WriteFile(file, tail.data(), static_cast<DWORD>(tail.size()), &written, nullptr));
    EXPECT_EQ(written, tail.size());
    CloseHandle(file);
    return tail;
}

uint64_t FileSize(const WideString& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    // The high half is widened before the shift: high 1 and low 0 give 4294967296.
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

size_t PeakWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.PeakWorkingSetSize;
}

std::vector<std::string> LogTexts()
{
    std::vector<std::string> texts;
    std::istringstream in(ReadFileBytes(LogFilePath()));
    std::string line;
    while (std::getline(in, line)) {
        // The file is read in binary, so the CR of a CRLF line end is still there.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only the first separator counts: "t : a : b" gives "a : b". A line without one is kept
        // whole.
        const size_t sep = line.find(" : ");
        texts.push_back(sep == std::string::npos ? line : line.substr(sep + 3));
    }
    return texts;
}

void ClearLogFolder()
{
    RemoveTree(LogFolder());
}

// Results are ignored, so it may be called for a key that does not exist, as the ScratchKey
// constructor does.
void DeleteRegistryTree(HKEY root, const WideString& path)
{
    RegDeleteTreeW(root, path.c_str());
    RegDeleteKeyW(root, path.c_str());
}

bool KeyExists(HKEY root, const WideString& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool KeyExists(const WideString& path)
{
    return KeyExists(HKEY_CURRENT_USER, path);
}

bool WriteRegistryText(HKEY root, const WideString& path, const wchar_t* name, const WideString& text)
{
    // The size is in bytes and includes the terminator: "abc" takes (3 + 1) * 2 = 8.
    return RegSetKeyValueW(root, path.c_str(), name, REG_SZ, text.c_str(),
                           static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Only clears the path; the key comes into being with the first write to it.
ScratchKey::ScratchKey(const wchar_t* stem)
    : path_(L"Software\\OXMTests\\" + WideString(stem) + L"_" + std::to_wstring(GetCurrentProcessId()))
{
    DeleteRegistryTree(HKEY_CURRENT_USER, path_);
}

WideString BinPath(const wchar_t* name)
{
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    WideString folder = exe;
    folder = folder.substr(0, folder.find_last_of(L'\\'));
    return folder + L"\\" + name;
}

}  // namespace testing_support

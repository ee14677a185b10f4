// Helpers shared by the tests: real folders of the Wine prefix, the registry, and the built DLL.
#pragma once

#include "platform/text.h"

#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

// The local application-data folder of the prefix (C:\users\USER\AppData\Local).
WideString LocalAppData();
// ...\Quorv\Updater6 and its log file.
WideString LogFolder();
WideString LogFilePath();
// A fresh folder under the temp folder, unique to this process; removed by RemoveTree.
WideString MakeTempFolder(const wchar_t* tag);
// Deletes a folder and everything below it, clearing read-only bits on the way.
void RemoveTree(const WideString& path);
std::string ReadFileBytes(const WideString& path);
void WriteFileBytes(const WideString& path, const std::string& bytes);
bool PathExists(const WideString& path);
// A sparse file of that size: a hole, then a pattern in its last 2 MiB (or all of it, when it is
// smaller), so that a wrong offset shows and a file of gigabytes costs no disk and no time. The
// pattern is returned. Fails the running test when the file cannot be made.
std::string WriteSparseFile(const WideString& path, uint64_t size);
// The size of a file, 64-bit; 0 when it cannot be read.
uint64_t FileSize(const WideString& path);
// The largest working set this process has had, in bytes.
size_t PeakWorkingSet();

// Lines of the diagnostic log with the time stamp and " : " cut off.
std::vector<std::string> LogTexts();
// Removes the log folder entirely (log and fall-back files).
void ClearLogFolder();

// Deletes a registry key and everything below it.
void DeleteRegistryTree(HKEY root, const WideString& path);
// Whether the key can be opened for reading.
bool KeyExists(HKEY root, const WideString& path);
// Below HKEY_CURRENT_USER, where the tests' own keys live.
bool KeyExists(const WideString& path);
// Creates the key as needed and sets a REG_SZ value; false when either fails.
[[nodiscard]] bool WriteRegistryText(HKEY root, const WideString& path, const wchar_t* name, const WideString& text);

// A fresh folder under the temp folder, removed with everything in it when the test ends.
class ScratchFolder {
public:
    explicit ScratchFolder(const wchar_t* tag) : path_(MakeTempFolder(tag)) {}
    ~ScratchFolder() { RemoveTree(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const WideString& Path() const { return path_; }

private:
    const WideString path_;
};

// A key below HKEY_CURRENT_USER\Software\OXMTests unique to the test process, absent before
// and deleted with everything below it afterwards.
class ScratchKey {
public:
    explicit ScratchKey(const wchar_t* stem);
    ~ScratchKey() { DeleteRegistryTree(HKEY_CURRENT_USER, path_); }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;
    // Below HKEY_CURRENT_USER.
    const WideString& Path() const { return path_; }

private:
    const WideString path_;
};

// Full path of a file next to the test executable (the build's bin folder).
WideString BinPath(const wchar_t* name);

}  // namespace testing_support

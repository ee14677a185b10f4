#include "prepost/shutdown_flag.h"

#include "log/diagnostic_log.h"
#include "log/folders.h"
#include "platform/file_object.h"
#include "platform/handles.h"
#include "platform/platform_facts.h"

#include <windows.h>

namespace {
const char kViewerUpdaterKey[] = "Software\\Quorv\\Pellion Lumera\\9.0\\Updater";
const char kFullUpdaterKey[] = "Software\\Quorv\\Quorv Pellion\\9.0\\Updater";
const char kShutdownValue[] = "bUpdaterShutdown";
// Below the local application-data folder; the same for both editions.
const wchar_t kMarkerFolder[] = L"Quorv\\Pellion\\9.0\\Updater";
const wchar_t* const kMarkerFolderLevels[] = {L"Quorv", L"Pellion", L"9.0", L"Updater"};
const wchar_t kMarkerFile[] = L"rvRestart.txt";

const char* UpdaterKey(bool viewer)
{
    return viewer ? kViewerUpdaterKey : kFullUpdaterKey;
}

// The flags mean nothing on Vista, where the restart is not done.
bool IsVista()
{
    if (GetWindowsPlatform() != kPlatformWinVista)
        return false;
    LogLine("  Restart is not happening in Vista");
    return true;
}

WideString WithBackslash(WideString folder)
{
    if (folder.empty() || folder.back() != L'\\')
        folder += L'\\';
    return folder;
}
}  // namespace

bool WriteShutdownFlag(bool viewer, bool value)
{
    if (IsVista())
        return false;
    const WideString keyPath = ToWide(UpdaterKey(viewer));
    UniqueHkey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS) {
        LogLine(Utf8String("  Failed creating/accessing Registry key: ") + UpdaterKey(viewer));
        return false;
    }
    const DWORD data = value ? 1 : 0;
    if (RegSetValueExW(key.get(), ToWide(kShutdownValue).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                       sizeof data) != ERROR_SUCCESS) {
        LogLine("  Failed setting Shutdown registry");
        return false;
    }
    return true;
}

bool ReadShutdownFlag(bool viewer)
{
    if (IsVista())
        return false;
    UniqueHkey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, UpdaterKey(viewer), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        LogLine(Utf8String("  Error creating a registry key ") + UpdaterKey(viewer));
        return false;
    }
    DWORD data = 0;
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    if (RegQueryValueExA(key.get(), kShutdownValue, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
        ERROR_SUCCESS) {
        LogLine("  Error reading the shutdown registry value.");
        return false;
    }
    // Only the DWORD the plug-in writes asks for a restart, not a shorter value that reads as 1.
    return type == REG_DWORD && size == sizeof data && data == 1;
}

bool WriteRVfile()
{
    const std::optional<WideString> folder = GetLocalAppDataFolder();
    if (!folder)
        return false;
    WideString path = WithBackslash(*folder);
    for (const wchar_t* level : kMarkerFolderLevels) {
        path += level;
        if (!CreateDirectoryW(LongPath(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
        path += L'\\';
    }
    path = LongPath(path + kMarkerFile);
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr));
    return static_cast<bool>(file);
}

bool DeleteRVfile()
{
    const std::optional<WideString> folder = GetLocalAppDataFolder();
    if (!folder)
        return false;
    const WideString path = WithBackslash(*folder) + kMarkerFolder + L"\\" + kMarkerFile;
    return DeleteFileW(path.c_str()) != FALSE;
}

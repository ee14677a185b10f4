/*
 * Keeps two marks that outlive a shutdown: a DWORD per edition in the current user's registry and
 * an empty marker file below the local application-data folder. The flag's writer and reader take
 * their key from one helper, so they cannot drift apart, and both stop on Vista before touching
 * the registry. The marker functions share a path helper in the same way but make no Vista check.
 */
#include "prepost/shutdown_flag.h"

#include "log/diagnostic_log.h"
#include "log/folders.h"
#include "platform/file_object.h"
#include "platform/platform_facts.h"
#include "platform/registry_single_value.h"

#include <windows.h>

namespace {
const char kViewerUpdaterKey[] = "Software\\Quorv\\Pellion Lumera\\9.0\\Updater";
const char kFullUpdaterKey[] = "Software\\Quorv\\Quorv Pellion\\9.0\\Updater";
const char kShutdownValue[] = "bUpdaterShutdown";
// Below the local application-data folder; the same for both editions.
const wchar_t kMarkerFolder[] = L"Quorv\\Pellion\\9.0\\Updater";
const wchar_t kMarkerFile[] = L"rvRestart.txt";

RegistryLocation UpdaterKey(bool viewer)
{
    return {RegistryRoot::kCurrentUser, viewer ? kViewerUpdaterKey : kFullUpdaterKey};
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
    // The empty test comes first because back() on an empty string is undefined. "C:\Data" gains a
    // backslash, while "C:\" stays as it is.
    if (folder.empty() || folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

std::optional<Utf8String> MarkerFilePath()
{
    const std::optional<WideString> folder = GetLocalAppDataFolder();
    if (!folder)
        return std::nullopt;
    Utf8String path;
    // A result of zero or less counts as failure, so no caller opens or deletes a file under an
    // unconverted path.
    if (WideToUtf8(WithBackslash(*folder) + kMarkerFolder + L"\\" + kMarkerFile, path) <= 0)
        return std::nullopt;
    return path;
}
}  // namespace

bool WriteShutdownFlag(bool viewer, bool value)
{
    if (IsVista())
        return false;
    switch (WriteDWordValue(UpdaterKey(viewer), kShutdownValue, value ? 1 : 0)) {
    case SingleValueStatus::kDone:
        return true;
    case SingleValueStatus::kNoKey:
        LogLine(Utf8String("  Failed creating/accessing Registry key: ") + UpdaterKey(viewer).path);
        return false;
    default:
        LogLine("  Failed setting Shutdown registry");
        return false;
    }
}

// False covers a cleared flag, Vista and a failed read alike; the return value does not tell them
// apart.
bool ReadShutdownFlag(bool viewer)
{
    if (IsVista())
        return false;
    const SingleValueRead<uint32_t> flag = ReadDWordValue(UpdaterKey(viewer), kShutdownValue);
    switch (flag.status) {
    case SingleValueStatus::kDone:
        return *flag.value == 1;
    case SingleValueStatus::kNoKey:
        LogLine(Utf8String("  Error creating a registry key ") + UpdaterKey(viewer).path);
        return false;
    case SingleValueStatus::kFailed:
        LogLine("  Error reading the shutdown registry value.");
        return false;
    case SingleValueStatus::kWrongType:
        break;
    }
    // Only the DWORD the plug-in writes asks for a restart, not a shorter value that reads as 1.
    return false;
}


bool WriteRVfile()
{
    const std::optional<Utf8String> path = MarkerFilePath();
    if (!path)
        return false;
    // The file object makes the folders; an earlier marker is cut to nothing.
    FileObject marker(*path, FileObject::kReadWrite, true);
    // An open file whose end could not be set still answers false, so false does not prove that no
    // marker exists.
    return marker.IsOpen() && marker.SetEnd();
}

bool DeleteRVfile()
{
    const std::optional<Utf8String> path = MarkerFilePath();
    // Any status but kDeleted gives false, as does a path that could not be built.
    return path && DeleteFileAt(*path) == DeleteStatus::kDeleted;
}

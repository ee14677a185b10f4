#include "log/folders.h"

#include "platform/handles.h"

#include <windows.h>
#include <shlobj.h>


namespace {
// The shell's answer costs several wineserver round trips (one of them a registry write) on
// every call, and every host operation that logs asks for it: a successful answer is kept for
// the life of the process. A failure is not kept, so the next call asks again.
std::optional<WideString> AskShell()
{
    UniqueCoTaskMem<PIDLIST_ABSOLUTE> items;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_LOCAL_APPDATA, items.put())) || !items)
        return std::nullopt;
    wchar_t path[MAX_PATH] = {};
    if (!SHGetPathFromIDListW(items.get(), path))
        return std::nullopt;
    return WideString(path);
}

std::optional<Utf8String> UpdaterFolder(const wchar_t* tail)
{
    std::optional<WideString> path = GetLocalAppDataFolder();
    if (!path)
        return std::nullopt;
    *path += L"\\Quorv\\";
    *path += L"Updater6";
    *path += tail;
    Utf8String converted;
    if (WideToUtf8(*path, converted) <= 0 || converted.empty())
        return std::nullopt;
    return converted;
}
}  // namespace

std::optional<WideString> GetLocalAppDataFolder()
{
    static std::optional<WideString> kept;
    if (!kept)
        kept = AskShell();
    return kept;
}

std::optional<Utf8String> GetLogFolder()
{
    return UpdaterFolder(L"");
}

std::optional<Utf8String> GetUpdaterDataFolder()
{
    return UpdaterFolder(L"\\Data");
}

#include "log/folders.h"

#include "platform/handles.h"

#include <windows.h>
#include <shlobj.h>

#include <utility>

namespace {
// The shell's answer costs several wineserver round trips (one of them a registry write) on
// every call, and every host operation that logs asks for it: a successful answer is kept for
// the life of the process. A failure is not kept, so the next call asks again.
struct KeptFolder {
    bool found = false;
    WideString path;
};

KeptFolder& Kept()
{
    static KeptFolder kept;
    return kept;
}

bool AskShell(WideString& folder)
{
    UniqueCoTaskMem<PIDLIST_ABSOLUTE> items;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_LOCAL_APPDATA, items.put())) || !items)
        return false;
    wchar_t path[MAX_PATH] = {};
    if (!SHGetPathFromIDListW(items.get(), path))
        return false;
    folder = path;
    return true;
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
    KeptFolder& kept = Kept();
    if (!kept.found) {
        WideString asked;
        if (!AskShell(asked))
            return std::nullopt;
        kept.path = std::move(asked);
        kept.found = true;
    }
    return kept.path;
}

std::optional<Utf8String> GetLogFolder()
{
    return UpdaterFolder(L"");
}

std::optional<Utf8String> GetUpdaterDataFolder()
{
    return UpdaterFolder(L"\\Data");
}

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

bool UpdaterFolder(Utf8String& folder, const wchar_t* tail)
{
    WideString path;
    if (!GetLocalAppDataFolder(path))
        return false;
    path += L"\\Quorv\\";
    path += L"Updater6";
    path += tail;
    Utf8String converted;
    if (WideToUtf8(path, converted) <= 0 || converted.empty())
        return false;
    folder = std::move(converted);
    return true;
}
}  // namespace

bool GetLocalAppDataFolder(WideString& folder)
{
    KeptFolder& kept = Kept();
    if (!kept.found) {
        WideString asked;
        if (!AskShell(asked))
            return false;
        kept.path = std::move(asked);
        kept.found = true;
    }
    folder = kept.path;
    return true;
}

bool GetLogFolder(Utf8String& folder)
{
    return UpdaterFolder(folder, L"");
}

bool GetUpdaterDataFolder(Utf8String& folder)
{
    return UpdaterFolder(folder, L"\\Data");
}

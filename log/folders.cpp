#include "log/folders.h"

#include <windows.h>
#include <shlobj.h>

bool GetLocalAppDataFolder(WideString& folder)
{
    LPITEMIDLIST items = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_LOCAL_APPDATA, &items)) || !items)
        return false;
    wchar_t path[MAX_PATH] = {};
    const BOOL ok = SHGetPathFromIDListW(items, path);
    CoTaskMemFree(items);
    if (!ok)
        return false;
    folder = path;
    return true;
}

namespace {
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
    folder = converted;
    return true;
}
}  // namespace

bool GetLogFolder(Utf8String& folder)
{
    return UpdaterFolder(folder, L"");
}

bool GetUpdaterDataFolder(Utf8String& folder)
{
    return UpdaterFolder(folder, L"\\Data");
}

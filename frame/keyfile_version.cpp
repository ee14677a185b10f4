#include "frame/keyfile_version.h"

#include "frame/keyfile_resource.h"
#include "platform/handles.h"

#include <windows.h>

#include <string>

namespace {

constexpr WORD kKeyfileResourceType = 119;

// Reads the first name the enumeration delivers and stops it there, whatever was found.
BOOL CALLBACK ReadFirstVersionResource(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param)
{
    std::string& text = *reinterpret_cast<std::string*>(param);
    if (HRSRC resource = FindResourceW(module, name, type)) {
        const DWORD size = SizeofResource(module, resource);
        if (HGLOBAL loaded = LoadResource(module, resource)) {
            if (const void* data = LockResource(loaded))
                text = KeyfileVersionText(static_cast<const uint8_t*>(data), size);
        }
    }
    return FALSE;
}

}  // namespace

extern "C" int32_t __stdcall GetKeyfileVersion(int32_t, const char* path, int32_t, char* buffer, uint32_t* count)
{
    if (!path)
        return 0;
    // As a data file only: none of the key file's code runs.
    UniqueModule keyfile(LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!keyfile)
        return 0;
    std::string text;
    EnumResourceNamesW(keyfile.get(), MAKEINTRESOURCEW(kKeyfileResourceType), ReadFirstVersionResource,
                       reinterpret_cast<LONG_PTR>(&text));
    keyfile.reset();
    CopyKeyfileVersion(text, buffer);
    if (count)
        *count = static_cast<uint32_t>(text.size());
    return 1;
}

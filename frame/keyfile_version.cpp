#include "frame/call_edge.h"
#include "frame/keyfile_resource.h"
#include "frame/plugin_interface.h"
#include "platform/handles.h"

#include <windows.h>

#include <exception>
#include <string>

namespace {

constexpr WORD kKeyfileResourceType = 119;

struct VersionRead {
    std::string text;
    std::exception_ptr thrown;
};

// Reads the first name the enumeration delivers and stops it there, whatever was found.
BOOL CALLBACK ReadFirstVersionResource(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param)
{
    auto& read = *reinterpret_cast<VersionRead*>(param);
    // Nothing thrown may cross the system's enumeration: it is carried out and thrown again.
    try {
        if (HRSRC resource = FindResourceW(module, name, type)) {
            const DWORD size = SizeofResource(module, resource);
            if (HGLOBAL loaded = LoadResource(module, resource)) {
                if (const void* data = LockResource(loaded))
                    read.text = KeyfileVersionText(static_cast<const uint8_t*>(data), size);
            }
        }
    } catch (...) {
        read.thrown = std::current_exception();
    }
    return FALSE;
}

int32_t ReadKeyfileVersion(const char* path, char* buffer, uint32_t* count)
{
    if (!path)
        return 0;
    // As an image resource only: none of the key file's code runs, its sections are laid out as
    // the resource functions expect, and nobody writes the file while it is read.
    UniqueModule keyfile(
        LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!keyfile)
        return 0;
    VersionRead read;
    EnumResourceNamesW(keyfile.get(), MAKEINTRESOURCEW(kKeyfileResourceType), ReadFirstVersionResource,
                       reinterpret_cast<LONG_PTR>(&read));
    keyfile.reset();
    if (read.thrown)
        std::rethrow_exception(read.thrown);
    const std::string& text = read.text;
    CopyKeyfileVersion(text, buffer);
    if (count)
        *count = static_cast<uint32_t>(text.size());
    return 1;
}

}  // namespace

extern "C" int32_t __stdcall GetKeyfileVersion(int32_t, const char* path, int32_t, char* buffer, uint32_t* count)
{
    return CallAtEdge("GetKeyfileVersion()", int32_t{0}, [&] { return ReadKeyfileVersion(path, buffer, count); });
}

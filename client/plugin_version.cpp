/*
 * Reads the version resource of a file into a FileVersion. One call loads the whole resource into
 * a byte vector, and every later query returns a pointer into that vector, so the vector has to
 * outlive the queries. The fixed numeric block is mandatory and its absence ends the read with an
 * error, while the strings are optional and stay empty when missing.
 */
#include "client/plugin_client.h"

#include <vector>

namespace oxm_client {

namespace {

std::string StringValue(const std::vector<unsigned char>& data, const wchar_t* block, const wchar_t* name)
{
    const std::wstring query = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + name;
    void* value = nullptr;
    UINT length = 0;
    // For a string entry the length counts characters, not bytes, so it can size the wstring
    // directly.
    if (!VerQueryValueW(data.data(), query.c_str(), &value, &length) || !value || length == 0)
        return std::string();
    std::wstring text(static_cast<const wchar_t*>(value), length);
    // The reported length takes in the terminator, which would otherwise stay in the text and
    // spoil comparisons.
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return ToUtf8(text);
}

}  // namespace

// On failure the result is empty and error, if given, holds the reason; on success error is left
// untouched.
std::optional<FileVersion> ReadFileVersion(const std::wstring& path, DWORD* error)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        if (error)
            *error = GetLastError();
        return std::nullopt;
    }
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) {
        if (error)
            *error = GetLastError();
        return std::nullopt;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
        length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != VS_FFI_SIGNATURE) {
        if (error)
            *error = ERROR_RESOURCE_TYPE_NOT_FOUND;
        return std::nullopt;
    }
    FileVersion version;
    // Each DWORD packs two 16-bit parts, high word first: 0x00150003 gives major 21 and minor 3.
    version.major = HIWORD(fixed->dwFileVersionMS);
    version.minor = LOWORD(fixed->dwFileVersionMS);
    version.patch = HIWORD(fixed->dwFileVersionLS);
    version.build = LOWORD(fixed->dwFileVersionLS);

    // The strings of the first translation the resource lists.
    struct Translation {
        WORD language, codePage;
    };
    Translation* translations = nullptr;
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                       &length) &&
        translations && length >= sizeof(Translation)) {
        const unsigned long id = (static_cast<unsigned long>(translations[0].language) << 16) | translations[0].codePage;
        wchar_t block[9] = {};
        // Builds the eight hex digits that name the string block, highest nibble first: language
        // 0x0409 with code page 0x04B0 gives "040904b0". The ninth element stays zero and ends the
        // text.
        for (int i = 0; i < 8; ++i)
            block[i] = L"0123456789abcdef"[(id >> (28 - 4 * i)) & 0xF];
        version.fileVersion = StringValue(data, block, L"FileVersion");
        version.productVersion = StringValue(data, block, L"ProductVersion");
        version.productName = StringValue(data, block, L"ProductName");
        version.companyName = StringValue(data, block, L"CompanyName");
        version.fileDescription = StringValue(data, block, L"FileDescription");
        version.originalFilename = StringValue(data, block, L"OriginalFilename");
    }
    return version;
}

}  // namespace oxm_client

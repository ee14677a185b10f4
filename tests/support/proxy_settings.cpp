/*
 * Keeps a copy of two registry values that hold proxy settings, lets a test overwrite them, and
 * puts the copies back when the guard is destroyed. A value that was absent is held as an empty
 * optional, and writing an empty optional back deletes the value. The user's settings are written
 * as a block of bytes built here, while the machine's go through WinHTTP, which stores them
 * itself.
 */
#include "support/proxy_settings.h"

#include <winhttp.h>

#include <cstring>

namespace testing_support {

namespace {
const wchar_t kConnections[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
const wchar_t kUserValue[] = L"DefaultConnectionSettings";
const wchar_t kMachineValue[] = L"WinHttpSettings";

// Asks for the size first and then reads into a buffer of that size. An existing value without
// data gives an empty string, which stays distinct from nullopt.
std::optional<std::string> ReadValue(HKEY root, const wchar_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, kConnections, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD size = 0;
    std::optional<std::string> value;
    if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        std::string bytes(size, '\0');
        // The second call sets size to the bytes it really copied, so the result is cut to that.
        if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&bytes[0]), &size) == ERROR_SUCCESS)
            value = bytes.substr(0, size);
    }
    RegCloseKey(key);
    return value;
}

// Bytes are stored as REG_BINARY; nullopt deletes the value instead.
bool WriteValue(HKEY root, const wchar_t* name, const std::optional<std::string>& bytes)
{
    HKEY key = nullptr;
    // Creating opens the key when it is already there, so a write also works where the key is
    // missing.
    if (RegCreateKeyExW(root, kConnections, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG result = bytes ? RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes->data()),
                                               static_cast<DWORD>(bytes->size()))
                              : RegDeleteValueW(key, name);
    RegCloseKey(key);
    // Deleting a value that is already gone counts as success, since the wanted state is reached.
    return result == ERROR_SUCCESS || (!bytes && result == ERROR_FILE_NOT_FOUND);
}

// Appends the value as it lies in memory, lowest byte first: 0x46 becomes 46 00 00 00.
void AppendDword(std::string& out, DWORD value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A length in bytes, then the text without a terminator: "ab" becomes 02 00 00 00 61 62, and an
// empty text is just four zero bytes.
void AppendText(std::string& out, const std::string& text)
{
    AppendDword(out, static_cast<DWORD>(text.size()));
    out += text;
}
}  // namespace

ProxySettingsGuard::ProxySettingsGuard()
    : user_(ReadValue(HKEY_CURRENT_USER, kUserValue)), machine_(ReadValue(HKEY_LOCAL_MACHINE, kMachineValue))
{
}

ProxySettingsGuard::~ProxySettingsGuard()
{
    WriteValue(HKEY_CURRENT_USER, kUserValue, user_);
    WriteValue(HKEY_LOCAL_MACHINE, kMachineValue, machine_);
}

bool ProxySettingsGuard::SetUser(DWORD flags, const std::string& proxy, const std::string& bypass,
                                 const std::string& script)
{
    // The fields have no names, so their order is the format. With three empty texts the block is
    // 12 + 12 + 32 = 56 bytes.
    std::string bytes;
    AppendDword(bytes, 0x46);
    AppendDword(bytes, 0);
    AppendDword(bytes, flags);
    AppendText(bytes, proxy);
    AppendText(bytes, bypass);
    AppendText(bytes, script);
    bytes.append(32, '\0');  // the fields the Internet options write after these, unused here
    return WriteValue(HKEY_CURRENT_USER, kUserValue, bytes);
}

bool ProxySettingsGuard::SetMachine(const std::string& proxy, const std::string& bypass)
{
    // Widens byte by byte, which suits ASCII names only. Both strings must live until the call
    // below returns, because info only points into them.
    std::wstring wideProxy(proxy.begin(), proxy.end()), wideBypass(bypass.begin(), bypass.end());
    WINHTTP_PROXY_INFO info = {};
    info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    info.lpszProxy = &wideProxy[0];
    // A null pointer means there is no bypass list.
    info.lpszProxyBypass = bypass.empty() ? nullptr : &wideBypass[0];
    return WinHttpSetDefaultProxyConfiguration(&info) != FALSE;
}

}  // namespace testing_support

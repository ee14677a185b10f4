// The desktop's proxy settings as a test sets them: the current user's
// (Connections\DefaultConnectionSettings, as the Internet options write it) and the machine's
// (WinHttpSettings, through WinHttpSetDefaultProxyConfiguration). What was there before comes
// back when the guard goes.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace testing_support {

// Flags of DefaultConnectionSettings.
constexpr DWORD kProxyDirect = 1;
constexpr DWORD kProxyNamed = 2;
constexpr DWORD kProxyScript = 4;
constexpr DWORD kProxyDetect = 8;

class ProxySettingsGuard {
public:
    ProxySettingsGuard();
    ~ProxySettingsGuard();
    ProxySettingsGuard(const ProxySettingsGuard&) = delete;
    ProxySettingsGuard& operator=(const ProxySettingsGuard&) = delete;

    // The user's settings: flags, static proxy, bypass list and proxy script URL.
    bool SetUser(DWORD flags, const std::string& proxy = "", const std::string& bypass = "",
                 const std::string& script = "");
    // The machine's named proxy.
    bool SetMachine(const std::string& proxy, const std::string& bypass = "");

private:
    std::optional<std::string> user_;
    std::optional<std::string> machine_;
};

}  // namespace testing_support

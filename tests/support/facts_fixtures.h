// Set-up for the facts tests: Windows versions chosen per program through the Wine prefix,
// helper processes with their output, and the product's Installer keys in HKLM.
#pragma once

#include "platform/text.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// HKCU\Software\Wine\AppDefaults\<exe>\Version for the life of the object, removed afterwards.
class ScopedWineVersion {
public:
    ScopedWineVersion(const WideString& exeName, const WideString& version);
    ~ScopedWineVersion();
    ScopedWineVersion(const ScopedWineVersion&) = delete;
    ScopedWineVersion& operator=(const ScopedWineVersion&) = delete;
    // Whether the version was written.
    bool IsSet() const { return set_; }

private:
    WideString keyPath_;
    bool set_ = false;
};

struct ProcessResult {
    bool ran = false;
    DWORD exitCode = 0;
    std::string output;  // standard output and standard error together
};

// Runs exe with arguments (already quoted), waits at most timeoutMs, kills it after that.
ProcessResult RunCaptured(const WideString& exe, const WideString& arguments, DWORD timeoutMs = 30000);

// Copies a file of the build's bin folder into folder under a new name; the full new path.
WideString CopyFromBin(const wchar_t* name, const WideString& folder, const WideString& newName);

// Installer key paths of the two editions below HKLM.
extern const wchar_t kLumeraInstaller[];
extern const wchar_t kPellionInstaller[];

// Puts the Installer keys back as they were: keys this guard's user created are deleted from
// their first new ancestor on; VersionMax and VersionMin of keys that existed get their old data.
class InstallerGuard {
public:
    InstallerGuard();
    ~InstallerGuard();
    InstallerGuard(const InstallerGuard&) = delete;
    InstallerGuard& operator=(const InstallerGuard&) = delete;

    // Writes both values as REG_DWORD.
    void Install(const wchar_t* keyPath, uint32_t versionMax, uint32_t versionMin);
    // Writes one value with any type and bytes.
    void SetRaw(const wchar_t* keyPath, const wchar_t* valueName, DWORD type, const std::vector<uint8_t>& bytes);
    // Removes both values (the key stays when it was there before).
    void Uninstall(const wchar_t* keyPath);

private:
    struct SavedValue {
        bool present = false;
        DWORD type = 0;
        std::vector<uint8_t> bytes;
    };
    struct SavedKey {
        WideString path;
        WideString firstMissing;  // empty when the whole path existed
        SavedValue versionMax, versionMin;
    };
    void Restore(const SavedKey& key);
    std::vector<SavedKey> saved_;
};

}  // namespace testing_support

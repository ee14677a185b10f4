/*
 * Prepares registry state and helper programs for tests and puts the registry back when the
 * guarding objects go. ScopedWineVersion writes a Version value for one program name and deletes
 * that key in its destructor. InstallerGuard takes a snapshot of two HKLM keys when it is made, so
 * it has to exist before a test changes them; its destructor restores both from that snapshot.
 * RunCaptured and CopyFromBin run and copy the programs such tests need.
 */
#include "support/facts_fixtures.h"

#include "support/child_process.h"
#include "support/test_support.h"

namespace testing_support {

const wchar_t kLumeraInstaller[] = L"SOFTWARE\\Quorv\\Pellion Lumera\\9.0\\Installer";
const wchar_t kPellionInstaller[] = L"SOFTWARE\\Quorv\\Quorv Pellion\\9.0\\Installer";

namespace {

void ReadValue(const WideString& keyPath, const wchar_t* name, DWORD& type, std::vector<uint8_t>& bytes,
               bool& present)
{
    // A key or value that is not there stays recorded as absent, and Restore later deletes the
    // value instead of writing it.
    present = false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        // The extra byte keeps the buffer from being empty: with a null data pointer the second
        // query would just ask for the size again. The resize below takes the byte off.
        bytes.assign(size + 1, 0);
        present = RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS;
        bytes.resize(size);
    }
    RegCloseKey(key);
}

// Creates the key with any missing ancestors. If the key cannot be opened for writing, nothing is
// changed and the caller is not told.
void WriteValue(const WideString& keyPath, const wchar_t* name, DWORD type, const std::vector<uint8_t>& bytes)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    // data() of an empty vector may be null, so a value of zero bytes is written from this
    // placeholder with size 0.
    static const BYTE none = 0;
    RegSetValueExW(key, name, 0, type, bytes.empty() ? &none : bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
}

void DeleteValue(const WideString& keyPath, const wchar_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

// Lowest byte first, as REG_DWORD is stored: 0x00090003 gives 03 00 09 00.
std::vector<uint8_t> DwordBytes(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

}  // namespace

ScopedWineVersion::ScopedWineVersion(const WideString& exeName, const WideString& version)
    : keyPath_(L"Software\\Wine\\AppDefaults\\" + exeName)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        // The size is in bytes and includes the terminating zero: "win7" is (4 + 1) * 2 = 10.
        set_ = RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                              static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
}

// Deletes the whole key of the program, whether or not the version was written, so anything else
// stored under that name goes too.
ScopedWineVersion::~ScopedWineVersion()
{
    testing_support::DeleteRegistryTree(HKEY_CURRENT_USER, keyPath_);
}

ProcessResult RunCaptured(const WideString& exe, const WideString& arguments, DWORD timeoutMs)
{
    const ProgramRun run = RunToEnd(exe, arguments, ChildOutput::Together, timeoutMs);
    // The -1 of a run that did not start or end in time arrives here as 0xFFFFFFFF; ran tells the
    // two apart.
    return ProcessResult{run.started, static_cast<DWORD>(run.exitCode), run.out};
}

WideString CopyFromBin(const wchar_t* name, const WideString& folder, const WideString& newName)
{
    const WideString target = folder + L"\\" + newName;
    // FALSE lets the copy replace an existing file. The path is returned even when the copy fails.
    CopyFileW(testing_support::BinPath(name).c_str(), target.c_str(), FALSE);
    return target;
}

InstallerGuard::InstallerGuard()
{
    for (const wchar_t* path : {kLumeraInstaller, kPellionInstaller}) {
        SavedKey key;
        key.path = path;
        // The first component of the path that is not there yet: everything from it on is ours.
        size_t end = 0;
        // Tests "SOFTWARE", then "SOFTWARE\Quorv" and so on. After the last backslash find gives
        // npos, substr then yields the whole path, and the loop ends after that check.
        while (end != WideString::npos) {
            end = key.path.find(L'\\', end + 1);
            const WideString prefix = key.path.substr(0, end);
            if (!KeyExists(HKEY_LOCAL_MACHINE, prefix)) {
                key.firstMissing = prefix;
                break;
            }
        }
        ReadValue(key.path, L"VersionMax", key.versionMax.type, key.versionMax.bytes, key.versionMax.present);
        ReadValue(key.path, L"VersionMin", key.versionMin.type, key.versionMin.bytes, key.versionMin.present);
        saved_.push_back(key);
    }
}

InstallerGuard::~InstallerGuard()
{
    for (const SavedKey& key : saved_)
        Restore(key);
}

void InstallerGuard::Restore(const SavedKey& key)
{
    // Deleting from the first new ancestor takes everything below it. Both paths may share that
    // ancestor, and the second deletion then has nothing left to remove.
    if (!key.firstMissing.empty()) {
        testing_support::DeleteRegistryTree(HKEY_LOCAL_MACHINE, key.firstMissing);
        return;
    }
    const std::pair<const wchar_t*, const SavedValue*> values[] = {{L"VersionMax", &key.versionMax},
                                                                  {L"VersionMin", &key.versionMin}};
    for (const auto& value : values) {
        if (value.second->present)
            WriteValue(key.path, value.first, value.second->type, value.second->bytes);
        else
            DeleteValue(key.path, value.first);
    }
}

void InstallerGuard::Install(const wchar_t* keyPath, uint32_t versionMax, uint32_t versionMin)
{
    WriteValue(keyPath, L"VersionMax", REG_DWORD, DwordBytes(versionMax));
    WriteValue(keyPath, L"VersionMin", REG_DWORD, DwordBytes(versionMin));
}

void InstallerGuard::SetRaw(const wchar_t* keyPath, const wchar_t* valueName, DWORD type,
                            const std::vector<uint8_t>& bytes)
{
    WriteValue(keyPath, valueName, type, bytes);
}

// The key itself stays until the destructor, even if Install created it.
void InstallerGuard::Uninstall(const wchar_t* keyPath)
{
    DeleteValue(keyPath, L"VersionMax");
    DeleteValue(keyPath, L"VersionMin");
}

}  // namespace testing_support

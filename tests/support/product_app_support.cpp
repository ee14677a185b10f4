/*
 * Installs a copy of a test program in a temporary folder, starts it, finds or ends its running
 * instances, and handles the per-user registry flags and marker path that go with it. Instances
 * are recognised by their full image path, so programs of the same name in other folders are
 * neither counted nor ended. InstalledApp owns the folder, while RunningApp owns one started child
 * and kills it when destroyed.
 */
#include "support/product_app_support.h"

#include "support/test_support.h"

#include <tlhelp32.h>
#include <psapi.h>

#include <vector>

namespace testing_support {

namespace {
constexpr DWORD kStartTimeoutMs = 20000;

bool IsInstanceOf(DWORD pid, const WideString& exePath)
{
    // Processes that this user may not open count as no instance.
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process)
        return false;
    wchar_t name[1024] = {};
    const DWORD length = GetModuleFileNameExW(process, nullptr, name, 1024);
    CloseHandle(process);
    return length && lstrcmpiW(name, exePath.c_str()) == 0;
}
}  // namespace

InstalledApp::InstalledApp(const wchar_t* tag, const WideString& folderName, const WideString& exeName)
    : base_(MakeTempFolder(tag)), exeName_(exeName)
{
    folder_ = base_ + L"\\" + folderName + L"\\";
    CreateDirectoryW(folder_.c_str(), nullptr);
    CopyFileW(BinPath(L"oxm_product_app.exe").c_str(), ExePath().c_str(), FALSE);
}

InstalledApp::~InstalledApp()
{
    // Windows does not delete the image of a running program, so the instances must end before the
    // folder goes.
    KillInstances();
    RemoveTree(base_);
}

void InstalledApp::WriteArgsFile(const WideString& arguments) const
{
    // The file stands beside the program under the same stem: "App.exe" gives "App.args".
    WideString path = ExePath();
    path.erase(path.find_last_of(L'.'));
    WriteFileBytes(path + L".args", ToUtf8(arguments));
}

namespace {
// Calls found with the id of each running instance of exePath.
template <typename Found>
void ForEachInstance(const WideString& exePath, Found found)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (IsInstanceOf(entry.th32ProcessID, exePath))
            found(entry.th32ProcessID);
    CloseHandle(snapshot);
}
}  // namespace

void InstalledApp::KillInstances() const
{
    ForEachInstance(ExePath(), [](DWORD pid) {
        // SYNCHRONIZE is needed for the wait, and the wait because TerminateProcess returns before
        // the process has ended.
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
            TerminateProcess(process, 9);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    });
}

size_t InstalledApp::RunningInstances() const
{
    size_t count = 0;
    ForEachInstance(ExePath(), [&](DWORD) { ++count; });
    return count;
}

WideString RunningApp::ReadyEventName()
{
    return UniqueName(L"OxmAppReady") + std::to_wstring(GetTickCount());
}

// The child is told the event's name, so the event must exist before it starts. Members are
// initialised in the order of their declaration, which must therefore stay name, event, child.
RunningApp::RunningApp(const InstalledApp& app, const WideString& arguments)
    : readyName_(ReadyEventName()),
      readyEvent_(CreateEventW(nullptr, TRUE, FALSE, readyName_.c_str())),
      child_(app.ExePath(), arguments + L" --ready-event " + readyName_)
{
    if (child_.Started()) {
        HANDLE waits[] = {readyEvent_.get(), child_.Process()};
        // True only for the event at index 0; an early exit of the child or a time-out gives
        // false.
        ready_ = WaitForMultipleObjects(2, waits, FALSE, kStartTimeoutMs) == WAIT_OBJECT_0;
    }
    readyEvent_.reset();
}

RunningApp::~RunningApp()
{
    Kill();
}

WideString Quoted(const WideString& text)
{
    return L"\"" + text + L"\"";
}

WideString UniqueName(const wchar_t* stem)
{
    // The same stem gives the same name throughout one process, which is why ReadyEventName adds
    // the tick count.
    return WideString(stem) + L"_" + std::to_wstring(GetCurrentProcessId());
}

DWORD WindowProcess(const WideString& windowClass)
{
    HWND window = FindWindowW(windowClass.c_str(), nullptr);
    DWORD pid = 0;
    if (window)
        GetWindowThreadProcessId(window, &pid);
    return pid;
}

const wchar_t* const kUpdaterKeys[2] = {L"Software\\Quorv\\Pellion Lumera\\9.0\\Updater",
                                        L"Software\\Quorv\\Quorv Pellion\\9.0\\Updater"};

void DeleteShutdownFlags()
{
    for (const wchar_t* key : kUpdaterKeys) {
        WideString path = key;
        DeleteRegistryTree(HKEY_CURRENT_USER, path);
        // Parents only when empty: other keys of the product may live there.
        for (size_t cut = path.find_last_of(L'\\'); cut != WideString::npos && path != L"Software";
             cut = path.find_last_of(L'\\')) {
            // A path of five parts is cut to four, three and two, each deleted in turn; at
            // "Software" the loop stops before deleting. RegDeleteKeyW refuses a key that still
            // has subkeys, which ends the climb earlier.
            path.erase(cut);
            if (path == L"Software" || RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str()) != ERROR_SUCCESS)
                break;
        }
    }
}

// A key that cannot be created or opened is passed over silently; ShutdownFlagValue shows whether
// the value arrived.
void SetShutdownFlag(bool viewer, DWORD value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kUpdaterKeys[viewer ? 0 : 1], 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, L"bUpdaterShutdown", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

// The wider type keeps -1, for a missing value or one that is no DWORD, apart from a stored
// 0xFFFFFFFF, which comes back as 4294967295.
int64_t ShutdownFlagValue(bool viewer)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kUpdaterKeys[viewer ? 0 : 1], L"bUpdaterShutdown", RRF_RT_ANY, &type, &value,
                     &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return -1;
    return value;
}

WideString MarkerFilePath()
{
    return LocalAppData() + L"\\Quorv\\Pellion\\9.0\\Updater\\rvRestart.txt";
}

}  // namespace testing_support

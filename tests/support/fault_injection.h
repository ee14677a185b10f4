// Fails one system call of the loaded plug-in, chosen by its kind and its number among the calls
// of that kind, through the plug-in's import table (support/import_patch.h); counts the calls of
// every kind meanwhile. The plug-in's file stays as built.
#pragma once

#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

enum class FaultKind {
    kFiles,        // CreateFileW, ReadFile, WriteFile, FlushFileBuffers, SetEndOfFile, MoveFileExW,
                   // DeleteFileW, CreateDirectoryW, LoadLibraryExW/A (a key file loaded as data) fail
    kShortWrites,  // WriteFile writes half and reports it
    kRegistry,     // create, open, set, query, flush and delete of keys and values fail
    kSockets,      // connect, send, recv, select fail; so do the WinHTTP calls for the proxy settings
    kMemory,       // malloc, calloc, realloc, _aligned_malloc, _strdup answer null (operator new then throws)
    kDialog,       // DialogBoxParamW, DialogBoxIndirectParamW, SetTimer fail
};
constexpr size_t kFaultKinds = 6;
const char* KindName(FaultKind kind);

// The call that was failed: its function, the path (file, registry key or value) it was about,
// and the error it answered (0 for memory and short writes).
struct FailedCall {
    std::string function;
    std::wstring path;
    unsigned long error = 0;
};

// Patches the plug-in's imports of the functions above (once per load of the module); answers
// the functions patched, as "DLL!Function".
std::vector<std::string> InstallFaultHooks(HMODULE plugin);

// Counting starts from zero; with a kind and number, that call (counted from 1) fails, and only it.
void ArmFault(std::optional<std::pair<FaultKind, unsigned>> failing);
unsigned CallsOf(FaultKind kind);
// The call that failed since ArmFault, if it came.
std::optional<FailedCall> FailedSoFar();

// Ends the process with a message when the scenario it guards outlives its deadline, so that a
// hang names its fault instead of waiting for CTest's time-out.
class ScenarioDeadline {
public:
    ScenarioDeadline(DWORD ms, std::string what);
    ~ScenarioDeadline();
    ScenarioDeadline(const ScenarioDeadline&) = delete;
    ScenarioDeadline& operator=(const ScenarioDeadline&) = delete;

private:
    static DWORD WINAPI Watch(void* self);
    const DWORD ms_;
    const std::string what_;
    HANDLE done_;
    HANDLE thread_;
};

}  // namespace testing_support

/*
 * Counts the system and C runtime calls a plug-in makes, by kind, and makes one chosen call fail.
 * InstallFaultHooks puts the hooks into the plug-in's imports; ArmFault then zeroes the counts and
 * chooses a kind and a number, or nothing for a run that just counts. Each hook asks Hit whether
 * its call is the chosen one, and either reports an error or passes the call on. CallsOf and
 * FailedSoFar tell afterwards what happened. ScenarioDeadline ends the test process when a
 * scenario hangs.
 */
#include "support/fault_injection.h"

#include "support/import_patch.h"

#include <winsock2.h>
#include <winhttp.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace testing_support {

namespace {

// Calls since the last ArmFault, indexed by FaultKind. Atomic, since the plug-in may call the
// hooks from several threads.
std::array<std::atomic<unsigned>, kFaultKinds> g_calls;
// -1 matches no kind, so nothing fails until ArmFault chooses something.
std::atomic<int> g_failKind{-1};
// Counted from 1, as Hit numbers the calls; 0 chooses none.
std::atomic<unsigned> g_failNumber{0};
std::mutex g_mutex;  // guards what follows
// Stays empty until the chosen call is reached.
std::optional<FailedCall> g_failed;
// Entries are not removed when a file is closed; a handle value that is used again gets the new
// path when HookCreateFileW stores it.
std::map<HANDLE, std::wstring> g_paths;  // files the plug-in opened, for naming a failed read or write

// Takes g_mutex itself, so it must not be called with the lock held. In the hooks it runs while
// the arguments of Hit are evaluated, before Hit locks. An unknown handle gives an empty path.
std::wstring PathOf(HANDLE file)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_paths.find(file);
    return found == g_paths.end() ? std::wstring() : found->second;
}

// Counts the call; true when it is the one to fail.
bool Hit(FaultKind kind, const char* function, const std::wstring& path = {}, unsigned long error = 0)
{
    // The atomic increment gives each call its own number even across threads, so one call at most
    // can match. All functions of a kind share the sequence: armed with kFiles and 3, a
    // CreateFileW, a WriteFile and a FlushFileBuffers in that order let the flush fail.
    const unsigned number = ++g_calls[static_cast<size_t>(kind)];
    // Calls that are not chosen leave here without taking the lock.
    if (g_failKind != static_cast<int>(kind) || g_failNumber != number)
        return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failed = FailedCall{function, path, error};
    return true;
}

// Several of the hooked functions accept a null name, from which a std::wstring cannot be built.
std::wstring Text(const wchar_t* text)
{
    return text ? text : L"";
}

// A failing call does not reach the system, so no file is created or truncated. The real
// CreateFileW is called through this module's own import, which InstallFaultHooks does not patch;
// otherwise the hook would call itself.
HANDLE WINAPI HookCreateFileW(const wchar_t* name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                              DWORD disposition, DWORD flags, HANDLE templateFile)
{
    if (Hit(FaultKind::kFiles, "CreateFileW", Text(name), ERROR_ACCESS_DENIED)) {
        // Set after Hit, whose locking and string copies could change the thread's last error. The
        // other hooks keep the same order.
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file = CreateFileW(name, access, share, security, disposition, flags, templateFile);
    if (file != INVALID_HANDLE_VALUE) {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Remembered because reads, writes and flushes get just a handle, while a report should
        // name the file.
        g_paths[file] = Text(name);
    }
    return file;
}

BOOL WINAPI HookReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped)
{
    if (Hit(FaultKind::kFiles, "ReadFile", PathOf(file), ERROR_READ_FAULT)) {
        // The count pointer may be null in an overlapped read.
        if (read)
            *read = 0;
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    return ReadFile(file, buffer, size, read, overlapped);
}

// A write is counted as kFiles and, unless it failed there, as kShortWrites too. A short write of
// 100 bytes passes on 50 and returns the real result with 50 in *written, so a caller that checks
// just the return value misses the loss.
BOOL WINAPI HookWriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written, OVERLAPPED* overlapped)
{
    if (Hit(FaultKind::kFiles, "WriteFile", PathOf(file), ERROR_DISK_FULL)) {
        if (written)
            *written = 0;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    // A full disk: the first write that does not fit is cut short and reported as done.
    if (Hit(FaultKind::kShortWrites, "WriteFile (short)", PathOf(file)))
        return WriteFile(file, buffer, size / 2, written, overlapped);
    return WriteFile(file, buffer, size, written, overlapped);
}

// Fails without flushing. What was written before stays written, so the file may well be complete
// although the caller is told otherwise.
BOOL WINAPI HookFlushFileBuffers(HANDLE file)
{
    if (Hit(FaultKind::kFiles, "FlushFileBuffers", PathOf(file), ERROR_DISK_FULL)) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return FlushFileBuffers(file);
}

BOOL WINAPI HookSetEndOfFile(HANDLE file)
{
    if (Hit(FaultKind::kFiles, "SetEndOfFile", PathOf(file), ERROR_DISK_FULL)) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return SetEndOfFile(file);
}

// The report names the target of the move; the source stays where it was, since nothing is moved.
BOOL WINAPI HookMoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags)
{
    if (Hit(FaultKind::kFiles, "MoveFileExW", Text(to), ERROR_ACCESS_DENIED)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return MoveFileExW(from, to, flags);
}

BOOL WINAPI HookDeleteFileW(const wchar_t* name)
{
    if (Hit(FaultKind::kFiles, "DeleteFileW", Text(name), ERROR_ACCESS_DENIED)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return DeleteFileW(name);
}

BOOL WINAPI HookCreateDirectoryW(const wchar_t* name, SECURITY_ATTRIBUTES* security)
{
    if (Hit(FaultKind::kFiles, "CreateDirectoryW", Text(name), ERROR_ACCESS_DENIED)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return CreateDirectoryW(name, security);
}

// A key file is read by loading it as data.
HMODULE WINAPI HookLoadLibraryExW(const wchar_t* name, HANDLE file, DWORD flags)
{
    if (Hit(FaultKind::kFiles, "LoadLibraryExW", Text(name), ERROR_ACCESS_DENIED)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return LoadLibraryExW(name, file, flags);
}

HMODULE WINAPI HookLoadLibraryExA(const char* name, HANDLE file, DWORD flags)
{
    // Widened character by character, for the report alone; the real call below gets the name
    // unchanged.
    const std::wstring wide = name ? std::wstring(name, name + std::strlen(name)) : std::wstring();
    if (Hit(FaultKind::kFiles, "LoadLibraryExA", wide, ERROR_ACCESS_DENIED)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return LoadLibraryExA(name, file, flags);
}

// Registry functions return their error code instead of setting the last error, so these hooks
// return it directly. On a failure result and disposition are left untouched.
LSTATUS WINAPI HookRegCreateKeyExW(HKEY key, const wchar_t* sub, DWORD reserved, wchar_t* cls, DWORD options,
                                   REGSAM sam, SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition)
{
    if (Hit(FaultKind::kRegistry, "RegCreateKeyExW", Text(sub), ERROR_ACCESS_DENIED))
        return ERROR_ACCESS_DENIED;
    return RegCreateKeyExW(key, sub, reserved, cls, options, sam, security, result, disposition);
}

LSTATUS WINAPI HookRegOpenKeyExW(HKEY key, const wchar_t* sub, DWORD options, REGSAM sam, HKEY* result)
{
    if (Hit(FaultKind::kRegistry, "RegOpenKeyExW", Text(sub), ERROR_ACCESS_DENIED))
        return ERROR_ACCESS_DENIED;
    return RegOpenKeyExW(key, sub, options, sam, result);
}

LSTATUS WINAPI HookRegSetValueExW(HKEY key, const wchar_t* name, DWORD reserved, DWORD type, const BYTE* data,
                                  DWORD size)
{
    if (Hit(FaultKind::kRegistry, "RegSetValueExW", Text(name), ERROR_ACCESS_DENIED))
        return ERROR_ACCESS_DENIED;
    return RegSetValueExW(key, name, reserved, type, data, size);
}

// Asking for the size and then for the data counts as two calls, so either step can be made to
// fail on its own.
LSTATUS WINAPI HookRegQueryValueExW(HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* data,
                                    DWORD* size)
{
    if (Hit(FaultKind::kRegistry, "RegQueryValueExW", Text(name), ERROR_ACCESS_DENIED))
        return ERROR_ACCESS_DENIED;
    return RegQueryValueExW(key, name, reserved, type, data, size);
}

LSTATUS WINAPI HookRegGetValueW(HKEY key, const wchar_t* sub, const wchar_t* name, DWORD flags, DWORD* type,
                                void* data, DWORD* size)
{
    // The report holds the value name and not the subkey.
    if (Hit(FaultKind::kRegistry, "RegGetValueW", Text(name), ERROR_ACCESS_DENIED))
        return ERROR_ACCESS_DENIED;
    return RegGetValueW(key, sub, name, flags, type, data, size);
}

LSTATUS WINAPI HookRegFlushKey(HKEY key)
{
    // There is no name to report here, as the function gets just a key handle.
    if (Hit(FaultKind::kRegistry, "RegFlushKey", {}, ERROR_ACCESS_DENIED))
        return ERROR_ACCESS_DENIED;
    return RegFlushKey(key);
}

LSTATUS WINAPI HookRegDeleteValueW(HKEY key, const wchar_t* name)
{
    if (Hit(FaultKind::kRegistry, "RegDeleteValueW", Text(name), ERROR_ACCESS_DENIED))
        return ERROR_ACCESS_DENIED;
    return RegDeleteValueW(key, name);
}

LSTATUS WINAPI HookRegDeleteKeyW(HKEY key, const wchar_t* sub)
{
    if (Hit(FaultKind::kRegistry, "RegDeleteKeyW", Text(sub), ERROR_ACCESS_DENIED))
        return ERROR_ACCESS_DENIED;
    return RegDeleteKeyW(key, sub);
}

// Fails before anything is deleted, so the tree stays whole; a tree deleted in part is not
// simulated. A null sub, which means everything below key, is reported as an empty name.
LSTATUS WINAPI HookRegDeleteTreeW(HKEY key, const wchar_t* sub)
{
    if (Hit(FaultKind::kRegistry, "RegDeleteTreeW", Text(sub), ERROR_ACCESS_DENIED))
        return ERROR_ACCESS_DENIED;
    return RegDeleteTreeW(key, sub);
}

// Socket errors are reported through WSASetLastError and SOCKET_ERROR. The real connect is not
// called, so the socket stays unconnected.
int WSAAPI HookConnect(SOCKET s, const sockaddr* address, int length)
{
    if (Hit(FaultKind::kSockets, "connect", {}, WSAECONNREFUSED)) {
        WSASetLastError(WSAECONNREFUSED);
        return SOCKET_ERROR;
    }
    return connect(s, address, length);
}

int WSAAPI HookSend(SOCKET s, const char* buffer, int length, int flags)
{
    // Nothing of the buffer goes out, so the other side does not see the message that failed.
    if (Hit(FaultKind::kSockets, "send", {}, WSAECONNRESET)) {
        WSASetLastError(WSAECONNRESET);
        return SOCKET_ERROR;
    }
    return send(s, buffer, length, flags);
}

int WSAAPI HookRecv(SOCKET s, char* buffer, int length, int flags)
{
    // Data that has already arrived stays in the socket, as the real recv is not called.
    if (Hit(FaultKind::kSockets, "recv", {}, WSAECONNRESET)) {
        WSASetLastError(WSAECONNRESET);
        return SOCKET_ERROR;
    }
    return recv(s, buffer, length, flags);
}

int WSAAPI HookSelect(int count, fd_set* readable, fd_set* writable, fd_set* failed, const PTIMEVAL timeout)
{
    // The three sets keep what the caller put in, so after this failure they do not say which
    // sockets are ready.
    if (Hit(FaultKind::kSockets, "select", {}, WSAENETDOWN)) {
        WSASetLastError(WSAENETDOWN);
        return SOCKET_ERROR;
    }
    return select(count, readable, writable, failed, timeout);
}

// The proxy settings a ping asks the system for.
HINTERNET WINAPI HookWinHttpOpen(const wchar_t* agent, DWORD access, const wchar_t* proxy, const wchar_t* bypass,
                                 DWORD flags)
{
    // The WinHTTP calls share the kSockets sequence with connect, send, recv and select, so the
    // number of a connect depends on how many proxy queries came before it.
    if (Hit(FaultKind::kSockets, "WinHttpOpen", {}, ERROR_NOT_ENOUGH_MEMORY)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return WinHttpOpen(agent, access, proxy, bypass, flags);
}

BOOL WINAPI HookWinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* config)
{
    if (Hit(FaultKind::kSockets, "WinHttpGetIEProxyConfigForCurrentUser", {}, ERROR_FILE_NOT_FOUND)) {
        // The code this function gives when there are no proxy settings to find, so the failure
        // looks like an ordinary answer.
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    return WinHttpGetIEProxyConfigForCurrentUser(config);
}

BOOL WINAPI HookWinHttpGetDefaultProxyConfiguration(WINHTTP_PROXY_INFO* info)
{
    if (Hit(FaultKind::kSockets, "WinHttpGetDefaultProxyConfiguration", {}, ERROR_NOT_ENOUGH_MEMORY)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return WinHttpGetDefaultProxyConfiguration(info);
}

BOOL WINAPI HookWinHttpGetProxyForUrl(HINTERNET session, const wchar_t* url, WINHTTP_AUTOPROXY_OPTIONS* options,
                                      WINHTTP_PROXY_INFO* info)
{
    // info is not filled in on this path, so it holds no strings for the caller to free.
    if (Hit(FaultKind::kSockets, "WinHttpGetProxyForUrl", {}, ERROR_WINHTTP_AUTODETECTION_FAILED)) {
        SetLastError(ERROR_WINHTTP_AUTODETECTION_FAILED);
        return FALSE;
    }
    return WinHttpGetProxyForUrl(session, url, options, info);
}

BOOL WINAPI HookWinHttpDetectAutoProxyConfigUrl(DWORD flags, wchar_t** url)
{
    if (Hit(FaultKind::kSockets, "WinHttpDetectAutoProxyConfigUrl", {}, ERROR_WINHTTP_AUTODETECTION_FAILED)) {
        SetLastError(ERROR_WINHTTP_AUTODETECTION_FAILED);
        return FALSE;
    }
    return WinHttpDetectAutoProxyConfigUrl(flags, url);
}

// The memory hooks pass no path, so a call that is not chosen allocates nothing in Hit. Blocks
// come from this module's C runtime and are released by the plug-in's free, which is not hooked;
// both modules must therefore use the same runtime heap.
void* __cdecl HookMalloc(size_t size)
{
    if (Hit(FaultKind::kMemory, "malloc")) {
        errno = ENOMEM;
        return nullptr;
    }
    return std::malloc(size);
}

void* __cdecl HookCalloc(size_t count, size_t size)
{
    if (Hit(FaultKind::kMemory, "calloc")) {
        errno = ENOMEM;
        return nullptr;
    }
    return std::calloc(count, size);
}

// On a failure the old block is neither freed nor moved; the caller still owns it, as the standard
// demands of realloc.
void* __cdecl HookRealloc(void* block, size_t size)
{
    if (Hit(FaultKind::kMemory, "realloc")) {
        errno = ENOMEM;
        return nullptr;
    }
    return std::realloc(block, size);
}

void* __cdecl HookAlignedMalloc(size_t size, size_t alignment)
{
    if (Hit(FaultKind::kMemory, "_aligned_malloc")) {
        errno = ENOMEM;
        return nullptr;
    }
    // Has to stay the aligned function: its blocks are released with _aligned_free, which does not
    // accept a block from malloc.
    return _aligned_malloc(size, alignment);
}

// Counts as one call. The allocation inside _strdup happens within the runtime and does not pass
// through the plug-in's imports, so HookMalloc does not see it.
char* __cdecl HookStrdup(const char* text)
{
    if (Hit(FaultKind::kMemory, "_strdup")) {
        errno = ENOMEM;
        return nullptr;
    }
    return _strdup(text);
}

// -1 is the failure value of the dialog functions. No window is shown and proc is not called.
INT_PTR WINAPI HookDialogBoxParamW(HINSTANCE instance, const wchar_t* name, HWND owner, DLGPROC proc, LPARAM param)
{
    if (Hit(FaultKind::kDialog, "DialogBoxParamW", {}, ERROR_NOT_ENOUGH_MEMORY)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    return DialogBoxParamW(instance, name, owner, proc, param);
}

INT_PTR WINAPI HookDialogBoxIndirectParamW(HINSTANCE instance, const DLGTEMPLATE* dialog, HWND owner, DLGPROC proc,
                                           LPARAM param)
{
    if (Hit(FaultKind::kDialog, "DialogBoxIndirectParamW", {}, ERROR_NOT_ENOUGH_MEMORY)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    return DialogBoxIndirectParamW(instance, dialog, owner, proc, param);
}

// 0 means that no timer was created. Timers count together with the dialogs, so a dialog that
// opens and then sets a timer uses two numbers.
UINT_PTR WINAPI HookSetTimer(HWND window, UINT_PTR id, UINT ms, TIMERPROC proc)
{
    if (Hit(FaultKind::kDialog, "SetTimer", {}, ERROR_NOT_ENOUGH_MEMORY)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return SetTimer(window, id, ms, proc);
}

// Turns a hook of any signature into the untyped pointer the table needs. The compiler can no
// longer compare it with the function it replaces, so parameters and calling convention of each
// hook must match exactly.
template <typename Function>
void* Address(Function function)
{
    return reinterpret_cast<void*>(function);
}

}  // namespace

const char* KindName(FaultKind kind)
{
    // The order must be that of the FaultKind enumerators, because the value of kind is the index.
    static const char* const names[kFaultKinds] = {"files", "short writes", "registry", "sockets", "memory", "dialog"};
    return names[static_cast<size_t>(kind)];
}

std::vector<std::string> InstallFaultHooks(HMODULE plugin)
{
    // One row for each hook: the DLL, the imported name and the replacement. A hook without a row
    // is not used, and a row that pairs a name with the wrong hook still compiles.
    const std::vector<ImportReplacement> replacements = {
        {"kernel32.dll", "CreateFileW", Address(HookCreateFileW)},
        {"kernel32.dll", "ReadFile", Address(HookReadFile)},
        {"kernel32.dll", "WriteFile", Address(HookWriteFile)},
        {"kernel32.dll", "FlushFileBuffers", Address(HookFlushFileBuffers)},
        {"kernel32.dll", "SetEndOfFile", Address(HookSetEndOfFile)},
        {"kernel32.dll", "MoveFileExW", Address(HookMoveFileExW)},
        {"kernel32.dll", "DeleteFileW", Address(HookDeleteFileW)},
        {"kernel32.dll", "CreateDirectoryW", Address(HookCreateDirectoryW)},
        {"kernel32.dll", "LoadLibraryExW", Address(HookLoadLibraryExW)},
        {"kernel32.dll", "LoadLibraryExA", Address(HookLoadLibraryExA)},
        {"advapi32.dll", "RegCreateKeyExW", Address(HookRegCreateKeyExW)},
        {"advapi32.dll", "RegOpenKeyExW", Address(HookRegOpenKeyExW)},
        {"advapi32.dll", "RegSetValueExW", Address(HookRegSetValueExW)},
        {"advapi32.dll", "RegQueryValueExW", Address(HookRegQueryValueExW)},
        {"advapi32.dll", "RegGetValueW", Address(HookRegGetValueW)},
        {"advapi32.dll", "RegFlushKey", Address(HookRegFlushKey)},
        {"advapi32.dll", "RegDeleteValueW", Address(HookRegDeleteValueW)},
        {"advapi32.dll", "RegDeleteKeyW", Address(HookRegDeleteKeyW)},
        {"advapi32.dll", "RegDeleteTreeW", Address(HookRegDeleteTreeW)},
        {"ws2_32.dll", "connect", Address(HookConnect)},
        {"ws2_32.dll", "send", Address(HookSend)},
        {"ws2_32.dll", "recv", Address(HookRecv)},
        {"ws2_32.dll", "select", Address(HookSelect)},
        {"winhttp.dll", "WinHttpOpen", Address(HookWinHttpOpen)},
        {"winhttp.dll", "WinHttpGetIEProxyConfigForCurrentUser", Address(HookWinHttpGetIEProxyConfigForCurrentUser)},
        {"winhttp.dll", "WinHttpGetDefaultProxyConfiguration", Address(HookWinHttpGetDefaultProxyConfiguration)},
        {"winhttp.dll", "WinHttpGetProxyForUrl", Address(HookWinHttpGetProxyForUrl)},
        {"winhttp.dll", "WinHttpDetectAutoProxyConfigUrl", Address(HookWinHttpDetectAutoProxyConfigUrl)},
        {"msvcrt.dll", "malloc", Address(HookMalloc)},
        {"msvcrt.dll", "calloc", Address(HookCalloc)},
        {"msvcrt.dll", "realloc", Address(HookRealloc)},
        {"msvcrt.dll", "_aligned_malloc", Address(HookAlignedMalloc)},
        {"msvcrt.dll", "_strdup", Address(HookStrdup)},
        {"user32.dll", "DialogBoxParamW", Address(HookDialogBoxParamW)},
        {"user32.dll", "DialogBoxIndirectParamW", Address(HookDialogBoxIndirectParamW)},
        {"user32.dll", "SetTimer", Address(HookSetTimer)},
    };
    return PatchImports(plugin, replacements);
}

// Starts a new run; call it before each scenario. Without a value the run just counts, and CallsOf
// then gives the highest number worth arming: with 12 file calls, 1 to 12 can fail.
void ArmFault(std::optional<std::pair<FaultKind, unsigned>> failing)
{
    // Disarmed first, so that a call on another thread cannot match the old choice while the
    // counts go back to zero.
    g_failKind = -1;
    for (auto& count : g_calls)
        count = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_failed.reset();
        // Files opened before this point lose their names; a later failure on such a handle is
        // reported with an empty path.
        g_paths.clear();
    }
    if (failing) {
        // The number goes in before the kind. The other way round, a call could match the new kind
        // with the number of the run before.
        g_failNumber = failing->second;
        g_failKind = static_cast<int>(failing->first);
    }
}

// Includes the call that was made to fail, since Hit counts before it decides.
unsigned CallsOf(FaultKind kind)
{
    return g_calls[static_cast<size_t>(kind)];
}

// Answers a copy made under the lock. nullopt means that no call was chosen or that the run did
// not get as far as its number.
std::optional<FailedCall> FailedSoFar()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_failed;
}

// The event is a manual-reset one, so it stays signalled once the destructor has set it. Watch
// reads ms_, what_ and done_ from its own thread, so these members must be ready before the thread
// starts.
ScenarioDeadline::ScenarioDeadline(DWORD ms, std::string what)
    : ms_(ms), what_(std::move(what)), done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      thread_(CreateThread(nullptr, 0, &ScenarioDeadline::Watch, this, 0, nullptr))
{
}

ScenarioDeadline::~ScenarioDeadline()
{
    SetEvent(done_);
    // Watch still uses this object, so the destructor waits for the thread before it closes the
    // event. The wait is bounded to 10 seconds.
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
    CloseHandle(done_);
}

DWORD WINAPI ScenarioDeadline::Watch(void* self)
{
    auto* deadline = static_cast<ScenarioDeadline*>(self);
    // Waits for the destructor's signal or the end of the time, whichever comes first; just the
    // timeout ends the process.
    if (WaitForSingleObject(deadline->done_, deadline->ms_) == WAIT_TIMEOUT) {
        std::fprintf(stderr, "FAILED: %s did not end within %lu ms\n", deadline->what_.c_str(),
                     static_cast<unsigned long>(deadline->ms_));
        // TerminateProcess does not flush the streams of the C runtime, so the message has to be
        // written out first.
        std::fflush(stderr);
        // Ends the process at once with code 3, without running destructors or DLL clean-up, which
        // could wait for the very thread that hangs.
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
}

}  // namespace testing_support

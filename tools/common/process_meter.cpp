#include "common/process_meter.h"

#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <cstring>
#include <vector>

namespace {
BOOL CALLBACK CountChildWindow(HWND, LPARAM counter)
{
    ++*reinterpret_cast<unsigned long*>(counter);
    return TRUE;
}

struct WindowCount {
    DWORD process;
    unsigned long count;
};

BOOL CALLBACK CountProcessWindow(HWND window, LPARAM param)
{
    auto* windows = reinterpret_cast<WindowCount*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == windows->process) {
        ++windows->count;
        EnumChildWindows(window, CountChildWindow, reinterpret_cast<LPARAM>(&windows->count));
    }
    return TRUE;
}
}  // namespace

// Kernel handles of this process in the system's handle table.
unsigned long CountKernelHandles()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0)
        return count;
    struct HandleEntry {
        ULONG processId;
        UCHAR objectType;
        UCHAR flags;
        USHORT handle;
        PVOID object;
        ACCESS_MASK access;
    };
    using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    constexpr ULONG kSystemHandleInformation = 16;
    constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
    auto query =
        reinterpret_cast<QueryFn>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation"));
    if (!query)
        return 0;
    std::vector<unsigned char> buffer(1 << 16);
    LONG status;
    ULONG length = 0;
    while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length)) ==
           kInfoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return 0;
    ULONG entries = 0;
    std::memcpy(&entries, buffer.data(), sizeof entries);
    const auto* entry = reinterpret_cast<const HandleEntry*>(buffer.data() + sizeof(void*));
    unsigned long mine = 0;
    for (ULONG i = 0; i < entries; ++i)
        if (entry[i].processId == GetCurrentProcessId())
            ++mine;
    return mine;
}

// Live GDI objects: the occupied entries of this process's GDI handle table, which Wine maps
// into the process and names in the PEB, as Windows does. Only read when the system gives no
// count of its own (the entries' layout is Wine's).
unsigned long CountGdiObjects()
{
    if (const DWORD count = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS))
        return count;
    struct GdiHandleEntry {
        unsigned long long object;
        unsigned long owner;
        unsigned short unique;
        unsigned char type;
        unsigned char flags;
        unsigned long long userPointer;
    };
    static_assert(sizeof(GdiHandleEntry) == 24, "Wine's GDI_HANDLE_ENTRY");
    constexpr unsigned kGdiHandles = 0x10000;
    constexpr unsigned kPebGdiTableOffset = 0x94;  // PEB.GdiSharedHandleTable, 32-bit
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        return 0;
    using QueryFn = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<QueryFn>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess"));
    PROCESS_BASIC_INFORMATION basic = {};
    if (!query || query(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0 ||
        !basic.PebBaseAddress)
        return 0;
    const auto* peb = reinterpret_cast<const unsigned char*>(basic.PebBaseAddress);
    const GdiHandleEntry* table = nullptr;
    std::memcpy(&table, peb + kPebGdiTableOffset, sizeof table);
    if (!table)
        return 0;
    unsigned long used = 0;
    for (unsigned i = 0; i < kGdiHandles; ++i)
        if (table[i].type != 0)
            ++used;
    return used;
}

// USER objects: the windows of this process (top-level with their descendants, and
// message-only ones), which is what the library makes of that kind.
unsigned long CountUserObjects()
{
    if (const DWORD count = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS))
        return count;
    WindowCount windows = {GetCurrentProcessId(), 0};
    EnumWindows(CountProcessWindow, reinterpret_cast<LPARAM>(&windows));
    for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); w;
         w = FindWindowExW(HWND_MESSAGE, w, nullptr, nullptr))
        CountProcessWindow(w, reinterpret_cast<LPARAM>(&windows));
    return windows.count;
}

// Bytes in use in every heap of the process (the C runtime's among them).
unsigned long HeapBytesInUse()
{
    std::vector<HANDLE> heaps(64);
    DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    if (count > heaps.size()) {
        heaps.resize(count);
        count = GetProcessHeaps(count, heaps.data());
    }
    unsigned long long used = 0;
    for (DWORD i = 0; i < count && i < heaps.size(); ++i) {
        if (!HeapLock(heaps[i]))
            continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                used += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return static_cast<unsigned long>(used);
}

// Committed address space of every kind: heaps, stacks, and mapped files and images, which a
// module loaded as data and never freed would leave behind.
unsigned long CommittedBytes()
{
    unsigned long long committed = 0;
    MEMORY_BASIC_INFORMATION info;
    for (const char* address = nullptr; VirtualQuery(address, &info, sizeof info) == sizeof info;) {
        if (info.State == MEM_COMMIT)
            committed += info.RegionSize;
        const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        if (next <= address)
            break;
        address = next;
    }
    return static_cast<unsigned long>(committed);
}

ResourceFigures MeasureResources()
{
    ResourceFigures f = {};
    f.handles = CountKernelHandles();
    f.gdi = CountGdiObjects();
    f.user = CountUserObjects();
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    // Under Wine: the process's resident anonymous memory (RssAnon plus VmSwap).
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
        f.privateBytes = static_cast<unsigned long>(memory.PagefileUsage);
    f.heapBytes = HeapBytesInUse();
    f.committedBytes = CommittedBytes();
    return f;
}

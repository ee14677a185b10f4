// Substitute update manager. It loads "OXMProduct.oxp" by name, creates the criteria object
// through the exported factory and calls the five operations through raw vtable slots with
// __thiscall pointers of its own, so the binary contract is checked independently of the
// library's headers.
//
//   oxm_host [options] COMMAND ARGS...      one operation
//   oxm_host [options] run [SCRIPT]         a scripted update run (built-in script by default)
//
// Commands (a text argument written as @FILE is read from that file):
//   eval TYPE CRITERIA DOCPATH               slot 0
//   actions PRODUCTID SECOND BLOB            slot 1, with the semaphore "mUo__kBun1"
//   preapp BLOB LANGUAGE                     slot 2
//   postapp BLOB LANGUAGE                    slot 3
//   map URL [CAPACITY]                       slot 4
//   keyfile PATH                             GetKeyfileVersion
//   sleep MS                                 (scripts) wait
//   soak ROUNDS PRODUCTID BLOB PREPOST URL KEYFILE
//                                            every operation ROUNDS times in this process,
//                                            printing handle, GDI/USER and memory figures at
//                                            round 1 and every 100th; "%ROUND%" in BLOB becomes
//                                            the round number
// Options (also accepted on script lines):
//   --no-semaphore        do not create the semaphore for "actions"
//   --host-flag N         own a window of class "OXMMsgWndClass" answering 1025 with N
//   --host-window         own a top-level window of class "UpdaterBaseDialogClass6"
//   --show-log            print the diagnostic log lines each operation wrote
//   --null-texts          pass null pointers instead of empty texts
#include <windows.h>
#include <psapi.h>
#include <shlobj.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The host's own criteria data class: slot 0 gives the criteria text, slot 8 the document path.
class HostCriteriaData {
public:
    HostCriteriaData(std::string criteria, std::string path) : criteria_(std::move(criteria)), path_(std::move(path)) {}
    virtual const char* Criteria() { return criteria_.c_str(); }
    virtual const char* Unused1() { return ""; }
    virtual const char* Unused2() { return ""; }
    virtual const char* Unused3() { return ""; }
    virtual const char* Unused4() { return ""; }
    virtual const char* Unused5() { return ""; }
    virtual const char* Unused6() { return ""; }
    virtual const char* Unused7() { return ""; }
    virtual const char* DocumentPath() { return path_.c_str(); }

private:
    std::string criteria_;
    std::string path_;
};

using CreateFn = void* (*)();
using DestroyFn = void(__stdcall*)(void*);
using KeyfileFn = int(__stdcall*)(int, const char*, int, char*, unsigned*);
using EvalFn = int(__thiscall*)(void*, void*, const char*, bool*);
using ActionFn = int(__thiscall*)(void*, const char*, const char*, const char*);
using PrePostFn = int(__thiscall*)(void*, const char*, const char*, const char*, void*, const char*);
using MapFn = int(__thiscall*)(void*, const char*, const char*, const char*, char*, unsigned long*);

struct Options {
    bool semaphore = true;
    int hostFlag = -1;
    bool hostWindow = false;
    bool showLog = false;
    bool nullTexts = false;
};

int g_hostFlagAnswer = 0;

LRESULT CALLBACK MessageWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_USER + 1)
        return g_hostFlagAnswer;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND MakeWindow(const wchar_t* cls, const wchar_t* title, bool messageOnly)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = messageOnly ? MessageWindowProc : DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    // The flag window is a hidden top-level window so that FindWindow sees it.
    return CreateWindowExW(0, cls, title, WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr, nullptr, wc.hInstance,
                           nullptr);
}

std::string Narrow(const wchar_t* w)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
    return s;
}

std::string Text(const std::string& arg)
{
    if (arg.size() > 1 && arg[0] == '@') {
        std::ifstream in(arg.substr(1), std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", arg.c_str() + 1);
            return std::string();
        }
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    return arg;
}

std::string LogPath()
{
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder)))
        return std::string();
    return Narrow(folder) + "\\Quorv\\Updater6\\pellionPI.log";
}

long FileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return static_cast<long>(data.nFileSizeLow);
}

void PrintLogSince(long offset)
{
    std::ifstream in(LogPath(), std::ios::binary);
    if (!in)
        return;
    in.seekg(0, std::ios::end);
    long size = static_cast<long>(in.tellg());
    if (offset > size)
        offset = 0;  // trimmed meanwhile
    in.seekg(offset);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::printf("  log| %s\n", line.c_str());
    }
}

struct ResourceFigures {
    unsigned long handles, gdi, user, privateBytes, heapBytes, committedBytes;
};

// Wine answers 0 for the handle count and both GUI resource counts, so each is counted where
// Wine keeps the objects. The slot a new object gets is no measure there: the kernel table
// hands out its lowest free slot, so a leak only shows once the holes below are filled, and
// the GDI and USER tables reuse the most recently freed slot first.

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

// The soak's blob with every "%ROUND%" replaced by the round number, so that actions whose
// version it gives run again in every round instead of being skipped as done.
std::string WithRound(const std::string& blob, int round)
{
    static const std::string token = "%ROUND%";
    std::string out;
    size_t from = 0;
    for (size_t at; (at = blob.find(token, from)) != std::string::npos; from = at + token.size())
        out.append(blob, from, at - from).append(std::to_string(round));
    return out.append(blob, from, std::string::npos);
}

class Host {
public:
    bool Load()
    {
        module_ = LoadLibraryW(L"OXMProduct.oxp");
        if (!module_) {
            std::printf("LoadLibrary(OXMProduct.oxp) failed: %lu\n", GetLastError());
            return false;
        }
        create_ = reinterpret_cast<CreateFn>(GetProcAddress(module_, "CreateAnOXMComparisonCriteria"));
        destroy_ = reinterpret_cast<DestroyFn>(GetProcAddress(module_, "DestroyAnOXMComparisonCriteria"));
        keyfile_ = reinterpret_cast<KeyfileFn>(GetProcAddress(module_, "GetKeyfileVersion"));
        if (!create_ || !destroy_ || !keyfile_) {
            std::printf("missing export\n");
            return false;
        }
        object_ = create_();
        std::printf("CreateAnOXMComparisonCriteria -> %s\n", object_ ? "object" : "null");
        return object_ != nullptr;
    }

    void Unload()
    {
        if (object_) {
            destroy_(object_);
            std::printf("DestroyAnOXMComparisonCriteria done\n");
            object_ = nullptr;
        }
        if (module_) {
            FreeLibrary(module_);
            module_ = nullptr;
        }
    }

    int Run(const std::vector<std::string>& words, Options opt);

private:
    void* Slot(int index) const { return (*reinterpret_cast<void***>(object_))[index]; }
    const char* T(const std::string& s, const Options& opt) const
    {
        return (opt.nullTexts && s.empty()) ? nullptr : s.c_str();
    }

    HMODULE module_ = nullptr;
    void* object_ = nullptr;
    CreateFn create_ = nullptr;
    DestroyFn destroy_ = nullptr;
    KeyfileFn keyfile_ = nullptr;
};

int Host::Run(const std::vector<std::string>& all, Options opt)
{
    std::vector<std::string> words;
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string& w = all[i];
        if (w == "--no-semaphore") opt.semaphore = false;
        else if (w == "--host-flag" && i + 1 < all.size()) opt.hostFlag = std::atoi(all[++i].c_str());
        else if (w == "--host-window") opt.hostWindow = true;
        else if (w == "--show-log") opt.showLog = true;
        else if (w == "--null-texts") opt.nullTexts = true;
        else words.push_back(w);
    }
    if (words.empty())
        return 0;
    auto arg = [&](size_t i) { return i < words.size() ? Text(words[i]) : std::string(); };
    const std::string& cmd = words[0];

    HWND flagWindow = nullptr, hostWindow = nullptr;
    if (opt.hostFlag >= 0) {
        g_hostFlagAnswer = opt.hostFlag;
        flagWindow = MakeWindow(L"OXMMsgWndClass", L"", true);
    }
    if (opt.hostWindow)
        hostWindow = MakeWindow(L"UpdaterBaseDialogClass6", L"Quorv Pellion Update Manager", false);

    const long logStart = FileSize(LogPath());
    int code = -1;
    if (cmd == "eval") {
        HostCriteriaData data(arg(2), arg(3));
        bool criterion = true;
        code = reinterpret_cast<EvalFn>(Slot(0))(object_, &data, T(arg(1), opt), &criterion);
        std::printf("EvaluateUpdateCriteria(%s) -> %d, criterion %s\n", arg(1).c_str(), code,
                    criterion ? "true" : "false");
    } else if (cmd == "actions") {
        HANDLE sem = opt.semaphore ? CreateSemaphoreW(nullptr, 0, 1, L"mUo__kBun1") : nullptr;
        code = reinterpret_cast<ActionFn>(Slot(1))(object_, T(arg(1), opt), T(arg(2), opt), T(arg(3), opt));
        std::printf("ProcessActionBlob -> %d", code);
        if (sem) {
            const bool released = WaitForSingleObject(sem, 0) == WAIT_OBJECT_0;
            std::printf(", semaphore %s", released ? "released" : "not released");
            CloseHandle(sem);
        }
        std::printf("\n");
    } else if (cmd == "preapp" || cmd == "postapp") {
        const bool pre = cmd == "preapp";
        const std::string blob = arg(1), language = arg(2);
        code = reinterpret_cast<PrePostFn>(Slot(pre ? 2 : 3))(object_, nullptr, T("", opt), T(blob, opt),
                                                               hostWindow, T(language, opt));
        std::printf("%s -> %d\n", pre ? "ProcessPreApp" : "ProcessPostApp", code);
    } else if (cmd == "map") {
        unsigned long capacity = words.size() > 2 ? std::strtoul(words[2].c_str(), nullptr, 10) : 2048;
        std::vector<char> buffer(capacity + 16, '#');
        buffer[0] = '\0';
        code = reinterpret_cast<MapFn>(Slot(4))(object_, nullptr, T("", opt), T(arg(1), opt),
                                                 capacity ? buffer.data() : nullptr, &capacity);
        bool overrun = false;
        for (size_t i = capacity; i < buffer.size(); ++i)
            overrun |= buffer[i] != '#';
        std::printf("MapMissingCompURL -> %d\n", code);
        if (code == 0)
            std::printf("  URL: %s\n", buffer.data());
        if (overrun)
            std::printf("  BUFFER OVERRUN\n");
    } else if (cmd == "keyfile") {
        std::vector<char> buffer(32768, '\0');
        unsigned count = 0xFFFFFFFFu;
        code = keyfile_(0, arg(1).c_str(), 0, buffer.data(), &count);
        std::printf("GetKeyfileVersion -> %d", code);
        if (code)
            std::printf(", count %u, text \"%.*s\"", count, static_cast<int>(count), buffer.data());
        std::printf("\n");
    } else if (cmd == "soak") {
        const int rounds = std::atoi(words.size() > 1 ? words[1].c_str() : "1000");
        const std::string productId = arg(2), blob = arg(3), prepost = arg(4), url = arg(5), keyfile = arg(6);
        HostCriteriaData data("<c><param1>a</param1><param2>b</param2></c>", "C:\\doc.pdf");
        std::vector<char> buffer(4096);
        std::vector<char> version(32768);
        // Result codes seen per operation, and the rounds whose actions released the semaphore.
        std::map<int, int> codes[6];
        // Time spent in each operation, in milliseconds.
        double spent[6] = {};
        LARGE_INTEGER frequency, mark;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&mark);
        auto lap = [&](int op) {
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            spent[op] += 1000.0 * static_cast<double>(now.QuadPart - mark.QuadPart) / static_cast<double>(frequency.QuadPart);
            mark = now;
        };
        int released = 0;
        const DWORD start = GetTickCount();
        for (int round = 1; round <= rounds; ++round) {
            bool criterion = true;
            QueryPerformanceCounter(&mark);
            ++codes[0][reinterpret_cast<EvalFn>(Slot(0))(object_, &data, "CustomComparison", &criterion)];
            lap(0);
            HANDLE sem = CreateSemaphoreW(nullptr, 0, 1, L"mUo__kBun1");
            const std::string roundBlob = WithRound(blob, round);
            ++codes[1][reinterpret_cast<ActionFn>(Slot(1))(object_, productId.c_str(), "", roundBlob.c_str())];
            if (sem && WaitForSingleObject(sem, 0) == WAIT_OBJECT_0)
                ++released;
            CloseHandle(sem);
            lap(1);
            ++codes[2][reinterpret_cast<PrePostFn>(Slot(2))(object_, nullptr, "", prepost.c_str(), nullptr, "en_US")];
            lap(2);
            ++codes[3][reinterpret_cast<PrePostFn>(Slot(3))(object_, nullptr, "", prepost.c_str(), nullptr, "en_US")];
            lap(3);
            unsigned long capacity = static_cast<unsigned long>(buffer.size());
            ++codes[4][reinterpret_cast<MapFn>(Slot(4))(object_, nullptr, "", url.c_str(), buffer.data(), &capacity)];
            lap(4);
            unsigned count = 0;
            ++codes[5][keyfile_(0, keyfile.c_str(), 0, version.data(), &count)];
            lap(5);
            if (round == 1 || round % 100 == 0) {
                const ResourceFigures f = MeasureResources();
                std::printf("soak round %d handles %lu gdi %lu user %lu private %lu heap %lu committed %lu ms %lu\n",
                            round, f.handles, f.gdi, f.user, f.privateBytes, f.heapBytes, f.committedBytes,
                            static_cast<unsigned long>(GetTickCount() - start));
                std::fflush(stdout);
            }
        }
        // For instance "soak codes eval 1x1000 actions 0x1000 ... released 1000".
        static const char* const names[6] = {"eval", "actions", "preapp", "postapp", "map", "keyfile"};
        std::printf("soak codes");
        for (int op = 0; op < 6; ++op) {
            std::printf(" %s ", names[op]);
            const char* separator = "";
            for (const auto& seen : codes[op]) {
                std::printf("%s%dx%d", separator, seen.first, seen.second);
                separator = ",";
            }
        }
        std::printf(" released %d\n", released);
        std::printf("soak ms");
        for (int op = 0; op < 6; ++op)
            std::printf(" %s %.0f", names[op], spent[op]);
        std::printf("\n");
        code = 0;
    } else if (cmd == "sleep") {
        Sleep(static_cast<DWORD>(std::atoi(words.size() > 1 ? words[1].c_str() : "0")));
        code = 0;
    } else if (cmd == "echo") {
        for (size_t i = 1; i < words.size(); ++i)
            std::printf("%s%s", i > 1 ? " " : "", words[i].c_str());
        std::printf("\n");
        code = 0;
    } else {
        std::printf("unknown command %s\n", cmd.c_str());
    }
    std::fflush(stdout);
    if (opt.showLog)
        PrintLogSince(logStart);
    if (flagWindow)
        DestroyWindow(flagWindow);
    if (hostWindow)
        DestroyWindow(hostWindow);
    std::fflush(stdout);
    return code;
}

// Splits a script line into words; double quotes group, and are dropped.
std::vector<std::string> SplitLine(const std::string& line)
{
    std::vector<std::string> words;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any || !cur.empty())
                words.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    if (any || !cur.empty())
        words.push_back(cur);
    return words;
}

// Script lines may name environment variables as %NAME%, as the main job does for the port of
// its loopback version-location service; names that are not set stay as they are.
std::string ExpandVariables(const std::string& line)
{
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
    if (wideLength <= 0)
        return line;
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, &wide[0], wideLength);
    const DWORD need = ExpandEnvironmentStringsW(wide.c_str(), nullptr, 0);
    if (need == 0)
        return line;
    std::wstring expanded(need, L'\0');
    if (ExpandEnvironmentStringsW(wide.c_str(), &expanded[0], need) == 0)
        return line;
    return Narrow(expanded.c_str());
}

const char kDefaultScript[] =
#include "default_run.inc"
    ;

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(Narrow(argv[i]));
    if (args.empty()) {
        std::printf("usage: oxm_host [options] COMMAND ARGS... | run [SCRIPT]\n");
        return 2;
    }
    Host host;
    if (!host.Load())
        return 3;
    Options options;
    int code = 0;
    size_t first = 0;
    while (first < args.size() && args[first].rfind("--", 0) == 0) {
        if (args[first] == "--host-flag")
            ++first;
        ++first;
    }
    if (first < args.size() && args[first] == "run") {
        std::vector<std::string> prefix(args.begin(), args.begin() + static_cast<long>(first));
        std::string script = first + 1 < args.size() ? Text("@" + args[first + 1]) : std::string(kDefaultScript);
        std::istringstream lines(script);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == '#')
                continue;
            std::vector<std::string> words = prefix;
            for (auto& w : SplitLine(ExpandVariables(line)))
                words.push_back(w);
            std::printf("> %s\n", line.c_str());
            host.Run(words, options);
        }
    } else {
        code = host.Run(args, options);
    }
    host.Unload();
    return code < 0 ? 1 : code;
}

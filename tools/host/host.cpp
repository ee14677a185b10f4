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
//                                            printing handle, GDI/USER and private-byte figures
// Options (also accepted on script lines):
//   --no-semaphore        do not create the semaphore for "actions"
//   --host-flag N         own a window of class "OXMMsgWndClass" answering 1025 with N
//   --host-window         own a top-level window of class "UpdaterBaseDialogClass6"
//   --show-log            print the diagnostic log lines each operation wrote
//   --null-texts          pass null pointers instead of empty texts
#include <windows.h>
#include <psapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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
    unsigned long handles, gdi, user, privateBytes;
};

// Wine answers 0 for the handle count and the GUI resource counts, so each count is probed as
// the slot a new object of its kind gets: tables hand out their lowest free slot, so leaked
// objects push it up. Where the system reports a real count it is taken instead.
ResourceFigures MeasureResources()
{
    ResourceFigures f = {};
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) {
        f.handles = count;
    } else if (HANDLE probe = CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        f.handles = static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(probe) >> 2);
        CloseHandle(probe);
    }
    f.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (f.gdi == 0) {
        if (HDC dc = CreateCompatibleDC(nullptr)) {
            f.gdi = static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(dc) & 0xFFFF);
            DeleteDC(dc);
        }
    }
    f.user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    if (f.user == 0) {
        if (HWND w = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr)) {
            f.user = static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(w) & 0xFFFF);
            DestroyWindow(w);
        }
    }
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
        f.privateBytes = static_cast<unsigned long>(memory.PagefileUsage);
    return f;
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
        for (int round = 1; round <= rounds; ++round) {
            bool criterion = true;
            reinterpret_cast<EvalFn>(Slot(0))(object_, &data, "CustomComparison", &criterion);
            HANDLE sem = CreateSemaphoreW(nullptr, 0, 1, L"mUo__kBun1");
            reinterpret_cast<ActionFn>(Slot(1))(object_, productId.c_str(), "", blob.c_str());
            CloseHandle(sem);
            reinterpret_cast<PrePostFn>(Slot(2))(object_, nullptr, "", prepost.c_str(), nullptr, "en_US");
            reinterpret_cast<PrePostFn>(Slot(3))(object_, nullptr, "", prepost.c_str(), nullptr, "en_US");
            unsigned long capacity = static_cast<unsigned long>(buffer.size());
            reinterpret_cast<MapFn>(Slot(4))(object_, nullptr, "", url.c_str(), buffer.data(), &capacity);
            unsigned count = 0;
            keyfile_(0, keyfile.c_str(), 0, version.data(), &count);
            if (round == 1 || round % 100 == 0) {
                const ResourceFigures f = MeasureResources();
                std::printf("soak round %d handles %lu gdi %lu user %lu private %lu\n", round, f.handles, f.gdi,
                            f.user, f.privateBytes);
                std::fflush(stdout);
            }
        }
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
            for (auto& w : SplitLine(line))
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

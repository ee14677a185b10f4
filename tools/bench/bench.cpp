// Prints what the library's work costs under Wine, each figure beside a floor or a second size
// so that the ratio tells more than the machine does. It checks nothing.
//
//   oxm_bench [--repeat N]     (default 5; the shutdown figure runs 3 times at most)
//
// 1. MapMissingCompURL (the built plug-in, slot 4) against a 128 KiB log, beside the same file
//    work done directly: open, read the whole file, append one line, close.
// 2. ProcessActionBlob with 1,000 and 2,000 file items and 1,000 and 2,000 registry values.
// 3. ParseXml of a 1 MB blob beside a bare expat parse with empty handlers.
// 4. URLPtr::Fetch against a loopback service that answers at once and against a refused port.
// 5. The time from the product application's exit to the end of the shutdown dialog.
//
// It uses the Wine prefix's real log and data folders and a key below HKCU\Software\OXMBench,
// and removes them when done. The shutdown figure needs a display.
#include "actions/action_record_tree.h"
#include "http/loopback_server.h"
#include "http/url_ptr.h"
#include "log/diagnostic_log.h"
#include "xml/xml_tree.h"

#include <expat.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ActionFn = int(__thiscall*)(void*, const char*, const char*, const char*);
using PrePostFn = int(__thiscall*)(void*, const char*, const char*, const char*, void*, const char*);
using MapFn = int(__thiscall*)(void*, const char*, const char*, const char*, char*, unsigned long*);

const char kMapURL[] = "http://x/?type=T&name=N&version=1&lang=en_US&os=Windows&osver=5.1&appid=App9lum&cpu=x86";
const wchar_t kBenchKey[] = L"Software\\OXMBench";

double NowMs()
{
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// User plus kernel time of this process (10 ms steps under Wine; the wineserver's share is not in it).
double CpuMs()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
               10000.0;
    };
    return ms(kernel) + ms(user);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string Utf8(const std::wstring& w)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? static_cast<size_t>(n - 1) : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
    return s;
}

std::wstring LocalAppData()
{
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder);
    return folder;
}

std::wstring LogFolder()
{
    return LocalAppData() + L"\\Quorv\\Updater6";
}

std::wstring LogPath()
{
    return LogFolder() + L"\\pellionPI.log";
}

std::wstring BinFolder()
{
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    return path.substr(0, path.find_last_of(L'\\'));
}

void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    bytes.resize(GetFileSize(file, nullptr));
    DWORD got = 0;
    ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr);
    bytes.resize(got);
    CloseHandle(file);
    return bytes;
}

// The built plug-in, loaded by name as the host loads it.
class Plugin {
public:
    Plugin() : module_(LoadLibraryW(L"OXMProduct.oxp"))
    {
        using CreateFn = void* (*)();
        if (module_)
            object_ = reinterpret_cast<CreateFn>(GetProcAddress(module_, "CreateAnOXMComparisonCriteria"))();
    }
    ~Plugin()
    {
        using DestroyFn = void(__stdcall*)(void*);
        if (object_)
            reinterpret_cast<DestroyFn>(GetProcAddress(module_, "DestroyAnOXMComparisonCriteria"))(object_);
        if (module_)
            FreeLibrary(module_);
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    bool Loaded() const { return object_ != nullptr; }
    void* Slot(int index) const { return (*reinterpret_cast<void***>(object_))[index]; }
    int Map(std::string& out)
    {
        char buffer[2048] = {};
        unsigned long capacity = sizeof buffer;
        const int code = reinterpret_cast<MapFn>(Slot(4))(object_, nullptr, "", kMapURL, buffer, &capacity);
        out = buffer;
        return code;
    }
    int Actions(const std::string& productId, const std::string& blob)
    {
        return reinterpret_cast<ActionFn>(Slot(1))(object_, productId.c_str(), "", blob.c_str());
    }
    int PreApp(const std::string& blob)
    {
        return reinterpret_cast<PrePostFn>(Slot(2))(object_, nullptr, "", blob.c_str(), nullptr, "en_US");
    }

private:
    HMODULE module_;
    void* object_ = nullptr;
};

// --- 1. MapMissingCompURL against a 128 KiB log ---

std::string LogOf(size_t size)
{
    const std::string line = "01/01/2026 (00:00:00) : a line of an earlier run, as long as most are\r\n";
    std::string text;
    while (text.size() + line.size() <= size)
        text += line;
    text.append(size - text.size(), '.');
    return text;
}

// What every logging operation does at the least: open, read the whole file, append a line, close.
void FileFloor(const std::wstring& path, const std::string& line)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const DWORD size = GetFileSize(file, nullptr);
    std::vector<char> bytes(size + 1);
    DWORD got = 0;
    ReadFile(file, bytes.data(), size, &got, nullptr);
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

void BenchMap(int repeat)
{
    std::printf("\n1. MapMissingCompURL against a 128 KiB log\n");
    RemoveTree(LogFolder());
    CreateDirectoryW((LocalAppData() + L"\\Quorv").c_str(), nullptr);
    CreateDirectoryW(LogFolder().c_str(), nullptr);
    const std::string seed = LogOf(128 * 1024);
    Plugin plugin;
    if (!plugin.Loaded()) {
        std::printf("   the plug-in did not load\n");
        return;
    }
    std::vector<double> map, floor, mapEmpty;
    std::string url;
    int code = -1;
    size_t linesWritten = 0;
    for (int i = 0; i < repeat * 4; ++i) {
        WriteBytes(LogPath(), seed);
        double start = NowMs();
        code = plugin.Map(url);
        map.push_back(NowMs() - start);

        const std::string grown = ReadBytes(LogPath());
        const std::string after = grown.substr(std::min(seed.size(), grown.size()));
        linesWritten = static_cast<size_t>(std::count(after.begin(), after.end(), '\n'));

        WriteBytes(LogPath(), seed);
        start = NowMs();
        FileFloor(LogPath(), "01/01/2026 (00:00:00) : Entering MapMissingCompURL()\r\n");
        floor.push_back(NowMs() - start);

        DeleteFileW(LogPath().c_str());
        start = NowMs();
        plugin.Map(url);
        mapEmpty.push_back(NowMs() - start);
    }
    RemoveTree(LogFolder());
    const double m = Median(map), f = Median(floor), e = Median(mapEmpty);
    std::printf("   MapMissingCompURL -> %d, %zu log lines, URL of %zu bytes\n", code, linesWritten, url.size());
    std::printf("   MapMissingCompURL, 128 KiB log:       %8.3f ms (median of %zu)\n", m, map.size());
    std::printf("   open, read all, append a line, close: %8.3f ms\n", f);
    std::printf("   ratio:                                %8.1f\n", f > 0 ? m / f : 0);
    std::printf("   MapMissingCompURL, no log before:     %8.3f ms\n", e);
}

// --- 2. ProcessActionBlob with 1,000 and 2,000 items ---

std::string FileItems(int count, const std::wstring& folder)
{
    std::string blob = "<DoActions>";
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "File%05d", i);
        blob += std::string("<FileDoActionItem name=\"") + name + "\" version=\"1\"><File>" + Utf8(folder) + "\\" +
                name + ".txt</File><Operation>Write</Operation><Data>content of " + name +
                "</Data></FileDoActionItem>";
    }
    return blob + "</DoActions>";
}

std::string RegistryValues(int count)
{
    std::string blob = "<DoActions>";
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "Value%05d", i);
        blob += std::string("<RegistryDoActionItem name=\"") + name + "\" version=\"1\"" +
                (i > 0 ? " continue=\"yes\">" : "><Key>HKEY_CURRENT_USER\\Software\\OXMBench\\Values</Key>") +
                "<Operation>AddValue</Operation><ValueName>" + name +
                "</ValueName><ValueType>String</ValueType><Data>data of " + name + "</Data></RegistryDoActionItem>";
    }
    return blob +
           "<RegistryDoActionItem name=\"WriteValues\" version=\"1\" continue=\"yes\"><Operation>WriteKey</Operation>"
           "</RegistryDoActionItem></DoActions>";
}

struct ActionFigures {
    double runMs, unloadMs;
};

ActionFigures TimeActions(const std::string& blob, const std::wstring& folder)
{
    RemoveTree(LogFolder());
    RemoveTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, L"mUo__kBun1");
    ActionFigures figures = {};
    {
        auto plugin = std::make_unique<Plugin>();
        const double start = NowMs();
        plugin->Actions("OXMBench_en_US", blob);
        figures.runMs = NowMs() - start;
        const double unload = NowMs();
        plugin.reset();  // saves the record document
        figures.unloadMs = NowMs() - unload;
    }
    CloseHandle(semaphore);
    return figures;
}

// The system calls one file item makes, done directly for count new files in an empty folder:
// each folder of the path made (it exists), the file opened or created, cut, written, closed.
double FileCallsFloor(int count, const std::wstring& folder)
{
    RemoveTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    std::vector<std::wstring> levels;
    for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1))
        levels.push_back(L"\\\\?\\" + folder.substr(0, at));
    levels.push_back(L"\\\\?\\" + folder);
    const double start = NowMs();
    wchar_t name[32];
    for (int i = 0; i < count; ++i) {
        for (const std::wstring& level : levels)
            CreateDirectoryW(level.c_str(), nullptr);
        std::swprintf(name, 32, L"\\File%05d.txt", i);
        HANDLE file = CreateFileW((L"\\\\?\\" + folder + name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        DWORD written = 0;
        WriteFile(file, "content of File00000", 20, &written, nullptr);
        CloseHandle(file);
    }
    const double elapsed = NowMs() - start;
    RemoveTree(folder);
    return elapsed;
}

// The registry calls of one WriteKey over count string values, done directly: the key created,
// every value set, the key closed.
double RegistryCallsFloor(int count)
{
    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
    const double start = NowMs();
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\OXMBench\\Values", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 0;
    wchar_t name[32], data[32];
    for (int i = 0; i < count; ++i) {
        std::swprintf(name, 32, L"Value%05d", i);
        std::swprintf(data, 32, L"data of Value%05d", i);
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                       static_cast<DWORD>((std::wcslen(data) + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
    const double elapsed = NowMs() - start;
    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
    return elapsed;
}

// Each action of a record of count actions looked up once, as a run of that many items does:
// every look-up walks the record's children.
double TimeRecordLookups(int count)
{
    XmlElement root("DoActionItems");
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "Value%05d", i);
        root.children.push_back(std::make_unique<XmlElement>(name, "", XmlAttributes{{"version", "1"}}));
    }
    const double start = NowMs();
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "Value%05d", i);
        ActionRecord record{name, 0, "OXMBench_en_US"};
        LookupActionVersionIn(root, record);
    }
    return NowMs() - start;
}

// A second run of the blob in the same load of the library: every item is looked up as done.
double TimeDoneActions(const std::string& blob, const std::wstring& folder)
{
    RemoveTree(LogFolder());
    RemoveTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 2, L"mUo__kBun1");
    double elapsed = 0;
    {
        Plugin plugin;
        plugin.Actions("OXMBench_en_US", blob);
        const double start = NowMs();
        plugin.Actions("OXMBench_en_US", blob);
        elapsed = NowMs() - start;
    }
    CloseHandle(semaphore);
    return elapsed;
}

void BenchActions(int repeat)
{
    std::printf("\n2. ProcessActionBlob, time against the number of items (linear: ratio about 2)\n");
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"oxm_bench_files";
    struct Kind {
        const char* label;
        std::function<std::string(int)> blob;
    } kinds[] = {
        {"file items", [&](int n) { return FileItems(n, folder); }},
        {"registry values", [](int n) { return RegistryValues(n); }},
    };
    for (const Kind& kind : kinds) {
        double run[2] = {}, unload[2] = {};
        const int counts[2] = {1000, 2000};
        for (int k = 0; k < 2; ++k) {
            const std::string blob = kind.blob(counts[k]);
            std::vector<double> runs, unloads;
            for (int i = 0; i < std::max(1, repeat / 2 + 1); ++i) {
                const ActionFigures f = TimeActions(blob, folder);
                runs.push_back(f.runMs);
                unloads.push_back(f.unloadMs);
            }
            run[k] = Median(runs);
            unload[k] = Median(unloads);
            std::printf("   %5d %-16s %9.1f ms run, %7.1f ms unload (record saved), blob %zu bytes\n", counts[k],
                        kind.label, run[k], unload[k], blob.size());
        }
        std::printf("   ratio 2,000 / 1,000 %-16s run %.2f, unload %.2f\n", kind.label,
                    run[0] > 0 ? run[1] / run[0] : 0, unload[0] > 0 ? unload[1] / unload[0] : 0);
    }
    // Where the time goes: the same system calls without the library, and the library's own
    // share (parse, items, record look-ups) in a second run, when every action is done.
    std::printf("   where the time goes:\n");
    struct Floor {
        const char* label;
        std::function<double(int)> direct;
        std::function<std::string(int)> blob;
    } floors[] = {
        {"file items", [&](int n) { return FileCallsFloor(n, folder); }, [&](int n) { return FileItems(n, folder); }},
        {"registry values", [](int n) { return RegistryCallsFloor(n); }, [](int n) { return RegistryValues(n); }},
    };
    for (const Floor& floor : floors) {
        double calls[2] = {}, skipped[2] = {};
        for (int k = 0; k < 2; ++k) {
            const int count = k == 0 ? 1000 : 2000;
            std::vector<double> direct, skips;
            for (int i = 0; i < std::max(1, repeat / 2 + 1); ++i) {
                direct.push_back(floor.direct(count));
                skips.push_back(TimeDoneActions(floor.blob(count), folder));
            }
            calls[k] = Median(direct);
            skipped[k] = Median(skips);
            std::printf("   %5d %-16s the same calls direct %8.1f ms; run again, every item done %6.1f ms\n", count,
                        floor.label, calls[k], skipped[k]);
        }
        std::printf("   ratio 2,000 / 1,000 %-16s direct calls %.2f, items done %.2f\n", floor.label,
                    calls[0] > 0 ? calls[1] / calls[0] : 0, skipped[0] > 0 ? skipped[1] / skipped[0] : 0);
    }
    double lookups[2] = {};
    for (int k = 0; k < 2; ++k) {
        std::vector<double> times;
        for (int i = 0; i < repeat; ++i)
            times.push_back(TimeRecordLookups(k == 0 ? 1000 : 2000));
        lookups[k] = Median(times);
    }
    std::printf("   record look-ups alone, one per action in a record of as many: %.1f ms, %.1f ms, ratio %.2f\n",
                lookups[0], lookups[1], lookups[0] > 0 ? lookups[1] / lookups[0] : 0);
    RemoveTree(folder);
    RemoveTree(LogFolder());
    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
}

// --- 3. ParseXml of 1 MB beside bare expat ---

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoText(void*, const XML_Char*, int) {}

bool BareExpat(const std::string& text)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, NoStart, NoEnd);
    XML_SetCharacterDataHandler(parser, NoText);
    const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

void BenchParse(int repeat)
{
    std::printf("\n3. ParseXml of a 1 MB blob beside a bare expat parse with empty handlers\n");
    std::string text = "<DoActions>\n";
    for (int i = 0; text.size() < (1u << 20) - 200; ++i)
        text += "  <FileDoActionItem name=\"File" + std::to_string(i) +
                "\" version=\"3\"><File>C:\\Quorv\\Data\\file.txt</File><Operation>Write</Operation>"
                "<Data>text &amp; more</Data></FileDoActionItem>\n";
    text += "</DoActions>\n";
    std::vector<double> parse, destroy, bare;
    int status = -1;
    size_t children = 0;
    for (int i = 0; i < repeat; ++i) {
        double start = NowMs();
        {
            XmlDocument document = ParseXml(text);
            parse.push_back(NowMs() - start);
            status = document.status;
            children = document.root ? document.root->children.size() : 0;
            start = NowMs();
        }
        destroy.push_back(NowMs() - start);
        start = NowMs();
        BareExpat(text);
        bare.push_back(NowMs() - start);
    }
    const double p = Median(parse), b = Median(bare);
    std::printf("   %zu bytes, %zu items, status %d\n", text.size(), children, status);
    std::printf("   ParseXml:             %8.2f ms (median of %d; freeing the tree %.2f ms more)\n", p, repeat,
                Median(destroy));
    std::printf("   expat, empty handlers:%8.2f ms\n", b);
    std::printf("   ratio:                %8.2f\n", b > 0 ? p / b : 0);
}

// --- 4. Fetches ---

struct FetchFigures {
    int result;
    double wallMs, cpuMs;
};

FetchFigures TimeFetch(const std::string& url)
{
    const double cpu = CpuMs();
    const double start = NowMs();
    URLPtr fetcher(url);
    const int result = fetcher.IsInitialized() ? fetcher.Fetch() : -2;
    const FetchFigures figures = {result, NowMs() - start, CpuMs() - cpu};
    CloseLog();  // as a host operation would, so that the log is free for the plug-in
    return figures;
}

void BenchFetches(int repeat)
{
    std::printf("\n4. URLPtr::Fetch (the ping's request), wall and processor time\n");
    testing_support::LoopbackServer server(
        testing_support::LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n"));
    std::vector<double> wall, cpu;
    int result = 0;
    for (int i = 0; i < repeat; ++i) {
        const FetchFigures f = TimeFetch("http://" + server.Authority() + "/locver?p=a");
        wall.push_back(f.wallMs);
        cpu.push_back(f.cpuMs);
        result = f.result;
    }
    server.Stop();
    std::printf("   answered at once: -> %d, %7.1f ms wall, %5.0f ms processor (median of %d)\n", result,
                Median(wall), Median(cpu), repeat);
    const int port = testing_support::UnusedLoopbackPort();
    wall.clear();
    cpu.clear();
    for (int i = 0; i < std::min(repeat, 2); ++i) {
        const FetchFigures f = TimeFetch("http://127.0.0.1:" + std::to_string(port) + "/locver");
        wall.push_back(f.wallMs);
        cpu.push_back(f.cpuMs);
        result = f.result;
    }
    std::printf("   refused port:     -> %d, %7.1f ms wall, %5.0f ms processor (median of %zu)\n", result,
                Median(wall), Median(cpu), wall.size());
    RemoveTree(LogFolder());
}

// --- 5. From the application's exit to the end of the shutdown dialog ---

struct ShutdownFigures {
    int result = -1;
    double continueToExit = 0, exitToDialogGone = 0, exitToReturn = 0;
    bool ok = false;
};

ShutdownFigures TimeShutdown(const std::wstring& appFolder, int round)
{
    ShutdownFigures figures;
    const std::wstring exe = appFolder + L"\\Pellion.exe";
    const std::wstring windowClass = L"OxmBenchApp" + std::to_wstring(round);
    const std::wstring caption = L"OXM bench prompt " + std::to_wstring(GetCurrentProcessId());
    const std::wstring readyName = L"OxmBenchReady" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                   std::to_wstring(round);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
    std::wstring commandLine = L"\"" + exe + L"\" --class " + windowClass + L" --title OxmBench --on-close close" +
                               L" --lifetime 60000 --ready-event " + readyName;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION app = {};
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &app)) {
        CloseHandle(ready);
        return figures;
    }
    CloseHandle(app.hThread);
    const HANDLE waits[2] = {ready, app.hProcess};
    const bool started = WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
    CloseHandle(ready);
    if (!started) {
        TerminateProcess(app.hProcess, 1);
        CloseHandle(app.hProcess);
        return figures;
    }

    const std::string blob =
        "<PrePostApp><CmdLine>/app Lumera /mdiwc " + Utf8(windowClass) +
        " /mdiwn OxmBench /rk HKCU /rsk Software\\OXMBench\\App /rv Folder /exeapp Pellion.exe</CmdLine>"
        "<LocalizedStrings><S Identification=\"IDS_SHUTDOWN_TITLE\"><en_US>" + Utf8(caption) + "</en_US></S>"
        "<S Identification=\"IDS_AUTOSHUTDOWN_MSG_LUM\"><en_US>Close the application?</en_US></S>"
        "<S Identification=\"IDS_PLEASEWAIT_MSG_LUM\"><en_US>Please wait</en_US></S>"
        "<S Identification=\"IDS_SHUTDOWN_CONTINUE\"><en_US>Continue</en_US></S>"
        "<S Identification=\"IDS_SHUTDOWN_CANCEL\"><en_US>Cancel</en_US></S></LocalizedStrings></PrePostApp>";

    std::atomic<double> pressedAt{0}, exitedAt{0}, hiddenAt{0};
    std::atomic<bool> stop{false};
    std::thread presser([&] {
        HWND dialog = nullptr;
        for (const double start = NowMs(); !stop && NowMs() - start < 20000; Sleep(5))
            if ((dialog = FindWindowW(L"#32770", caption.c_str())) && IsWindowVisible(dialog))
                break;
        if (!dialog || stop)
            return;
        pressedAt = NowMs();
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), 0);
        // EndDialog hides the dialog first; under Xvfb it then waits for a window manager.
        for (const double start = NowMs(); !stop && NowMs() - start < 60000; Sleep(1))
            if (!IsWindowVisible(dialog)) {
                hiddenAt = NowMs();
                return;
            }
    });
    std::thread watcher([&] {
        if (WaitForSingleObject(app.hProcess, 60000) == WAIT_OBJECT_0)
            exitedAt = NowMs();
    });
    {
        Plugin plugin;
        figures.result = plugin.Loaded() ? plugin.PreApp(blob) : -1;
        const double returnedAt = NowMs();
        stop = true;
        presser.join();
        if (exitedAt == 0)
            TerminateProcess(app.hProcess, 1);
        watcher.join();
        figures.ok = pressedAt > 0 && exitedAt > 0 && hiddenAt > 0;
        figures.continueToExit = exitedAt - pressedAt;
        figures.exitToDialogGone = hiddenAt - exitedAt;
        figures.exitToReturn = returnedAt - exitedAt;
    }
    TerminateProcess(app.hProcess, 1);
    CloseHandle(app.hProcess);
    return figures;
}

// How long EndDialog keeps a bare dialog's DialogBox from returning. Under Xvfb, which has no
// window manager, Wine's X11 driver waits for one to withdraw the hidden window.
double g_endDialogAt = 0;

INT_PTR CALLBACK BareDialogProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG) {
        SetTimer(dialog, 1, 200, nullptr);
        return TRUE;
    }
    if (message == WM_TIMER) {
        KillTimer(dialog, 1);
        g_endDialogAt = NowMs();
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

double BareDialogEnd()
{
    struct {
        DLGTEMPLATE dialog;
        WORD menu, windowClass, title;
    } dialogTemplate = {};
    dialogTemplate.dialog.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE;
    dialogTemplate.dialog.cx = 100;
    dialogTemplate.dialog.cy = 40;
    if (DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &dialogTemplate.dialog, nullptr, BareDialogProc, 0) != 1)
        return -1;
    return NowMs() - g_endDialogAt;
}

void BenchShutdown(int repeat)
{
    std::printf("\n5. From the product application's exit to the end of the shutdown dialog\n");
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"oxm_bench_app";
    RemoveTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    if (!CopyFileW((BinFolder() + L"\\oxm_product_app.exe").c_str(), (folder + L"\\Pellion.exe").c_str(), FALSE)) {
        std::printf("   oxm_product_app.exe not found\n");
        return;
    }
    const std::wstring withSlash = folder + L"\\";
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\OXMBench\\App", L"Folder", REG_SZ, withSlash.c_str(),
                    static_cast<DWORD>((withSlash.size() + 1) * sizeof(wchar_t)));
    std::vector<double> toExit, toGone, toReturn;
    int result = -1;
    for (int round = 0; round < std::min(repeat, 3); ++round) {
        const ShutdownFigures f = TimeShutdown(folder, round);
        result = f.result;
        if (!f.ok) {
            std::printf("   round %d: no figures (PreApp -> %d; a display is needed)\n", round + 1, f.result);
            continue;
        }
        toExit.push_back(f.continueToExit);
        toGone.push_back(f.exitToDialogGone);
        toReturn.push_back(f.exitToReturn);
    }
    if (!toGone.empty()) {
        std::printf("   ProcessPreApp -> %d (median of %zu)\n", result, toGone.size());
        std::printf("   Continue to the application's exit:   %7.0f ms (first close request after 1 s)\n",
                    Median(toExit));
        std::printf("   exit to the dialog's end (hidden):    %7.0f ms (poll, bar run-out, 1 s done timer)\n",
                    Median(toGone));
        std::printf("   exit to ProcessPreApp's return:       %7.0f ms\n", Median(toReturn));
        std::printf("   floor, a bare dialog's EndDialog:     %7.0f ms (Wine waiting for a window manager)\n",
                    BareDialogEnd());
    }
    RemoveTree(folder);
    RemoveTree(LogFolder());
    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
    for (const wchar_t* key : {L"Software\\Quorv\\Pellion Lumera\\9.0\\Updater", L"Software\\Quorv\\Quorv Pellion\\9.0\\Updater"})
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"bUpdaterShutdown");
}

}  // namespace

int main(int argc, char** argv)
{
    int repeat = 5;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
    std::printf("oxm_bench: figures under Wine; each is a median of the runs named (nothing is checked)\n");
    BenchMap(repeat);
    BenchActions(repeat);
    BenchParse(repeat);
    BenchFetches(repeat);
    BenchShutdown(repeat);
    std::fflush(stdout);
    return 0;
}

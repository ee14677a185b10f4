// Prints what the library's work costs under Wine, each figure beside a floor measured in the
// same run, and the ratio between them: a floor is the least work that the call's job forces,
// done directly, with everything outside the timed part prepared before the timer starts.
// Measured call and floor run in pairs, and each figure is the median of its runs. It checks
// nothing: the goals are printed beside the ratios.
//
//   oxm_bench [--repeat N] [--only 1,3,...]
//
// 1. MapMissingCompURL on a small and a near-full log, beside one open of the log, the whole
//    file read, the call's lines written one write each, one close, the version query and the
//    Installer key's two values.
// 2. A ping of a loopback server that answers at once (ProcessActionBlob with one URL item),
//    beside a call whose only item writes a file plus a bare request and answer.
// 3. ProcessPreApp with the search for the application (not running), beside the same call
//    without a language tag, which does not search, plus one module snapshot of every process.
// 4. ProcessActionBlob with 1,000 to 8,000 registry values per doubling, beside the same values
//    written directly; file items, 1,000 and 2,000, beside their system calls.
// 5. ParseXml of a 1 MB blob beside a bare expat parse with empty handlers.
// 6. From the product application's exit to the end of the prompt and to ProcessPreApp's
//    return, beside a bare dialog's EndDialog (needs a display).
// 7. The per-call cost of the record: ProcessActionBlob with one file item against a record of
//    1,000 actions, beside the bare write of that record's text.
// 8. A ping through the forward proxy OXM_BENCH_PROXY names (tools/run-bench.sh starts tinyproxy),
//    set as the user's proxy, beside a call whose only item writes a file plus a bare request and
//    answer through the same proxy.
//
// It uses the Wine prefix's real log and data folders and a key below HKCU\Software\OXMBench,
// and removes them when done.
#include "client/plugin_client.h"
#include "common/timing.h"
#include "support/loopback_server.h"
#include "support/proxy_settings.h"
#include "log/diagnostic_log.h"
#include "platform/handles.h"
#include "protocol/host_protocol.h"
#include "xml/xml_tree.h"
#include "xml/xml_writer.h"

#include <winsock2.h>
#include <expat.h>
#include <shlobj.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kMapURL[] = "http://x/?type=T&name=N&version=1&lang=en_US&os=Windows&osver=5.1&appid=App9lum&cpu=x86";
// The sections that write below this key delete it with everything in it, so nothing worth keeping
// may live there.
const wchar_t kBenchKey[] = L"Software\\OXMBench";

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

// Lies inside the log folder, so RemoveTree(LogFolder()) takes the saved records with it.
std::wstring DataFolder()
{
    return LogFolder() + L"\\Data";
}

// GetTempPathW ends its result with a backslash, so the name is appended directly. The folder
// itself is not created here.
std::wstring TempFolder(const wchar_t* name)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name;
}

const char kProductId[] = "OXMBench_en_US";

// The host's semaphore, which ProcessActionBlob opens and releases once per call.
class HostSemaphore {
public:
    // The count starts at 0 and has a very high maximum, so one release per call fits although
    // nothing here waits on it. The named object lasts as long as a handle to it is open, so an
    // instance has to outlive the calls that need it.
    HostSemaphore() : handle_(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, oxm_protocol::kHostSemaphoreName)) {}

private:
    UniqueHandle handle_;
};

// One pair of timings in milliseconds: the library call and the direct work it is compared with.
struct Figure {
    double measured, floor;
};

// "label   measured ms   floor ms   ratio" with the goal, if any, after it.
void PrintRatio(const char* label, double measured, double floor, const char* goal = nullptr)
{
    // A floor of 0 prints the ratio 0 and avoids the division.
    std::printf("   %-44s %9.3f ms  floor %9.3f ms  ratio %6.2f%s%s\n", label, measured, floor,
                floor > 0 ? measured / floor : 0.0, goal ? "  goal " : "", goal ? goal : "");
}

// The two medians are taken separately, so the ratio printed later is one of medians and not a
// median of ratios. The runs 2/1, 9/3 and 4/2 give 4 over 2, whichever runs these values came
// from.
Figure Medians(const std::vector<Figure>& runs)
{
    std::vector<double> measured, floor;
    for (const Figure& f : runs) {
        measured.push_back(f.measured);
        floor.push_back(f.floor);
    }
    return {Median(measured), Median(floor)};
}

// Empties the folder depth first, because RemoveDirectoryW refuses a folder that still has
// entries. Failures are ignored, so a path that does not exist is simply passed over.
void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW found;
    UniqueFindHandle search(FindFirstFileW((path + L"\\*").c_str(), &found));
    if (search) {
        do {
            const std::wstring name = found.cFileName;
            // These two entries stand for the folder itself and its parent; following them would
            // recurse without end or delete outside the tree.
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            // DeleteFileW refuses a read-only file, so the attribute is cleared first.
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(search.get(), &found));
    }
    RemoveDirectoryW(path.c_str());
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    // CREATE_ALWAYS drops the old content, which lets BenchMap cut a grown log back to its seed.
    // If the file cannot be opened, nothing is written and nothing is reported.
    UniqueFileHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    DWORD written = 0;
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// A file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return bytes;
    bytes.resize(GetFileSize(file.get(), nullptr));
    DWORD got = 0;
    ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr);
    // Keeps just the bytes really read, in case there were fewer than the size announced.
    bytes.resize(got);
    return bytes;
}

// The built plug-in beside the program, loaded and called through the host's client library.
class Plugin {
public:
    Plugin()
    {
        // If loading fails, criteria_ stays empty, and that is what Loaded reports.
        if (library_.Load(oxm_client::PluginBesideProgram()) == oxm_client::LoadStatus::Loaded)
            criteria_ = library_.Create();
    }
    bool Loaded() const { return static_cast<bool>(criteria_); }
    int Map(std::string& out)
    {
        // The buffer is zeroed, so out becomes an empty string if the call writes nothing.
        char buffer[2048] = {};
        unsigned long capacity = sizeof buffer;
        const oxm_client::ResultCode code = criteria_.MapMissingCompURL(nullptr, "", kMapURL, buffer, capacity);
        out = buffer;
        return static_cast<int>(code);
    }
    int Actions(const std::string& productId, const std::string& blob)
    {
        return static_cast<int>(criteria_.ProcessActionBlob(productId.c_str(), "", blob.c_str()));
    }
    // BenchPreAppSearch passes an empty language to get the call that does not search.
    int PreApp(const std::string& blob, const char* language = "en_US")
    {
        return static_cast<int>(criteria_.ProcessPreApp(nullptr, "", blob.c_str(), nullptr, language));
    }

private:
    oxm_client::PluginLibrary library_;
    oxm_client::Criteria criteria_;  // destroyed before the library unloads
};

// --- 1. MapMissingCompURL ---

std::string LogOf(size_t size)
{
    const std::string line = "01/01/2026 (00:00:00) : a line of an earlier run, as long as most are\r\n";
    std::string text;
    while (text.size() + line.size() <= size)
        text += line;
    // Dots bring the text to the exact size. The line is 71 bytes long, so 4096 bytes take 57
    // lines (4047 bytes) and 49 dots; this last piece has no line end.
    text.append(size - text.size(), '.');
    return text;
}

// The lines a call appended to the seed, each with its line end.
std::vector<std::string> LinesAfter(const std::string& seed, const std::string& grown)
{
    std::vector<std::string> lines;
    // If the file came back shorter than the seed, reading starts at its end and no lines result.
    size_t at = std::min(seed.size(), grown.size());
    while (at < grown.size()) {
        size_t end = grown.find("\r\n", at);
        // A last piece without a line end still counts as a line: "a\r\nb" after the seed gives
        // "a\r\n" and "b".
        end = end == std::string::npos ? grown.size() : end + 2;
        lines.push_back(grown.substr(at, end - at));
        at = end;
    }
    return lines;
}

// What the log's format and the request's facts force: one open of the log, the whole file
// read, one write per line, one close; the version query and the Installer key's two values.
struct MapFloor {
    std::wstring longPath;
    // Taken from a real call by LinesAfter, so the floor writes the same bytes in the same number
    // of writes.
    std::vector<std::string> lines;
    // Sized by BenchMap to one byte more than the seed, so a single read takes in the whole log.
    std::vector<char> buffer;
    std::wstring installerKey;

    // The file handle closes when the function returns, which puts the close inside the caller's
    // timing.
    void Run()
    {
        // Share mode 0 lets this open succeed only while nobody else has the log open.
        UniqueFileHandle file(CreateFileW(longPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr));
        if (!file)
            return;
        DWORD got = 0;
        ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
        OSVERSIONINFOEXW version = {};
        // GetVersionExW reads the size to learn which structure it was given, and fails without
        // it.
        version.dwOSVersionInfoSize = sizeof version;
        GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version));
        UniqueHkey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, installerKey.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS) {
            // The results are ignored because just the cost of the two queries counts. The size is
            // set anew for each value, since the query overwrites it.
            for (const wchar_t* name : {L"VersionMax", L"VersionMin"}) {
                DWORD value = 0, size = sizeof value, type = 0;
                RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
            }
            key.reset();
        }
        for (const std::string& line : lines) {
            // One seek and one write per line, not a single joined write, so the number of calls
            // grows with the number of lines.
            SetFilePointer(file.get(), 0, nullptr, FILE_END);
            DWORD written = 0;
            WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        }
    }
};

void BenchMap(int repeat)
{
    std::printf("\n1. MapMissingCompURL beside its floor (open, read all, one write per line, close; version "
                "query, Installer key's two values)\n");
    RemoveTree(LogFolder());
    // CreateDirectoryW makes one level at a time, so the parent folder comes first.
    CreateDirectoryW((LocalAppData() + L"\\Quorv").c_str(), nullptr);
    CreateDirectoryW(LogFolder().c_str(), nullptr);
    Plugin plugin;
    if (!plugin.Loaded()) {
        std::printf("   the plug-in did not load\n");
        return;
    }
    std::string url;
    plugin.Map(url);  // the first call of a process also finds the folders
    struct Size {
        const char* label;
        size_t bytes;
    } sizes[] = {{"4 KiB log", 4096}, {"near-full log (130,000 bytes)", 130000}};
    for (const Size& size : sizes) {
        const std::string seed = LogOf(size.bytes);
        WriteBytes(LogPath(), seed);
        // This untimed call shows which lines a call appends to the seed; the floor is built from
        // them before the timed pairs start.
        const int code = plugin.Map(url);
        MapFloor floor;
        floor.longPath = L"\\\\?\\" + LogPath();
        floor.lines = LinesAfter(seed, ReadBytes(LogPath()));
        floor.buffer.resize(seed.size() + 1);
        floor.installerKey = L"SOFTWARE\\Quorv\\Pellion Lumera\\9.0\\Installer";
        std::vector<Figure> runs;
        for (int i = 0; i < repeat * 4; ++i) {
            Figure f = {};
            // Both halves append to the log, so it is set back to the seed before each of them.
            // Otherwise the log would grow from run to run and the two sides would read different
            // sizes.
            WriteBytes(LogPath(), seed);
            double start = NowMs();
            plugin.Map(url);
            f.measured = NowMs() - start;
            WriteBytes(LogPath(), seed);
            start = NowMs();
            floor.Run();
            f.floor = NowMs() - start;
            runs.push_back(f);
        }
        const Figure m = Medians(runs);
        std::printf("   %s: -> %d, %zu log lines, URL of %zu bytes (median of %zu)\n", size.label, code,
                    floor.lines.size(), url.size(), runs.size());
        PrintRatio(size.label, m.measured, m.floor, "<= 2.0");
    }
    RemoveTree(LogFolder());
}

// --- 2. A loopback ping ---

std::string FileItem(const std::string& name, const std::wstring& folder)
{
    // The name goes into the XML unescaped and also names the file, so callers have to keep to
    // characters that are valid in both.
    return "<FileDoActionItem name=\"" + name + "\" version=\"1\"><File>" + oxm_client::ToUtf8(folder) + "\\" + name +
           ".txt</File><Operation>Write</Operation><Data>content of " + name + "</Data></FileDoActionItem>";
}

// One request and its answer over a blocking socket to address:port, everything but the
// exchange made before.
double BareExchange(const char* address, int port, const std::string& request)
{
    // Takes a numeric IPv4 address, because inet_addr resolves no host names.
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<u_short>(port));
    peer.sin_addr.s_addr = inet_addr(address);
    char answer[4096];
    // Creating the socket and connecting are inside the timing, as is the close; just the address
    // and the request are ready beforehand.
    const double start = NowMs();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // A time of 0 stands for a socket that could not be made.
    if (s == INVALID_SOCKET)
        return 0;
    if (connect(s, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
        // The request goes out in one send; what comes back is dropped, and the loop ends when the
        // peer closes the connection or an error occurs.
        send(s, request.data(), static_cast<int>(request.size()), 0);
        while (recv(s, answer, sizeof answer, 0) > 0) {
        }
    }
    closesocket(s);
    return NowMs() - start;
}

// Ping calls of the server beside file-item calls plus the bare exchange, in pairs; prints
// the medians under label.
void PingPairs(int repeat, const testing_support::LoopbackServer& server, const char* label,
               const std::function<double()>& exchange)
{
    const std::wstring folder = TempFolder(L"oxm_bench_ping");
    RemoveTree(LogFolder());
    RemoveTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    std::vector<Figure> runs;
    std::vector<double> fileCalls, exchanges;
    // Holds the result of the latest ping, which is printed as a sign of whether the calls worked.
    int code = -1;
    {
        // Declared before the plug-in and so destroyed after it, which keeps the semaphore there
        // until the library has unloaded.
        HostSemaphore semaphore;
        Plugin plugin;
        std::string url;
        plugin.Map(url);
        // An untimed call first, so that work done once per load does not fall on the first pair.
        plugin.Actions(kProductId, "<DoActions>" + FileItem("Warm", folder) + "</DoActions>");
        for (int i = 0; i < repeat * 2; ++i) {
            // The number gives each pair its own item names, so no timed call repeats an item of
            // an earlier one.
            const std::string n = std::to_string(i);
            const std::string ping = "<DoActions><URLDoActionItem name=\"Ping" + n + "\" version=\"1\"><URL>http://" +
                                     server.Authority() + "/locver</URL><Operation>LocVerPing</Operation>"
                                     "</URLDoActionItem></DoActions>";
            const std::string file = "<DoActions>" + FileItem("File" + n, folder) + "</DoActions>";
            Figure f = {};
            double start = NowMs();
            code = plugin.Actions(kProductId, ping);
            f.measured = NowMs() - start;
            start = NowMs();
            plugin.Actions(kProductId, file);
            const double fileCall = NowMs() - start;
            const double bare = exchange();
            // The file-item call stands for the cost of any action call and the exchange for the
            // network part. Calls of 3 ms and 1 ms make a floor of 4 ms for that pair.
            f.floor = fileCall + bare;
            fileCalls.push_back(fileCall);
            exchanges.push_back(bare);
            runs.push_back(f);
        }
    }
    const Figure m = Medians(runs);
    std::printf("   %s -> %d; file-item call %.3f ms, bare exchange %.3f ms (median of %zu)\n", label, code,
                Median(fileCalls), Median(exchanges), runs.size());
    PrintRatio(label, m.measured, m.floor, "<= 1.5");
    // The block above has ended, so the library is unloaded and what it saved while unloading is
    // removed too.
    RemoveTree(folder);
    RemoveTree(LogFolder());
}

void BenchPing(int repeat)
{
    std::printf("\n2. A ping of a loopback server that answers at once, beside a call whose only item writes a "
                "file plus a bare request and answer\n");
    // For the sockets this program opens itself in BareExchange, which needs Winsock started.
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    testing_support::LoopbackServer server(
        testing_support::LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n"));
    // Asks for the same path as the ping built in PingPairs and has to change with it.
    const std::string request = "GET /locver HTTP/1.0\r\nHost: " + server.Authority() + "\r\n\r\n";
    PingPairs(repeat, server, "ping call", [&] { return BareExchange("127.0.0.1", server.Port(), request); });
    server.Stop();
}

// --- 8. A ping through a forward proxy ---

void BenchProxiedPing(int repeat)
{
    std::printf("\n8. A ping through a forward proxy (the user's proxy setting), beside a call whose only item "
                "writes a file plus a bare request and answer through the same proxy\n");
    const char* named = std::getenv("OXM_BENCH_PROXY");
    const std::string proxy = named ? named : "";
    // The last colon splits host and port. The host part must be a numeric address, because it
    // goes to BareExchange as it is.
    const size_t colon = proxy.rfind(':');
    if (colon == std::string::npos) {
        std::printf("   skipped: OXM_BENCH_PROXY names no proxy host:port (tools/run-bench.sh starts tinyproxy)\n");
        return;
    }
    const std::string proxyHost = proxy.substr(0, colon);
    const int proxyPort = std::atoi(proxy.c_str() + colon + 1);
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    testing_support::LoopbackServer server(
        testing_support::LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n"));
    // The service is on loopback: only "<-loopback>" sends it through the proxy.
    testing_support::ProxySettingsGuard settings;
    settings.SetUser(testing_support::kProxyDirect | testing_support::kProxyNamed, proxy, "<-loopback>");
    // A proxy needs the full URL in the request line to know where to forward, unlike the direct
    // request of BenchPing, which names just the path.
    const std::string request = "GET http://" + server.Authority() + "/locver HTTP/1.0\r\nHost: " +
                                server.Authority() + "\r\n\r\n";
    PingPairs(repeat, server, "proxied ping call",
              [&] { return BareExchange(proxyHost.c_str(), proxyPort, request); });
    server.Stop();
}

// --- 3. ProcessPreApp's search for the application ---

// One module snapshot of every process, each entry's path read.
size_t SnapshotWalk()
{
    // Counts modules with a path; reading the path of each entry is part of the walk that is
    // timed.
    size_t modules = 0;
    // CreateToolhelp32Snapshot fails with INVALID_HANDLE_VALUE, as CreateFileW does, hence the
    // file handle type.
    UniqueFileHandle processes(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!processes)
        return 0;
    PROCESSENTRY32W process = {};
    // Both entry structures must carry their size before the first call, or the enumeration fails.
    process.dwSize = sizeof process;
    for (BOOL more = Process32FirstW(processes.get(), &process); more;
         more = Process32NextW(processes.get(), &process)) {
        UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process.th32ProcessID));
        // Processes whose modules cannot be listed are skipped and add nothing to the count.
        if (!snapshot)
            continue;
        MODULEENTRY32W module = {};
        module.dwSize = sizeof module;
        for (BOOL next = Module32FirstW(snapshot.get(), &module); next; next = Module32NextW(snapshot.get(), &module))
            modules += module.szExePath[0] != 0;
    }
    return modules;
}

// The former way, for comparison: a module table and one name query per module, which under
// Wine reads the process's module list again for every module.
void ModuleTableWalk()
{
    UniqueFileHandle processes(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!processes)
        return;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(processes.get(), &entry); more; more = Process32NextW(processes.get(), &entry)) {
        // OpenProcess fails with null and not with INVALID_HANDLE_VALUE, hence the other handle
        // type than for the snapshot.
        UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID));
        if (!process)
            continue;
        HMODULE table[1024];
        DWORD needed = 0;
        if (EnumProcessModules(process.get(), table, sizeof table, &needed)) {
            wchar_t name[520];
            // needed is the size for the full module list, even where the table was too small, so
            // both limits apply: with 1,100 modules the first 1,024 are named.
            for (DWORD m = 0; m < needed / sizeof(HMODULE) && m < 1024; ++m)
                GetModuleFileNameExW(process.get(), table[m], name, 520);
        }
    }
}

// Puts a copy of the helper program under the name Pellion.exe into a fresh folder and stores that
// folder in the registry. The key and value must match /rsk and /rv in the blobs of sections 3 and
// 6, and the file name must match /exeapp. Returns an empty string if the copy fails.
std::wstring ProductAppFolder()
{
    const std::wstring folder = TempFolder(L"oxm_bench_app");
    RemoveTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    if (!CopyFileW((oxm_client::ProgramFolder() + L"\\oxm_product_app.exe").c_str(), (folder + L"\\Pellion.exe").c_str(), FALSE))
        return std::wstring();
    const std::wstring withSlash = folder + L"\\";
    // The size is in bytes and includes the terminating zero. The key lies below kBenchKey and
    // goes away with it.
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\OXMBench\\App", L"Folder", REG_SZ, withSlash.c_str(),
                    static_cast<DWORD>((withSlash.size() + 1) * sizeof(wchar_t)));
    return folder;
}

// These values lie outside kBenchKey, so deleting that key does not reach them. Just the value is
// deleted; the keys around it stay.
void ClearShutdownFlags()
{
    for (const wchar_t* key :
         {L"Software\\Quorv\\Pellion Lumera\\9.0\\Updater", L"Software\\Quorv\\Quorv Pellion\\9.0\\Updater"})
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"bUpdaterShutdown");
}

void BenchPreAppSearch(int repeat)
{
    std::printf("\n3. ProcessPreApp searching for an application that does not run, beside the same call "
                "without a language tag (no search) plus one module snapshot walk of every process\n");
    const std::wstring folder = ProductAppFolder();
    if (folder.empty()) {
        std::printf("   oxm_product_app.exe not found\n");
        return;
    }
    // The window class and title are ones no window is expected to have, and the application is
    // not started, so the search runs through without a match.
    const std::string blob =
        "<PrePostApp><CmdLine>/app Lumera /mdiwc OxmBenchNoSuchClass /mdiwn OxmBenchNoSuchTitle /rk HKCU "
        "/rsk Software\\OXMBench\\App /rv Folder /exeapp Pellion.exe</CmdLine><LocalizedStrings>"
        "<S Identification=\"IDS_SHUTDOWN_TITLE\"><en_US>Bench</en_US></S></LocalizedStrings></PrePostApp>";
    std::vector<Figure> runs;
    std::vector<double> bare, walks;
    int code = -1;
    size_t modules = 0;
    {
        Plugin plugin;
        // An untimed call first, so that one-time work of a fresh load stays out of the first run.
        plugin.PreApp(blob, "");
        for (int i = 0; i < repeat * 2; ++i) {
            Figure f = {};
            double start = NowMs();
            code = plugin.PreApp(blob, "en_US");
            f.measured = NowMs() - start;
            start = NowMs();
            plugin.PreApp(blob, "");
            const double call = NowMs() - start;
            start = NowMs();
            modules = SnapshotWalk();
            const double walk = NowMs() - start;
            // The floor adds the call without a search to one snapshot walk, both measured right
            // after the full call of the same run.
            f.floor = call + walk;
            bare.push_back(call);
            walks.push_back(walk);
            runs.push_back(f);
        }
    }
    // Timed on its own after the pairs and printed for comparison; it is no part of the floor.
    std::vector<double> tables;
    for (int i = 0; i < repeat; ++i) {
        const double start = NowMs();
        ModuleTableWalk();
        tables.push_back(NowMs() - start);
    }
    const Figure m = Medians(runs);
    std::printf("   ProcessPreApp -> %d; without the search %.2f ms, snapshot walk %.2f ms over %zu modules "
                "(median of %zu); the former module table with a name query per module %.2f ms\n", code,
                Median(bare), Median(walks), modules, runs.size(), Median(tables));
    PrintRatio("ProcessPreApp with the search", m.measured, m.floor, "<= 1.5");
    RemoveTree(folder);
    RemoveTree(LogFolder());
    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
    ClearShutdownFlags();
}

// --- 4. Action runs against their size ---

std::string FileItems(int count, const std::wstring& folder)
{
    std::string blob = "<DoActions>";
    // "File00007" takes 9 characters and the terminating zero, so 32 is ample; the padding keeps
    // the items equally long at the counts used here.
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "File%05d", i);
        blob += FileItem(name, folder);
    }
    return blob + "</DoActions>";
}

// Builds count + 1 items that work as one chain. The first names the key, the later ones go on
// from it with continue="yes", and the closing WriteKey item writes the collected values. For a
// count of 2 these are Value00000 with the key, Value00001 and WriteValues.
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
    // Milliseconds for ProcessActionBlob alone and for destroying the plug-in, which unloads the
    // library.
    double runMs, unloadMs;
};

// One run of the blob in a fresh load of the library with no record, after a call that finds
// the folders; the unload saves the record where the library keeps it until then.
ActionFigures TimeActions(const std::string& blob, const std::wstring& folder)
{
    // Log, record, files and registry values of an earlier run are cleared, so that each run
    // starts from the same state. What this run leaves behind stays for the next call or for the
    // caller to remove.
    RemoveTree(LogFolder());
    RemoveTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
    HostSemaphore semaphore;
    ActionFigures figures = {};
    // Held by pointer so that the unload happens at the timed reset below and not at the end of
    // the function.
    auto plugin = std::make_unique<Plugin>();
    std::string url;
    plugin->Map(url);
    const double start = NowMs();
    plugin->Actions(kProductId, blob);
    figures.runMs = NowMs() - start;
    const double unload = NowMs();
    plugin.reset();
    figures.unloadMs = NowMs() - unload;
    return figures;
}

// The system calls one file item makes, done directly for count new files in an empty folder:
// each folder of the path made (it exists), the file opened or created, cut, written, closed.
double FileCallsFloor(int count, const std::wstring& folder)
{
    RemoveTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    std::vector<std::wstring> levels;
    // Starting at index 3 steps over the drive root. For C:\Temp\oxm the first backslash found is
    // at 7, giving C:\Temp, and the full folder is added after the loop.
    for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1))
        levels.push_back(L"\\\\?\\" + folder.substr(0, at));
    levels.push_back(L"\\\\?\\" + folder);
    std::vector<std::wstring> paths;
    wchar_t name[32];
    for (int i = 0; i < count; ++i) {
        std::swprintf(name, 32, L"\\File%05d.txt", i);
        paths.push_back(L"\\\\?\\" + folder + name);
    }
    const double start = NowMs();
    for (const std::wstring& path : paths) {
        for (const std::wstring& level : levels)
            CreateDirectoryW(level.c_str(), nullptr);
        // The handle closes at the end of each pass, so the close is part of the time.
        UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr));
        if (!file)
            continue;
        SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
        SetEndOfFile(file.get());
        DWORD written = 0;
        // The text is 20 characters long, the same length as the data FileItem makes for a name of
        // the form File00000; no terminating zero is written.
        WriteFile(file.get(), "content of File00000", 20, &written, nullptr);
    }
    const double elapsed = NowMs() - start;
    RemoveTree(folder);
    return elapsed;
}

// The registry calls of one WriteKey over count string values, done directly: the key created,
// every value set and flushed (a value's write flushes its key), the key closed. Names and data
// are made before the timer starts.
double RegistryCallsFloor(int count)
{
    // Starts without the key, so that creating it is part of the measured work, as it is in
    // TimeActions.
    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
    std::vector<std::wstring> names, data;
    wchar_t text[32];
    for (int i = 0; i < count; ++i) {
        std::swprintf(text, 32, L"Value%05d", i);
        names.push_back(text);
        std::swprintf(text, 32, L"data of Value%05d", i);
        data.push_back(text);
    }
    const double start = NowMs();
    UniqueHkey key;
    // The same key as in RegistryValues. If it cannot be created the time is 0, and BenchActions
    // guards its ratios against that divisor.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\OXMBench\\Values", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS)
        return 0;
    for (int i = 0; i < count; ++i) {
        // The size is in bytes and includes the terminating zero: "data of Value00000" has 18
        // characters, so (18 + 1) * 2 = 38 bytes.
        RegSetValueExW(key.get(), names[i].c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data[i].c_str()),
                       static_cast<DWORD>((data[i].size() + 1) * sizeof(wchar_t)));
        RegFlushKey(key.get());
    }
    // Closed by hand before the clock is read; left to the destructor, the close would fall
    // outside the time.
    key.reset();
    const double elapsed = NowMs() - start;
    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
    return elapsed;
}

void BenchActions(int repeat)
{
    std::printf("\n4. ProcessActionBlob against the number of items (linear: 2 per doubling)\n");
    const std::wstring folder = TempFolder(L"oxm_bench_files");
    // With the default repeat of 5 this gives 3 runs for the files and 5 for the registry; a
    // repeat of 1 gives 1 and 3.
    const int runs = std::max(1, repeat / 2 + 1);
    const int registryRuns = std::max(3, repeat);

    std::printf("   registry values, each run beside the same values written directly:\n");
    // Each count has to be double the one before, because the ratios below are read as growth per
    // doubling. The file items use just the first two.
    const int counts[] = {1000, 2000, 4000, 8000};
    double run[4] = {}, direct[4] = {};
    std::string blobs[4];
    std::vector<double> runTimes[4], directTimes[4];
    for (int k = 0; k < 4; ++k)
        blobs[k] = RegistryValues(counts[k]);
    // Every size in each pass, so that a change of the machine's load falls on all of them and
    // not on one doubling.
    for (int i = 0; i < registryRuns; ++i) {
        for (int k = 0; k < 4; ++k) {
            runTimes[k].push_back(TimeActions(blobs[k], folder).runMs);
            directTimes[k].push_back(RegistryCallsFloor(counts[k]));
        }
    }
    for (int k = 0; k < 4; ++k) {
        run[k] = Median(runTimes[k]);
        direct[k] = Median(directTimes[k]);
        std::printf("   %5d values: run %8.1f ms, written directly %8.1f ms, the library's own share %8.1f ms\n",
                    counts[k], run[k], direct[k], run[k] - direct[k]);
    }
    for (int k = 1; k < 4; ++k) {
        // The library's own share can grow faster than the total shows. If the run goes from 100
        // to 210 ms and the direct writing from 80 to 160, the total grows 2.1 times but the share
        // goes from 20 to 50, which is 2.5 times. A share of 0 or less before the doubling prints
        // 0.
        const double own = run[k] - direct[k], ownBefore = run[k - 1] - direct[k - 1];
        std::printf("   %5d -> %5d: run %.2f, direct %.2f, beyond the registry work %.2f  goal <= 2.1\n",
                    counts[k - 1], counts[k], run[k - 1] > 0 ? run[k] / run[k - 1] : 0,
                    direct[k - 1] > 0 ? direct[k] / direct[k - 1] : 0, ownBefore > 0 ? own / ownBefore : 0);
    }

    std::printf("   file items, each run beside the same system calls made directly:\n");
    double fileRun[2] = {}, fileDirect[2] = {};
    for (int k = 0; k < 2; ++k) {
        const int count = counts[k];
        const std::string blob = FileItems(count, folder);
        // These vectors hide the arrays of the same names used for the registry values above.
        std::vector<double> runTimes, unloadTimes, directTimes;
        for (int i = 0; i < runs; ++i) {
            const ActionFigures f = TimeActions(blob, folder);
            runTimes.push_back(f.runMs);
            unloadTimes.push_back(f.unloadMs);
            directTimes.push_back(FileCallsFloor(count, folder));
        }
        fileRun[k] = Median(runTimes);
        fileDirect[k] = Median(directTimes);
        std::printf("   %5d files: run %8.1f ms (unload %.1f ms), calls made directly %8.1f ms\n", count, fileRun[k],
                    Median(unloadTimes), fileDirect[k]);
    }
    // The two counts are fixed in the text and must follow counts[0] and counts[1] if those
    // change.
    std::printf("    1000 ->  2000: run %.2f, direct %.2f\n", fileRun[0] > 0 ? fileRun[1] / fileRun[0] : 0,
                fileDirect[0] > 0 ? fileDirect[1] / fileDirect[0] : 0);
    RemoveTree(folder);
    RemoveTree(LogFolder());
    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
}

// --- 5. ParseXml of 1 MB beside bare expat ---

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoText(void*, const XML_Char*, int) {}

double BareExpat(const std::string& text)
{
    const double start = NowMs();
    XML_Parser parser = XML_ParserCreate(nullptr);
    // With handlers set, expat really delivers its events, so their delivery counts towards the
    // floor although nothing is done with them.
    XML_SetElementHandler(parser, NoStart, NoEnd);
    XML_SetCharacterDataHandler(parser, NoText);
    // The final 1 tells expat that this is the whole document.
    XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
    XML_ParserFree(parser);
    return NowMs() - start;
}

void BenchParse(int repeat)
{
    std::printf("\n5. ParseXml of a 1 MB blob beside a bare expat parse with empty handlers\n");
    std::string text = "<DoActions>\n";
    // Stops 200 bytes short of 1 MiB. An item takes about 160 bytes and the closing tag 13, so the
    // finished text stays below 1,048,576 bytes.
    for (int i = 0; text.size() < (1u << 20) - 200; ++i)
        text += "  <FileDoActionItem name=\"File" + std::to_string(i) +
                "\" version=\"3\"><File>C:\\Quorv\\Data\\file.txt</File><Operation>Write</Operation>"
                "<Data>text &amp; more</Data></FileDoActionItem>\n";
    text += "</DoActions>\n";
    { XmlDocument warm = ParseXml(text); }
    std::vector<Figure> runs;
    std::vector<double> destroy;
    int status = -1;
    size_t children = 0;
    for (int i = 0; i < repeat * 2; ++i) {
        Figure f = {};
        double start = NowMs();
        {
            XmlDocument document = ParseXml(text);
            f.measured = NowMs() - start;
            // Status and child count are copied out now because the tree is gone after the block.
            status = static_cast<int>(document.status);
            children = document.root ? document.root->children.size() : 0;
            // Started again as the last step of the block, so that the time read behind it covers
            // just the freeing of the tree.
            start = NowMs();
        }
        destroy.push_back(NowMs() - start);
        f.floor = BareExpat(text);
        runs.push_back(f);
    }
    const Figure m = Medians(runs);
    std::printf("   %zu bytes, %zu items, status %d; freeing the tree %.2f ms more (median of %zu)\n", text.size(),
                children, status, Median(destroy), runs.size());
    PrintRatio("ParseXml, 1 MB", m.measured, m.floor, "<= 1.5");
}

// --- 6. From the application's exit to the end of the shutdown dialog ---

struct ShutdownFigures {
    // result stays -1 when the library was not called. The times mean something only when ok is
    // true, which needs the press, the exit and the hiding all to have been seen.
    int result = -1;
    double continueToExit = 0, exitToDialogGone = 0, exitToReturn = 0;
    bool ok = false;
};

// Starts the helper program and lets ProcessPreApp ask for it to be closed. That call blocks this
// thread, so one thread presses the prompt's button and watches it hide while another waits for
// the program to exit. The three moments are compared after both threads have ended.
ShutdownFigures TimeShutdown(const std::wstring& appFolder, int round)
{
    ShutdownFigures figures;
    const std::wstring exe = appFolder + L"\\Pellion.exe";
    // A class name per round keeps the search of one round from matching a window of another.
    const std::wstring windowClass = L"OxmBenchApp" + std::to_wstring(round);
    const std::wstring caption = L"OXM bench prompt " + std::to_wstring(GetCurrentProcessId());
    const std::wstring readyName = L"OxmBenchReady" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                   std::to_wstring(round);
    // Created before the program starts, so that it finds the event by name. It is a manual-reset
    // event and stays signalled once set.
    UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
    std::wstring commandLine = L"\"" + exe + L"\" --class " + windowClass + L" --title OxmBench --on-close close" +
                               L" --lifetime 60000 --ready-event " + readyName;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION app = {};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &app))
        return figures;
    UniqueHandle appThread(app.hThread);
    UniqueHandle appProcess(app.hProcess);
    const HANDLE waits[2] = {ready.get(), app.hProcess};
    // Waits for the ready event or the exit of the program, whichever comes first. WAIT_OBJECT_0
    // means the event; a program that ends early gives the next value and does not use up the 20
    // seconds.
    const bool started = WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
    ready.reset();
    appThread.reset();
    if (!started) {
        TerminateProcess(app.hProcess, 1);
        return figures;
    }

    // The caption holds this program's process id, and the presser thread finds the dialog by
    // exactly this title.
    const std::string blob =
        "<PrePostApp><CmdLine>/app Lumera /mdiwc " + oxm_client::ToUtf8(windowClass) +
        " /mdiwn OxmBench /rk HKCU /rsk Software\\OXMBench\\App /rv Folder /exeapp Pellion.exe</CmdLine>"
        "<LocalizedStrings><S Identification=\"IDS_SHUTDOWN_TITLE\"><en_US>" + oxm_client::ToUtf8(caption) + "</en_US></S>"
        "<S Identification=\"IDS_AUTOSHUTDOWN_MSG_LUM\"><en_US>Close the application?</en_US></S>"
        "<S Identification=\"IDS_PLEASEWAIT_MSG_LUM\"><en_US>Please wait</en_US></S>"
        "<S Identification=\"IDS_SHUTDOWN_CONTINUE\"><en_US>Continue</en_US></S>"
        "<S Identification=\"IDS_SHUTDOWN_CANCEL\"><en_US>Cancel</en_US></S></LocalizedStrings></PrePostApp>";

    // Written by the helper threads and read here, hence atomic. A time of 0 means that the moment
    // was not seen.
    std::atomic<double> pressedAt{0}, exitedAt{0}, hiddenAt{0};
    std::atomic<bool> stop{false};
    std::thread presser([&] {
        HWND dialog = nullptr;
        for (const double start = NowMs(); !stop && NowMs() - start < 20000; Sleep(5))
            if ((dialog = FindWindowW(L"#32770", caption.c_str())) && IsWindowVisible(dialog))
                break;
        if (!dialog || stop)
            return;
        // The time is taken before the click is posted. Posting returns at once, so the thread can
        // start watching for the dialog to hide while the click is still being handled.
        pressedAt = NowMs();
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), 0);
        // EndDialog hides the dialog first; under Xvfb it then waits for a window manager.
        for (const double start = NowMs(); !stop && NowMs() - start < 60000; Sleep(1))
            if (!IsWindowVisible(dialog)) {
                // Polled with Sleep(1), so the moment is exact to about the length of one sleep.
                hiddenAt = NowMs();
                return;
            }
    });
    std::thread watcher([&] {
        // Uses the handle appProcess owns, which therefore has to stay open until this thread is
        // joined.
        if (WaitForSingleObject(app.hProcess, 60000) == WAIT_OBJECT_0)
            exitedAt = NowMs();
    });
    {
        Plugin plugin;
        figures.result = plugin.Loaded() ? plugin.PreApp(blob) : -1;
        const double returnedAt = NowMs();
        // Ends both polling loops of the presser, so the join below returns even if no dialog ever
        // appeared.
        stop = true;
        presser.join();
        // If no exit has been seen by now, ending the program lets the watcher return without
        // sitting out its 60 seconds.
        if (exitedAt == 0)
            TerminateProcess(app.hProcess, 1);
        watcher.join();
        // Read after both joins, when the times can no longer change.
        figures.ok = pressedAt > 0 && exitedAt > 0 && hiddenAt > 0;
        figures.continueToExit = exitedAt - pressedAt;
        figures.exitToDialogGone = hiddenAt - exitedAt;
        figures.exitToReturn = returnedAt - exitedAt;
    }
    TerminateProcess(app.hProcess, 1);
    return figures;
}

// How long EndDialog keeps a bare dialog's DialogBox from returning. Under Xvfb, which has no
// window manager, Wine's X11 driver waits for one to withdraw the hidden window.
double g_endDialogAt = 0;

INT_PTR CALLBACK BareDialogProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG) {
        // EndDialog is called from a timer message 200 ms later, once the dialog is running its
        // message loop, and not during its creation.
        SetTimer(dialog, 1, 200, nullptr);
        return TRUE;
    }
    if (message == WM_TIMER) {
        // A timer repeats until it is killed, and a second message would overwrite the recorded
        // start time.
        KillTimer(dialog, 1);
        g_endDialogAt = NowMs();
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

double BareDialogEnd()
{
    // A dialog template in memory: the three zero words after the header mean no menu, the
    // standard dialog class and an empty title, and the zero item count means no controls.
    struct {
        DLGTEMPLATE dialog;
        WORD menu, windowClass, title;
    } dialogTemplate = {};
    dialogTemplate.dialog.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE;
    dialogTemplate.dialog.cx = 100;
    dialogTemplate.dialog.cy = 40;
    // The call returns the value given to EndDialog, so anything but 1 means that the dialog did
    // not run to its end, reported as -1.
    if (DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &dialogTemplate.dialog, nullptr, BareDialogProc, 0) != 1)
        return -1;
    return NowMs() - g_endDialogAt;
}

void BenchShutdown(int repeat)
{
    std::printf("\n6. From the product application's exit to the end of the prompt and to ProcessPreApp's return\n");
    const std::wstring folder = ProductAppFolder();
    if (folder.empty()) {
        std::printf("   oxm_product_app.exe not found\n");
        return;
    }
    std::vector<double> toExit, toGone, toReturn;
    int result = -1;
    // At most three rounds, whatever the repeat count.
    for (int round = 0; round < std::min(repeat, 3); ++round) {
        const ShutdownFigures f = TimeShutdown(folder, round);
        result = f.result;
        if (!f.ok) {
            std::printf("   round %d: no figures (PreApp -> %d; a display is needed)\n", round + 1, f.result);
            // A round without figures is left out of the medians, and the count printed later is
            // that of the rounds that worked.
            continue;
        }
        toExit.push_back(f.continueToExit);
        toGone.push_back(f.exitToDialogGone);
        toReturn.push_back(f.exitToReturn);
    }
    // With no successful round the bare dialog is not opened either, as there is nothing to
    // compare it with.
    if (!toGone.empty()) {
        const double bare = BareDialogEnd();
        std::printf("   ProcessPreApp -> %d (median of %zu)\n", result, toGone.size());
        std::printf("   Continue to the application's exit:   %7.0f ms (first close request after 1 s)\n",
                    Median(toExit));
        std::printf("   exit to the prompt's end (hidden):    %7.0f ms (poll, bar run-out, 1 s done timer)\n",
                    Median(toGone));
        std::printf("   exit to ProcessPreApp's return:       %7.0f ms  goal <= 1500 ms\n", Median(toReturn));
        std::printf("   floor, a bare dialog's EndDialog:     %7.0f ms (Wine waiting for a window manager)\n", bare);
    }
    RemoveTree(folder);
    RemoveTree(LogFolder());
    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
    ClearShutdownFlags();
}

// --- 7. The record's per-call cost ---

void BenchRecordSave(int repeat)
{
    std::printf("\n7. ProcessActionBlob with one file item against a record of 1,000 actions, beside the bare "
                "write of the record's text\n");
    const std::wstring folder = TempFolder(L"oxm_bench_record");
    RemoveTree(LogFolder());
    RemoveTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    // Builds a record of 1,000 elements, Recorded00000 to Recorded00999, and puts it in place
    // before the library is loaded, so that the calls meet a long record from the start.
    XmlElement root("DoActionItems");
    char name[32];
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(name, sizeof name, "Recorded%05d", i);
        root.children.push_back(std::make_unique<XmlElement>(name, "", XmlAttributes{{"version", "1"}}));
    }
    const std::string text = SerializeXmlTree(root);
    CreateDirectoryW((LocalAppData() + L"\\Quorv").c_str(), nullptr);
    CreateDirectoryW(LogFolder().c_str(), nullptr);
    CreateDirectoryW(DataFolder().c_str(), nullptr);
    // Widens the id character by character, which is right because it is plain ASCII. The same id
    // is passed to Actions below, which ties the calls to this file.
    const std::wstring record = DataFolder() + L"\\" + std::wstring(kProductId, kProductId + std::strlen(kProductId)) +
                                L".oxp.xml";
    WriteBytes(record, text);
    const std::wstring scratch = L"\\\\?\\" + folder + L"\\bare.xml";
    std::vector<Figure> runs;
    double unload = 0;
    int code = -1;
    {
        HostSemaphore semaphore;
        auto plugin = std::make_unique<Plugin>();
        // An untimed call first, so that one-time work after loading does not fall on the first
        // timed call.
        plugin->Actions(kProductId, "<DoActions>" + FileItem("Warm", folder) + "</DoActions>");
        for (int i = 0; i < repeat * 2; ++i) {
            const std::string blob = "<DoActions>" + FileItem("Item" + std::to_string(i), folder) + "</DoActions>";
            Figure f = {};
            double start = NowMs();
            code = plugin->Actions(kProductId, blob);
            f.measured = NowMs() - start;
            start = NowMs();
            {
                // The inner block closes the file before the clock is read, so the floor covers
                // creating, writing and closing.
                UniqueFileHandle file(CreateFileW(scratch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
                DWORD written = 0;
                WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            }
            f.floor = NowMs() - start;
            runs.push_back(f);
        }
        // The unload happens once after all calls, so it is a single time and no median.
        const double start = NowMs();
        plugin.reset();
        unload = NowMs() - start;
    }
    const Figure m = Medians(runs);
    std::printf("   -> %d, record of %zu bytes; unloading afterwards %.2f ms (median of %zu)\n", code, text.size(),
                unload, runs.size());
    PrintRatio("call with one file item", m.measured, m.floor);
    RemoveTree(folder);
    RemoveTree(LogFolder());
}

}  // namespace

int main(int argc, char** argv)
{
    int repeat = 5;
    std::set<int> only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--repeat" && i + 1 < argc) {
            // atoi gives 0 for text that is no number, which is raised to 1. A --repeat or --only
            // without a value after it falls through to the usage message.
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--only" && i + 1 < argc) {
            // Reads numbers separated by commas and stops at the first thing that is not one:
            // "1,3" gives 1 and 3, while "4,x" gives 4 alone.
            for (const char* at = argv[++i]; *at;) {
                char* end = nullptr;
                const long section = std::strtol(at, &end, 10);
                if (end == at)
                    break;
                only.insert(static_cast<int>(section));
                at = *end == ',' ? end + 1 : end;
            }
        } else {
            std::fprintf(stderr, "oxm_bench: usage: oxm_bench [--repeat N] [--only 1,2,...]\n");
            return 64;
        }
    }
    std::printf("oxm_bench: figures under Wine; each is a median of the runs named, beside its floor "
                "(nothing is checked)\n");
    // The position is the section number less one, so the order must match the headings the
    // sections print. The bound of the loop below must match the length of this list.
    const std::function<void(int)> sections[] = {BenchMap,   BenchPing,     BenchPreAppSearch, BenchActions,
                                                 BenchParse, BenchShutdown, BenchRecordSave, BenchProxiedPing};
    for (int k = 0; k < 8; ++k) {
        // An empty set means that no choice was made, and every section runs.
        if (only.empty() || only.count(k + 1))
            sections[k](repeat);
        // Brings out the figures of a finished section before the next one starts, even when the
        // output goes to a file.
        std::fflush(stdout);
    }
    return 0;
}

/*
 * Holds what the benchmark sections share: paths, whole-file reads and writes, folder clearing,
 * median and ratio output, and the paired ping measurement. The log and data paths are built on
 * one another, so a change to one moves those below it. PingPairs draws on most of the rest: it
 * clears its folders, loads the plug-in, times each ping against a file call plus a bare exchange,
 * and reports through Medians and PrintRatio.
 */
#include "bench/bench_support.h"

#include <cstdio>

#include <ws2tcpip.h>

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

std::wstring DataFolder()
{
    return LogFolder() + L"\\Data";
}

// GetTempPathW returns a path ending in a backslash, so the name follows without one. The folder
// is named here, not created.
std::wstring TempFolder(const wchar_t* name)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name;
}

void PrintRatio(const char* label, double measured, double floor, const char* goal)
{
    // A floor of zero or less prints a ratio of 0.00 instead of dividing by it; 3 ms over a floor
    // of 2 ms prints 1.50.
    std::printf("   %-44s %9.3f ms  floor %9.3f ms  ratio %6.2f%s%s\n", label, measured, floor,
                floor > 0 ? measured / floor : 0.0, goal ? "  goal " : "", goal ? goal : "");
}

// Each column gets its own median, so the two results may come from different runs. Runs of 1/4,
// 2/1 and 3/2 give 2 and 2, a ratio of 1.00, although the median of the three ratios is 1.50.
Figure Medians(const std::vector<Figure>& runs)
{
    std::vector<double> measured, floor;
    for (const Figure& f : runs) {
        measured.push_back(f.measured);
        floor.push_back(f.floor);
    }
    return {Median(measured), Median(floor)};
}

// Works depth first, because RemoveDirectoryW takes only an empty folder. A path that does not
// exist is passed over, so callers can clear before a run as well as after it.
void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW found;
    UniqueFindHandle search(FindFirstFileW((path + L"\\*").c_str(), &found));
    if (search) {
        do {
            const std::wstring name = found.cFileName;
            // Following these two entries would recurse into the folder itself and its parent.
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            // DeleteFileW refuses a read-only file, so the attribute goes first.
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
    UniqueFileHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    DWORD written = 0;
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return bytes;
    bytes.resize(GetFileSize(file.get(), nullptr));
    DWORD got = 0;
    ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr);
    // Keeps only the bytes that were really read, in case the read came up short.
    bytes.resize(got);
    return bytes;
}

// Name and folder enter the XML unescaped, so neither may hold an ampersand or a less-than sign.
std::string FileItem(const std::string& name, const std::wstring& folder)
{
    return "<FileDoActionItem name=\"" + name + "\" version=\"1\"><File>" + oxm_client::ToUtf8(folder) + "\\" + name +
           ".txt</File><Operation>Write</Operation><Data>content of " + name + "</Data></FileDoActionItem>";
}

// One request and its answer over a blocking socket to address:port, everything but the
// exchange made before.
double BareExchange(const char* address, int port, const std::string& request)
{
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<u_short>(port));
    peer.sin_addr.s_addr = inet_addr(address);
    char answer[4096];
    // The time covers socket, connect, send, receive and close. A refused connection still returns
    // its elapsed time; only a socket that cannot be created returns 0.
    const double start = NowMs();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return 0;
    if (connect(s, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
        send(s, request.data(), static_cast<int>(request.size()), 0);
        // The answer ends when the peer closes the connection, so a peer that kept it open would
        // block here.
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
    int code = -1;
    {
        HostSemaphore semaphore;
        Plugin plugin;
        std::string url;
        plugin.Map(url);
        // An untimed call first, so that one-time work of the first call stays out of the figures.
        plugin.Actions(kProductId, "<DoActions>" + FileItem("Warm", folder) + "</DoActions>");
        for (int i = 0; i < repeat * 2; ++i) {
            // The number gives each run its own item names and its own output file.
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
            // The floor is a sum: a file call of 1.0 ms and an exchange of 1.5 ms make 2.5 ms,
            // against which a ping of 3.0 ms has ratio 1.20.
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
    RemoveTree(folder);
    RemoveTree(LogFolder());
}

std::wstring ProductAppFolder()
{
    const std::wstring folder = TempFolder(L"oxm_bench_app");
    RemoveTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    // An empty result tells the caller that the copy failed; the registry value is then not
    // written.
    if (!CopyFileW((oxm_client::ProgramFolder() + L"\\oxm_product_app.exe").c_str(), (folder + L"\\Pellion.exe").c_str(), FALSE))
        return std::wstring();
    const std::wstring withSlash = folder + L"\\";
    // The size is in bytes and counts the terminating null: 10 characters take 22 bytes.
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\OXMBench\\App", L"Folder", REG_SZ, withSlash.c_str(),
                    static_cast<DWORD>((withSlash.size() + 1) * sizeof(wchar_t)));
    return folder;
}

void ClearShutdownFlags()
{
    for (const wchar_t* key :
         {L"Software\\Quorv\\Pellion Lumera\\9.0\\Updater", L"Software\\Quorv\\Quorv Pellion\\9.0\\Updater"})
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"bUpdaterShutdown");
}

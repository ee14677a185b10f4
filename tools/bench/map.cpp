// Figure 1. MapMissingCompURL
#include "bench/bench_support.h"

#include <cstdio>
#include "log/diagnostic_log.h"

namespace {

// Builds a log of exactly the given size. Whole 71-byte lines are added while they fit, then dots
// fill the rest: 4096 bytes hold 57 lines (4047 bytes) and 49 dots.
std::string LogOf(size_t size)
{
    const std::string line = "01/01/2026 (00:00:00) : a line of an earlier run, as long as most are\r\n";
    std::string text;
    while (text.size() + line.size() <= size)
        text += line;
    text.append(size - text.size(), '.');
    return text;
}

// The lines a call appended to the seed, each with its line end.
std::vector<std::string> LinesAfter(const std::string& seed, const std::string& grown)
{
    std::vector<std::string> lines;
    // Starting at the shorter length keeps the index within the grown text; a log that did not
    // grow yields no lines.
    size_t at = std::min(seed.size(), grown.size());
    while (at < grown.size()) {
        size_t end = grown.find("\r\n", at);
        // The line end stays with its line, so the floor writes the same bytes as the call did. A
        // last piece without a line end is kept as it is.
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
    std::vector<std::string> lines;
    std::vector<char> buffer;
    std::wstring installerKey;

    void Run()
    {
        // Share mode 0 makes this open fail while another handle to the log is open, and the run
        // would then time only the failed open.
        UniqueFileHandle file(CreateFileW(longPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr));
        if (!file)
            return;
        DWORD got = 0;
        ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
        OSVERSIONINFOEXW version = {};
        version.dwOSVersionInfoSize = sizeof version;
        GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version));
        UniqueHkey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, installerKey.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS) {
            for (const wchar_t* name : {L"VersionMax", L"VersionMin"}) {
                DWORD value = 0, size = sizeof value, type = 0;
                RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
            }
            key.reset();
        }
        for (const std::string& line : lines) {
            // The pointer is moved before each write, so every line costs one seek and one write.
            // Joining the lines into one write would lower the floor.
            SetFilePointer(file.get(), 0, nullptr, FILE_END);
            DWORD written = 0;
            WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        }
    }
};

}  // namespace

void BenchMap(int repeat)
{
    std::printf("\n1. MapMissingCompURL beside its floor (open, read all, one write per line, close; version "
                "query, Installer key's two values)\n");
    RemoveTree(LogFolder());
    // CreateDirectoryW makes one level at a time, so the parent comes before the log folder.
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
        // This untimed call shows which lines a call adds to this seed; the floor then writes
        // those same lines.
        const int code = plugin.Map(url);
        MapFloor floor;
        floor.longPath = L"\\\\?\\" + LogPath();
        floor.lines = LinesAfter(seed, ReadBytes(LogPath()));
        // One byte more than the seed, so a single read takes in the whole file.
        floor.buffer.resize(seed.size() + 1);
        floor.installerKey = L"SOFTWARE\\Quorv\\Pellion Lumera\\9.0\\Installer";
        std::vector<Figure> runs;
        // Four runs per repeat for each size: the default of 5 gives 20 pairs.
        for (int i = 0; i < repeat * 4; ++i) {
            Figure f = {};
            // The call lengthens the log, so the seed is restored before both the call and the
            // floor. Otherwise later runs would read an ever larger file, and the two halves of a
            // pair would not start from the same log.
            WriteBytes(LogPath(), seed);
            double start = NowMs();
            plugin.Map(url);
            f.measured = NowMs() - start;
            WriteBytes(LogPath(), seed);
            start = NowMs();
            floor.Run();
            // Run closes the file as it returns, so the close is part of this time.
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

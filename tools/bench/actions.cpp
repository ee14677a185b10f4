// Figure 4. Action runs against their size
#include "bench/bench_support.h"

#include <cstdio>

namespace {

std::string FileItems(int count, const std::wstring& folder)
{
    std::string blob = "<DoActions>";
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "File%05d", i);
        blob += FileItem(name, folder);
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

// One run of the blob in a fresh load of the library with no record, after a call that finds
// the folders; the unload saves the record where the library keeps it until then.
ActionFigures TimeActions(const std::string& blob, const std::wstring& folder)
{
    RemoveTree(LogFolder());
    RemoveTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
    HostSemaphore semaphore;
    ActionFigures figures = {};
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
        UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr));
        if (!file)
            continue;
        SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
        SetEndOfFile(file.get());
        DWORD written = 0;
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
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\OXMBench\\Values", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS)
        return 0;
    for (int i = 0; i < count; ++i) {
        RegSetValueExW(key.get(), names[i].c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data[i].c_str()),
                       static_cast<DWORD>((data[i].size() + 1) * sizeof(wchar_t)));
        RegFlushKey(key.get());
    }
    key.reset();
    const double elapsed = NowMs() - start;
    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
    return elapsed;
}

}  // namespace

void BenchActions(int repeat)
{
    std::printf("\n4. ProcessActionBlob against the number of items (linear: 2 per doubling)\n");
    const std::wstring folder = TempFolder(L"oxm_bench_files");
    const int runs = std::max(1, repeat / 2 + 1);
    const int registryRuns = std::max(3, repeat);

    std::printf("   registry values, each run beside the same values written directly:\n");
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
    std::printf("    1000 ->  2000: run %.2f, direct %.2f\n", fileRun[0] > 0 ? fileRun[1] / fileRun[0] : 0,
                fileDirect[0] > 0 ? fileDirect[1] / fileDirect[0] : 0);
    RemoveTree(folder);
    RemoveTree(LogFolder());
    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
}

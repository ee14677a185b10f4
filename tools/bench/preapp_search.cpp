// Figure 3. ProcessPreApp's search for the application
#include "bench/bench_support.h"

#include <cstdio>

#include <psapi.h>
#include <tlhelp32.h>

namespace {

// One module snapshot of every process, each entry's path read.
size_t SnapshotWalk()
{
    size_t modules = 0;
    // A failed snapshot is INVALID_HANDLE_VALUE, as with CreateFileW, hence the file handle
    // wrapper; OpenProcess in ModuleTableWalk fails with null and uses the other one.
    UniqueFileHandle processes(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!processes)
        return 0;
    PROCESSENTRY32W process = {};
    // The Toolhelp calls fail unless dwSize is set before the first one; the module entry below
    // needs the same.
    process.dwSize = sizeof process;
    for (BOOL more = Process32FirstW(processes.get(), &process); more;
         more = Process32NextW(processes.get(), &process)) {
        UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process.th32ProcessID));
        // A process whose modules cannot be listed is left out, and the walk goes on with the
        // next.
        if (!snapshot)
            continue;
        MODULEENTRY32W module = {};
        module.dwSize = sizeof module;
        // Testing the first character reads each path and counts the modules that have one.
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
        UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID));
        if (!process)
            continue;
        HMODULE table[1024];
        DWORD needed = 0;
        if (EnumProcessModules(process.get(), table, sizeof table, &needed)) {
            wchar_t name[520];
            // The needed size covers all modules, even those that did not fit the table. With 1500
            // modules the division gives 1500, and the second test stops at the 1024 entries that
            // were filled.
            for (DWORD m = 0; m < needed / sizeof(HMODULE) && m < 1024; ++m)
                GetModuleFileNameExW(process.get(), table[m], name, 520);
        }
    }
}

}  // namespace

void BenchPreAppSearch(int repeat)
{
    std::printf("\n3. ProcessPreApp searching for an application that does not run, beside the same call "
                "without a language tag (no search) plus one module snapshot walk of every process\n");
    const std::wstring folder = ProductAppFolder();
    if (folder.empty()) {
        std::printf("   oxm_product_app.exe not found\n");
        return;
    }
    // The registry key, value name and program name here must match what ProductAppFolder writes
    // and copies; change them together.
    const std::string blob =
        "<PrePostApp><CmdLine>/app Lumera /mdiwc OxmBenchNoSuchClass /mdiwn OxmBenchNoSuchTitle /rk HKCU "
        "/rsk Software\\OXMBench\\App /rv Folder /exeapp Pellion.exe</CmdLine><LocalizedStrings>"
        "<S Identification=\"IDS_SHUTDOWN_TITLE\"><en_US>Bench</en_US></S></LocalizedStrings></PrePostApp>";
    std::vector<Figure> runs;
    std::vector<double> bare, walks;
    int code = -1;
    size_t modules = 0;
    {
        // The inner block unloads the plug-in before the folders are removed below.
        Plugin plugin;
        // An untimed call takes the first-call costs out of the runs.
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
            // The floor adds the call without a search to one walk: 2 ms and 6 ms make 8 ms, so a
            // searching call of 10 ms has ratio 1.25.
            f.floor = call + walk;
            bare.push_back(call);
            walks.push_back(walk);
            runs.push_back(f);
        }
    }
    std::vector<double> tables;
    // Timed apart from the pairs and only printed for comparison; it enters neither the floor nor
    // the ratio.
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
    // Removes the whole benchmark key, including the App subkey that ProductAppFolder wrote.
    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
    ClearShutdownFlags();
}

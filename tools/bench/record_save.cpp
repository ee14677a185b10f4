// Figure 7. The record's per-call cost
#include "bench/bench_support.h"

#include <cstdio>
#include "xml/xml_tree.h"
#include "xml/xml_writer.h"

#include <cstring>

// Measures what a large existing record adds to a one-item call. It writes a record of 1,000
// entries to disk, then pairs each timed plugin call with a plain write of the same text, which
// serves as the floor. Medians over all the pairs are printed, along with the time taken to
// destroy the plugin. The record has to be on disk before the plugin is created, so that the first
// call already meets it.
void BenchRecordSave(int repeat)
{
    std::printf("\n7. ProcessActionBlob with one file item against a record of 1,000 actions, beside the bare "
                "write of the record's text\n");
    const std::wstring folder = TempFolder(L"oxm_bench_record");
    RemoveTree(LogFolder());
    RemoveTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    XmlElement root("DoActionItems");
    char name[32];
    // The names run from Recorded00000 to Recorded00999, so no two entries share one.
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(name, sizeof name, "Recorded%05d", i);
        root.children.push_back(std::make_unique<XmlElement>(name, "", XmlAttributes{{"version", "1"}}));
    }
    const std::string text = SerializeXmlTree(root);
    CreateDirectoryW((LocalAppData() + L"\\Quorv").c_str(), nullptr);
    CreateDirectoryW(LogFolder().c_str(), nullptr);
    CreateDirectoryW(DataFolder().c_str(), nullptr);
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
        // An untimed call first, to keep one-off start-up work out of the figures.
        plugin->Actions(kProductId, "<DoActions>" + FileItem("Warm", folder) + "</DoActions>");
        for (int i = 0; i < repeat * 2; ++i) {
            // A new item name in each round, Item0, Item1 and so on, keeps a call from repeating
            // an earlier item.
            const std::string blob = "<DoActions>" + FileItem("Item" + std::to_string(i), folder) + "</DoActions>";
            Figure f = {};
            double start = NowMs();
            code = plugin->Actions(kProductId, blob);
            f.measured = NowMs() - start;
            start = NowMs();
            {
                // The inner scope ends the handle's life before the clock is read, so the floor
                // covers create, write and close.
                UniqueFileHandle file(CreateFileW(scratch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
                DWORD written = 0;
                WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            }
            f.floor = NowMs() - start;
            runs.push_back(f);
        }
        const double start = NowMs();
        // Destroyed by hand so that unloading is timed apart from the calls, while the semaphore
        // declared before it still exists.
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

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
#include "bench/bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

int main(int argc, char** argv)
{
    int repeat = 5;
    std::set<int> only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--only" && i + 1 < argc) {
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
    const std::function<void(int)> sections[] = {BenchMap,   BenchPing,     BenchPreAppSearch, BenchActions,
                                                 BenchParse, BenchShutdown, BenchRecordSave, BenchProxiedPing};
    for (int k = 0; k < 8; ++k) {
        if (only.empty() || only.count(k + 1))
            sections[k](repeat);
        std::fflush(stdout);
    }
    return 0;
}

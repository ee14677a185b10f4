// The soak: every operation round after round in one process, with the resources the
// process holds printed as it goes, so that a leak shows as a figure that grows.
#include "runner.h"

#include "common/process_meter.h"
#include "common/timing.h"
#include "platform/handles.h"
#include "protocol/host_protocol.h"

#include <cstdio>
#include <map>
#include <vector>

namespace host_cli {

using oxm_client::ResultCode;

namespace {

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

}  // namespace

// What a soak has seen so far, per operation in the order of SoakTally::kNames.
struct SoakTally {
    static constexpr int kOperations = 6;
    static constexpr const char* kNames[kOperations] = {"eval", "actions", "preapp", "postapp", "map", "keyfile"};
    std::map<int, int> codes[kOperations];  // result code -> times
    double spentMs[kOperations] = {};
    int released = 0;  // rounds whose actions released the semaphore
};

// Times the operations of one round one after the other.
class SoakClock {
public:
    SoakClock() : markMs_(NowMs()) {}
    void Start() { markMs_ = NowMs(); }
    // The time since the last mark goes to the operation.
    void Lap(SoakTally& tally, int operation)
    {
        const double now = NowMs();
        tally.spentMs[operation] += now - markMs_;
        markMs_ = now;
    }

private:
    double markMs_;
};

// A soak's state across its rounds.
struct Soaking {
    SoakTally tally;
    SoakClock clock;
    oxm_client::CriteriaData data{"<c><param1>a</param1><param2>b</param2></c>", "C:\\doc.pdf"};
    std::vector<char> buffer = std::vector<char>(4096);
    std::vector<char> version = std::vector<char>(32768);
};

void Host::SoakRound(const Invocation& in, int round, Soaking& soaking) const
{
    const std::string &productId = in.texts[1], &blob = in.texts[2], &prepost = in.texts[3], &url = in.texts[4],
                      &keyfile = in.texts[5];
    SoakTally& tally = soaking.tally;
    SoakClock& clock = soaking.clock;
    std::vector<char>& buffer = soaking.buffer;
    bool criterion = true;
    clock.Start();
    ++tally.codes[0][Raw(criteria_.EvaluateUpdateCriteria(soaking.data, "CustomComparison", criterion))];
    clock.Lap(tally, 0);
    {
        UniqueHandle semaphore(CreateSemaphoreW(nullptr, 0, 1, oxm_protocol::kHostSemaphoreName));
        const std::string roundBlob = WithRound(blob, round);
        ++tally.codes[1][Raw(criteria_.ProcessActionBlob(productId.c_str(), "", roundBlob.c_str()))];
        if (semaphore && WaitForSingleObject(semaphore.get(), 0) == WAIT_OBJECT_0)
            ++tally.released;
    }
    clock.Lap(tally, 1);
    ++tally.codes[2][Raw(criteria_.ProcessPreApp(nullptr, "", prepost.c_str(), nullptr, "en_US"))];
    clock.Lap(tally, 2);
    ++tally.codes[3][Raw(criteria_.ProcessPostApp(nullptr, "", prepost.c_str(), nullptr, "en_US"))];
    clock.Lap(tally, 3);
    unsigned long capacity = static_cast<unsigned long>(buffer.size());
    ++tally.codes[4][Raw(criteria_.MapMissingCompURL(nullptr, "", url.c_str(), buffer.data(), capacity))];
    clock.Lap(tally, 4);
    uint32_t count = 0;
    ++tally.codes[5][plugin_.GetKeyfileVersion(0, keyfile.c_str(), 0, soaking.version.data(), &count)];
    clock.Lap(tally, 5);
}

// For instance "soak codes eval 1x1000 actions 0x1000 ... released 1000", then the time spent
// in each operation.
static void PrintSoakTally(const SoakTally& tally)
{
    std::printf("soak codes");
    for (int op = 0; op < SoakTally::kOperations; ++op) {
        std::printf(" %s ", SoakTally::kNames[op]);
        const char* separator = "";
        for (const auto& seen : tally.codes[op]) {
            std::printf("%s%dx%d", separator, seen.first, seen.second);
            separator = ",";
        }
    }
    std::printf(" released %d\n", tally.released);
    std::printf("soak ms");
    for (int op = 0; op < SoakTally::kOperations; ++op)
        std::printf(" %s %.0f", SoakTally::kNames[op], tally.spentMs[op]);
    std::printf("\n");
}

int Host::Soak(const Invocation& in)
{
    const int rounds = static_cast<int>(in.counts[0]);
    Soaking soaking;
    const DWORD start = GetTickCount();
    for (int round = 1; round <= rounds; ++round) {
        SoakRound(in, round, soaking);
        if (round == 1 || round % 100 == 0) {
            const ResourceFigures f = MeasureResources();
            std::printf("soak round %d handles %lu gdi %lu user %lu private %lu heap %lu committed %lu ms %lu\n",
                        round, f.handles, f.gdi, f.user, f.privateBytes, f.heapBytes, f.committedBytes,
                        static_cast<unsigned long>(GetTickCount() - start));
            std::fflush(stdout);
        }
    }
    PrintSoakTally(soaking.tally);
    return kExitSuccess;
}

}  // namespace host_cli

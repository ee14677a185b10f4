// Prints how long URLPtr::Fetch takes and how much processor time it uses, for a refused port
// (the fetch waits out its deadline) and for a loopback server that answers at once.
#include "common/timing.h"
#include "common/loopback_server.h"
#include "http/url_ptr.h"
#include "log/diagnostic_log.h"
#include "platform/clock.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// User plus kernel time of this process, in milliseconds.
double ProcessCpuMs()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

struct Figures {
    int32_t result;
    double wallMs;
    double cpuMs;
};

Figures TimeFetch(const std::string& url)
{
    const double cpuStart = ProcessCpuMs();
    const double start = NowMs();
    URLPtr fetcher(url);
    const int32_t result = fetcher.IsInitialized() ? fetcher.Fetch() : -2;
    return {result, NowMs() - start, ProcessCpuMs() - cpuStart};
}

// The same refused request pumped with no pause between steps, as the fetch loop would run if
// a step that waits for the connection did not ask for its sleep.
Figures TimeUnpacedLoop(const std::string& url, uint64_t* steps)
{
    const double cpuStart = ProcessCpuMs();
    const double start = NowMs();
    URLPtr fetcher(url);
    const uint64_t deadline = GetTicks() + URLPtr::kFetchTimeoutMs;
    *steps = 0;
    while (GetTicks() < deadline) {
        PumpHTTPRequests();
        ++*steps;
    }
    return {-1, NowMs() - start, ProcessCpuMs() - cpuStart};
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("fetch deadline %u ms, sleep after a would-block step %u ms\n",
                static_cast<unsigned>(URLPtr::kFetchTimeoutMs), URLPtr::kStepSleepMs);

    const int refusedPort = testing_support::UnusedLoopbackPort();
    const Figures refused = TimeFetch("http://127.0.0.1:" + std::to_string(refusedPort) + "/");
    std::printf("refused port:        result %d, wall %.0f ms, cpu %.1f ms (%.2f%% of one core)\n", refused.result,
                refused.wallMs, refused.cpuMs, refused.wallMs > 0 ? 100.0 * refused.cpuMs / refused.wallMs : 0.0);

    uint64_t steps = 0;
    const Figures unpaced = TimeUnpacedLoop("http://127.0.0.1:" + std::to_string(refusedPort) + "/", &steps);
    std::printf("same, no pause:      %llu steps, wall %.0f ms, cpu %.1f ms (%.2f%% of one core)\n",
                static_cast<unsigned long long>(steps), unpaced.wallMs, unpaced.cpuMs,
                unpaced.wallMs > 0 ? 100.0 * unpaced.cpuMs / unpaced.wallMs : 0.0);

    testing_support::LoopbackServer server(
        testing_support::LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n"));
    if (!server.Started()) {
        std::printf("loopback server did not start\n");
        return 1;
    }
    // A header line that never fits the receive buffer: the fetch waits out its deadline too.
    testing_support::LoopbackServer longLine(testing_support::LoopbackAnswer::Text(
        "HTTP/1.0 200 OK\r\nX-Long: " + std::string(5000, 'a') + "\r\n\r\n", false));
    if (longLine.Started()) {
        const Figures full = TimeFetch("http://" + longLine.Authority() + "/");
        std::printf("header line > 4095:  result %d, wall %.0f ms, cpu %.1f ms (%.2f%% of one core)\n", full.result,
                    full.wallMs, full.cpuMs, full.wallMs > 0 ? 100.0 * full.cpuMs / full.wallMs : 0.0);
    }

    std::vector<double> walls;
    for (int i = 0; i < runs; ++i) {
        const Figures answered = TimeFetch("http://" + server.Authority() + "/ping");
        walls.push_back(answered.wallMs);
        std::printf("answered at once #%d: result %d, wall %.0f ms, cpu %.1f ms\n", i + 1, answered.result,
                    answered.wallMs, answered.cpuMs);
    }
    std::printf("answered at once:    median wall %.0f ms over %d fetches\n", Median(walls), runs);
    CloseLog();
    return 0;
}

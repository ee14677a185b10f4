// Figure 8. A ping through a forward proxy
#include "bench/bench_support.h"

#include <cstdio>
#include "support/proxy_settings.h"

// Times a ping made through the user's proxy setting beside a bare request and answer through the
// same proxy, with a loopback server as the destination. When OXM_BENCH_PROXY holds no colon, it
// prints a skip line and returns before the server or the setting is created.
void BenchProxiedPing(int repeat)
{
    std::printf("\n8. A ping through a forward proxy (the user's proxy setting), beside a call whose only item "
                "writes a file plus a bare request and answer through the same proxy\n");
    const char* named = std::getenv("OXM_BENCH_PROXY");
    const std::string proxy = named ? named : "";
    // The last colon is the split, so "localhost:8888" gives the host "localhost" and the port
    // 8888.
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
    // A forward proxy learns the destination from the request line, so the bare request carries
    // the absolute URL rather than just /locver.
    const std::string request = "GET http://" + server.Authority() + "/locver HTTP/1.0\r\nHost: " +
                                server.Authority() + "\r\n\r\n";
    PingPairs(repeat, server, "proxied ping call",
              [&] { return BareExchange(proxyHost.c_str(), proxyPort, request); });
    server.Stop();
}

// Figure 2. A loopback ping
#include "bench/bench_support.h"

#include <cstdio>

void BenchPing(int repeat)
{
    std::printf("\n2. A ping of a loopback server that answers at once, beside a call whose only item writes a "
                "file plus a bare request and answer\n");
    // Winsock must be started before BareExchange can open a socket.
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    testing_support::LoopbackServer server(
        testing_support::LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n"));
    // Asks for the same path as the ping's URL, and as HTTP/1.0, without asking to keep the
    // connection open, since BareExchange reads until it closes.
    const std::string request = "GET /locver HTTP/1.0\r\nHost: " + server.Authority() + "\r\n\r\n";
    PingPairs(repeat, server, "ping call", [&] { return BareExchange("127.0.0.1", server.Port(), request); });
    server.Stop();
}

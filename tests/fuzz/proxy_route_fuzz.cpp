// The proxy settings' parsers and the route decision on any text: the input split at its first
// three NUL bytes into a proxy setting, a bypass list, a proxy script's answer and a host.
#include "http/proxy_route.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A proxy hop the request could use: a host that fits a request line and a real port.
void CheckHop(const ProxyHop& hop)
{
    if (hop.direct) {
        FUZZ_CHECK(hop.host.empty());
        return;
    }
    FUZZ_CHECK(!hop.host.empty());
    FUZZ_CHECK(hop.port >= 1 && hop.port <= 65535);
    for (char c : hop.host) {
        const unsigned char u = static_cast<unsigned char>(c);
        FUZZ_CHECK(u > 0x20 && u != 0x7F && c != '/' && c != ':' && c != '@' && c != ';');
    }
    // Written back as the log and the settings write it, it reads as the same single hop.
    const ProxyRoute again = ParseProxyList(HopText(hop));
    FUZZ_CHECK(again.size() == 1 && again[0] == hop);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && parts.size() < 4)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    parts.resize(4);
    const std::string& proxy = parts[0];
    const std::string& bypass = parts[1];
    const std::string& answer = parts[2];
    const std::string& host = parts[3];

    const ProxyRoute listed = ParseProxyList(proxy);
    for (const ProxyHop& hop : listed) {
        FUZZ_CHECK(!hop.direct);
        CheckHop(hop);
    }
    for (const ProxyHop& hop : ParsePacAnswer(answer))
        CheckHop(hop);

    // The bypass list's answer is a function of its inputs; a host names itself (unless it is
    // one of the list's own tokens, "<local>" or "<-loopback>", which no host name can be), and
    // "*" names everything.
    const bool bypassed = BypassesProxy(bypass, host);
    FUZZ_CHECK(BypassesProxy(bypass, host) == bypassed);
    FUZZ_CHECK(BypassesProxy("*", host));
    if (host.find('*') == std::string::npos && !host.empty() && host.find(';') == std::string::npos &&
        host.find_first_of(" \t\r\n,<>") == std::string::npos)
        FUZZ_CHECK(BypassesProxy(host, host));
    FUZZ_CHECK(WildcardMatches("*", host));

    ProxySettings user;
    user.present = true;
    user.proxy = proxy;
    user.bypass = bypass;
    user.pacUrl = answer.empty() ? "" : "http://wpad/p.pac";
    ProxySettings machine = user;
    machine.pacUrl.clear();
    const RouteDecision decision =
        DecideRoute(user, machine, host, [&answer](bool, const std::string&) { return std::optional<std::string>(answer); });
    FUZZ_CHECK(!decision.hops.empty());
    for (const ProxyHop& hop : decision.hops)
        CheckHop(hop);
    // A static route that the bypass list sends direct is direct; otherwise it is the listed one.
    if (decision.source == "user settings")
        FUZZ_CHECK(decision.hops == listed && !bypassed);
    FUZZ_CHECK(!RouteText(decision).empty());
    return 0;
}

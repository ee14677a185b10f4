// The ping's route: direct, or through the proxies the desktop's settings name, decided from
// plain values (what WinHTTP answers) so that every rule can be tried without a network.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One way out: straight to the service, or through the proxy host:port.
struct ProxyHop {
    bool direct = true;
    std::string host;
    int32_t port = 0;

    // The hop through the proxy host:port.
    static ProxyHop Through(std::string proxyHost, int32_t proxyPort)
    {
        ProxyHop hop;
        hop.direct = false;
        hop.host = std::move(proxyHost);
        hop.port = proxyPort;
        return hop;
    }

    bool operator==(const ProxyHop& other) const
    {
        return direct == other.direct && host == other.host && port == other.port;
    }
};
using ProxyRoute = std::vector<ProxyHop>;

// The default port of a proxy named without one, as WinHTTP takes it.
constexpr int32_t kDefaultProxyPort = 80;

// A static proxy setting: "host:port" entries separated by ";" or white space, or the
// per-scheme form "http=host:port;https=host:port", of which only the http entries count (an
// entry without "scheme=" serves every scheme). Entries that name no usable host or port are
// skipped.
ProxyRoute ParseProxyList(const std::string& text);

// What a proxy script answered for a URL: "PROXY a:1; PROXY b:2; DIRECT" (also "HTTP a:1"), or
// the list WinHTTP makes of it ("a:1;b:2"). Entries are kept in order; "DIRECT" is a hop of
// its own. Entries of other kinds (SOCKS, HTTPS) are skipped.
ProxyRoute ParsePacAnswer(const std::string& text);

// Whether host goes direct by this bypass list: entries separated by ";" or white space, "*"
// matching any run of characters, no regard to ASCII case, "<local>" matching a host name
// without a dot. Loopback names and addresses (localhost, 127.0.0.0/8, ::1) bypass the proxy
// unless the list holds "<-loopback>".
bool BypassesProxy(const std::string& bypassList, const std::string& host);
// localhost, a dotted 127.x.y.z, or ::1 (bracketed or not).
bool IsLoopbackHost(const std::string& host);
// text against pattern, "*" matching any run, without regard to ASCII case.
bool WildcardMatches(const std::string& pattern, const std::string& text);

// One source of proxy settings as WinHTTP reports it.
struct ProxySettings {
    bool present = false;     // the source could be read
    bool autoDetect = false;  // "detect automatically"
    std::string pacUrl;       // a proxy script to run, or empty
    std::string proxy;        // a static proxy setting, or empty
    std::string bypass;       // its bypass list
};

// What a proxy script, found by auto-detection or named by pacUrl, answered for the ping's URL;
// nothing when none could be found or run in time.
using PacLookup = std::function<std::optional<std::string>(bool autoDetect, const std::string& pacUrl)>;

struct RouteDecision {
    ProxyRoute hops;     // tried in order; never empty
    std::string source;  // where the route came from, for the log: "user settings", ...
};

// The user's settings first (a proxy script, then the static proxy with its bypass list), then
// the machine's with the same rules, otherwise direct. A host the bypass list names goes
// direct, and so does a route whose entries all failed to parse.
RouteDecision DecideRoute(const ProxySettings& user, const ProxySettings& machine, const std::string& host,
                          const PacLookup& pac);

// "proxy 10.0.0.5:3128 (user settings)", "proxies 10.0.0.5:3128, direct (proxy script)",
// "direct".
std::string RouteText(const RouteDecision& decision);
// "host:port" of a proxy hop, "direct" of the direct one.
std::string HopText(const ProxyHop& hop);

// A fetch along a route: each hop in turn (direct, or a proxy) until one takes the request,
// all within one deadline; and the ping's fetch along the desktop's route.
#pragma once

#include "http/proxy_route.h"

#include <cstdint>
#include <string>

enum class Delivery {
    kSent,        // the whole request went to the service or a proxy that took it: never again
    kNotReached,  // no hop took it (name, refused or timed-out connection, a proxy's 407)
    kRefused,     // the URL is not one the client sends
};

struct RoutedFetch {
    int32_t size = -1;  // the "Content-Length" answered, or -1
    Delivery delivery = Delivery::kNotReached;
};

// Tries the hops in order until deadline (GetTicks' clock). A hop that cannot be reached gives
// way to the next; a proxy that answers 407 ends the fetch, with no credentials sent.
RoutedFetch FetchByRoute(const std::string& url, const ProxyRoute& hops, uint64_t deadline);

// Decides url's route from the desktop's settings and logs it ("Ping route: ..."), then fetches
// along it. The decision takes at most 1 s and at most what is left before deadline; the
// exchange ends at deadline, or when deadline is 0, 3 s after the decision.
RoutedFetch FetchByDesktopRoute(const std::string& url, uint64_t deadline);

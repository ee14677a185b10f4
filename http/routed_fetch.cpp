/*
 * Sends one GET along a list of hops, with a fresh URLPtr for each, until one has taken the whole
 * request. FetchByDesktopRoute checks the URL, has the route decided within a time budget and
 * hands it to FetchByRoute with one deadline shared by the hops. Once a request has gone out
 * whole, no further hop is tried, so the service does not get it twice.
 */
#include "http/routed_fetch.h"

#include "http/desktop_proxy.h"
#include "http/http_text.h"
#include "http/url_ptr.h"
#include "log/diagnostic_log.h"
#include "platform/clock.h"

#include <windows.h>

#include <memory>

namespace {
constexpr int32_t kProxyAuthenticationRequired = 407;
}

RoutedFetch FetchByRoute(const std::string& url, const ProxyRoute& hops, uint64_t deadline)
{
    RoutedFetch fetched;
    for (size_t i = 0; i < hops.size(); ++i) {
        // The first hop gets its request built even past the deadline, so a refused URL is still
        // told apart from a service that was not reached.
        if (i > 0 && GetTicks() >= deadline)
            break;
        const ProxyHop& hop = hops[i];
        // On the heap: it carries its receive buffer and the sockets' start-up data.
        auto request = std::make_unique<URLPtr>(url);
        if (!request->IsInitialized()) {
            fetched.delivery = Delivery::kRefused;
            return fetched;
        }
        if (!hop.direct)
            request->RouteThroughProxy(hop.host, hop.port);
        fetched.size = request->FetchUntil(deadline, true);
        if (!request->RequestSent()) {
            if (!hop.direct)
                LogLine("Ping proxy " + HopText(hop) + " could not be reached");
            continue;
        }
        // The fetch ends with the header block, before any status check: read the status itself.
        if (!hop.direct && request->Request().Status() == kProxyAuthenticationRequired) {
            LogLine("Ping proxy " + HopText(hop) + " answered 407: no credentials sent");
            // FetchUntil may have taken the Content-Length of the proxy's own 407 answer as the
            // size.
            fetched.size = -1;
            fetched.delivery = Delivery::kNotReached;
            return fetched;
        }
        fetched.delivery = Delivery::kSent;
        return fetched;
    }
    fetched.size = -1;
    fetched.delivery = Delivery::kNotReached;
    return fetched;
}

RoutedFetch FetchByDesktopRoute(const std::string& url, uint64_t deadline)
{
    ParsedURL parsed;
    if (ParseURL(url, parsed) != URLRefusal::kNone) {
        // The client logs why and sends nothing; no route to decide.
        const URLPtr refused(url);
        return RoutedFetch{-1, Delivery::kRefused};
    }
    const uint64_t start = GetTicks();
    // A deadline already past gives 0 instead of an unsigned wrap; with start 4400 and deadline
    // 5000 the budget is 600 ms.
    const uint32_t budget =
        deadline == 0 ? kRouteDecisionMs : (deadline > start ? static_cast<uint32_t>(deadline - start) : 0u);
    const RouteDecision route = DesktopRoute(url, parsed.host, budget);
    LogLine("Ping route: " + RouteText(route));
    // Without a deadline the fetch time starts only now, so a slow decision does not shorten the
    // exchange.
    return FetchByRoute(url, route.hops, deadline == 0 ? GetTicks() + URLPtr::kFetchTimeoutMs : deadline);
}

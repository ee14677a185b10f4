// The desktop's proxy settings as WinHTTP reads them (the current user's, then the machine's),
// and the proxy script they may name, run within a bound.
#pragma once

#include "http/proxy_route.h"

#include <cstdint>
#include <string>

// The longest the route decision may take, proxy script and auto-detection included.
constexpr uint32_t kRouteDecisionMs = 1000;

// The route of a request for url (whose host is host), decided from the desktop's settings in
// at most budgetMs (capped at kRouteDecisionMs).
RouteDecision DesktopRoute(const std::string& url, const std::string& host, uint32_t budgetMs);

// Forgets what auto-detection found, so that the next decision detects again.
void ForgetDetectedProxyScript();

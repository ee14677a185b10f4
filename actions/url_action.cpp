/*
 * Sends one version-location ping and remembers its URL if the request was never delivered. Do
 * gathers the product, version and platform facts, has the URL built from them, fetches it and
 * logs the size. The caller reads UnsentPing after Do, and that answer holds until the next Do.
 */
#include "actions/url_action.h"

#include "actions/action_blob_reader.h"
#include "actions/ping_url.h"
#include "http/http_text.h"
#include "http/routed_fetch.h"
#include "log/diagnostic_log.h"
#include "platform/platform_facts.h"
#include "pluginfinder/product_facts.h"

#include <windows.h>

#include <cstdio>

URLDoActionItem::URLDoActionItem(const Utf8String& name, int32_t version, const Utf8String& productId,
                                 const Utf8String& secondText, bool viewer, const std::string& url,
                                 URLOperation operation)
    : DoActionItem(name, version, productId, secondText), viewer_(viewer), url_(url), operation_(operation)
{
}

bool URLDoActionItem::Do()
{
    // Cleared before the early return, so a repeated Do cannot report the URL of an earlier run.
    unsent_.clear();
    // Other operations and items without an address count as done, with no request made.
    if (operation_ != kURLLocVerPing || url_.empty())
        return true;
    PingFacts facts;
    facts.viewer = viewer_;
    facts.productId = ProductId();
    facts.installedVersion = GetInstalledVersion(PingProductWord(viewer_));
    GetWindowsPlatform(facts.platformId, facts.major, facts.minor);
    const std::string pingURL = BuildPingURL(url_, facts);
    LogLine("URL is " + pingURL);

    const RoutedFetch fetched = FetchByDesktopRoute(pingURL, 0);
    // The size only decides whether a line is logged; whether the ping is kept depends on the
    // delivery alone.
    if (fetched.size >= 0) {
        // The fixed text takes 43 characters and an int at most 11, so with the terminator 55 of
        // the 64 bytes are enough.
        char line[64];
        std::snprintf(line, sizeof line, "URLDoAction LocVerPing returned file size: %d", static_cast<int>(fetched.size));
        LogLine(line);
    }
    // A ping that never reached the service waits in the outbox; one that was sent may have been
    // counted, and is never sent again.
    if (fetched.delivery == Delivery::kNotReached)
        unsent_ = pingURL;
    return true;
}

#include "actions/url_action.h"

#include "actions/action_blob_reader.h"
#include "actions/ping_url.h"
#include "http/http_text.h"
#include "http/url_ptr.h"
#include "log/diagnostic_log.h"
#include "platform/platform_facts.h"
#include "pluginfinder/product_facts.h"

#include <windows.h>

#include <cstdio>
#include <memory>

URLDoActionItem::URLDoActionItem(const Utf8String& name, int32_t version, const Utf8String& productId,
                                 const Utf8String& secondText, bool viewer, const std::string& url,
                                 URLOperation operation)
    : DoActionItem(name, version, productId, secondText), viewer_(viewer), url_(url), operation_(operation)
{
}

bool URLDoActionItem::Do()
{
    if (operation_ != kURLLocVerPing || url_.empty())
        return true;
    PingFacts facts;
    facts.viewer = viewer_;
    facts.productId = ProductId();
    facts.installedVersion = GetInstalledVersion(PingProductWord(viewer_));
    GetWindowsPlatform(facts.platformId, facts.major, facts.minor);
    const std::string pingURL = BuildPingURL(url_, facts);
    // A control byte in the URL (it is refused below) must not break the log's lines.
    LogLine("URL is " + LoggableText(pingURL));

    // The request lives on the heap: it carries its receive buffer and the sockets' start-up data.
    auto request = std::make_unique<URLPtr>(pingURL);
    if (request->IsInitialized()) {
        const int32_t size = request->Fetch();
        if (size >= 0) {
            char line[64];
            std::snprintf(line, sizeof line, "URLDoAction LocVerPing returned file size: %d", static_cast<int>(size));
            LogLine(line);
        }
    }
    return true;
}

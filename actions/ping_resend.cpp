#include "actions/ping_resend.h"

#include "actions/action_record.h"
#include "actions/ping_outbox.h"
#include "http/http_text.h"
#include "http/routed_fetch.h"
#include "log/diagnostic_log.h"
#include "platform/clock.h"
#include "xml/xml_tree.h"

#include <windows.h>

namespace {
void LogDrops(const std::vector<DroppedPing>& dropped)
{
    for (const DroppedPing& drop : dropped)
        LogLine(std::string("  Ping dropped from the outbox (") + PingDropText(drop.reason) + "): " + drop.url);
}
}  // namespace

void ServePingOutbox(const Utf8String& productId, const std::vector<std::string>& unsent, uint32_t waitMs)
{
    ActionRecordDocument outbox(productId, RecordKind::kPingOutbox);
    const RecordAccess access = outbox.Acquire(waitMs);
    if (access == RecordAccess::kBusy)
        LogLine("  Ping outbox in use by another process, no ping sent again: " + outbox.Path());
    if (access != RecordAccess::kAcquired)
        return;
    // Too large, not readable now, or not opened: it is left as it is and nothing is sent again.
    if (outbox.Load() != RecordLoad::kRead)
        return;
    XmlElement* root = outbox.Root();
    if (!root)
        return;  // the file cannot be opened: nothing kept, nothing sent again
    size_t skipped = 0;
    std::vector<WaitingPing> pings = ReadWaitingPings(*root, &skipped);
    bool changed = skipped > 0;
    const uint64_t now = GetTicks();
    const std::vector<DroppedPing> expired = DropExpiredPings(pings, now);
    LogDrops(expired);
    changed = changed || !expired.empty();

    // Sent in turn, oldest first, under the mutex: a second process finds them gone.
    const uint64_t deadline = GetTicks() + kOutboxSendMs;
    size_t tried = 0;
    for (size_t i = 0; i < pings.size() && tried < kMaxPingsSentPerRun && GetTicks() < deadline;) {
        LogLine("Sending a waiting ping again: " + pings[i].url);
        ++tried;
        const RoutedFetch fetched = FetchByDesktopRoute(pings[i].url, deadline);
        if (fetched.size >= 0)
            LogLine("URLDoAction LocVerPing returned file size: " + std::to_string(fetched.size));
        if (fetched.delivery == Delivery::kNotReached) {
            ++i;
            continue;
        }
        pings.erase(pings.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
    }

    std::vector<DroppedPing> full;
    for (const std::string& url : unsent) {
        if (AddWaitingPing(pings, url, now, full)) {
            LogLine("  Ping kept in the outbox to be sent again: " + url);
            changed = true;
        }
    }
    LogDrops(full);
    if (!changed)
        return;
    WriteWaitingPings(*root, pings);
    outbox.MarkChanged();
    (void)outbox.Save();  // a failure is logged and leaves the previous outbox
}

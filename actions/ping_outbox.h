// The ping outbox: version-location pings whose request reached no service, kept beside the
// action record (and under its mutex) until a later action run can send them. A ping that was
// sent, whatever the answer, is never kept: the service may have counted it.
#pragma once

#include "platform/text.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct XmlElement;

struct WaitingPing {
    std::string url;
    uint64_t firstAttemptMs = 0;  // UTC, milliseconds since 1601 (GetTicks' clock)

    bool operator==(const WaitingPing& other) const
    {
        return url == other.url && firstAttemptMs == other.firstAttemptMs;
    }
};

// Bounds of one product's outbox.
constexpr size_t kMaxWaitingPings = 100;
constexpr uint64_t kMaxPingWaitMs = 30ull * 24 * 60 * 60 * 1000;
// What one action run sends again at most, within one deadline for all of them.
constexpr size_t kMaxPingsSentPerRun = 16;
constexpr uint64_t kOutboxSendMs = 3000;

// "2026-12-26T01:40:00Z" for a time on GetTicks' clock, and back; none for any other text.
std::string FormatUtcTime(uint64_t ms);
bool ParseUtcTime(const std::string& text, uint64_t& ms);

// The waiting pings of an outbox tree, oldest first; entries without a URL or a readable time
// are left out (the count of them in skipped).
std::vector<WaitingPing> ReadWaitingPings(const XmlElement& root, size_t* skipped = nullptr);
// Replaces the tree's entries with pings.
void WriteWaitingPings(XmlElement& root, const std::vector<WaitingPing>& pings);
// The outbox's tree from its file's bytes; null for anything but an outbox.
std::unique_ptr<XmlElement> ParsePingOutboxText(const Utf8String& bytes);

enum class PingDropReason {
    kExpired,  // first tried more than 30 days ago
    kFull,     // the oldest, to make room within 100
};

struct DroppedPing {
    std::string url;
    PingDropReason reason;
};

// Why, as the log says it: "waiting over 30 days", "more than 100 waiting".
const char* PingDropText(PingDropReason reason);

// Drops the pings first tried more than kMaxPingWaitMs before now.
std::vector<DroppedPing> DropExpiredPings(std::vector<WaitingPing>& pings, uint64_t now);
// Adds url as first tried at now, unless it already waits; then drops the oldest beyond
// kMaxWaitingPings. Answers whether url was added, and the dropped in dropped.
bool AddWaitingPing(std::vector<WaitingPing>& pings, const std::string& url, uint64_t now,
                    std::vector<DroppedPing>& dropped);
// Removes the ping of that URL; true when there was one.
bool RemoveWaitingPing(std::vector<WaitingPing>& pings, const std::string& url);

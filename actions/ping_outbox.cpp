/*
 * Turns the outbox document into a list of waiting pings and back, and applies the age and size
 * limits to that list. Parsed text gives a root, the root is read into a vector sorted oldest
 * first, and the changed vector is written back over the root's children. Times are milliseconds
 * since 1601-01-01 UTC in memory and whole-second UTC text in the document. The functions share no
 * state; the caller owns the list.
 */
#include "actions/ping_outbox.h"

#include "http/http_text.h"
#include "xml/xml_tree.h"

#include <algorithm>
#include <cstdio>

namespace {
const char kOutboxRoot[] = "PingOutbox";
const char kPingElement[] = "Ping";
const char kUrlAttribute[] = "url";
const char kFirstAttribute[] = "first";

constexpr uint64_t kMsPerDay = 86400000ull;
constexpr int64_t kDaysFrom1601To1970 = 134774;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so that a leap day is the last day of its year: January and
    // February belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 gives the days before a month: 31 for April, 61
    // for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same 400-year eras of 146097 days and years that start in
// March.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365; for the last day of an era, 146096, this
    // gives 145999 / 365 = 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool Digits(const std::string& text, size_t at, size_t count, unsigned& value)
{
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}


}  // namespace

std::string FormatUtcTime(uint64_t ms)
{
    // Milliseconds are cut off, so a time read back can be up to 999 ms earlier than the one
    // written.
    const int64_t days = static_cast<int64_t>(ms / kMsPerDay) - kDaysFrom1601To1970;
    const uint64_t inDay = (ms % kMsPerDay) / 1000;
    int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(y), m, d,
                  static_cast<unsigned>(inDay / 3600), static_cast<unsigned>(inDay / 60 % 60),
                  static_cast<unsigned>(inDay % 60));
    return text;
}

bool ParseUtcTime(const std::string& text, uint64_t& ms)
{
    unsigned y, mo, d, h, mi, s;
    if (text.size() != 20 || !Digits(text, 0, 4, y) || text[4] != '-' || !Digits(text, 5, 2, mo) || text[7] != '-' ||
        !Digits(text, 8, 2, d) || text[10] != 'T' || !Digits(text, 11, 2, h) || text[13] != ':' ||
        !Digits(text, 14, 2, mi) || text[16] != ':' || !Digits(text, 17, 2, s) || text[19] != 'Z')
        return false;
    if (y < 1601 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return false;
    const int64_t days = DaysFromCivil(y, mo, d);
    int64_t back_y = 0;
    unsigned back_m = 0, back_d = 0;
    // Converting back exposes a day the month lacks: 2023-02-30 comes back as March 2. The year
    // needs no check, since December has all 31 days.
    CivilFromDays(days, back_y, back_m, back_d);
    if (back_m != mo || back_d != d)
        return false;  // no such day, such as February 30
    ms = static_cast<uint64_t>(days + kDaysFrom1601To1970) * kMsPerDay + (h * 3600ull + mi * 60ull + s) * 1000ull;
    return true;
}

std::vector<WaitingPing> ReadWaitingPings(const XmlElement& root, size_t* skipped)
{
    std::vector<WaitingPing> pings;
    size_t left = 0;
    for (const auto& child : root.children) {
        WaitingPing ping;
        ping.url = GetAttribute(*child, kUrlAttribute);
        if (child->name != kPingElement || ping.url.empty() ||
            !ParseUtcTime(GetAttribute(*child, kFirstAttribute), ping.firstAttemptMs)) {
            ++left;
            continue;
        }
        pings.push_back(ping);
    }
    // Equal times keep their document order, which matters because times in the document have only
    // whole seconds.
    std::stable_sort(pings.begin(), pings.end(), [](const WaitingPing& a, const WaitingPing& b) {
        return a.firstAttemptMs < b.firstAttemptMs;
    });
    if (skipped)
        *skipped = left;
    return pings;
}

void WriteWaitingPings(XmlElement& root, const std::vector<WaitingPing>& pings)
{
    // Everything under the root is replaced, including children that ReadWaitingPings skipped.
    root.children.clear();
    for (const WaitingPing& ping : pings) {
        auto element = std::make_unique<XmlElement>(kPingElement);
        SetAttribute(*element, kUrlAttribute, ping.url);
        SetAttribute(*element, kFirstAttribute, FormatUtcTime(ping.firstAttemptMs));
        root.children.push_back(std::move(element));
    }
}

std::unique_ptr<XmlElement> ParsePingOutboxText(const Utf8String& bytes)
{
    XmlParseError quiet;
    XmlDocument parsed = ParseXml(bytes, &quiet);
    if (parsed.status != XmlParseStatus::kOk || !parsed.root || parsed.root->name != kOutboxRoot)
        return nullptr;
    return std::move(parsed.root);
}

std::vector<DroppedPing> DropExpiredPings(std::vector<WaitingPing>& pings, uint64_t now)
{
    std::vector<DroppedPing> dropped;
    std::vector<WaitingPing> kept;
    for (const WaitingPing& ping : pings) {
        // The first test keeps the unsigned subtraction from wrapping: a first attempt later than
        // now, as after the clock was set back, would otherwise look hugely old and be dropped. A
        // ping exactly at the limit stays.
        if (now > ping.firstAttemptMs && now - ping.firstAttemptMs > kMaxPingWaitMs)
            dropped.push_back({ping.url, PingDropReason::kExpired});
        else
            kept.push_back(ping);
    }
    pings.swap(kept);
    return dropped;
}

bool AddWaitingPing(std::vector<WaitingPing>& pings, const std::string& url, uint64_t now,
                    std::vector<DroppedPing>& dropped)
{
    // A URL already waiting keeps its first attempt time, so failing again does not extend its
    // life.
    for (const WaitingPing& ping : pings)
        if (ping.url == url)
            return false;
    pings.push_back({url, now});
    // The new ping may not belong at the end when the clock went back, and the loop below relies
    // on the oldest being in front.
    std::stable_sort(pings.begin(), pings.end(), [](const WaitingPing& a, const WaitingPing& b) {
        return a.firstAttemptMs < b.firstAttemptMs;
    });
    // The oldest go first and are appended to dropped, which keeps what it already held. The new
    // ping itself can go if its time is the earliest; the result is still true.
    while (pings.size() > kMaxWaitingPings) {
        dropped.push_back({pings.front().url, PingDropReason::kFull});
        pings.erase(pings.begin());
    }
    return true;
}

const char* PingDropText(PingDropReason reason)
{
    return reason == PingDropReason::kExpired ? "waiting over 30 days" : "more than 100 waiting";
}

bool RemoveWaitingPing(std::vector<WaitingPing>& pings, const std::string& url)
{
    // Removes every entry with this URL and keeps the order of the rest, so the list stays sorted.
    const auto kept = std::remove_if(pings.begin(), pings.end(), [&url](const WaitingPing& p) { return p.url == url; });
    if (kept == pings.end())
        return false;
    pings.erase(kept, pings.end());
    return true;
}

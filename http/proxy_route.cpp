/*
 * Turns proxy settings and script answers, handed in as plain text, into an ordered list of hops,
 * and that decision into text for the log. DecideRoute drives it: a script answer goes through
 * ParsePacAnswer, a static setting through StaticRoute, which calls ParseProxyList and then
 * BypassesProxy. Both parsers cut text with Entries and hand single addresses to ParseHop, whose
 * refusals drop one entry and not the whole list. An empty list from a parser means the source had
 * nothing usable, and DecideRoute moves on.
 */
#include "http/proxy_route.h"

#include <cstddef>

namespace {

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

bool IsSeparator(char c)
{
    return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

// The pieces of text between separators, empty ones left out.
std::vector<std::string> Entries(const std::string& text)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSeparator(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && !IsSeparator(text[i]))
            ++i;
        if (i > start)
            out.push_back(text.substr(start, i - start));
    }
    return out;
}

// Only text is lowered, so prefix has to be given in lower case. The size test comes before the
// index, which makes a text shorter than prefix a plain mismatch.
bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= text.size() || LowerAscii(text[i]) != prefix[i])
            return false;
    return true;
}

// "host:port", "host", "http://host:port/" as one proxy; nothing for a host the request could
// not name safely or a port outside 1 to 65535.
std::optional<ProxyHop> ParseHop(std::string entry)
{
    if (StartsWithNoCase(entry, "http://"))
        entry.erase(0, 7);
    while (!entry.empty() && entry.back() == '/')
        entry.pop_back();
    std::string host = entry;
    int32_t port = kDefaultProxyPort;
    // The last colon splits off the port. An IPv6 literal such as "::1" gives host ":" and port 1,
    // and the character test below then turns it down.
    const size_t colon = entry.rfind(':');
    if (colon != std::string::npos) {
        host = entry.substr(0, colon);
        const std::string digits = entry.substr(colon + 1);
        // Five digits at most keep value at or below 99999, so the sum cannot overflow; a number
        // such as 70000 gets through here and fails the range test.
        if (digits.empty() || digits.size() > 5)
            return std::nullopt;
        int32_t value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535)
            return std::nullopt;
        port = value;
    }
    if (host.empty())
        return std::nullopt;
    for (char c : host) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '/' || c == ':' || c == '@' || c == '=' || c == '[' || c == ']')
            return std::nullopt;
    }
    return ProxyHop::Through(host, port);
}

// Whether text is a dotted IPv4 address whose first part is 127.
bool IsLoopbackIPv4(const std::string& text)
{
    int parts = 0;
    size_t i = 0;
    int first = -1;
    while (i <= text.size()) {
        const size_t start = i;
        int value = 0;
        // Stops after three digits, so value stays below 1000; a fourth digit then stands where a
        // dot is due, and the text is refused.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3)
            value = value * 10 + (text[i++] - '0');
        if (i == start || value > 255)
            return false;
        if (parts == 0)
            first = value;
        ++parts;
        if (i == text.size())
            break;
        if (text[i] != '.')
            return false;
        ++i;
    }
    return parts == 4 && first == 127;
}

}  // namespace

ProxyRoute ParseProxyList(const std::string& text)
{
    ProxyRoute route;
    for (const std::string& entry : Entries(text)) {
        std::string target = entry;
        const size_t equals = entry.find('=');
        if (equals != std::string::npos) {
            if (LowerAscii(entry.substr(0, equals)) != "http")
                continue;
            target = entry.substr(equals + 1);
        }
        if (const std::optional<ProxyHop> hop = ParseHop(target))
            route.push_back(*hop);
    }
    return route;
}

ProxyRoute ParsePacAnswer(const std::string& text)
{
    ProxyRoute route;
    // Entries are separated by ";" only: a keyword and its host:port are one entry.
    size_t i = 0;
    while (i <= text.size()) {
        size_t end = text.find(';', i);
        if (end == std::string::npos)
            end = text.size();
        std::vector<std::string> words = Entries(text.substr(i, end - i));
        i = end + 1;
        if (words.empty())
            continue;
        const std::string keyword = LowerAscii(words[0]);
        // The order of the cases matters: a lone "DIRECT" would otherwise reach the one-word case
        // below and be read as a proxy host of that name on port 80.
        if (words.size() == 1 && keyword == "direct") {
            route.push_back(ProxyHop());
        } else if (words.size() == 2 && (keyword == "proxy" || keyword == "http")) {
            if (const std::optional<ProxyHop> hop = ParseHop(words[1]))
                route.push_back(*hop);
        } else if (words.size() == 1 && words[0].find('=') == std::string::npos) {
            if (const std::optional<ProxyHop> hop = ParseHop(words[0]))
                route.push_back(*hop);
        } else if (words.size() > 1 && keyword != "socks" && keyword != "socks4" && keyword != "socks5" &&
                   keyword != "https") {
            // WinHTTP's own list may separate its entries by white space as well.
            for (const std::string& word : words)
                if (const std::optional<ProxyHop> hop = ParseHop(word))
                    route.push_back(*hop);
        }
    }
    return route;
}

bool WildcardMatches(const std::string& pattern, const std::string& text)
{
    // Greedy match with one saved star: linear in practice, never recursive.
    size_t p = 0, t = 0, star = std::string::npos, resume = 0;
    // On a mismatch the last star takes in one more character and matching resumes behind it. For
    // "*.lan" and "a.b.lan" the star grows to "a", "." matches, "b" fails, the star grows to
    // "a.b", and ".lan" fits the rest. With no star seen yet, the first mismatch ends the search.
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && LowerAscii(pattern[p]) == LowerAscii(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern may only be stars, which can match
    // nothing: "ab*" fits "ab", "ab*c" does not.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool IsLoopbackHost(const std::string& host)
{
    const std::string lower = LowerAscii(host);
    return lower == "localhost" || lower == "::1" || lower == "[::1]" || IsLoopbackIPv4(lower);
}

bool BypassesProxy(const std::string& bypassList, const std::string& host)
{
    // Weighed after the loop, so "<-loopback>" works wherever it stands in the list. It lifts only
    // the built-in rule: a loopback host matched by another entry still goes direct.
    bool loopbackDirect = true;
    bool listed = false;
    for (const std::string& entry : Entries(bypassList)) {
        const std::string lower = LowerAscii(entry);
        if (lower == "<-loopback>")
            loopbackDirect = false;
        else if (lower == "<local>")
            listed = listed || host.find('.') == std::string::npos;
        else
            listed = listed || WildcardMatches(entry, host);
    }
    return listed || (loopbackDirect && IsLoopbackHost(host));
}

namespace {

// The static part of one source: its proxies, or direct when the host is bypassed; nothing
// when the source names no usable proxy.
std::optional<RouteDecision> StaticRoute(const ProxySettings& settings, const std::string& host, const char* source)
{
    if (settings.proxy.empty())
        return std::nullopt;
    ProxyRoute hops = ParseProxyList(settings.proxy);
    if (hops.empty())
        return std::nullopt;
    // Comes after the proxies are known to be usable: a bypass list beside an empty or unreadable
    // proxy setting decides nothing. A bypassed host is a full decision, so no later source is
    // asked.
    if (BypassesProxy(settings.bypass, host))
        return RouteDecision{ProxyRoute{ProxyHop()}, std::string(source) + ", bypass list"};
    return RouteDecision{std::move(hops), source};
}

}  // namespace

RouteDecision DecideRoute(const ProxySettings& user, const ProxySettings& machine, const std::string& host,
                          const PacLookup& pac)
{
    if (user.present) {
        if ((user.autoDetect || !user.pacUrl.empty()) && pac) {
            if (const std::optional<std::string> answer = pac(user.autoDetect, user.pacUrl)) {
                ProxyRoute hops = ParsePacAnswer(*answer);
                // A script answer without a usable entry falls through to the static proxy. A
                // usable one is taken as it stands, without a look at the bypass list.
                if (!hops.empty())
                    return RouteDecision{std::move(hops), !user.pacUrl.empty() ? "user settings, proxy script"
                                                                                : "user settings, detected script"};
            }
        }
        if (std::optional<RouteDecision> route = StaticRoute(user, host, "user settings"))
            return *route;
    }
    if (machine.present)
        if (std::optional<RouteDecision> route = StaticRoute(machine, host, "machine setting"))
            return *route;
    return RouteDecision{ProxyRoute{ProxyHop()}, ""};
}

std::string HopText(const ProxyHop& hop)
{
    return hop.direct ? std::string("direct") : hop.host + ":" + std::to_string(hop.port);
}

std::string RouteText(const RouteDecision& decision)
{
    std::string text;
    const bool anyProxy = [&decision] {
        for (const ProxyHop& hop : decision.hops)
            if (!hop.direct)
                return true;
        return false;
    }();
    if (anyProxy) {
        text = "proxy ";
        for (size_t i = 0; i < decision.hops.size(); ++i)
            text += (i ? ", " : "") + HopText(decision.hops[i]);
    } else {
        text = "direct";
    }
    if (!decision.source.empty())
        text += " (" + decision.source + ")";
    return text;
}

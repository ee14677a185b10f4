// The query a version-location ping appends to the service's address.
#pragma once

#include "http/http_text.h"
#include "platform/text.h"

#include <cstdint>
#include <string>

struct PingFacts {
    bool viewer = false;           // the free viewer edition
    Utf8String productId;          // ends in a locale such as en_US
    std::string installedVersion;  // such as 9.1.0
    int32_t platformId = -1;
    int32_t major = -1;
    int32_t minor = -1;
};

// The language and country a product id ends in: its last five characters when they have the
// form "ll_CC" (ASCII letters), else "en" and "US".
struct PingLocale {
    std::string language;
    std::string country;
};
PingLocale PingLocaleOf(const Utf8String& productId);

// The item's URL with "p=..&l=..&c=..&r=..&o=w&v=id.major.minor" added to its query: after "?"
// when it has none (and after "/" when it has no path), after "&" when it has one; before any
// "#fragment", which stays at the end. The installed version has every byte but letters,
// digits, "." and "-" written as %XX.
std::string BuildPingURL(const std::string& url, const PingFacts& facts);
// Whether the ping sends a request for this item URL: kNone when it does, else why the request
// is refused (an empty URL is never sent either: kEmptyHost). Plain text, no system call.
[[nodiscard]] URLRefusal PingURLRefusal(const std::string& url);
// The product word the installed version is asked for: "lumera" for the viewer, else "viewer".
const char* PingProductWord(bool viewer);

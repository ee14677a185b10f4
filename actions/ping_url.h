// The query a version-location ping appends to the service's address.
#pragma once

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

// url + "?p=..&l=..&c=..&r=..&o=w&v=id.major.minor", with no percent-encoding. A product id
// shorter than five characters gives empty language and country texts.
std::string BuildPingURL(const std::string& url, const PingFacts& facts);
// The product word the installed version is asked for: "lumera" for the viewer, else "viewer".
const char* PingProductWord(bool viewer);

// Checks action blobs and pre/post-app blobs with the library's own readers and explains what
// the library would make of them. Pure: text in, findings out.
#pragma once

#include "tools/oxm_blob/findings.h"

#include <string>
#include <vector>

enum class BlobKind { kAuto, kActions, kPrePost };

// kAuto tells the kinds apart by content: "CmdLine" or "LocalizedStrings" below the document
// element make a pre/post-app blob, anything else is read as an action blob.
BlobKind DetectBlobKind(const std::string& blob);

// Findings in the order of the blob.
std::vector<Finding> CheckBlob(const std::string& blob, BlobKind kind);

// Checks action blobs and pre/post-app blobs with the library's own readers and explains what
// the library would make of them. Pure: text in, findings out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class BlobKind { kAuto, kActions, kPrePost };
enum class Severity { kError, kWarning };

struct Finding {
    int32_t line = 1;    // 1-based
    int32_t column = 1;  // 1-based
    Severity severity = Severity::kError;
    std::string id;      // stable, for looking the finding up
    std::string text;
};

// kAuto tells the kinds apart by content: "CmdLine" or "LocalizedStrings" below the document
// element make a pre/post-app blob, anything else is read as an action blob.
BlobKind DetectBlobKind(const std::string& blob);

// Findings in the order of the blob.
std::vector<Finding> CheckBlob(const std::string& blob, BlobKind kind);

// FILE:LINE:COLUMN: error|warning: text [id]
std::string FormatFinding(const std::string& file, const Finding& finding);
// A JSON array of {"file", "line", "column", "severity", "id", "message"}, one object a line.
std::string FormatFindingsJson(const std::vector<std::pair<std::string, Finding>>& findings);

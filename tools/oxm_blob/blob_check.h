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

// Where a start tag begins, 1-based, as the parser counts lines and columns (CR LF, CR or LF
// end a line; a column is a character of the document's encoding).
struct TextPosition {
    int32_t line = 0;
    int32_t column = 0;
};

// The positions of every start tag of a text by byte index: the tree keeps only the index, and
// a second parse of the text gives the parser's own line and column for each.
class StartTagPositions {
public:
    explicit StartTagPositions(const std::string& text);
    // {0, 0} for an index where no start tag of the text begins.
    TextPosition At(int32_t offset) const;

private:
    struct Entry {
        int32_t offset;
        TextPosition position;
    };
    std::vector<Entry> entries_;  // ascending offsets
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

// What the blob checker finds and how it says it: findings with their places in the file, the
// positions of start tags as the parser counts them, and the collector the checkers fill.
#pragma once

#include "xml/xml_tree.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// FILE:LINE:COLUMN: error|warning: text [id]
std::string FormatFinding(const std::string& file, const Finding& finding);
// A JSON array of {"file", "line", "column", "severity", "id", "message"}, one object a line.
std::string FormatFindingsJson(const std::vector<std::pair<std::string, Finding>>& findings);

namespace blob_check {

using Where = TextPosition;

// The readers parse the blob without its leading " \t\r\n": `leading` puts the parser's
// positions back into the file's lines.
struct Sink {
    explicit Sink(const std::string& blob) : leading(blob), positions(SkipLeadingXmlSpace(blob)) {}

    XmlLeadingSpace leading;
    StartTagPositions positions;  // of the text the readers parse
    std::vector<Finding> findings;

    // In the parsed text's lines, as Add takes them.
    Where At(const XmlElement& element) const { return positions.At(element.offset); }
    // A line of the parsed text as the file numbers it, for lines quoted in a finding's text.
    int32_t FileLine(int32_t line) const { return (line > 0 ? line : 1) + leading.lines; }

    // Line 1, column 1 stands for the blob as a whole: the start of its document.
    void Add(int32_t line, int32_t column, Severity severity, const char* id, const std::string& text)
    {
        Finding finding;
        line = line > 0 ? line : 1;
        column = column > 0 ? column : 1;
        finding.line = line + leading.lines;
        finding.column = line == 1 ? column + leading.columns : column;
        finding.severity = severity;
        finding.id = id;
        finding.text = text;
        findings.push_back(finding);
    }
    void Add(const XmlElement& at, Severity severity, const char* id, const std::string& text)
    {
        const Where where = At(at);
        Add(where.line, where.column, severity, id, text);
    }
    void NotWellFormed(const XmlParseError& error);
};

// The text as written between quotes; only a quote and control bytes are escaped.
std::string Quoted(const std::string& text);
bool IsWholeNumber(const std::string& text);
const XmlElement* Child(const XmlElement& element, const char* name);
std::string ChildText(const XmlElement& element, const char* name);

}  // namespace blob_check

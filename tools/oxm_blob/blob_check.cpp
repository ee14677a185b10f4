/*
 * Cuts a blob at its first NUL byte, picks the checker for its kind and returns the findings
 * sorted by place. One Sink serves the whole run, so the NUL finding and those of the checker end
 * up in one list.
 */
#include "tools/oxm_blob/blob_check.h"

#include "tools/oxm_blob/actions_check.h"
#include "tools/oxm_blob/prepost_check.h"
#include "xml/xml_tree.h"

#include <algorithm>

using blob_check::CheckActionBlob;
using blob_check::CheckPrePostBlob;

BlobKind DetectBlobKind(const std::string& blob)
{
    XmlParseError error;
    const XmlDocument document = ParseXml(SkipLeadingXmlSpace(blob), &error);
    // Without a tree the raw text decides, so a pre/post-app blob with a syntax error still
    // reaches its own checker.
    if (document.status != XmlParseStatus::kOk || !document.root)
        return blob.find("<CmdLine") != std::string::npos || blob.find("<LocalizedStrings") != std::string::npos
                   ? BlobKind::kPrePost
                   : BlobKind::kActions;
    for (const auto& child : document.root->children)
        if (child->name == "CmdLine" || child->name == "LocalizedStrings")
            return BlobKind::kPrePost;
    return BlobKind::kActions;
}

std::vector<Finding> CheckBlob(const std::string& whole, BlobKind kind)
{
    // The host hands the blob over as a C string: the readers see nothing past a NUL byte.
    const size_t nul = whole.find('\0');
    const std::string blob = whole.substr(0, nul);
    if (kind == BlobKind::kAuto)
        kind = DetectBlobKind(blob);
    blob_check::Sink sink(blob);
    if (nul != std::string::npos) {
        Finding finding;
        const size_t lineStart = blob.find_last_of('\n');
        finding.line = static_cast<int32_t>(1 + std::count(blob.begin(), blob.end(), '\n'));
        finding.column = static_cast<int32_t>(nul - (lineStart == std::string::npos ? 0 : lineStart + 1) + 1);
        finding.id = "encoding-not-utf8";
        // Either a byte order mark or a "<" next to a zero byte. The explicit length 2 keeps that
        // zero in the string.
        const bool utf16 = whole.compare(0, 2, "\xFF\xFE") == 0 || whole.compare(0, 2, "\xFE\xFF") == 0 ||
                           whole.compare(0, 2, std::string("<\0", 2)) == 0 ||
                           whole.compare(0, 2, std::string("\0<", 2)) == 0;
        finding.text = std::string(utf16 ? "the blob is UTF-16 text, not UTF-8" : "a NUL byte: the blob is not UTF-8 text") +
                       ": the plug-in reads only the bytes before the first NUL byte (save the blob as UTF-8)";
        // Bypasses Sink::Add, which would shift a position that already counts in the file.
        sink.findings.push_back(finding);
    }
    if (kind == BlobKind::kActions) {
        CheckActionBlob(blob, sink);
    } else {
        CheckPrePostBlob(blob, sink);
    }
    // Stable, so findings at the same place keep the order in which they were added.
    std::stable_sort(sink.findings.begin(), sink.findings.end(), [](const Finding& a, const Finding& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    return sink.findings;
}

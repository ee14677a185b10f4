// Any text through the blob checker, as both kinds: it answers without crashing, every finding
// points inside the text and is in order, and its verdicts agree with the library's readers:
// one refusal finding exactly when the action reader refuses the blob, nothing but the parser's
// complaint for a text that does not parse, a missing CmdLine exactly when the reader found none.
#include "fuzz_check.h"

#include "actions/action_blob_reader.h"
#include "prepost/prepost_blob.h"
#include "tools/oxm_blob/blob_check.h"
#include "xml/xml_tree.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

size_t Count(const std::vector<Finding>& findings, const char* id)
{
    return static_cast<size_t>(
        std::count_if(findings.begin(), findings.end(), [id](const Finding& f) { return f.id == id; }));
}

void CheckShape(const std::string& text, const std::vector<Finding>& findings)
{
    // Lines as the parser counts them: CR LF, CR or LF ends one.
    int64_t lines = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            ++lines;
        }
    }
    for (size_t i = 0; i < findings.size(); ++i) {
        const Finding& finding = findings[i];
        FUZZ_CHECK(finding.line >= 1 && finding.line <= lines);
        FUZZ_CHECK(finding.column >= 1);
        FUZZ_CHECK(!finding.id.empty() && finding.id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos);
        FUZZ_CHECK(!finding.text.empty());
        const std::string line = FormatFinding("f", finding);
        FUZZ_CHECK(line.size() > finding.id.size() + 2 && line.compare(line.size() - finding.id.size() - 2, std::string::npos, "[" + finding.id + "]") == 0);
        if (i > 0) {
            const Finding& before = findings[i - 1];
            FUZZ_CHECK(before.line < finding.line || (before.line == finding.line && before.column <= finding.column));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The readers see the blob as the host hands it over, a C string: nothing past a NUL byte,
    // which the checker reports once on its own.
    const size_t nul = text.find('\0');
    const std::string readable = text.substr(0, nul);
    const size_t encodingFindings = nul == std::string::npos ? 0u : 1u;
    XmlParseError error;
    const XmlDocument document = ParseXml(SkipLeadingXmlSpace(readable), &error);
    const bool parses = document.status == XmlParseStatus::kOk && document.root;

    const std::vector<Finding> actions = CheckBlob(text, BlobKind::kActions);
    CheckShape(text, actions);
    FUZZ_CHECK(Count(actions, "encoding-not-utf8") == encodingFindings);
    if (!parses) {
        FUZZ_CHECK(actions.size() == 1 + encodingFindings && Count(actions, "xml-not-well-formed") == 1);
    } else {
        FUZZ_CHECK(Count(actions, "xml-not-well-formed") == 0);
        FUZZ_CHECK(Count(actions, "blob-refused") == (ReadActionBlob(readable).accepted ? 0u : 1u));
    }

    const std::vector<Finding> prepost = CheckBlob(text, BlobKind::kPrePost);
    CheckShape(text, prepost);
    FUZZ_CHECK(Count(prepost, "encoding-not-utf8") == encodingFindings);
    if (!parses) {
        FUZZ_CHECK(prepost.size() == 1 + encodingFindings && Count(prepost, "xml-not-well-formed") == 1);
    } else {
        FUZZ_CHECK(Count(prepost, "cmdline-missing") == (ReadPrePostBlob(readable).hasCmdLine ? 0u : 1u));
    }

    const std::vector<Finding> detected = CheckBlob(text, BlobKind::kAuto);
    const std::vector<Finding>& chosen = DetectBlobKind(readable) == BlobKind::kActions ? actions : prepost;
    FUZZ_CHECK(detected.size() == chosen.size());
    return 0;
}

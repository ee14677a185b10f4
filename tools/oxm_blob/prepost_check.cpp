/*
 * Turns a pre/post-app blob into findings by listening to the library's own readers.
 * ReadPrePostBlob reports each step to a PrePostChecker, which at once adds findings for what is
 * skipped or repeated and remembers positions, texts and languages. Finish must come after that
 * read: it runs the parameter parser, whose Token calls fill stored_, then judges the parameters
 * and last the prompt's texts. The texts come last because the /app value in stored_ decides which
 * edition's texts are needed.
 */
#include "tools/oxm_blob/prepost_check.h"

#include "prepost/param_parser.h"
#include "prepost/prepost_blob.h"
#include "prepost/shutdown_texts.h"
#include "platform/text.h"

#include <map>
#include <set>

namespace blob_check {
namespace {

// The texts the shutdown prompt looks up for an edition, and what their absence does.
struct PromptText {
    std::string id;
    Severity severity;
    // Ends the sentence that CheckStrings starts with "where the host's language has none either,
    // ", hence the small first letter and no full stop.
    const char* consequence;
};

// The title and the two labels are needed for both editions; the messages depend on the mode and
// the edition.
std::vector<PromptText> PromptTexts(Edition edition)
{
    const char* cannotShow = "the shutdown prompt cannot be shown and ProcessPreApp answers cancelled";
    std::vector<PromptText> texts = {{kTitleId, Severity::kError, cannotShow},
                                     {kCancelLabelId, Severity::kError, cannotShow},
                                     {kContinueLabelId, Severity::kError, cannotShow}};
    const std::pair<PromptMode, const char*> modes[] = {
        {PromptMode::kFirst, cannotShow},
        {PromptMode::kAgain, "the prompt cannot come back after 30 s of waiting and ProcessPreApp answers cancelled"},
        {PromptMode::kHostFlag, "while the host's flag is set the prompt cannot be shown and ProcessPreApp answers cancelled"},
    };
    // A null id means that the edition has no message for that mode, so no text is asked for.
    for (const auto& [mode, consequence] : modes)
        if (const char* id = PromptMessageId(mode, edition))
            texts.push_back({id, Severity::kError, consequence});
    // Only a warning, since the prompt still works without this text.
    if (const char* id = WaitingTextId(edition))
        texts.push_back({id, Severity::kWarning, "the prompt shows an empty message while it waits"});
    return texts;
}

// One object hears both the XML reader and the parameter parser, so parameter findings can use the
// position of CmdLine. Nothing resets its fields, so each blob needs a new checker, and the sink
// must outlive it.
class PrePostChecker : public PrePostBlobObserver, public ParamParseObserver {
public:
    explicit PrePostChecker(Sink& sink) : sink_(sink) {}

    void NotWellFormed(const XmlParseError& error) override
    {
        // Makes Finish stop early, so that a broken blob is not also reported for parts the reader
        // never reached.
        wellFormed_ = false;
        sink_.NotWellFormed(error);
    }

    void Child(const XmlElement& child, bool used) override
    {
        if (!used) {
            sink_.Add(child, Severity::kWarning, "element-skipped",
                      "element " + child.name + " is neither CmdLine nor LocalizedStrings and is skipped");
            return;
        }
        if (child.name == "CmdLine") {
            if (cmdLine_.line)
                sink_.Add(cmdLine_.line, cmdLine_.column, Severity::kWarning, "child-repeated",
                          "CmdLine is given again at line " + std::to_string(sink_.FileLine(sink_.At(child).line)) +
                              ": only the last one is used");
            cmdLine_ = sink_.At(child);
        } else if (!strings_.line) {
            // Keeps the first position only. CheckStrings falls back on it for a text that has no
            // entry of its own.
            strings_ = sink_.At(child);
        }
    }

    // Remembers where an identifier is declared, so that a missing text can be reported at its
    // entry.
    void Entry(const XmlElement& entry, bool ignored) override
    {
        if (ignored)
            sink_.Add(entry, Severity::kWarning, "string-no-identification",
                      "entry " + entry.name + " has no Identification attribute and is ignored");
        else
            entries_.emplace(GetAttribute(entry, "Identification"), sink_.At(entry));
    }

    void Translation(const XmlElement& entry, const XmlElement& translation, bool offered) override
    {
        const std::string identifier = GetAttribute(entry, "Identification");
        // An empty text is left out of texts_, so a later text for the same language and
        // identifier counts as the first, not as a repeat. If none follows, CheckStrings also
        // treats it as missing.
        if (!offered) {
            sink_.Add(translation, Severity::kWarning, "string-empty",
                      "the " + translation.name + " text of " + identifier + " is empty and is not used");
            return;
        }
        const auto key = std::make_pair(translation.name, identifier);
        const auto earlier = texts_.find(key);
        if (earlier != texts_.end()) {
            sink_.Add(translation, Severity::kWarning, "string-repeated",
                      "the " + translation.name + " text of " + identifier + " is given again: the first one (line " +
                          std::to_string(sink_.FileLine(earlier->second.line)) + ") is used");
            return;
        }
        texts_.emplace(key, sink_.At(translation));
        // A language counts once it has one usable text; CheckStrings then expects it to have all
        // the prompt's texts.
        languages_.insert(translation.name);
    }

    void Token(const ParamToken& token) override
    {
        // Findings about parameters are placed at the CmdLine element, whichever token they
        // concern.
        const int32_t line = cmdLine_.line, column = cmdLine_.column;
        switch (token.outcome) {
        case ParamTokenOutcome::kNotKeyword:
            sink_.Add(line, column, Severity::kWarning, "param-not-keyword",
                      Quoted(token.key) + " is not a /keyword and is skipped");
            // Returns, where the other outcomes break, so the test for an early end of parsing
            // below is not made for this one.
            return;
        case ParamTokenOutcome::kUnknownKeyword:
            sink_.Add(line, column, Severity::kWarning, "param-unknown",
                      Quoted(token.key) + " is not a parameter the library knows (keywords are case-sensitive) and is skipped");
            break;
        case ParamTokenOutcome::kRepeated:
            sink_.Add(line, column, Severity::kWarning, "param-repeated",
                      Quoted(token.key) + " is given again: the first value is used");
            break;
        case ParamTokenOutcome::kStored:
            // Drops the leading slash: /rk is stored as "rk", the form that Has and Value look up.
            stored_[token.key.substr(1)] = token.value;
            break;
        }
        // An early end matters only if something is lost. Unread text of spaces alone gives no
        // finding, while " /rk HKLM" does.
        if (token.endsParse && token.unread.find_first_not_of(' ') != std::string::npos)
            sink_.Add(line, column, Severity::kError, "param-parse-stopped",
                      Quoted(token.key) + " has an empty value: reading stops there and " + Quoted(token.unread) +
                          " is not read");
    }

    void Finish(const PrePostBlobContent& content)
    {
        if (!wellFormed_)
            return;
        // Without a CmdLine the parameter checks are skipped, as they would only repeat this error
        // for each keyword. The strings are still checked, for the full edition, because /app is
        // then empty.
        if (!content.hasCmdLine) {
            sink_.Add(1, 1, Severity::kError, "cmdline-missing",
                      "no CmdLine: the library has no application to close or restart");
        } else {
            PrePostAppParamParser parser;
            // Run for its Token calls, which fill stored_; CheckParameters must therefore come
            // after it.
            parser.Parse(content.parameters, this);
            CheckParameters();
        }
        CheckStrings();
    }

private:
    bool Has(const char* keyword) const { return stored_.count(keyword) != 0; }
    // Gives an empty string both for an absent keyword and for one without a value; Has tells the
    // two apart.
    std::string Value(const char* keyword) const
    {
        const auto found = stored_.find(keyword);
        return found == stored_.end() ? std::string() : found->second;
    }

    void CheckParameters()
    {
        const int32_t line = cmdLine_.line, column = cmdLine_.column;
        const std::string consequence = ": ProcessPreApp closes nothing and ProcessPostApp restarts nothing";
        // Comes on top of the errors below: an /app without a value gets this warning and then
        // param-missing.
        for (const char* keyword : {"mdiwc", "mdiwcalt", "mdiwn", "app", "rk", "rsk", "exeapp"})
            if (Has(keyword) && Value(keyword).empty())
                sink_.Add(line, column, Severity::kWarning, "param-no-value",
                          std::string("/") + keyword + " has no value and counts as absent");
        if (Value("app").empty())
            sink_.Add(line, column, Severity::kError, "param-missing", "no /app value: ProcessPreApp closes nothing");
        else if (!IsSevenBitAscii(Value("app")))
            sink_.Add(line, column, Severity::kError, "param-value-invalid",
                      "/app " + Quoted(Value("app")) + " is not 7-bit ASCII and counts as absent: ProcessPreApp closes nothing");
        // One of the three with a value is enough, so an empty /mdiwc beside a filled /mdiwn gets
        // only the warning above.
        if (Value("mdiwc").empty() && Value("mdiwcalt").empty() && Value("mdiwn").empty())
            sink_.Add(line, column, Severity::kError, "param-missing",
                      "none of /mdiwc, /mdiwcalt and /mdiwn: the application's window cannot be found" + consequence);
        if (!Has("rk"))
            sink_.Add(line, column, Severity::kError, "param-missing",
                      "no /rk: the application's path cannot be read" + consequence);
        else if (const std::string rk = Value("rk"); rk != "HKLM" && rk != "HKCU" && rk != "HKU" && rk != "HKCR")
            sink_.Add(line, column, Severity::kError, "param-value-invalid",
                      "/rk " + Quoted(rk) + " is not HKLM, HKCU, HKU or HKCR (case matters): the application's path cannot be read" +
                          consequence);
        if (!Has("rsk"))
            sink_.Add(line, column, Severity::kError, "param-missing",
                      "no /rsk: the application's path cannot be read" + consequence);
    }

    void CheckStrings()
    {
        // Lowercased, so the case of /app does not affect the edition; an absent or different name
        // means the full one.
        const std::string app = AsciiLower(Value("app"));
        const Edition edition = app == "lumera" ? Edition::kViewer : Edition::kFull;
        std::set<std::string> languages = languages_;
        languages.insert("en_US");
        for (const PromptText& text : PromptTexts(edition)) {
            const std::string& id = text.id;
            const auto entry = entries_.find(id);
            // Points to the identifier's entry if there is one, otherwise to the LocalizedStrings
            // element.
            const Where at = entry != entries_.end() ? entry->second : strings_;
            const bool english = texts_.count({"en_US", id}) != 0;
            if (!english) {
                sink_.Add(at.line, at.column, text.severity, "string-missing",
                          "no en_US text for " + id + ": where the host's language has none either, " +
                              text.consequence);
                // Without English there is nothing to fall back on, so the gaps in other languages
                // are not listed for this text.
                continue;
            }
            // If the blob has texts in en_US, de_DE and fr_FR but this one only in en_US and
            // de_DE, the single finding is for fr_FR.
            for (const std::string& language : languages)
                if (language != "en_US" && texts_.count({language, id}) == 0)
                    sink_.Add(at.line, at.column, Severity::kWarning, "string-fallback",
                              "no " + language + " text for " + id + ": the prompt shows the en_US text");
        }
    }

    Sink& sink_;
    bool wellFormed_ = true;
    Where cmdLine_;
    Where strings_;
    std::map<std::string, std::string> stored_;
    std::map<std::string, Where> entries_;  // first entry per identifier
    // Keyed by language and identifier; holds the position of the first non-empty text, the one in
    // use.
    std::map<std::pair<std::string, std::string>, Where> texts_;
    std::set<std::string> languages_;
};

}  // namespace

void CheckPrePostBlob(const std::string& blob, Sink& sink)
{
    PrePostChecker checker(sink);
    // The content brings the parameter string and whether there was a CmdLine; positions and texts
    // reach Finish through the checker's own fields.
    const PrePostBlobContent content = ReadPrePostBlob(blob, &checker);
    checker.Finish(content);
}

}  // namespace blob_check

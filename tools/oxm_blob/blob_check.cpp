#include "tools/oxm_blob/blob_check.h"

#include "actions/action_blob_reader.h"
#include "actions/action_record_tree.h"
#include "actions/ping_url.h"
#include "http/http_text.h"
#include "platform/registry_roots.h"
#include "prepost/param_parser.h"
#include "prepost/prepost_blob.h"
#include "prepost/shutdown_texts.h"
#include "xml/xml_tree.h"

#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace {

// The text as written between quotes, so that a path reads as the blob has it; only a quote
// and control bytes are escaped.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"') {
            out += "\\\"";
        } else if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IsWholeNumber(const std::string& text)
{
    size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX)
            return false;
    }
    return true;
}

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
    void NotWellFormed(const XmlParseError& error)
    {
        Add(error.line, error.column, Severity::kError, "xml-not-well-formed",
            (error.message.empty() ? std::string("not a usable XML document") : error.message) +
                ": the library reads no item from the blob");
    }
};

// Children read more than once keep only the last; attributes and children not read are ignored.
void CheckReadParts(Sink& sink, const XmlElement& element, ActionItemKind kind)
{
    for (const auto& attribute : element.attributes)
        if (!ItemReadsAttribute(kind, attribute.first))
            sink.Add(element, Severity::kWarning, "attribute-ignored",
                     "attribute " + Quoted(attribute.first) + " of " + element.name + " is ignored");
    std::map<std::string, const XmlElement*> last;
    for (const auto& child : element.children) {
        if (!ItemReadsChild(kind, child->name)) {
            sink.Add(*child, Severity::kWarning, "child-ignored",
                     "element " + child->name + " inside " + element.name + " is ignored");
            continue;
        }
        const auto earlier = last.find(child->name);
        if (earlier != last.end())
            sink.Add(*earlier->second, Severity::kWarning, "child-repeated",
                     child->name + " is given again at line " + std::to_string(sink.FileLine(sink.At(*child).line)) +
                         ": only the last one is used");
        last[child->name] = child.get();
    }
}

const XmlElement* Child(const XmlElement& element, const char* name)
{
    return FindChild(element, name);
}

std::string ChildText(const XmlElement& element, const char* name)
{
    const XmlElement* child = Child(element, name);
    return child ? child->text : std::string();
}

// Why the ping's own URL reader refuses a URL, as an explanation, or empty when it accepts it.
std::string URLProblem(const std::string& url)
{
    // As the ping reads it, with its query added.
    switch (PingURLRefusal(url)) {
    case URLRefusal::kNone:
        return std::string();
    case URLRefusal::kScheme:
        return "the scheme is not http (the ping speaks plain HTTP only), or \"http\" is not followed by \"://\"";
    case URLRefusal::kEmptyHost:
        return "it names no host";
    case URLRefusal::kUserInfo:
        return "user information (\"user@\" or \"user:password@\") is not supported";
    case URLRefusal::kPort:
        return "the port is not a number from 1 to 65535";
    case URLRefusal::kUnsafeByte:
        return "it holds a space or a control character, which would end up in the request line";
    }
    return URLRefusalText(URLRefusal::kScheme);
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool IsAbsolutePath(const std::string& path)
{
    if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':' && IsSeparator(path[2]))
        return true;
    return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]);  // UNC or \\?\ form
}

// What Windows makes of a path's last name that ends in spaces or dots: it drops them (a path
// in "\\?\" form keeps them). Empty when nothing is dropped.
std::string WithoutTrailingSpacesAndDots(const std::string& path)
{
    if (path.empty() || (path.back() != ' ' && path.back() != '.') || path.compare(0, 4, "\\\\?\\") == 0)
        return std::string();
    size_t end = path.size();
    while (end > 0 && (path[end - 1] == ' ' || path[end - 1] == '.'))
        --end;
    // "." and ".." are folders, not names with a trailing dot.
    const size_t start = path.find_last_of("\\/", end == 0 ? 0 : end - 1);
    const std::string last = path.substr(start == std::string::npos ? 0 : start + 1);
    if (last == "." || last == "..")
        return std::string();
    return path.substr(0, end);
}

const char* KindName(ActionItemKind kind)
{
    switch (kind) {
    case ActionItemKind::kRegistry:
        return "registry";
    case ActionItemKind::kFile:
        return "file";
    case ActionItemKind::kURL:
        return "URL";
    }
    return "";
}

bool KindOf(const Utf8String& name, ActionItemKind& kind)
{
    if (name == "RegistryDoActionItem")
        kind = ActionItemKind::kRegistry;
    else if (name == "FileDoActionItem")
        kind = ActionItemKind::kFile;
    else if (name == "URLDoActionItem")
        kind = ActionItemKind::kURL;
    else
        return false;
    return true;
}

class ActionsChecker : public ActionBlobObserver {
public:
    explicit ActionsChecker(Sink& sink) : sink_(sink) {}

    void NotWellFormed(const XmlParseError& error) override
    {
        wellFormed_ = false;
        sink_.NotWellFormed(error);
    }

    void Element(const XmlElement& element, const ActionElementReport& report, const ActionBlobPlan& plan) override
    {
        ActionItemKind kind;
        if (!KindOf(element.name, kind)) {
            if (report.outcome != ActionElementOutcome::kNotReached)
                sink_.Add(element, Severity::kWarning, "element-skipped",
                          "element " + element.name +
                              " is not an item (RegistryDoActionItem, FileDoActionItem or URLDoActionItem) and is skipped");
            return;
        }
        ++itemElements_;
        CheckReadParts(sink_, element, kind);
        if (kind != ActionItemKind::kRegistry && FindAttribute(element, "continue"))
            sink_.Add(element, Severity::kWarning, "attribute-ignored",
                      std::string("continue has no effect on a ") + KindName(kind) + " item");
        CheckNameAndVersion(element);

        if (report.outcome == ActionElementOutcome::kRefused) {
            sink_.Add(element, Severity::kError, "blob-refused",
                      std::string("the library refuses the whole blob here: ") + ActionRefusalText(report.refusal) +
                          "; none of its items runs");
        }
        if (kind == ActionItemKind::kRegistry)
            CheckRegistry(element, report);
        else if (kind == ActionItemKind::kFile)
            CheckFile(element);
        else
            CheckURL(element);

        if (report.outcome == ActionElementOutcome::kMadeItem && report.item < plan.items.size()) {
            const Where at = sink_.At(element);
            made_.push_back(Made{report.item, at.line, at.column, element.name});
        }
    }

    void Finish(const ActionBlobPlan& plan)
    {
        if (!wellFormed_)
            return;
        if (plan.accepted && plan.items.empty())
            sink_.Add(1, 1, Severity::kWarning, "blob-empty",
                      itemElements_ ? "no item element makes an item: the blob does nothing"
                                    : "the blob holds no item element: it does nothing");
        if (!plan.accepted)
            return;  // nothing runs: the refusal says it all
        std::map<std::string, const Made*> names;
        for (const Made& made : made_) {
            const ActionItemSpec& item = plan.items[made.item];
            if (item.kind == ActionItemKind::kRegistry &&
                (item.operation == kRegistryAddKey || item.operation == kRegistryAddValue)) {
                bool written = false;
                for (size_t later = made.item + 1; later < plan.items.size() && !written; ++later)
                    written = plan.items[later].kind == ActionItemKind::kRegistry &&
                              plan.items[later].operation == kRegistryWriteKey &&
                              plan.items[later].keyTree == item.keyTree;
                if (!written)
                    sink_.Add(made.line, made.column, Severity::kError, "registry-not-written",
                              std::string(item.operation == kRegistryAddKey ? "AddKey" : "AddValue") +
                                  " is never written: no later WriteKey works on its key (continue=\"yes\")");
            }
            if (item.name.empty())
                continue;
            const auto earlier = names.find(item.name);
            if (earlier == names.end()) {
                names.emplace(item.name, &made);
                continue;
            }
            const ActionItemSpec& first = plan.items[earlier->second->item];
            if (item.version <= first.version)
                sink_.Add(made.line, made.column, Severity::kError, "name-duplicate",
                          "action name " + Quoted(item.name) + " is also used at line " +
                              std::to_string(sink_.FileLine(earlier->second->line)) +
                              ": once that one ran, this one is skipped as done");
            else
                sink_.Add(made.line, made.column, Severity::kWarning, "name-duplicate",
                          "action name " + Quoted(item.name) + " is also used at line " +
                              std::to_string(sink_.FileLine(earlier->second->line)) +
                              ": both share one record, so the earlier one is skipped from the next update on");
        }
    }

private:
    struct Made {
        size_t item;
        int32_t line;
        int32_t column;
        std::string element;
    };

    void CheckNameAndVersion(const XmlElement& element)
    {
        const Utf8String name = FindAttribute(element, "name").value_or(Utf8String());
        if (name.empty())
            sink_.Add(element, Severity::kError, "name-empty",
                      "the item has no name: it is never recorded and runs on every update");
        else if (!IsRecordableActionName(name))
            sink_.Add(element, Severity::kError, "name-not-recordable",
                      "the name " + Quoted(name) +
                          " cannot be an XML element name: it is never recorded and runs on every update");
        const std::optional<Utf8String> version = FindAttribute(element, "version");
        if (!version)
            sink_.Add(element, Severity::kWarning, "version-missing",
                      "the item has no version: the library reads 0");
        else if (!IsWholeNumber(*version))
            sink_.Add(element, Severity::kWarning, "version-not-numeric",
                      "the version " + Quoted(*version) + " is not a whole number: the library reads " +
                          std::to_string(DecimalValue(*version)));
    }

    void CheckRegistry(const XmlElement& element, const ActionElementReport& report)
    {
        const std::optional<Utf8String> continued = FindAttribute(element, "continue");
        const bool hasContinue = continued.has_value();
        const Utf8String continueText = continued.value_or(Utf8String());
        const XmlElement* key = Child(element, "Key");
        if (hasContinue && continueText == "yes") {
            if (key)
                sink_.Add(*key, Severity::kWarning, "key-ignored",
                          "Key is ignored: continue=\"yes\" keeps the key of the registry item before");
        } else {
            if (hasContinue)
                sink_.Add(element, Severity::kWarning, "continue-not-yes",
                          "continue=" + Quoted(continueText) +
                              " is not \"yes\": the item starts a new key from its own Key");
            const std::optional<RegistryKeyName> split = SplitRegistryKey(key ? key->text : Utf8String());
            if (!split) {
                if (report.outcome != ActionElementOutcome::kRefused)
                    sink_.Add(key ? *key : element, Severity::kWarning, "key-missing",
                              "no usable Key: the item works on the key of the registry item before");
            } else if (!FindRegistryRoot(split->rootName, RootSpelling::kLong)) {
                sink_.Add(*key, Severity::kError, "key-root-unknown",
                          Quoted(split->rootName) +
                              " is not a root key such as HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER: writing fails");
            }
        }

        const XmlElement* operation = Child(element, "Operation");
        const Utf8String operationText = operation ? operation->text : Utf8String();
        const int32_t code = RegistryOperationCode(operationText);
        const XmlElement& at = operation ? *operation : element;
        if (code == kRegistryOperationNone) {
            sink_.Add(at, Severity::kError, "operation-unknown",
                      (operation ? "the operation " + Quoted(operationText) + " is unknown" : std::string("no Operation")) +
                          ": the item makes nothing (registry items know AddKey, AddValue and WriteKey)");
        } else if (code != kRegistryAddKey && code != kRegistryAddValue && code != kRegistryWriteKey) {
            sink_.Add(at, Severity::kWarning, "operation-no-effect",
                      "the operation " + Quoted(operationText) + " is accepted but does nothing");
        }
        if (code == kRegistryAddValue) {
            const RegistryValueType type = RegistryValueTypeOf(ChildText(element, "ValueType"));
            const XmlElement* data = Child(element, "Data");
            if (type == RegistryValueType::kBinary && data && !data->text.empty())
                sink_.Add(*data, Severity::kError, "data-not-written",
                          "Binary data is not written: the value is written empty");
            else if (type == RegistryValueType::kInteger && data && !data->text.empty() && data->text != "0")
                sink_.Add(*data, Severity::kError, "data-not-written",
                          "Integer data " + Quoted(data->text) + " is not written: the value is written as 0");
        }
    }

    void CheckFile(const XmlElement& element)
    {
        const XmlElement* operation = Child(element, "Operation");
        if (!operation || operation->text != "Write")
            sink_.Add(operation ? *operation : element, Severity::kError, "operation-unknown",
                      (operation ? "the operation " + Quoted(operation->text) + " is unknown" : std::string("no Operation")) +
                          ": the item makes nothing (file items know Write)");
        const XmlElement* file = Child(element, "File");
        if (!file || file->text.empty())
            sink_.Add(file ? *file : element, Severity::kError, "path-empty",
                      "no File: the item fails and stops the run");
        else if (!IsAbsolutePath(file->text))
            sink_.Add(*file, Severity::kError, "path-not-absolute",
                      "the path " + Quoted(file->text) + " is not absolute (C:\\... or \\\\server\\share\\...)");
        else if (const std::string written = WithoutTrailingSpacesAndDots(file->text); !written.empty())
            sink_.Add(*file, Severity::kWarning, "path-trailing-space",
                      "the path " + Quoted(file->text) + " ends in a space or a dot, which Windows drops: the file " +
                          "written is " + Quoted(written));
    }

    void CheckURL(const XmlElement& element)
    {
        const XmlElement* operation = Child(element, "Operation");
        if (!operation || operation->text != "LocVerPing")
            sink_.Add(operation ? *operation : element, Severity::kError, "operation-unknown",
                      (operation ? "the operation " + Quoted(operation->text) + " is unknown" : std::string("no Operation")) +
                          ": the item makes nothing (URL items know LocVerPing)");
        const XmlElement* url = Child(element, "URL");
        if (!url || url->text.empty()) {
            sink_.Add(url ? *url : element, Severity::kWarning, "url-empty", "no URL: the ping does nothing");
        } else {
            const std::string problem = URLProblem(url->text);
            if (!problem.empty())
                sink_.Add(*url, Severity::kError, "url-not-accepted",
                          "the URL " + Quoted(url->text) + " cannot be pinged: " + problem);
        }
        if (const XmlElement* lumera = Child(element, "Lumera"); lumera && !IsWholeNumber(lumera->text))
            sink_.Add(*lumera, Severity::kWarning, "lumera-not-numeric",
                      "Lumera " + Quoted(lumera->text) + " is not a number: the library reads " +
                          std::to_string(DecimalValue(lumera->text)) + ", the " +
                          (DecimalValue(lumera->text) != 0 ? "viewer" : "full") + " edition");
    }

    Sink& sink_;
    bool wellFormed_ = true;
    size_t itemElements_ = 0;
    std::vector<Made> made_;
};

// The texts the shutdown prompt looks up for an edition, and what their absence does.
struct PromptText {
    std::string id;
    Severity severity;
    const char* consequence;
};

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
    for (const auto& [mode, consequence] : modes)
        if (const char* id = PromptMessageId(mode, edition))
            texts.push_back({id, Severity::kError, consequence});
    if (const char* id = WaitingTextId(edition))
        texts.push_back({id, Severity::kWarning, "the prompt shows an empty message while it waits"});
    return texts;
}

class PrePostChecker : public PrePostBlobObserver, public ParamParseObserver {
public:
    explicit PrePostChecker(Sink& sink) : sink_(sink) {}

    void NotWellFormed(const XmlParseError& error) override
    {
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
            strings_ = sink_.At(child);
        }
    }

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
        languages_.insert(translation.name);
    }

    void Token(const ParamToken& token) override
    {
        const int32_t line = cmdLine_.line, column = cmdLine_.column;
        switch (token.outcome) {
        case ParamTokenOutcome::kNotKeyword:
            sink_.Add(line, column, Severity::kWarning, "param-not-keyword",
                      Quoted(token.key) + " is not a /keyword and is skipped");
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
            stored_[token.key.substr(1)] = token.value;
            break;
        }
        if (token.endsParse && token.unread.find_first_not_of(' ') != std::string::npos)
            sink_.Add(line, column, Severity::kError, "param-parse-stopped",
                      Quoted(token.key) + " has an empty value: reading stops there and " + Quoted(token.unread) +
                          " is not read");
    }

    void Finish(const PrePostBlobContent& content)
    {
        if (!wellFormed_)
            return;
        if (!content.hasCmdLine) {
            sink_.Add(1, 1, Severity::kError, "cmdline-missing",
                      "no CmdLine: the library has no application to close or restart");
        } else {
            PrePostAppParamParser parser;
            parser.Parse(content.parameters, this);
            CheckParameters();
        }
        CheckStrings();
    }

private:
    bool Has(const char* keyword) const { return stored_.count(keyword) != 0; }
    std::string Value(const char* keyword) const
    {
        const auto found = stored_.find(keyword);
        return found == stored_.end() ? std::string() : found->second;
    }

    void CheckParameters()
    {
        const int32_t line = cmdLine_.line, column = cmdLine_.column;
        const std::string consequence = ": ProcessPreApp closes nothing and ProcessPostApp restarts nothing";
        for (const char* keyword : {"mdiwc", "mdiwcalt", "mdiwn", "app", "rk", "rsk", "exeapp"})
            if (Has(keyword) && Value(keyword).empty())
                sink_.Add(line, column, Severity::kWarning, "param-no-value",
                          std::string("/") + keyword + " has no value and counts as absent");
        if (Value("app").empty())
            sink_.Add(line, column, Severity::kError, "param-missing", "no /app value: ProcessPreApp closes nothing");
        else if (!IsSevenBitAscii(Value("app")))
            sink_.Add(line, column, Severity::kError, "param-value-invalid",
                      "/app " + Quoted(Value("app")) + " is not 7-bit ASCII and counts as absent: ProcessPreApp closes nothing");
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
        const std::string app = Lower(Value("app"));
        const Edition edition = app == "lumera" ? Edition::kViewer : Edition::kFull;
        std::set<std::string> languages = languages_;
        languages.insert("en_US");
        for (const PromptText& text : PromptTexts(edition)) {
            const std::string& id = text.id;
            const auto entry = entries_.find(id);
            const Where at = entry != entries_.end() ? entry->second : strings_;
            const bool english = texts_.count({"en_US", id}) != 0;
            if (!english) {
                sink_.Add(at.line, at.column, text.severity, "string-missing",
                          "no en_US text for " + id + ": where the host's language has none either, " +
                              text.consequence);
                continue;
            }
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
    std::map<std::pair<std::string, std::string>, Where> texts_;
    std::set<std::string> languages_;
};

void JsonString(std::string& out, const std::string& text)
{
    out += '"';
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

StartTagPositions::StartTagPositions(const std::string& text)
{
    if (text.size() >= static_cast<size_t>(INT32_MAX))
        return;
    struct Parse {
        XML_Parser parser;
        std::vector<Entry>* entries;
    };
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return;
    Parse parse{parser, &entries_};
    XML_SetUserData(parser, &parse);
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char**) {
        const Parse& at = *static_cast<Parse*>(data);
        at.entries->push_back(Entry{static_cast<int32_t>(XML_GetCurrentByteIndex(at.parser)),
                                    TextPosition{static_cast<int32_t>(XML_GetCurrentLineNumber(at.parser)),
                                                 static_cast<int32_t>(XML_GetCurrentColumnNumber(at.parser)) + 1}});
    });
    (void)XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
    XML_ParserFree(parser);
}

TextPosition StartTagPositions::At(int32_t offset) const
{
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), offset,
                                     [](const Entry& entry, int32_t key) { return entry.offset < key; });
    return it != entries_.end() && it->offset == offset ? it->position : TextPosition{};
}

BlobKind DetectBlobKind(const std::string& blob)
{
    XmlParseError error;
    const XmlDocument document = ParseXml(SkipLeadingXmlSpace(blob), &error);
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
    Sink sink(blob);
    if (nul != std::string::npos) {
        Finding finding;
        const size_t lineStart = blob.find_last_of('\n');
        finding.line = static_cast<int32_t>(1 + std::count(blob.begin(), blob.end(), '\n'));
        finding.column = static_cast<int32_t>(nul - (lineStart == std::string::npos ? 0 : lineStart + 1) + 1);
        finding.id = "encoding-not-utf8";
        const bool utf16 = whole.compare(0, 2, "\xFF\xFE") == 0 || whole.compare(0, 2, "\xFE\xFF") == 0 ||
                           whole.compare(0, 2, std::string("<\0", 2)) == 0 ||
                           whole.compare(0, 2, std::string("\0<", 2)) == 0;
        finding.text = std::string(utf16 ? "the blob is UTF-16 text, not UTF-8" : "a NUL byte: the blob is not UTF-8 text") +
                       ": the plug-in reads only the bytes before the first NUL byte (save the blob as UTF-8)";
        sink.findings.push_back(finding);
    }
    if (kind == BlobKind::kActions) {
        ActionsChecker checker(sink);
        const ActionBlobPlan plan = ReadActionBlob(blob, &checker);
        checker.Finish(plan);
    } else {
        PrePostChecker checker(sink);
        const PrePostBlobContent content = ReadPrePostBlob(blob, &checker);
        checker.Finish(content);
    }
    std::stable_sort(sink.findings.begin(), sink.findings.end(), [](const Finding& a, const Finding& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    return sink.findings;
}

std::string FormatFinding(const std::string& file, const Finding& finding)
{
    return file + ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column) + ": " +
           (finding.severity == Severity::kError ? "error" : "warning") + ": " + finding.text + " [" + finding.id +
           "]";
}

std::string FormatFindingsJson(const std::vector<std::pair<std::string, Finding>>& findings)
{
    std::string out = "[";
    for (size_t i = 0; i < findings.size(); ++i) {
        const Finding& finding = findings[i].second;
        out += i ? ",\n  {" : "\n  {";
        out += "\"file\": ";
        JsonString(out, findings[i].first);
        out += ", \"line\": " + std::to_string(finding.line) + ", \"column\": " + std::to_string(finding.column);
        out += ", \"severity\": ";
        JsonString(out, finding.severity == Severity::kError ? "error" : "warning");
        out += ", \"id\": ";
        JsonString(out, finding.id);
        out += ", \"message\": ";
        JsonString(out, finding.text);
        out += "}";
    }
    out += findings.empty() ? "]\n" : "\n]\n";
    return out;
}

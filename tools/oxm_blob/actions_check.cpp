/*
 * Turns what the action blob reader decides into findings for the blob's author. ReadActionBlob
 * calls back into an ActionsChecker while it reads: Element judges one element at a time and
 * remembers those that became plan items. Finish then judges the plan as a sequence, because a
 * missing WriteKey or a reused name shows only once the later items are known. Both write to the
 * same Sink, and Finish relies on the state the callbacks left behind, so it has to come after the
 * read.
 */
#include "tools/oxm_blob/actions_check.h"

#include "actions/action_blob_reader.h"
#include "actions/action_record_tree.h"
#include "actions/ping_url.h"
#include "http/http_text.h"
#include "platform/registry_roots.h"

#include <map>
#include <set>

namespace blob_check {
namespace {

// Children read more than once keep only the last; attributes and children not read are ignored.
void CheckReadParts(Sink& sink, const XmlElement& element, ActionItemKind kind)
{
    for (const auto& attribute : element.attributes)
        if (!ItemReadsAttribute(kind, attribute.first))
            sink.Add(element, Severity::kWarning, "attribute-ignored",
                     "attribute " + Quoted(attribute.first) + " of " + element.name + " is ignored");
    // Maps a child's name to its latest occurrence, so that the finding lands on the child that
    // loses. With three File children the first and the second are reported, each naming the line
    // of its successor, and the third is the one in use.
    std::map<std::string, const XmlElement*> last;
    for (const auto& child : element.children) {
        if (!ItemReadsChild(kind, child->name)) {
            sink.Add(*child, Severity::kWarning, "child-ignored",
                     "element " + child->name + " inside " + element.name + " is ignored");
            // A child that is not read stays out of the map: given twice, it yields two
            // child-ignored findings and no child-repeated.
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

// Why the ping's own URL reader refuses a URL, as an explanation, or empty when it accepts it.
std::string URLProblem(const std::string& url)
{
    // As the ping reads it, with its query added.
    switch (PingURLRefusal(url)) {
    case URLRefusal::kNone:
        // Empty text means accepted: CheckURL adds a finding only when the text is not empty.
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
    // Reached only by a value without a case above. An empty string here would make CheckURL take
    // the URL as accepted.
    return URLRefusalText(URLRefusal::kScheme);
}

// Both slashes count, so "C:/dir/x" is as absolute as "C:\dir\x".
bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// True for a drive letter, a colon and a separator, or for two leading separators with something
// after them. "C:\a" passes; "C:a" fails because it depends on the drive's current folder, and
// "\a" because it depends on the current drive.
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
    // compare looks at no more characters than the path has, so a path shorter than four is
    // handled here too.
    if (path.empty() || (path.back() != ' ' && path.back() != '.') || path.compare(0, 4, "\\\\?\\") == 0)
        return std::string();
    // Spaces and dots go in any mixture: "C:\a\b. ." is cut back to "C:\a\b".
    size_t end = path.size();
    while (end > 0 && (path[end - 1] == ' ' || path[end - 1] == '.'))
        --end;
    // "." and ".." are folders, not names with a trailing dot.
    const size_t start = path.find_last_of("\\/", end == 0 ? 0 : end - 1);
    // The name is taken from the uncut path, searching backwards from the last character kept. For
    // "C:\a\.." the cut leaves "C:\a\", the separator found is the one before the dots, and the
    // name is "..", so nothing is reported.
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

// Leaves `kind` untouched when it returns false; Element passes an uninitialized variable and must
// return without reading it in that case.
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

// Gathers findings and the state Finish needs during one read. Nothing is ever reset, so each blob
// takes a new checker: a second one would inherit the first one's items and its well-formed flag.
class ActionsChecker : public ActionBlobObserver {
public:
    explicit ActionsChecker(Sink& sink) : sink_(sink) {}

    // Clearing the flag silences Finish, so that a parse error is not followed by a second finding
    // that calls the blob empty.
    void NotWellFormed(const XmlParseError& error) override
    {
        wellFormed_ = false;
        sink_.NotWellFormed(error);
    }

    // Checks what can be told from the element alone; whatever depends on other items waits for
    // Finish. An item element is checked whatever its outcome, so problems in a refused item show
    // in the same run as the refusal.
    void Element(const XmlElement& element, const ActionElementReport& report, const ActionBlobPlan& plan) override
    {
        ActionItemKind kind;
        if (!KindOf(element.name, kind)) {
            // An element the reader did not reach was not skipped by it, so the warning would be
            // untrue there.
            if (report.outcome != ActionElementOutcome::kNotReached)
                sink_.Add(element, Severity::kWarning, "element-skipped",
                          "element " + element.name +
                              " is not an item (RegistryDoActionItem, FileDoActionItem or URLDoActionItem) and is skipped");
            return;
        }
        // Counted before the outcome is looked at, which lets Finish tell a blob without item
        // elements from one whose items all came to nothing.
        ++itemElements_;
        CheckReadParts(sink_, element, kind);
        if (kind != ActionItemKind::kRegistry && FindAttribute(element, "continue"))
            sink_.Add(element, Severity::kWarning, "attribute-ignored",
                      std::string("continue has no effect on a ") + KindName(kind) + " item");
        CheckNameAndVersion(element);

        // No return after this finding: the checks for the item's kind still follow.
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

        // Finish indexes plan.items with this number without a check of its own, so only an index
        // inside the plan is kept. The position is copied instead of a pointer to the element,
        // which frees Finish from the lifetime of the XML tree.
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
        // Points into made_, so made_ must not grow during this loop: a push_back could move its
        // elements and leave the pointers dangling.
        std::map<std::string, const Made*> names;
        for (const Made& made : made_) {
            const ActionItemSpec& item = plan.items[made.item];
            // AddKey and AddValue only prepare a key tree; a WriteKey on the same keyTree has to
            // follow. AddValue on tree 0 and then WriteKey on tree 0 is fine, while a WriteKey on
            // tree 1, or one that stands before the AddValue, does not count.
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
            // Items without a name are never recorded, so they cannot collide with one another.
            if (item.name.empty())
                continue;
            const auto earlier = names.find(item.name);
            if (earlier == names.end()) {
                names.emplace(item.name, &made);
                continue;
            }
            const ActionItemSpec& first = plan.items[earlier->second->item];
            // The version decides whether the later item still runs. Versions 2 and 2, or 2 and 1,
            // give the error, because the record of the first covers the second; 1 and 2 give the
            // warning, because the second runs and its record then covers the first.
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
    // An element that became a plan item, kept until the whole plan can be judged.
    struct Made {
        // Index into ActionBlobPlan::items.
        size_t item;
        // Line and column count in the parsed text; Sink::Add and FileLine turn them into the
        // file's own, so they must not be shifted beforehand.
        int32_t line;
        int32_t column;
        std::string element;
    };

    void CheckNameAndVersion(const XmlElement& element)
    {
        // A missing name and name="" have the same effect, so both become empty text and share one
        // finding.
        const Utf8String name = FindAttribute(element, "name").value_or(Utf8String());
        if (name.empty())
            sink_.Add(element, Severity::kError, "name-empty",
                      "the item has no name: it is never recorded and runs on every update");
        else if (!IsRecordableActionName(name))
            sink_.Add(element, Severity::kError, "name-not-recordable",
                      "the name " + Quoted(name) +
                          " cannot be an XML element name: it is never recorded and runs on every update");
        // Stays optional because the cases differ: a missing version gets version-missing, while
        // version="" reaches IsWholeNumber, which refuses empty text, and is reported as not
        // numeric.
        const std::optional<Utf8String> version = FindAttribute(element, "version");
        if (!version)
            sink_.Add(element, Severity::kWarning, "version-missing",
                      "the item has no version: the library reads 0");
        else if (!IsWholeNumber(*version))
            sink_.Add(element, Severity::kWarning, "version-not-numeric",
                      "the version " + Quoted(*version) + " is not a whole number: the library reads " +
                          std::to_string(DecimalValue(*version)));
    }

    // Settles first which key the item works on, then what it does there, then whether its data
    // gets written. The steps are independent, so one item can collect a finding from each.
    void CheckRegistry(const XmlElement& element, const ActionElementReport& report)
    {
        const std::optional<Utf8String> continued = FindAttribute(element, "continue");
        const bool hasContinue = continued.has_value();
        const Utf8String continueText = continued.value_or(Utf8String());
        const XmlElement* key = Child(element, "Key");
        // Only the exact text "yes" continues the key before. "Yes" or "1" goes to the other
        // branch, where the item's own Key is examined as if continue were not there.
        if (hasContinue && continueText == "yes") {
            if (key)
                sink_.Add(*key, Severity::kWarning, "key-ignored",
                          "Key is ignored: continue=\"yes\" keeps the key of the registry item before");
        } else {
            if (hasContinue)
                sink_.Add(element, Severity::kWarning, "continue-not-yes",
                          "continue=" + Quoted(continueText) +
                              " is not \"yes\": the item starts a new key from its own Key");
            // A missing Key goes in as empty text. SplitRegistryKey has to refuse that, since the
            // root check below dereferences key without testing it.
            const std::optional<RegistryKeyName> split = SplitRegistryKey(key ? key->text : Utf8String());
            if (!split) {
                // For a refused item Element has already reported that nothing runs, so a remark
                // on which key it would use is left out.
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
        // Findings point at the Operation element when there is one, otherwise at the item itself.
        const XmlElement& at = operation ? *operation : element;
        if (code == kRegistryOperationNone) {
            sink_.Add(at, Severity::kError, "operation-unknown",
                      (operation ? "the operation " + Quoted(operationText) + " is unknown" : std::string("no Operation")) +
                          ": the item makes nothing (registry items know AddKey, AddValue and WriteKey)");
        } else if (code != kRegistryAddKey && code != kRegistryAddValue && code != kRegistryWriteKey) {
            // The reader knows such an operation, so this is a warning, unlike the error for a
            // name it does not know.
            sink_.Add(at, Severity::kWarning, "operation-no-effect",
                      "the operation " + Quoted(operationText) + " is accepted but does nothing");
        }
        // Data is reported only where something would be lost. Integer "5" is, since 0 is written
        // in its place; Integer "0" and empty data are not, since the result is the same.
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

    // Operation and path are judged separately, so an item can get a finding for each.
    void CheckFile(const XmlElement& element)
    {
        const XmlElement* operation = Child(element, "Operation");
        if (!operation || operation->text != "Write")
            sink_.Add(operation ? *operation : element, Severity::kError, "operation-unknown",
                      (operation ? "the operation " + Quoted(operation->text) + " is unknown" : std::string("no Operation")) +
                          ": the item makes nothing (file items know Write)");
        // The path tests form a chain that ends at the first match: missing or empty, then not
        // absolute, then trailing characters. "C:\a\log.txt " gets as far as the last one, which
        // names "C:\a\log.txt" as the file written.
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

    // A missing URL is only a warning, as the ping then does nothing; a URL that is given but
    // refused is an error.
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
        // An item without Lumera gets no finding, but an empty Lumera does, because IsWholeNumber
        // refuses empty text.
        if (const XmlElement* lumera = Child(element, "Lumera"); lumera && !IsWholeNumber(lumera->text))
            sink_.Add(*lumera, Severity::kWarning, "lumera-not-numeric",
                      "Lumera " + Quoted(lumera->text) + " is not a number: the library reads " +
                          std::to_string(DecimalValue(lumera->text)) + ", the " +
                          (DecimalValue(lumera->text) != 0 ? "viewer" : "full") + " edition");
    }

    // Not owned: the sink must outlive the checker.
    Sink& sink_;
    bool wellFormed_ = true;
    // Counts item elements whether or not they made an item.
    size_t itemElements_ = 0;
    // In the order in which the reader reported the elements; Finish takes "earlier" and "later"
    // from it when names repeat.
    std::vector<Made> made_;
};

}  // namespace

// The checker observes the read, and Finish gets the plan only after ReadActionBlob has returned
// it complete.
void CheckActionBlob(const std::string& blob, Sink& sink)
{
    ActionsChecker checker(sink);
    const ActionBlobPlan plan = ReadActionBlob(blob, &checker);
    checker.Finish(plan);
}

}  // namespace blob_check

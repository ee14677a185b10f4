/*
 * Turns the XML text of an action blob into an ordered plan of items and registry key trees,
 * without making any of them. ReadActionBlob parses the text and walks the children of the root
 * element once, handing each to the reader for its tag; these append to the shared plan and answer
 * with a report. Registry elements also share a current key tree that lasts from one to the next,
 * so their order matters. The first refusal clears the plan's accepted flag, fills the verdict and
 * ends the reading of items. The small text parsers at the end serve that walk and outside callers
 * alike.
 */
#include "actions/action_blob_reader.h"

#include "xml/xml_tree.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

namespace {

// The 1-based line of a byte of text; 0 for an element that was not parsed.
int32_t LineAt(const Utf8String& text, int32_t offset)
{
    if (offset < 0)
        return 0;
    const size_t end = std::min(static_cast<size_t>(offset), text.size());
    return static_cast<int32_t>(1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

// Only the success of the conversion matters here; the wide text is thrown away.
bool Converts(const Utf8String& text)
{
    WideString wide;
    return Utf8ToWide(text, wide) > 0;
}

// The whole text of the last child of that name, or empty.
Utf8String ChildText(const XmlElement& element, const char* name)
{
    // A missing child and an empty one look the same to the callers, so an element without an
    // Operation is treated like one with an unknown operation.
    const XmlElement* child = FindChild(element, name);
    return child ? child->text : Utf8String();
}

// The settings every item kind reads from its element's attributes.
ActionItemSpec CommonSpec(const XmlElement& element, ActionItemKind kind, int32_t operation)
{
    ActionItemSpec spec;
    spec.kind = kind;
    spec.name = GetAttribute(element, "name");
    // Text without digits gives version 0, and ActionRecordDocument::IsDone then takes any stored
    // version of 0 or more as done.
    spec.version = DecimalValue(GetAttribute(element, "version"));
    spec.operation = operation;
    return spec;
}

// The item just appended, or refused with it.
ActionElementReport Made(const ActionBlobPlan& plan, ActionRefusal refusal = ActionRefusal::kNone)
{
    ActionElementReport report;
    report.outcome = plan.accepted ? ActionElementOutcome::kMadeItem : ActionElementOutcome::kRefused;
    report.refusal = plan.accepted ? ActionRefusal::kNone : refusal;
    // Callers must have appended the item first: on an empty list this subtraction would wrap
    // around.
    report.item = plan.items.size() - 1;
    return report;
}

ActionElementReport MadeNothing()
{
    ActionElementReport report;
    report.outcome = ActionElementOutcome::kMadeNothing;
    return report;
}

// Names the first condition of AddValue that failed, in the order type, name, conversion. It is
// also called for a good value, where it falls through to the last reason; Made drops that reason
// because the plan is still accepted.
ActionRefusal ValueRefusal(const ActionItemSpec& spec)
{
    if (spec.valueType == RegistryValueType::kNone)
        return ActionRefusal::kNoValueType;
    if (spec.valueName.empty())
        return ActionRefusal::kNoValueName;
    return ActionRefusal::kValueNameDoesNotConvert;
}

// The registry keys in force while the blob is walked. One instance must serve the whole blob,
// since an element with continue="yes" works on the tree an earlier registry element chose, even
// with file or URL elements between them.
struct RegistryWalk {
    ActionBlobPlan& plan;
    bool haveKeys = false;
    // Being an index, it stays good when push_back moves the trees to new memory.
    size_t current = 0;

    ActionElementReport Element(const XmlElement& element)
    {
        ActionItemSpec spec =
            CommonSpec(element, ActionItemKind::kRegistry, RegistryOperationCode(ChildText(element, "Operation")));

        // Compared exactly: "Yes" or "true" counts as not continuing, and the Key is read. With
        // "yes" a Key child is ignored.
        if (GetAttribute(element, "continue") != "yes") {
            // A "Key" that cannot be split leaves the current keys as they were.
            if (const std::optional<RegistryKeyName> split = SplitRegistryKey(ChildText(element, "Key"))) {
                RegistryKeyTreeSpec tree;
                tree.rootName = split->rootName;
                tree.subKeyPath = split->subKeyPath;
                tree.valid = Converts(tree.rootName) && Converts(tree.subKeyPath);
                plan.keyTrees.push_back(tree);
                current = plan.keyTrees.size() - 1;
                haveKeys = true;
            }
        }
        // Checked before the operation is looked at, so an element whose operation makes no item
        // still needs a usable key, and its Key still becomes the current one for later elements.
        if (!haveKeys || !plan.keyTrees[current].valid) {
            plan.accepted = false;
            // No item was appended, so the report keeps kNoActionItem as its index.
            ActionElementReport report;
            report.outcome = ActionElementOutcome::kRefused;
            report.refusal = haveKeys ? ActionRefusal::kKeyDoesNotConvert : ActionRefusal::kNoKey;
            return report;
        }
        spec.keyTree = current;

        switch (spec.operation) {
        case kRegistryAddKey:
            spec.subKeyName = ChildText(element, "SubKeyName");
            plan.items.push_back(spec);
            // A plain assignment cannot hide an earlier refusal, because the walk calls this only
            // while the plan is accepted.
            plan.accepted = Converts(spec.subKeyName);
            return Made(plan, ActionRefusal::kSubKeyNameDoesNotConvert);
        case kRegistryAddValue:
            spec.valueName = ChildText(element, "ValueName");
            spec.valueType = RegistryValueTypeOf(ChildText(element, "ValueType"));
            // Data of the other types is not read, so their items carry empty data.
            if (spec.valueType == RegistryValueType::kString)
                spec.data = ChildText(element, "Data");
            // Appended before the check, so that an observer can look up the refused item by the
            // report's index.
            plan.items.push_back(spec);
            // A value needs a type and a name that converts.
            plan.accepted = spec.valueType != RegistryValueType::kNone && !spec.valueName.empty() &&
                            Converts(spec.valueName);
            return Made(plan, ValueRefusal(spec));
        case kRegistryWriteKey:
            plan.items.push_back(spec);
            return Made(plan);
        default:
            return MadeNothing();  // the other operations make nothing and refuse nothing
        }
    }
};

// An operation other than the exact text "Write" skips the element without refusing the blob. The
// path and content are taken as they are; an empty path is not refused here.
ActionElementReport FileElement(ActionBlobPlan& plan, const XmlElement& element)
{
    if (ChildText(element, "Operation") != "Write")
        return MadeNothing();
    ActionItemSpec spec = CommonSpec(element, ActionItemKind::kFile, kFileWrite);
    spec.path = ChildText(element, "File");
    spec.data = ChildText(element, "Data");
    plan.items.push_back(spec);
    return Made(plan);
}

ActionElementReport URLElement(ActionBlobPlan& plan, const XmlElement& element)
{
    if (ChildText(element, "Operation") != "LocVerPing")
        return MadeNothing();
    ActionItemSpec spec = CommonSpec(element, ActionItemKind::kURL, kURLLocVerPing);
    spec.url = ChildText(element, "URL");
    // Any non-zero number sets the flag: "1" and "-1" do, while "0", "yes" and an empty text do
    // not.
    spec.viewer = DecimalValue(ChildText(element, "Lumera")) != 0;
    plan.items.push_back(spec);
    return Made(plan);
}

}  // namespace

ActionBlobPlan ReadActionBlob(const std::string& blob, ActionBlobObserver* observer)
{
    ActionBlobPlan plan;
    XmlParseError error;
    const Utf8String text = SkipLeadingXmlSpace(blob);
    // Too long, an entity declared, no memory: the verdict line says which.
    XmlParseLimits limits;
    // The limit is applied to the text after its leading white space has been removed.
    limits.maxTextBytes = kActionBlobLimit;
    const XmlDocument document = ParseXml(text, &error, limits);
    if (document.status != XmlParseStatus::kOk || !document.root) {
        plan.verdict.wellFormed = false;
        plan.verdict.parseMessage = error.message;
        // Lines of the whole blob, the white space before its first tag included.
        plan.verdict.parseLine = error.line == 0 ? 0 : error.line + XmlLeadingSpace(blob).lines;
        if (observer)
            observer->NotWellFormed(error);
        else
            std::fprintf(stderr, "%s at line %d\n", error.message.c_str(), static_cast<int>(error.line));
        return plan;  // nothing to run
    }

    RegistryWalk registry{plan};
    for (const auto& child : document.root->children) {
        // An element with another tag keeps this default report, kNotAnItem, and changes neither
        // the plan nor the current keys.
        ActionElementReport report;
        if (!plan.accepted) {
            // Without an observer nobody needs the remaining elements. With one the loop goes on
            // only to report them as not reached, so the plan comes out the same either way.
            if (!observer)
                break;
            report.outcome = ActionElementOutcome::kNotReached;
        } else if (child->name == "RegistryDoActionItem") {
            report = registry.Element(*child);
        } else if (child->name == "FileDoActionItem") {
            report = FileElement(plan, *child);
        } else if (child->name == "URLDoActionItem") {
            report = URLElement(plan, *child);
        }
        if (report.outcome == ActionElementOutcome::kRefused) {
            plan.verdict.refusal = report.refusal;
            plan.verdict.refusedTag = child->name;
            plan.verdict.refusedName = GetAttribute(*child, "name");
            // The offset counts from the trimmed text, so the lines skipped before it are added to
            // give a line of the whole blob.
            plan.verdict.refusedLine = LineAt(text, child->offset) + XmlLeadingSpace(blob).lines;
        }
        if (observer)
            observer->Element(*child, report, plan);
    }
    return plan;
}

std::optional<Utf8String> ActionBlobVerdictLine(const ActionBlobVerdict& verdict)
{
    // Tested first, because a blob that failed to parse has no refusal set and would otherwise
    // pass for an accepted one.
    if (!verdict.wellFormed)
        return "  Action blob not well-formed, no action run: " + verdict.parseMessage + " at line " +
               std::to_string(verdict.parseLine);
    if (verdict.refusal == ActionRefusal::kNone)
        return std::nullopt;
    return "  Action blob refused, no action run: " + verdict.refusedTag + " \"" + verdict.refusedName +
           "\" at line " + std::to_string(verdict.refusedLine) + ": " + ActionRefusalText(verdict.refusal);
}

const char* ActionRefusalText(ActionRefusal refusal)
{
    switch (refusal) {
    case ActionRefusal::kNoKey:
        return "no registry key so far (continue=\"yes\" on the first registry item, or no usable Key)";
    case ActionRefusal::kKeyDoesNotConvert:
        return "the Key is not valid text";
    case ActionRefusal::kSubKeyNameDoesNotConvert:
        return "the SubKeyName of AddKey is not valid text";
    case ActionRefusal::kNoValueType:
        return "AddValue needs a ValueType of String, Binary or Integer";
    case ActionRefusal::kNoValueName:
        return "AddValue needs a ValueName";
    case ActionRefusal::kValueNameDoesNotConvert:
        return "the ValueName of AddValue is not valid text";
    case ActionRefusal::kNone:
        break;
    }
    return "refused";
}

bool ItemReadsAttribute(ActionItemKind kind, const Utf8String& name)
{
    // "continue" is read from every item; only registry items act on it.
    (void)kind;
    return name == "name" || name == "version" || name == "continue";
}

// These lists repeat the names that the element readers pass to ChildText and must change along
// with them. They go by kind, not by operation: SubKeyName counts as read even on a WriteKey
// element.
bool ItemReadsChild(ActionItemKind kind, const Utf8String& name)
{
    static const char* const kRegistry[] = {"Key", "SubKeyName", "ValueName", "ValueType", "Operation", "Data"};
    static const char* const kFile[] = {"File", "Operation", "Data"};
    static const char* const kURL[] = {"URL", "Operation", "Lumera"};
    auto in = [&name](const auto& names) {
        for (const char* known : names)
            if (name == known)
                return true;
        return false;
    };
    switch (kind) {
    case ActionItemKind::kRegistry:
        return in(kRegistry);
    case ActionItemKind::kFile:
        return in(kFile);
    case ActionItemKind::kURL:
        return in(kURL);
    }
    return false;
}

// Only the first backslash after the root name splits. For "\HKEY_CURRENT_USER\Software\X" the
// start is 1 and the slash is at 18, which gives "HKEY_CURRENT_USER" and "Software\X". Without a
// backslash the whole rest is the root name and the path is empty.
std::optional<RegistryKeyName> SplitRegistryKey(const Utf8String& key)
{
    const size_t start = key.find_first_not_of("\\ ");
    if (start == Utf8String::npos)
        return std::nullopt;
    const size_t slash = key.find('\\', start);
    if (slash == Utf8String::npos)
        return RegistryKeyName{key.substr(start), Utf8String()};
    return RegistryKeyName{key.substr(start, slash - start), key.substr(slash + 1)};
}

namespace {
// Serves both directions, text to code and code to text, so a new operation needs one row here.
const struct {
    const char* text;
    RegistryOperation operation;
} kOperations[] = {
    {"AddKey", kRegistryAddKey},       {"RemoveKey", kRegistryRemoveKey},   {"AddValue", kRegistryAddValue},
    {"RemoveValue", kRegistryRemoveValue}, {"WriteKey", kRegistryWriteKey}, {"DeleteKey", kRegistryDeleteKey},
    {"WriteValue", kRegistryWriteValue}, {"DeleteValue", kRegistryDeleteValue},
};
}  // namespace

RegistryOperation RegistryOperationCode(const Utf8String& text)
{
    for (const auto& known : kOperations)
        if (text == known.text)
            return known.operation;
    return kRegistryOperationNone;
}

const char* RegistryOperationText(int32_t operation)
{
    for (const auto& known : kOperations)
        if (operation == known.operation)
            return known.text;
    return "";
}

// An unknown or missing type gives kNone, which makes an AddValue element refuse the whole blob.
RegistryValueType RegistryValueTypeOf(const Utf8String& text)
{
    if (text == "String")
        return RegistryValueType::kString;
    if (text == "Binary")
        return RegistryValueType::kBinary;
    if (text == "Integer")
        return RegistryValueType::kInteger;
    return RegistryValueType::kNone;
}

int32_t DecimalValue(const Utf8String& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    // One sign at most is taken: in "+-5" the minus is no digit, so the result is 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The extra 1 lets 2147483648 through, the magnitude of INT32_MIN, so "-2147483648" is
        // read exactly. Stopping here also keeps the 64-bit value from overflowing on a long run
        // of digits.
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            break;  // clamped below
    }
    if (negative)
        value = -value;
    // "2147483648" without a sign ends up here and becomes 2147483647.
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

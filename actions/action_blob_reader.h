// The action blob read into plain item descriptions: which items it makes, in which order,
// on which registry keys, and whether the blob as a whole is accepted. Nothing here touches
// the registry or a file; ParseActionBlob turns the descriptions into items.
#pragma once

#include "platform/text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum RegistryOperation : int32_t {
    kRegistryOperationNone = 0,
    kRegistryAddKey = 1,
    kRegistryRemoveKey = 2,
    kRegistryAddValue = 3,
    kRegistryRemoveValue = 4,
    kRegistryWriteKey = 5,
    kRegistryDeleteKey = 6,
    kRegistryWriteValue = 7,
    kRegistryDeleteValue = 8,
};
enum FileOperation : int32_t {
    kFileOperationNone = 0,
    kFileWrite = 1,
};
enum URLOperation : int32_t {
    kURLOperationNone = 0,
    kURLLocVerPing = 1,
};

enum class ActionItemKind { kRegistry, kFile, kURL };
enum class RegistryValueType { kNone, kString, kBinary, kInteger };

// A root key and a sub-key below it, as one "Key" text names them.
struct RegistryKeyTreeSpec {
    Utf8String rootName;
    Utf8String subKeyPath;
    bool valid = false;  // both names convert to UTF-16
};

struct ActionItemSpec {
    ActionItemKind kind = ActionItemKind::kRegistry;
    Utf8String name;
    int32_t version = 0;
    int32_t operation = 0;  // of the item's kind: a RegistryOperation, FileOperation or URLOperation
    // Registry items: the key tree they work on (index into ActionBlobPlan::keyTrees).
    size_t keyTree = 0;
    Utf8String subKeyName;                                // AddKey
    Utf8String valueName;                                 // AddValue
    RegistryValueType valueType = RegistryValueType::kNone;  // AddValue
    Utf8String data;                                      // AddValue string data, file content
    Utf8String path;                                      // file items
    std::string url;                                      // URL items
    bool viewer = false;                                  // URL items: the free viewer edition
};

// Why a blob is refused.
enum class ActionRefusal {
    kNone,
    kNoKey,                     // no "Key" so far: "continue" on the first item, or one that cannot be split
    kKeyDoesNotConvert,         // the key's names are not valid UTF-8
    kSubKeyNameDoesNotConvert,  // AddKey
    kNoValueType,               // AddValue without "String", "Binary" or "Integer"
    kNoValueName,               // AddValue
    kValueNameDoesNotConvert,   // AddValue
};

// Why a blob runs nothing as a whole, for the log and the tools.
struct ActionBlobVerdict {
    // Empty or not well-formed: the parser's message and line (0 when nothing was parsed).
    bool wellFormed = true;
    Utf8String parseMessage;
    int32_t parseLine = 0;
    // Refused: why, and the child of the document element that was refused (its tag, its
    // "name" and its line).
    ActionRefusal refusal = ActionRefusal::kNone;
    Utf8String refusedTag;
    Utf8String refusedName;
    int32_t refusedLine = 0;
};

struct ActionBlobPlan {
    // Every key tree a registry element made, in blob order; items refer to them by index.
    std::vector<RegistryKeyTreeSpec> keyTrees;
    // The items in blob order, up to and including the one that was refused.
    std::vector<ActionItemSpec> items;
    bool accepted = true;
    ActionBlobVerdict verdict;
};

// The log line of a blob that runs nothing as a whole ("  Action blob not well-formed ..." or
// "  Action blob refused ..."); none for a blob that is read and accepted.
std::optional<Utf8String> ActionBlobVerdictLine(const ActionBlobVerdict& verdict);

struct XmlElement;
struct XmlParseError;

// What the reader made of one child of the document element.
enum class ActionElementOutcome {
    kNotAnItem,   // not one of the three item elements: skipped
    kMadeItem,    // appended plan.items[item]
    kMadeNothing, // an item element whose operation makes no item
    kRefused,     // the whole blob is refused here; plan.items[item] is the refused item, if any
    kNotReached,  // after the refusal: not read at all
};


// The reason in words, for tools that explain a refusal.
const char* ActionRefusalText(ActionRefusal refusal);

constexpr size_t kNoActionItem = static_cast<size_t>(-1);

struct ActionElementReport {
    ActionElementOutcome outcome = ActionElementOutcome::kNotAnItem;
    ActionRefusal refusal = ActionRefusal::kNone;
    size_t item = kNoActionItem;  // index into plan.items
};

// Told what the reader does with each part of a blob, for tools that explain it; the reader
// decides alone, so they cannot disagree with it.
class ActionBlobObserver {
public:
    virtual ~ActionBlobObserver() = default;
    // The blob is empty or not well-formed: nothing runs.
    virtual void NotWellFormed(const XmlParseError& error) = 0;
    // Each child of the document element in order, after the reader handled it.
    virtual void Element(const XmlElement& element, const ActionElementReport& report,
                         const ActionBlobPlan& plan) = 0;
};

// The longest action blob read; a longer one runs nothing.
constexpr size_t kActionBlobLimit = 8u << 20;

// A blob that is empty or not well-formed gives an accepted plan without items; so does one
// longer than kActionBlobLimit, that declares an entity or that the parser has no memory for
// (the verdict's message says which). With an observer, the parser's complaint goes to it
// instead of standard error.
ActionBlobPlan ReadActionBlob(const std::string& blob, ActionBlobObserver* observer = nullptr);

// Whether an item element of that kind reads the attribute or the child of that name; the
// reader ignores every other one.
bool ItemReadsAttribute(ActionItemKind kind, const Utf8String& name);
bool ItemReadsChild(ActionItemKind kind, const Utf8String& name);

struct RegistryKeyName {
    Utf8String rootName;
    Utf8String subKeyPath;
};

// "HKEY_LOCAL_MACHINE\SOFTWARE\X" into its root name and the path below it; leading
// backslashes and spaces are skipped. None when nothing is left.
std::optional<RegistryKeyName> SplitRegistryKey(const Utf8String& key);

// The operation of an operation text, compared exactly; kRegistryOperationNone when it is none of them.
RegistryOperation RegistryOperationCode(const Utf8String& text);
// The text of an operation code ("WriteKey"); empty for kRegistryOperationNone or no code.
const char* RegistryOperationText(int32_t operation);
RegistryValueType RegistryValueTypeOf(const Utf8String& text);

// A decimal number as atoi reads it: leading white space, a sign, then digits; 0 when
// there are none, and clamped to the 32-bit range.
int32_t DecimalValue(const Utf8String& text);

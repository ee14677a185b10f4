// The action blob read into plain item descriptions: which items it makes, in which order,
// on which registry keys, and whether the blob as a whole is accepted. Nothing here touches
// the registry or a file; ParseActionBlob turns the descriptions into items.
#pragma once

#include "platform/text.h"

#include <cstdint>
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
constexpr int32_t kFileWrite = 1;
constexpr int32_t kURLLocVerPing = 1;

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
    int32_t operation = 0;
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

struct ActionBlobPlan {
    // Every key tree a registry element made, in blob order; items refer to them by index.
    std::vector<RegistryKeyTreeSpec> keyTrees;
    // The items in blob order, up to and including the one that was refused.
    std::vector<ActionItemSpec> items;
    bool accepted = true;
};

// A blob that is empty or not well-formed gives an accepted plan without items.
ActionBlobPlan ReadActionBlob(const std::string& blob);

// "HKEY_LOCAL_MACHINE\SOFTWARE\X" into its root name and the path below it; leading
// backslashes and spaces are skipped. False when nothing is left.
bool SplitRegistryKey(const Utf8String& key, Utf8String& rootName, Utf8String& subKeyPath);

// The operation code of an operation text, compared exactly; 0 when it is none of them.
int32_t RegistryOperationCode(const Utf8String& text);
RegistryValueType RegistryValueTypeOf(const Utf8String& text);

// A decimal number as atoi reads it: leading white space, a sign, then digits; 0 when
// there are none, and clamped to the 32-bit range.
int32_t DecimalValue(const Utf8String& text);

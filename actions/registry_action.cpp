/*
 * Carries out one registry item: it either hangs a key or a value on the sub-key's in-memory tree,
 * or has that tree written. Items for the same sub-key share it by reference, so those that attach
 * must run before the one that writes. Ownership of an attached key or value is handed over in Do,
 * which makes attaching a one-time step.
 */
#include "actions/registry_action.h"

#include "actions/action_blob_reader.h"
#include "platform/registry_key.h"

#include <windows.h>  // Windows only: the keys sit on the wide-character registry functions

#include <cstdio>
#include <cstring>

// The bytes are taken in memory order, so on little-endian Windows a 32-bit address 0x00A1B2C3
// gives "C3B2A100". Two live sub-keys have different addresses and so never share an alias, but
// the text means nothing in another run.
Utf8String SubKeyAlias(const RegistryKey* subKey)
{
    unsigned char bytes[sizeof subKey];
    std::memcpy(bytes, &subKey, sizeof bytes);
    Utf8String alias;
    for (unsigned char byte : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        alias += hex;
    }
    return alias;
}

RegistryDoActionItem::RegistryDoActionItem(const Utf8String& name, int32_t version, const Utf8String& productId,
                                           const Utf8String& secondText, RegistryKey& subKey,
                                           RegistryOperation operation,
                                           std::unique_ptr<RegistryKey> newKey, std::unique_ptr<RegistryValue> value)
    : DoActionItem(name, version, productId, secondText),
      subKey_(subKey),
      newKey_(std::move(newKey)),
      value_(std::move(value)),
      operation_(operation)
{
}

// Defined here because the header only forward-declares RegistryKey and RegistryValue, and
// unique_ptr needs the complete types to delete them.
RegistryDoActionItem::~RegistryDoActionItem() = default;

bool RegistryDoActionItem::Do()
{
    // An operation outside these three fails without touching the tree.
    switch (operation_) {
    case kRegistryAddKey:
        return AttachNewKey();
    case kRegistryAddValue:
        return AttachValue();
    case kRegistryWriteKey:
        return subKey_.WriteAll() == kRegistryWriteSucceeded;
    default:
        return false;
    }
}

bool RegistryDoActionItem::AttachNewKey()
{
    if (!newKey_)
        return false;
    // The alias is made before the move, while newKey_ still points to the key. If the name does
    // not convert, the key stays with the item.
    Utf8String alias;
    if (WideToUtf8(newKey_->Name(), alias) <= 0)
        return false;
    // A key of the same name attached before keeps its place; this one then stays the item's.
    (void)subKey_.AddChild(alias, std::move(newKey_));
    // The result of AddChild is not part of the answer, so a name that is already attached still
    // counts as success.
    return true;
}

bool RegistryDoActionItem::AttachValue()
{
    if (!value_)
        return false;
    Utf8String alias;
    if (WideToUtf8(value_->Name(), alias) <= 0)
        return false;
    // Unlike a key, a value that AddValue answers with null makes the item fail.
    return subKey_.AddValue(alias, std::move(value_)) != nullptr;
}

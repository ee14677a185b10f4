#include "actions/registry_action.h"

#include "actions/action_blob_reader.h"
#include "platform/registry_key.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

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
                                           const Utf8String& secondText, RegistryKey* rootKey, RegistryKey* subKey,
                                           bool ownsKeys, int32_t operation, std::unique_ptr<RegistryKey> newKey,
                                           std::unique_ptr<RegistryValue> value)
    : DoActionItem(name, version, productId, secondText),
      subKey_(subKey),
      rootKey_(rootKey),
      newKey_(newKey.get()),
      value_(value.get()),
      unattachedKey_(std::move(newKey)),
      unattachedValue_(std::move(value)),
      operation_(operation),
      ownsKeys_(ownsKeys)
{
    // Attaching the same sub-key again changes nothing.
    if (rootKey_ && subKey_)
        rootKey_->AddChildKeys({{SubKeyAlias(subKey_), subKey_}});
}

RegistryDoActionItem::~RegistryDoActionItem()
{
    // The root key owns its children and values all the way down.
    if (ownsKeys_)
        delete rootKey_;
}

bool RegistryDoActionItem::Do()
{
    switch (operation_) {
    case kRegistryAddKey:
        return AttachNewKey();
    case kRegistryAddValue:
        return AttachValue();
    case kRegistryWriteKey:
        return subKey_ && subKey_->WriteAll() == kRegistryWriteSucceeded;
    default:
        return false;
    }
}

bool RegistryDoActionItem::AttachNewKey()
{
    if (!subKey_ || !newKey_)
        return false;
    Utf8String alias;
    if (WideToUtf8(newKey_->Name(), alias) <= 0)
        return false;
    subKey_->AddChildKeys({{alias, newKey_}});
    // A key of the same name attached before keeps its place; this one then stays the item's.
    if (unattachedKey_ && subKey_->Child(alias) == newKey_)
        unattachedKey_.release();
    return true;
}

bool RegistryDoActionItem::AttachValue()
{
    if (!subKey_ || !value_)
        return false;
    Utf8String alias;
    if (WideToUtf8(value_->Name(), alias) <= 0)
        return false;
    if (!subKey_->AddValues({{alias, value_}}))
        return false;
    unattachedValue_.release();
    return true;
}

// The registry action: AddKey and AddValue attach a key or a value to the current sub-key's
// tree in memory, WriteKey creates the sub-key with everything attached and writes the values.
#pragma once

#include "actions/do_action_item.h"

#include <memory>

class RegistryKey;
class RegistryValue;

class RegistryDoActionItem : public DoActionItem {
public:
    // The item attaches subKey to rootKey's children under an alias of the sub-key's own, so
    // that the root key owns it. With ownsKeys the item owns rootKey and, through it, the whole
    // tree; the other items of a chain only refer to it. newKey and value belong to the item
    // until Do attaches them.
    RegistryDoActionItem(const Utf8String& name, int32_t version, const Utf8String& productId,
                         const Utf8String& secondText, RegistryKey* rootKey, RegistryKey* subKey, bool ownsKeys,
                         int32_t operation, std::unique_ptr<RegistryKey> newKey,
                         std::unique_ptr<RegistryValue> value);
    ~RegistryDoActionItem() override;
    bool Do() override;

    int32_t Operation() const { return operation_; }
    bool OwnsKeys() const { return ownsKeys_; }
    RegistryKey* SubKey() const { return subKey_; }
    RegistryKey* RootKey() const { return rootKey_; }

private:
    bool AttachNewKey();
    bool AttachValue();

    RegistryKey* subKey_;
    RegistryKey* rootKey_;
    RegistryKey* newKey_;
    RegistryValue* value_;
    // What has not been attached yet; attaching hands it to the sub-key.
    std::unique_ptr<RegistryKey> unattachedKey_;
    std::unique_ptr<RegistryValue> unattachedValue_;
    int32_t operation_;
    bool ownsKeys_;
};

// The alias under which a sub-key hangs below its root key: "%02X" of each byte of its address.
Utf8String SubKeyAlias(const RegistryKey* subKey);

// The registry action: AddKey and AddValue attach a key or a value to the current sub-key's
// tree in memory, WriteKey creates the sub-key with everything attached and writes the values.
#pragma once

#include "actions/action_blob_reader.h"
#include "actions/do_action_item.h"

#include <memory>

class RegistryKey;
class RegistryValue;

class RegistryDoActionItem : public DoActionItem {
public:
    // subKey belongs to the key tree of its "Key" text, which outlives the item (see
    // ParsedActionBlob). newKey (a key below subKey) and value stay the item's until Do
    // attaches them to subKey.
    RegistryDoActionItem(const Utf8String& name, int32_t version, const Utf8String& productId,
                         const Utf8String& secondText, RegistryKey& subKey, RegistryOperation operation,
                         std::unique_ptr<RegistryKey> newKey, std::unique_ptr<RegistryValue> value);
    ~RegistryDoActionItem() override;
    bool Do() override;

    RegistryOperation Operation() const { return operation_; }
    RegistryKey& SubKey() const { return subKey_; }

private:
    bool AttachNewKey();
    bool AttachValue();

    RegistryKey& subKey_;
    // The key and the value this item attaches, for as long as they are not attached.
    std::unique_ptr<RegistryKey> newKey_;
    std::unique_ptr<RegistryValue> value_;
    RegistryOperation operation_;
};

// The alias under which a sub-key hangs below its root key: "%02X" of each byte of its address.
Utf8String SubKeyAlias(const RegistryKey* subKey);

// The post-update actions of an action blob: the abstract item that each kind derives from,
// and the entry an item keeps in the action record document.
#pragma once

#include "platform/text.h"

#include <cstdint>

// An item's entry in the action record document: the element named after the action carries
// the highest version of it carried out so far.
struct ActionRecord {
    Utf8String name;
    int32_t version = 0;
    Utf8String productId;
};

// One action of a blob. Slot 0 is the destructor, slot 1 `Do`.
class DoActionItem {
public:
    DoActionItem(const Utf8String& name, int32_t version, const Utf8String& productId, const Utf8String& secondText);
    virtual ~DoActionItem();
    // Carries the action out; true when it succeeded.
    [[nodiscard]] virtual bool Do() = 0;

    DoActionItem(const DoActionItem&) = delete;
    DoActionItem& operator=(const DoActionItem&) = delete;

    const Utf8String& Name() const { return name_; }
    int32_t Version() const { return version_; }
    const Utf8String& ProductId() const { return productId_; }
    const Utf8String& SecondText() const { return secondText_; }
    ActionRecord& Record() { return record_; }
    const ActionRecord& Record() const { return record_; }

private:
    Utf8String name_;
    int32_t version_;
    Utf8String productId_;
    Utf8String secondText_;
    ActionRecord record_;
};

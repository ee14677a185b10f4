/*
 * Stores an action's fields and copies name, version and product id into a separate record that
 * callers can change.
 */
#include "actions/do_action_item.h"

DoActionItem::DoActionItem(const Utf8String& name, int32_t version, const Utf8String& productId,
                           const Utf8String& secondText)
    : name_(name), version_(version), productId_(productId), secondText_(secondText), record_{name, version, productId}
{
}

DoActionItem::~DoActionItem() = default;

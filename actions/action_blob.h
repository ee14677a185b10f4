// Post-update actions: the blob parsed into items and the run under the host's semaphore.
#pragma once

#include "frame/plugin_interface.h"
#include "platform/text.h"

#include <list>
#include <string>

class DoActionItem;

// Fills `items` in document order; false when an item was refused. The caller destroys the
// items. Nothing reaches the registry or a file here.
bool ParseActionBlob(const Utf8String& productId, const Utf8String& secondText, const std::string& blob,
                     std::list<DoActionItem*>& items);
// With the host's semaphore open: runs the items not yet done, in order, up to the first
// failure, and records each success. Always OXMPlugInSuccess.
OXMPlugInReturnCode RunActionBlob(const Utf8String& productId, const Utf8String& secondText, const std::string& blob);
// The action record document holds the item's action with a version at least the item's.
bool IsActionDone(const DoActionItem& item);

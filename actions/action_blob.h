// Post-update actions: the blob parsed into items and the run under the host's semaphore.
#pragma once

#include "frame/plugin_interface.h"
#include "platform/text.h"

#include <list>
#include <string>

class DoActionItem;

// Fills `items` in document order; false when an item was refused.
bool ParseActionBlob(const Utf8String& productId, const Utf8String& secondText, const std::string& blob,
                     std::list<DoActionItem*>& items);
// Runs the items not yet done; always OXMPlugInSuccess.
OXMPlugInReturnCode RunActionBlob(const Utf8String& productId, const Utf8String& secondText, const std::string& blob);

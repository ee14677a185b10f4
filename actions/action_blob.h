// Post-update actions: the blob parsed into items and the run under the host's semaphore.
#pragma once

#include "actions/action_record.h"
#include "platform/text.h"

#include <cstdint>
#include <list>
#include <string>

class DoActionItem;

// How a run ended. Neither is a failure: an item that fails stops the run and is logged.
enum class ActionRunOutcome {
    kNoHostSemaphore,  // the host's semaphore is not there: nothing was read or run
    kFinished,         // the blob was read, its items run as far as they went, the semaphore released
};

// Fills `items` in document order; false when an item was refused. The caller destroys the
// items. Nothing reaches the registry or a file here.
bool ParseActionBlob(const Utf8String& productId, const Utf8String& secondText, const std::string& blob,
                     std::list<DoActionItem*>& items);
// With the host's semaphore open: runs the items not yet done, in order, up to the first
// failure, and records each success in the product's record document, which is saved before
// the call returns. A run that does not get the document within recordWaitMs runs nothing.
ActionRunOutcome RunActionBlob(const Utf8String& productId, const Utf8String& secondText, const std::string& blob,
                               uint32_t recordWaitMs = kActionRecordWaitMs);

// Post-update actions: the blob parsed into items and the run under the host's semaphore.
#pragma once

#include "actions/action_blob_reader.h"
#include "actions/action_record.h"
#include "platform/text.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DoActionItem;
class RegistryKey;

// How a run ended. Neither is a failure: an item that fails stops the run and is logged.
enum class ActionRunOutcome {
    kNoHostSemaphore,  // the host's semaphore is not there: nothing was read or run
    kFinished,         // the blob was read, its items run as far as they went, the semaphore released
};

// The items of a blob in document order, and the registry keys they work on: one root key per
// "Key" text that an item uses, which owns its sub-key and everything attached below it. The
// trees are declared first, so that they outlive every item that refers to them.
struct ParsedActionBlob {
    ParsedActionBlob();
    ParsedActionBlob(ParsedActionBlob&&) noexcept;
    ParsedActionBlob& operator=(ParsedActionBlob&&) = delete;
    // The items go front to back, then the trees.
    ~ParsedActionBlob();

    std::vector<std::unique_ptr<RegistryKey>> keyTrees;
    std::vector<std::unique_ptr<DoActionItem>> items;
    bool accepted = true;  // false: an item was refused, and none of them runs
    ActionBlobVerdict verdict;  // why nothing runs, when the blob is not well-formed or refused
};

// Nothing reaches the registry or a file here.
ParsedActionBlob ParseActionBlob(const Utf8String& productId, const Utf8String& secondText, const std::string& blob);
// With the host's semaphore open: runs the items not yet done, in order, up to the first
// failure, and records each success in the product's record document, which is saved before
// the call returns. A run that does not get the document within recordWaitMs runs nothing.
ActionRunOutcome RunActionBlob(const Utf8String& productId, const Utf8String& secondText, const std::string& blob,
                               uint32_t recordWaitMs = kActionRecordWaitMs);

// The action record document: which action has been carried out up to which version. One
// document per process, named after the product id of the first item that loads it, in the
// updater's data folder; its file stays open, unshared, until the library unloads.
#pragma once

#include "actions/do_action_item.h"

// True, and record.version set to the stored version, when the document holds the action
// with a non-empty "version".
bool LookupActionVersion(ActionRecord& record);
// True when the document was changed: the action is new, or its stored version was lower.
bool RecordActionDone(const ActionRecord& record);
// Saves the document when it holds changes, then closes its file. Called at unload.
void ReleaseActionRecordDocument();
// The document's file for a product id: product id + ".oxp.xml" in the data folder.
bool ActionRecordPath(const Utf8String& productId, Utf8String& path);

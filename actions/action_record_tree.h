// The tree of the action record document: one child of the root per action, named after it,
// whose "version" attribute is the highest version of the action carried out so far.
#pragma once

#include "actions/do_action_item.h"

struct XmlElement;

// True, with record.version set to the stored version, when the root holds the action with a
// non-empty "version". record.version is 0 otherwise.
bool LookupActionVersionIn(const XmlElement& root, ActionRecord& record);
// Raises the stored version to the record's, or appends the action; true when the tree changed.
bool RecordActionDoneIn(XmlElement& root, const ActionRecord& record);
// Whether a name can be written as an element name and read back as the same name. Any other
// name would leave a document that no longer parses, and with it every record would be lost.
bool IsRecordableActionName(const Utf8String& name);

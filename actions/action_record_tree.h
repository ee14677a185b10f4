// The tree of the action record document: one child of the root per action, named after it,
// whose "version" attribute is the highest version of the action carried out so far.
#pragma once

#include "actions/do_action_item.h"

#include <unordered_map>

struct XmlElement;

// The record document's actions by name, so that looking up and recording take the same time
// however many actions the document holds. Built from the root's children (the last of two
// equal names counts, as for FindChild) and kept current as actions are recorded; the root
// must not be changed behind its back while the index is in use.
class ActionRecordIndex {
public:
    explicit ActionRecordIndex(XmlElement& root);
    // As LookupActionVersionIn.
    bool Lookup(ActionRecord& record) const;
    // As RecordActionDoneIn.
    bool Record(const ActionRecord& record);

private:
    XmlElement* Find(const Utf8String& name) const;

    XmlElement& root_;
    std::unordered_map<Utf8String, XmlElement*> byName_;
};

// True, with record.version set to the stored version, when the root holds the action with a
// non-empty "version". record.version is 0 otherwise.
bool LookupActionVersionIn(const XmlElement& root, ActionRecord& record);
// Raises the stored version to the record's, or appends the action; true when the tree changed.
bool RecordActionDoneIn(XmlElement& root, const ActionRecord& record);
// Whether a name can be written as an element name and read back as the same name. Any other
// name would leave a document that no longer parses, and with it every record would be lost.
// Reports nothing, whatever the name.
bool IsRecordableActionName(const Utf8String& name);

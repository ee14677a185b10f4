// The tree of the action record document: one child of the root per action, named after it,
// whose "version" attribute is the highest version of the action carried out so far.
#pragma once

#include "actions/do_action_item.h"

#include <unordered_map>

struct XmlElement;

// What recording an action did to the tree.
enum class RecordChange {
    kChanged,    // the action is new, or its stored version was lower
    kUnchanged,  // already recorded as high, or a name no element can have (never recorded)
    kNoMemory,   // the name could not be checked for want of memory: done, but not recorded now
};

// What a name is as the name of an action's element.
enum class ActionNameCheck {
    kRecordable,
    kNotAName,
    kNoMemory,  // the parser that decides had no memory: no verdict on the name
};

// The record document's actions by name, so that looking up and recording take the same time
// however many actions the document holds. Built from the root's children (the last of two
// equal names counts, as for FindChild) and kept current as actions are recorded; the root
// must not be changed behind its back while the index is in use.
class ActionRecordIndex {
public:
    explicit ActionRecordIndex(XmlElement& root);
    // As LookupActionVersionIn.
    bool Lookup(ActionRecord& record) const;
    // As RecordActionDoneIn, with why the tree did not change.
    RecordChange Record(const ActionRecord& record);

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
ActionNameCheck CheckActionName(const Utf8String& name);
// CheckActionName answers kRecordable.
bool IsRecordableActionName(const Utf8String& name);

#include "actions/action_record_tree.h"

#include "actions/action_blob_reader.h"
#include "xml/xml_tree.h"

#include <expat.h>

#include <cstdio>
#include <memory>

namespace {

Utf8String VersionText(int32_t version)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(version));
    return text;
}

// The name expat reports for the one element of "<name/>", or nothing when it refuses the text.
// A parser of its own, since a refusal is an expected answer here and must not be reported.
struct NameProbe {
    XML_Parser parser = nullptr;
    Utf8String name;
    int elements = 0;
    bool noMemory = false;
};

void XMLCALL ProbeStart(void* data, const XML_Char* name, const XML_Char**)
{
    auto* probe = static_cast<NameProbe*>(data);
    try {
        probe->name = name;
    } catch (...) {
        // Nothing may unwind through the parser.
        probe->noMemory = true;
        XML_StopParser(probe->parser, XML_FALSE);
        return;
    }
    ++probe->elements;
}

// The version recorded on an action element (0 and false when there is none).
bool ReadRecordedVersion(const XmlElement* action, ActionRecord& record)
{
    record.version = 0;
    if (!action)
        return false;
    const Utf8String version = GetAttribute(*action, "version");
    if (version.empty())
        return false;
    record.version = DecimalValue(version);
    return true;
}

// Raises the version recorded on action, or appends a new action element when there is none
// (then `added` points at it).
RecordChange RecordVersion(XmlElement& root, XmlElement* action, const ActionRecord& record, XmlElement*& added)
{
    added = nullptr;
    if (action) {
        // An entry without a version (or with an empty one) records nothing: any success
        // overwrites it, whatever its version.
        const Utf8String stored = GetAttribute(*action, "version");
        if (!stored.empty() && DecimalValue(stored) >= record.version)
            return RecordChange::kUnchanged;
        SetAttribute(*action, "version", VersionText(record.version));
        return RecordChange::kChanged;
    }
    switch (CheckActionName(record.name)) {
    case ActionNameCheck::kRecordable:
        break;
    case ActionNameCheck::kNotAName:
        return RecordChange::kUnchanged;
    case ActionNameCheck::kNoMemory:
        return RecordChange::kNoMemory;
    }
    root.children.push_back(
        std::make_unique<XmlElement>(record.name, Utf8String(), XmlAttributes{{"version", VersionText(record.version)}}));
    added = root.children.back().get();
    return RecordChange::kChanged;
}

}  // namespace

bool LookupActionVersionIn(const XmlElement& root, ActionRecord& record)
{
    return ReadRecordedVersion(FindChild(root, record.name), record);
}

bool RecordActionDoneIn(XmlElement& root, const ActionRecord& record)
{
    XmlElement* added = nullptr;
    return RecordVersion(root, FindChild(root, record.name), record, added) == RecordChange::kChanged;
}

ActionRecordIndex::ActionRecordIndex(XmlElement& root) : root_(root)
{
    byName_.reserve(root.children.size());
    for (const std::unique_ptr<XmlElement>& child : root.children)
        byName_[child->name] = child.get();  // a later one of the same name replaces the earlier
}

XmlElement* ActionRecordIndex::Find(const Utf8String& name) const
{
    const auto found = byName_.find(name);
    return found == byName_.end() ? nullptr : found->second;
}

bool ActionRecordIndex::Lookup(ActionRecord& record) const
{
    return ReadRecordedVersion(Find(record.name), record);
}

RecordChange ActionRecordIndex::Record(const ActionRecord& record)
{
    XmlElement* added = nullptr;
    const RecordChange changed = RecordVersion(root_, Find(record.name), record, added);
    if (added)
        byName_[record.name] = added;
    return changed;
}

ActionNameCheck CheckActionName(const Utf8String& name)
{
    // The parser that reads the document back decides, so both agree on every name.
    if (name.empty() || name.find_first_of("<>/=\"' \t\r\n&") != Utf8String::npos)
        return ActionNameCheck::kNotAName;
    const Utf8String text = "<" + name + "/>";
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return ActionNameCheck::kNoMemory;
    NameProbe probe;
    probe.parser = parser;
    XML_SetUserData(parser, &probe);
    XML_SetStartElementHandler(parser, ProbeStart);
    const bool parsed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
    const bool noMemory = probe.noMemory || (!parsed && XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY);
    XML_ParserFree(parser);
    if (noMemory)
        return ActionNameCheck::kNoMemory;
    return parsed && probe.elements == 1 && probe.name == name ? ActionNameCheck::kRecordable
                                                               : ActionNameCheck::kNotAName;
}

bool IsRecordableActionName(const Utf8String& name)
{
    return CheckActionName(name) == ActionNameCheck::kRecordable;
}

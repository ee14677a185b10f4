#include "actions/action_record_tree.h"

#include "actions/action_blob_reader.h"
#include "xml/xml_tree.h"

#include <cstdio>
#include <memory>

bool LookupActionVersionIn(const XmlElement& root, ActionRecord& record)
{
    record.version = 0;
    const XmlElement* action = FindChild(root, record.name);
    if (!action)
        return false;
    const Utf8String version = GetAttribute(*action, "version");
    if (version.empty())
        return false;
    record.version = DecimalValue(version);
    return true;
}

bool RecordActionDoneIn(XmlElement& root, const ActionRecord& record)
{
    char version[16];
    std::snprintf(version, sizeof version, "%d", static_cast<int>(record.version));
    if (XmlElement* action = FindChild(root, record.name)) {
        if (DecimalValue(GetAttribute(*action, "version")) >= record.version)
            return false;
        SetAttribute(*action, "version", version);
        return true;
    }
    if (!IsRecordableActionName(record.name))
        return false;
    root.children.push_back(std::make_unique<XmlElement>(record.name, Utf8String(), XmlAttributes{{"version", version}}));
    return true;
}

bool IsRecordableActionName(const Utf8String& name)
{
    // The parser that reads the document back decides, so both agree on every name.
    if (name.empty() || name.find_first_of("<>/=\"' \t\r\n&") != Utf8String::npos)
        return false;
    const XmlDocument probe = ParseXml("<" + name + "/>");
    return probe.status == kXmlOk && probe.root && probe.root->name == name;
}

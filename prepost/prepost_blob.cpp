#include "prepost/prepost_blob.h"

#include "prepost/string_toolbox.h"
#include "xml/xml_tree.h"

namespace {
void AddLocalizedStrings(const XmlElement& container, StringToolbox& toolbox)
{
    for (const auto& entry : container.children) {
        Utf8String identifier;
        if (!FindAttribute(*entry, "Identification", &identifier))
            continue;
        for (const auto& translation : entry->children) {
            WideString text;
            if (Utf8ToWide(translation->text, text) > 0 && !text.empty())
                (void)toolbox.Insert(translation->name, identifier, text);
        }
    }
}
}  // namespace

void ParsePrePostApp(const std::string& blob, Utf8String& parameters, StringToolbox& toolbox)
{
    const Utf8String text = SkipLeadingXmlSpace(blob);
    if (text.empty())
        return;
    const XmlDocument document = ParseXml(text);
    if (document.status != kXmlOk || !document.root)
        return;
    for (const auto& child : document.root->children) {
        if (child->name == "CmdLine")
            parameters = child->text;
        else if (child->name == "LocalizedStrings")
            AddLocalizedStrings(*child, toolbox);
    }
}

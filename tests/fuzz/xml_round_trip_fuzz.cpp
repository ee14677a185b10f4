// Any text: the parser answers without crashing; a tree it accepts is written and reads back
// into the same names, attributes and children, each text gaining the writer's indentation.
// A clone of the tree is equal to it and is written to the same text.
#include "xml/xml_tree.h"
#include "xml/xml_writer.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string Indent(size_t depth)
{
    return std::string(depth < 10 ? depth : 10, '\t');
}

std::string TextAfterReading(const XmlElement& element, size_t depth)
{
    std::string text;
    for (size_t i = 0; i < element.children.size(); ++i)
        text += "\n" + Indent(depth + 1);
    if (element.text.find_first_not_of("\t\n\r ") != std::string::npos)
        text += "\n" + Indent(depth + 1) + element.text;
    return text + "\n" + Indent(depth);
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckReadBack(const XmlElement& written, const XmlElement& read, size_t depth)
{
    Check(read.name == written.name);
    Check(read.attributes == written.attributes);
    Check(read.text == TextAfterReading(written, depth));
    Check(read.children.size() == written.children.size());
    for (size_t i = 0; i < written.children.size(); ++i)
        CheckReadBack(*written.children[i], *read.children[i], depth + 1);
}

bool SameTree(const XmlElement& a, const XmlElement& b)
{
    if (a.name != b.name || a.text != b.text || a.attributes != b.attributes ||
        a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!SameTree(*a.children[i], *b.children[i]))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const XmlDocument document = ParseXml(std::string(reinterpret_cast<const char*>(data), size));
    if (document.status != XmlParseStatus::kOk)
        return 0;
    Check(document.root != nullptr);
    const Utf8String written = SerializeXmlTree(*document.root);
    const XmlDocument again = ParseXml(written);
    Check(again.status == XmlParseStatus::kOk && again.root);
    CheckReadBack(*document.root, *again.root, 0);

    const std::unique_ptr<XmlElement> clone = CloneElement(*document.root);
    Check(SameTree(*clone, *document.root) && SerializeXmlTree(*clone) == written);
    return 0;
}

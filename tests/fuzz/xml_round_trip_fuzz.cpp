// Any text: the parser answers without crashing; a tree it accepts is written and reads back
// into the same names, attributes and children, each text gaining the writer's indentation.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const XmlDocument document = ParseXml(std::string(reinterpret_cast<const char*>(data), size));
    if (document.status != kXmlOk)
        return 0;
    Check(document.root != nullptr);
    const XmlDocument again = ParseXml(SerializeXmlTree(*document.root));
    Check(again.status == kXmlOk && again.root);
    CheckReadBack(*document.root, *again.root, 0);
    return 0;
}

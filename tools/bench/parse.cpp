// Figure 5. ParseXml of 1 MB beside bare expat
#include "bench/bench_support.h"

#include <cstdio>
#include "xml/xml_tree.h"

#include <expat.h>
#include <algorithm>

namespace {

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoText(void*, const XML_Char*, int) {}

// Creating and freeing the parser are timed too, as part of what any parse of a text has to do.
double BareExpat(const std::string& text)
{
    const double start = NowMs();
    XML_Parser parser = XML_ParserCreate(nullptr);
    // The handlers do nothing, but setting them makes expat report each element and text piece, so
    // the floor includes those callbacks.
    XML_SetElementHandler(parser, NoStart, NoEnd);
    XML_SetCharacterDataHandler(parser, NoText);
    XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
    XML_ParserFree(parser);
    return NowMs() - start;
}

}  // namespace

void BenchParse(int repeat)
{
    std::printf("\n5. ParseXml of a 1 MB blob beside a bare expat parse with empty handlers\n");
    std::string text = "<DoActions>\n";
    // An item takes at most 159 bytes here and the closing tag 13, so stopping 200 bytes short
    // keeps the text below 1,048,576 bytes.
    for (int i = 0; text.size() < (1u << 20) - 200; ++i)
        text += "  <FileDoActionItem name=\"File" + std::to_string(i) +
                "\" version=\"3\"><File>C:\\Quorv\\Data\\file.txt</File><Operation>Write</Operation>"
                "<Data>text &amp; more</Data></FileDoActionItem>\n";
    text += "</DoActions>\n";
    { XmlDocument warm = ParseXml(text); }
    std::vector<Figure> runs;
    std::vector<double> destroy;
    int status = -1;
    size_t children = 0;
    for (int i = 0; i < repeat * 2; ++i) {
        Figure f = {};
        double start = NowMs();
        {
            XmlDocument document = ParseXml(text);
            f.measured = NowMs() - start;
            status = static_cast<int>(document.status);
            children = document.root ? document.root->children.size() : 0;
            // The timer restarts just before the block ends. The document is destroyed at the
            // closing brace, so the next reading is the cost of freeing the tree, kept apart from
            // the parse time.
            start = NowMs();
        }
        destroy.push_back(NowMs() - start);
        f.floor = BareExpat(text);
        runs.push_back(f);
    }
    const Figure m = Medians(runs);
    std::printf("   %zu bytes, %zu items, status %d; freeing the tree %.2f ms more (median of %zu)\n", text.size(),
                children, status, Median(destroy), runs.size());
    PrintRatio("ParseXml, 1 MB", m.measured, m.floor, "<= 1.5");
}

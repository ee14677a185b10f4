#include "frame/update_criteria.h"

#include "log/diagnostic_log.h"
#include "platform/text.h"
#include "xml/xml_tree.h"

namespace {

// Logs the param1..param3 children of the criterion's document, in document order.
void LogCustomParameters(const Utf8String& criteriaData)
{
    // Criteria data are a few parameters: anything longer than this is not read.
    constexpr size_t kCriteriaDataLimit = 1u << 20;
    XmlParseLimits limits;
    limits.maxTextBytes = kCriteriaDataLimit;
    const XmlDocument document = ParseXml(SkipLeadingXmlSpace(criteriaData), nullptr, limits);
    if (const char* bound = XmlBoundText(document.status))
        LogLine(std::string("  Criteria data not read: ") + bound);
    if (document.status != XmlParseStatus::kOk || !document.root)
        return;
    for (const auto& child : document.root->children) {
        if (child->name == "param1")
            LogLine("Param1: " + child->text);
        else if (child->name == "param2")
            LogLine("Param2: " + child->text);
        else if (child->name == "param3")
            LogLine("Param3: " + child->text);
    }
}

}  // namespace

OXMPlugInReturnCode EvaluateCriteria(OXMComparisonCriteriaData& data, const char* comparisonType, bool& result)
{
    const std::string type = FromHostText(comparisonType);
    if (type == "CustomComparison") {
        LogLine("Entering Custom Proc");
        LogCustomParameters(FromHostText(data.GetCriteriaData()));
        CloseLog();
        return OXMPlugInFailure;
    }
    if (type == "NewPDFCheckProc") {
        LogLine("NewPDFCheckProc");
        const Utf8String criteriaData = FromHostText(data.GetCriteriaData());
        const Utf8String documentPath = FromHostText(data.GetDocumentPath());
        LogLine("Comparison criteria data: " + criteriaData);
        LogLine("Document path: " + documentPath);
        result = false;
        CloseLog();
        return OXMPlugInSuccess;
    }
    // Every other type, the known ones included, is left to the host.
    return OXMPlugInFailure;
}

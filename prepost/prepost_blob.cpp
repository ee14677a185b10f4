/*
 * Turns the XML blob into a parameter string and a list of localized texts, in two stages.
 * ReadPrePostBlob parses and collects, reporting each decision to an optional observer;
 * ParsePrePostApp then logs a stopped read and passes the results to the caller's string and
 * toolbox. Running out of memory is the one outcome it returns as false.
 */
#include "prepost/prepost_blob.h"

#include "log/diagnostic_log.h"
#include "prepost/string_toolbox.h"
#include "xml/xml_tree.h"

#include <optional>

namespace {
void AddLocalizedStrings(const XmlElement& container, PrePostBlobContent& content, PrePostBlobObserver* observer)
{
    for (const auto& entry : container.children) {
        // An entry without this attribute has no identifier to file its texts under, so its
        // translations are skipped with it.
        const std::optional<Utf8String> identifier = FindAttribute(*entry, "Identification");
        if (observer)
            observer->Entry(*entry, !identifier);
        if (!identifier)
            continue;
        for (const auto& translation : entry->children) {
            WideString text;
            // The element name serves as the language: a child "de" of an entry identified as "X"
            // is stored under "de" and "X".
            const bool offered = Utf8ToWide(translation->text, text) > 0 && !text.empty();
            if (offered)
                content.texts.push_back(LocalizedText{translation->name, *identifier, std::move(text)});
            if (observer)
                observer->Translation(*entry, *translation, offered);
        }
    }
}
}  // namespace

PrePostBlobContent ReadPrePostBlob(const std::string& blob, PrePostBlobObserver* observer)
{
    PrePostBlobContent content;
    const Utf8String text = SkipLeadingXmlSpace(blob);
    XmlParseError error;
    if (text.empty()) {
        // Empty text never reaches the parser, so the error is made up here at position 0, 0.
        if (observer)
            observer->NotWellFormed(XmlParseError{0, 0, "no element found"});
        return content;
    }
    XmlParseLimits limits;
    limits.maxTextBytes = kPrePostBlobLimit;
    const XmlDocument document = ParseXml(text, observer ? &error : nullptr, limits);
    // Set before the early return below, because ParsePrePostApp decides by these two fields
    // whether to log and whether to fail.
    content.notRead = XmlBoundText(document.status);
    content.outOfMemory = document.status == XmlParseStatus::kOutOfMemory;
    if (document.status != XmlParseStatus::kOk || !document.root) {
        if (observer)
            observer->NotWellFormed(error);
        return content;
    }
    for (const auto& child : document.root->children) {
        const bool cmdLine = child->name == "CmdLine";
        const bool strings = child->name == "LocalizedStrings";
        if (observer)
            observer->Child(*child, cmdLine || strings);
        if (cmdLine) {
            // A later "CmdLine" overwrites an earlier one, and an empty one still counts, clearing
            // the caller's parameters.
            content.parameters = child->text;
            content.hasCmdLine = true;
        }
        else if (strings)
            AddLocalizedStrings(*child, content, observer);
    }
    return content;
}

bool ParsePrePostApp(const std::string& blob, Utf8String& parameters, StringToolbox& toolbox)
{
    PrePostBlobContent content = ReadPrePostBlob(blob);
    if (content.notRead)
        LogLine(std::string("  Pre/post-app blob not read: ") + content.notRead);
    // Returns before parameters or toolbox are touched. Malformed XML goes on with nothing
    // collected and returns true.
    if (content.outOfMemory)
        return false;
    // A blob without "CmdLine" leaves the caller's parameter string as it was.
    if (content.hasCmdLine)
        parameters = std::move(content.parameters);
    // The insert result is dropped, so one text that is not taken does not stop the rest.
    for (const LocalizedText& text : content.texts)
        (void)toolbox.Insert(text.language, text.identifier, text.text);
    return true;
}

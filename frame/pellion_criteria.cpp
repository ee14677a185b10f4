#include "frame/pellion_criteria.h"

#include "actions/action_blob.h"
#include "frame/call_edge.h"
#include "frame/update_criteria.h"
#include "log/diagnostic_log.h"
#include "pluginfinder/plugin_finder.h"
#include "prepost/restart.h"
#include "prepost/shutdown.h"
#include "protocol/host_protocol.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

// The subsystems say what happened; the host hears only whether to go on.
// A failed item is the blob's business, not the update's.
OXMPlugInReturnCode HostCode(ActionRunOutcome)
{
    return OXMPlugInSuccess;
}

// Not read for want of memory, the application may still run: as for a call stopped midway, the
// host must not take it for closed.
OXMPlugInReturnCode HostCode(PreAppOutcome outcome)
{
    switch (outcome) {
    case PreAppOutcome::kCancelled: return OXMPlugInCancelled;
    case PreAppOutcome::kNotReadNow: return OXMPlugInFailure;
    default: return OXMPlugInSuccess;
    }
}

// The update is in place whether or not the application came back.
OXMPlugInReturnCode HostCode(PostAppOutcome)
{
    return OXMPlugInSuccess;
}

}  // namespace

OXMPlugInReturnCode PellionComparisonCriteria::EvaluateUpdateCriteria(OXMComparisonCriteriaData& data,
                                                                      const char* comparisonType, bool& result)
{
    return CallAtEdge("EvaluateUpdateCriteria()", OXMPlugInFailure,
                      [&] { return EvaluateCriteria(data, comparisonType, result); });
}

OXMPlugInReturnCode PellionComparisonCriteria::ProcessActionBlob(const char* productId, const char* secondText,
                                                                 const char* blob)
{
    // A failed run is the blob's business, not the update's: the host hears success either way.
    return CallAtEdge("ProcessActionBlob()", OXMPlugInSuccess, [&] {
        LogLine("Entering ProcessActionBlob()");
        const Utf8String product = FromHostText(productId);
        // Tells the calls of several products apart in one log.
        LogLine("  Product id: " + product);
        const OXMPlugInReturnCode code = ActionBlob(product, FromHostText(secondText), FromHostText(blob));
        LogLine("Exiting ProcessActionBlob()");
        CloseLog();
        return code;
    });
}

OXMPlugInReturnCode PellionComparisonCriteria::ProcessPreApp(const char*, const char* first, const char* blob,
                                                             void* hostWindow, const char* language)
{
    // Stopped midway, the application may still run: the host must not take that for success.
    return CallAtEdge("ProcessPreApp()", OXMPlugInFailure, [&] {
        LogLine("Entering ProcessPreApp()");
        Utf8String languageTag = FromHostText(language);
        const OXMPlugInReturnCode code =
            PreApp(FromHostText(first), FromHostText(blob), static_cast<HWND>(hostWindow), languageTag);
        if (HWND hostDialog = FindWindowW(oxm_protocol::kHostDialogClass, nullptr)) {
            SetForegroundWindow(hostDialog);
            LogLine("SetForegroundWindow for OXM success");
        }
        LogLine("Exiting ProcessPreApp()");
        CloseLog();
        return code;
    });
}

OXMPlugInReturnCode PellionComparisonCriteria::ProcessPostApp(const char*, const char* first, const char* blob,
                                                              void* hostWindow, const char* language)
{
    // The update is in place whether or not the application came back.
    return CallAtEdge("ProcessPostApp()", OXMPlugInSuccess, [&] {
        LogLine("Entering ProcessPostApp()");
        Utf8String languageTag = FromHostText(language);
        const OXMPlugInReturnCode code =
            PostApp(FromHostText(first), FromHostText(blob), static_cast<HWND>(hostWindow), languageTag);
        LogLine("Exiting ProcessPostApp()");
        CloseLog();
        return code;
    });
}

OXMPlugInReturnCode PellionComparisonCriteria::MapMissingCompURL(const char*, const char* text, const char* url,
                                                                 char* buffer, unsigned long& capacity)
{
    return CallAtEdge("MapMissingCompURL()", OXMPlugInFailure, [&] {
        LogLine("Entering MapMissingCompURL()");
        const std::string incoming = FromHostText(url);
        LogLine("  In URL:" + incoming);
        std::string out;
        OXMPlugInReturnCode code = FormatForPluginFinder(FromHostText(text), incoming, out);
        // A host that hears success must find the whole URL in its buffer: one that does not fit,
        // or no buffer at all, is a failure and nothing is copied.
        if (!out.empty()) {
            if (buffer && out.size() + 1 <= capacity)
                std::memcpy(buffer, out.c_str(), out.size() + 1);
            else
                code = OXMPlugInFailure;
        }
        LogLine("  Out URL:");
        LogLine(out);
        LogLine("Exiting MapMissingCompURL()");
        CloseLog();
        return code;
    });
}

OXMPlugInReturnCode PellionComparisonCriteria::ActionBlob(const Utf8String& productId, const Utf8String& secondText,
                                                          const std::string& blob)
{
    return HostCode(RunActionBlob(productId, secondText, blob));
}

OXMPlugInReturnCode PellionComparisonCriteria::PreApp(const std::string& first, const std::string& blob,
                                                      HWND hostWindow, Utf8String& language)
{
    LogLine("Entering PellionComparisonCriteria::PreApp()");
    const OXMPlugInReturnCode code = HostCode(RunPreApp(first, blob, hostWindow, language));
    LogLine("OXMPlugInReturnCode: " + std::to_string(static_cast<int>(code)));
    LogLine("Exiting PellionComparisonCriteria::PreApp()");
    return code;
}

OXMPlugInReturnCode PellionComparisonCriteria::PostApp(const std::string& first, const std::string& blob,
                                                       HWND hostWindow, Utf8String& language)
{
    return HostCode(RunPostApp(first, blob, hostWindow, language));
}

OXMPlugInReturnCode PellionComparisonCriteria::FormatForPluginFinder(const std::string& text, const std::string& url,
                                                                     std::string& out)
{
    const std::optional<std::string> query = ::FormatForPluginFinder(text, url);
    out = query.value_or(std::string());
    return query ? OXMPlugInSuccess : OXMPlugInFailure;
}

// The criteria object the host drives: five host operations around a common frame.
#pragma once

#include "frame/plugin_interface.h"
#include "platform/text.h"

#include <string>

// Declares the window handle type as the Windows headers do, so that this header needs no
// windows.h and a source file may still include both.
struct HWND__;
typedef HWND__* HWND;

// Holds no data, so calls share nothing through the object. The public overrides catch exceptions
// and convert the host's texts, then most pass the work to a private method that turns a
// subsystem's outcome into a host code.
class PellionComparisonCriteria final : public OXMComparisonCriteria {
public:
    PellionComparisonCriteria() = default;
    PellionComparisonCriteria(const PellionComparisonCriteria&) {}
    PellionComparisonCriteria& operator=(const PellionComparisonCriteria&) { return *this; }

    OXMPlugInReturnCode EvaluateUpdateCriteria(OXMComparisonCriteriaData& data, const char* comparisonType,
                                               bool& result) override;
    OXMPlugInReturnCode ProcessActionBlob(const char* productId, const char* secondText, const char* blob) override;
    OXMPlugInReturnCode ProcessPreApp(const char* ignored, const char* first, const char* blob, void* hostWindow,
                                      const char* language) override;
    OXMPlugInReturnCode ProcessPostApp(const char* ignored, const char* first, const char* blob, void* hostWindow,
                                       const char* language) override;
    // The capacity has to cover the terminator too: a URL of 10 bytes needs 11. It is only read,
    // never updated.
    OXMPlugInReturnCode MapMissingCompURL(const char* ignored, const char* text, const char* url, char* buffer,
                                          unsigned long& capacity) override;

private:
    OXMPlugInReturnCode ActionBlob(const Utf8String& productId, const Utf8String& secondText,
                                   const std::string& blob);
    // The code must not be dropped: unlike the action and post-application steps, this one can
    // report a cancellation or a failure.
    [[nodiscard]] OXMPlugInReturnCode PreApp(const std::string& first, const std::string& blob, HWND hostWindow,
                                             Utf8String& language);
    OXMPlugInReturnCode PostApp(const std::string& first, const std::string& blob, HWND hostWindow,
                                Utf8String& language);
    // Without a result, out is emptied and the code is a failure.
    [[nodiscard]] OXMPlugInReturnCode FormatForPluginFinder(const std::string& text, const std::string& url,
                                                            std::string& out);
};

/*
 * Builds the application path in one pass: GetAppPath empties the output, then FindAppPath takes
 * the key from the root and sub-key parameters, reads the named text value, expands it when its
 * type asks for that and appends the "exeapp" text. A true result means only that the key opened;
 * the path can still be empty when the value is missing, is not text or does not expand. Parameter
 * text passes through ParamText, where absent, empty and unconvertible values all become an empty
 * string.
 */
#include "prepost/app_path.h"

#include "log/diagnostic_log.h"
#include "platform/registry_single_value.h"
#include "prepost/app_match.h"

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kValueBufferBytes = 4096;

// Environment references such as %ProgramFiles% replaced; false when that fails.
bool ExpandText(WideString& text)
{
    // With no buffer the call returns the length needed in characters, terminator included.
    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (needed == 0)
        return false;
    std::vector<wchar_t> expanded(needed, L'\0');
    const DWORD written = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
    // A result above needed means the text grew between the two calls, so the buffer does not hold
    // all of it. On failure text keeps its unexpanded form, and the caller has to drop it.
    if (written == 0 || written > needed)
        return false;
    // needed counts the terminator, so assigning the whole buffer would leave a null character
    // inside the path.
    text.assign(expanded.data(), wcsnlen(expanded.data(), needed));
    return true;
}

void LogNoAppPath(const Utf8String& why)
{
    LogLine("  Application path not read: " + why);
}

bool FindAppPath(const CParamParser& parser, WideString& path)
{
    const ParsedParam* rootName = parser.Get(kParamRk);
    const std::optional<RegistryRoot> root =
        rootName ? FindRegistryRoot(rootName->value, RootSpelling::kShort) : std::nullopt;
    // An absent root is not logged, while a root that is present but not recognised is.
    if (!root) {
        if (rootName)
            LogNoAppPath("/rk \"" + rootName->value + "\" is not a registry root");
        return false;
    }
    const ParsedParam* subKey = parser.Get(kParamRsk);
    if (!subKey) {
        LogNoAppPath("/rk without /rsk");
        return false;
    }

    // A value name that does not convert reads the default value, as an empty one does.
    const Utf8String valueName = ToUtf8(ParamText(parser, kParamRv));
    // Cleared so that the error in the no-key message cannot be one left by an earlier call.
    SetLastError(ERROR_SUCCESS);
    const SingleValueRead<StoredText> read = ReadTextValue({*root, subKey->value}, valueName, kValueBufferBytes);
    const Utf8String key = rootName->value + "\\" + subKey->value;
    // A sub-key name that does not convert must not fall back to the root itself.
    if (read.status == SingleValueStatus::kNoKey) {
        LogNoAppPath("key " + key + " does not open, error " + std::to_string(GetLastError()));
        return false;
    }
    if (read.status == SingleValueStatus::kFailed)
        LogNoAppPath("no value \"" + valueName + "\" under " + key + " (or longer than " +
                     std::to_string(kValueBufferBytes) + " bytes)");
    else if (read.status == SingleValueStatus::kWrongType)
        LogNoAppPath("the value \"" + valueName + "\" under " + key + " is not text");
    if (read.status == SingleValueStatus::kDone) {
        WideString stored = read.value->text;
        // Unexpanded, the path names no file and the running application would go unnoticed.
        if (read.value->expandable && !stored.empty() && !ExpandText(stored))
            stored.clear();
        // Plain joining, with no separator added: "C:\Apps\" and "x.exe" give "C:\Apps\x.exe", so
        // one of the two parts has to carry the backslash.
        if (!stored.empty())
            path = stored + ParamText(parser, kParamExeapp);
    }
    return true;
}
}  // namespace

std::unique_ptr<WideString> ParamToWide(const ParsedParam& param)
{
    if (param.value.empty())
        return nullptr;
    auto wide = std::make_unique<WideString>();
    // Text that does not convert also gives null, so callers cannot tell it from an empty value.
    if (Utf8ToWide(param.value, *wide) <= 0)
        return nullptr;
    return wide;
}

WideString ParamText(const CParamParser& parser, int32_t index)
{
    const ParsedParam* param = parser.Get(index);
    if (!param)
        return WideString();
    std::unique_ptr<WideString> wide = ParamToWide(*param);
    return wide ? *wide : WideString();
}

WideString AppEditionText(const CParamParser& parser)
{
    const ParsedParam* param = parser.Get(kParamApp);
    // The empty result for non-ASCII text makes IsViewerEdition answer false, which selects the
    // full edition.
    if (!param || !IsSevenBitAscii(param->value))
        return WideString();
    std::unique_ptr<WideString> text = ParamToWide(*param);
    return text ? *text : WideString();
}

bool IsViewerEdition(const WideString& app)
{
    return !app.empty() && EqualIgnoringAsciiCase(app, L"Lumera");
}

bool GetAppPath(const CParamParser& parser, WideString& path)
{
    // Without this a caller's old path would survive a true result that found no value.
    path.clear();
    return FindAppPath(parser, path);
}

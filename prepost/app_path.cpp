#include "prepost/app_path.h"

#include "platform/handles.h"
#include "prepost/app_match.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace {
constexpr DWORD kValueBufferBytes = 4096;

bool RootKeyFor(const Utf8String& name, HKEY& root)
{
    if (!IsSevenBitAscii(name))
        return false;
    if (name == "HKLM")
        root = HKEY_LOCAL_MACHINE;
    else if (name == "HKCU")
        root = HKEY_CURRENT_USER;
    else if (name == "HKU")
        root = HKEY_USERS;
    else if (name == "HKCR")
        root = HKEY_CLASSES_ROOT;
    else
        return false;
    return true;
}

// Environment references such as %ProgramFiles% replaced; false when that fails.
bool ExpandText(WideString& text)
{
    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (needed == 0)
        return false;
    std::vector<wchar_t> expanded(needed, L'\0');
    const DWORD written = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
    if (written == 0 || written > needed)
        return false;
    text.assign(expanded.data(), wcsnlen(expanded.data(), needed));
    return true;
}

bool FindAppPath(const CParamParser& parser, WideString& path)
{
    HKEY root = nullptr;
    const ParsedParam* rootName = parser.Get(kParamRk);
    if (!rootName || !RootKeyFor(rootName->value, root))
        return false;
    const ParsedParam* subKey = parser.Get(kParamRsk);
    if (!subKey)
        return false;
    WideString subKeyPath;
    if (!subKey->value.empty() && Utf8ToWide(subKey->value, subKeyPath) <= 0)
        return false;  // an unconvertible name must not fall back to the root itself

    UniqueHkey key;
    if (RegOpenKeyExW(root, subKeyPath.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return false;

    const WideString valueName = ParamText(parser, kParamRv);
    std::vector<BYTE> buffer(kValueBufferBytes, 0);
    DWORD size = kValueBufferBytes;
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), valueName.empty() ? nullptr : valueName.c_str(), nullptr, &type, buffer.data(),
                         &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // The stored text need not end with a NUL: never read past what the buffer holds.
        const wchar_t* text = reinterpret_cast<const wchar_t*>(buffer.data());
        WideString stored(text, wcsnlen(text, kValueBufferBytes / sizeof(wchar_t)));
        // Unexpanded, the path names no file and the running application would go unnoticed.
        if (type == REG_EXPAND_SZ && !stored.empty() && !ExpandText(stored))
            stored.clear();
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
    path.clear();
    return FindAppPath(parser, path);
}

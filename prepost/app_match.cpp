// Pure text rules: no system calls, so they build natively for fuzzing.
#include "prepost/app_match.h"

namespace {
wchar_t AsciiLowerUnit(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// The update manager's own windows, which a title search must never pick.
const wchar_t* const kHostWindowTitles[] = {L"Quorv Pellion Update Manager", L"Quorv Lumera Update Manager"};
}  // namespace

bool EqualIgnoringAsciiCase(const WideString& a, const WideString& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLowerUnit(a[i]) != AsciiLowerUnit(b[i]))
            return false;
    return true;
}

bool IsAppWindowTitle(const WideString& windowTitle, const WideString& prefix)
{
    if (windowTitle.size() < prefix.size() || windowTitle.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (const wchar_t* hostTitle : kHostWindowTitles)
        if (windowTitle == hostTitle)
            return false;
    return true;
}

// How the product application's module path and window title are matched: plain text rules.
#pragma once

#include "platform/text.h"

// Case-insensitive comparison of ASCII letters only, whole strings.
bool EqualIgnoringAsciiCase(const WideString& a, const WideString& b);
// Whether a window titled windowTitle is taken by the title-prefix search for prefix: it must
// begin with prefix (case-sensitive) and must not be one of the update manager's own windows.
bool IsAppWindowTitle(const WideString& windowTitle, const WideString& prefix);

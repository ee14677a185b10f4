// What the log makes of a caller's text before it becomes a line: pure, so that it is fuzzed.
#pragma once

#include "platform/text.h"

#include <cstddef>

// The most bytes of a caller's text a line holds, escapes included; a longer text is cut there.
constexpr size_t kLogTextLimit = 4096;

// text with every byte below 0x20 and 0x7F written as "%XX" (upper-case hex), so that no caller
// can end a line or start another; past kLogTextLimit bytes it is cut, at a character's start
// and never inside an escape, and " [cut: N bytes]" added, N being the length of the whole
// text as the caller gave it.
Utf8String LogText(const Utf8String& text);

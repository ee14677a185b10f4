// Localized user-interface strings of the shutdown prompt: one table for the whole process.
#pragma once

#include "platform/text.h"

class StringToolbox {
public:
    // True when the pair was new and was added (the first text of an identifier wins).
    bool Insert(const Utf8String& language, const Utf8String& identifier, const WideString& text);
    // Length of the string found (falling back to "en_US"), 0 when none; out untouched then.
    size_t Lookup(const Utf8String& language, const Utf8String& identifier, WideString& out) const;
    // Empties the whole table.
    void Clear();
};

// Localized user-interface strings of the shutdown prompt: one table for the whole process.
#pragma once

#include "platform/text.h"

#include <optional>

class StringToolbox {
public:
    // True when the pair was new and was added (the first text of an identifier wins).
    bool Insert(const Utf8String& language, const Utf8String& identifier, const WideString& text);
    // The text in that language, else in "en_US"; none when neither has one.
    std::optional<WideString> Lookup(const Utf8String& language, const Utf8String& identifier) const;
    // Empties the whole table.
    void Clear();
};

// Texts in double quotes for the tools' messages, so that each message stays on its line and a
// reader sees where the text begins and ends: a quote and control bytes escaped (\", \xNN).
#pragma once

#include <cstdio>
#include <string>

// kAsWritten keeps backslashes as they are, so that a Windows path reads as its author wrote it;
// kEscaped doubles them, for texts whose every byte must be told apart.
enum class Backslashes { kAsWritten, kEscaped };

inline std::string Quoted(const std::string& text, Backslashes backslashes)
{
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || (c == '\\' && backslashes == Backslashes::kEscaped)) {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

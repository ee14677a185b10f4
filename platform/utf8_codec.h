// Strict UTF-8 <-> UTF-16 conversion with no system call, for the native (Linux) build of the
// pure logic. It gives the same results as the system codec for valid input and fails where
// the system codec rejects the input (overlong forms, surrogates, beyond U+10FFFF, truncation).
#pragma once

#include <optional>
#include <string>

// UTF-16 code units are held in wchar_t whatever its width.
// None when the input does not convert.
std::optional<std::wstring> DecodeUtf8(const std::string& in);
std::optional<std::string> EncodeUtf8(const std::wstring& in);

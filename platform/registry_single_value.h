// One registry value read or written on its own, for callers that need a single value rather
// than a tree: the key is opened (or created, for a write) for the call and closed again.
// Built on RegistryKey, so that every registry call of the library takes the same road.
#pragma once

#include "platform/registry_key.h"
#include "platform/registry_roots.h"
#include "platform/text.h"

#include <cstdint>
#include <optional>

// A key as a predefined root and the path below it; an empty path is the root itself.
struct RegistryLocation {
    RegistryRoot root = RegistryRoot::kCurrentUser;
    Utf8String path;
};

enum class SingleValueStatus {
    kDone,
    kNoKey,      // the key could not be opened (or created), or its path does not convert
    kFailed,     // the value could not be read (absent, larger than asked for) or written
    kWrongType,  // read, but not of the type asked for
};

// The value is present only with kDone.
template <typename T>
struct SingleValueRead {
    SingleValueStatus status = SingleValueStatus::kFailed;
    std::optional<T> value;
};

// A text value as it was stored: REG_SZ, or REG_EXPAND_SZ whose references are still to expand.
struct StoredText {
    WideString text;  // up to the first NUL, never past what was read
    bool expandable = false;
};

// The key is opened for reading (KEY_READ) and the name is the value's; an empty name is the
// key's default value. A DWORD is read only as REG_DWORD of exactly four bytes.
[[nodiscard]] SingleValueRead<uint32_t> ReadDWordValue(const RegistryLocation& key, const Utf8String& name);
// At most bufferBytes of a REG_SZ or REG_EXPAND_SZ value.
[[nodiscard]] SingleValueRead<StoredText> ReadTextValue(const RegistryLocation& key, const Utf8String& name,
                                                        uint32_t bufferBytes);
// The key is created when missing and opened for writing (KEY_WRITE); the value is set as
// REG_DWORD.
[[nodiscard]] SingleValueStatus WriteDWordValue(const RegistryLocation& key, const Utf8String& name, uint32_t value);

// The text of a REG_SZ or REG_EXPAND_SZ value's bytes; none for any other type. A last odd
// byte counts as a unit of its own.
std::optional<StoredText> TextOfValue(const RegistryData& data);

/*
 * Reads or writes one registry value in a single call, building a temporary root and key that
 * close when the call ends. The readers share one path that fetches the raw bytes and then check
 * the type themselves, so a missing key, a failed query and an unsuitable type are reported apart.
 * Writing creates the key when it is absent.
 */
#include "platform/registry_single_value.h"

#include <windows.h>

#include <cstring>

namespace {

// The root and the key below it, opened or created with mode.
struct OpenedKey {
    // The root must be declared before the key: the key is built with a reference to it, and
    // members are destroyed in reverse order.
    RegistryKey root;
    RegistryKey key;
    bool open = false;

    OpenedKey(const RegistryLocation& location, RegistryOpenMode mode, bool create)
        : root(location.root), key(root, location.path)
    {
        // The root is opened with the same access, so that the key below it needs no more.
        if (!key.IsValid() || root.Open(mode) != kRegistryOpened)
            return;
        // The root is already open here, so the key does not open it again with full access, as it
        // would for a closed parent.
        open = (create ? key.Create(mode) : key.Open(mode)) == kRegistryOpened;
    }
};

// The value read as stored, or why not.
SingleValueRead<RegistryData> ReadValue(const RegistryLocation& location, const Utf8String& name,
                                        uint32_t bufferBytes)
{
    SingleValueRead<RegistryData> read;
    WideString wideName;
    if (Utf8ToWide(name, wideName) <= 0)
        return read;
    OpenedKey opened(location, RegistryOpenMode::kRead, false);
    if (!opened.open) {
        read.status = SingleValueStatus::kNoKey;
        return read;
    }
    read.value = opened.key.Query(wideName, bufferBytes);
    // An absent value and one larger than bufferBytes both end as kFailed.
    read.status = read.value ? SingleValueStatus::kDone : SingleValueStatus::kFailed;
    return read;
}

}  // namespace

std::optional<StoredText> TextOfValue(const RegistryData& data)
{
    if (data.type != REG_SZ && data.type != REG_EXPAND_SZ)
        return std::nullopt;
    StoredText stored;
    stored.expandable = data.type == REG_EXPAND_SZ;
    // Rounding up keeps an odd last byte: 5 bytes give 3 units, the last one padded with zero. The
    // assignment below then stops at the first NUL.
    WideString units((data.bytes.size() + 1) / sizeof(wchar_t), L'\0');
    if (!data.bytes.empty())
        std::memcpy(&units[0], data.bytes.data(), data.bytes.size());
    // The stored text need not end with a NUL.
    stored.text.assign(units.c_str());
    return stored;
}

SingleValueRead<uint32_t> ReadDWordValue(const RegistryLocation& key, const Utf8String& name)
{
    const SingleValueRead<RegistryData> read = ReadValue(key, name, sizeof(uint32_t));
    SingleValueRead<uint32_t> number;
    number.status = read.status;
    if (read.status != SingleValueStatus::kDone)
        return number;
    // A 3-byte value ends here as kWrongType, while one of more than 4 bytes has already failed in
    // the query.
    if (read.value->type != REG_DWORD || read.value->bytes.size() != sizeof(uint32_t)) {
        number.status = SingleValueStatus::kWrongType;
        return number;
    }
    uint32_t value = 0;
    std::memcpy(&value, read.value->bytes.data(), sizeof value);
    number.value = value;
    return number;
}

SingleValueRead<StoredText> ReadTextValue(const RegistryLocation& key, const Utf8String& name, uint32_t bufferBytes)
{
    const SingleValueRead<RegistryData> read = ReadValue(key, name, bufferBytes);
    SingleValueRead<StoredText> text;
    text.status = read.status;
    if (read.status != SingleValueStatus::kDone)
        return text;
    text.value = TextOfValue(*read.value);
    if (!text.value)
        text.status = SingleValueStatus::kWrongType;
    return text;
}

SingleValueStatus WriteDWordValue(const RegistryLocation& key, const Utf8String& name, uint32_t value)
{
    WideString wideName;
    if (Utf8ToWide(name, wideName) <= 0)
        return SingleValueStatus::kFailed;
    OpenedKey opened(key, RegistryOpenMode::kWrite, true);
    if (!opened.open)
        return SingleValueStatus::kNoKey;
    // The value is set without a flush, unlike in RegistryValue::Set. If setting fails, a key
    // created above remains.
    return opened.key.Set(wideName, REG_DWORD, &value, sizeof value) ? SingleValueStatus::kDone
                                                                      : SingleValueStatus::kFailed;
}

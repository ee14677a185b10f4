#include "platform/registry_key.h"

#include <windows.h>

#include <cstring>

namespace {

// The predefined keys by the names callers give them, upper case and exact.
const std::map<WideString, HKEY>& RootKeys()
{
    static const std::map<WideString, HKEY> roots = {
        {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {L"HKEY_USERS", HKEY_USERS},
        {L"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
        {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
        {L"HKEY_DYN_DATA", HKEY_DYN_DATA},
        {L"HKEY_PERFORMANCE_TEXT", HKEY_PERFORMANCE_TEXT},
        {L"HKEY_PERFORMANCE_NLSTEXT", HKEY_PERFORMANCE_NLSTEXT},
    };
    return roots;
}

// Opens parent for the length of one child operation when nobody else holds it open.
class ParentOpener {
public:
    explicit ParentOpener(RegistryKey* parent) : parent_(parent)
    {
        if (parent_ && !parent_->Handle())
            openedHere_ = parent_->Open(kRegistryModeFull) == kRegistryOpened;
    }
    ~ParentOpener()
    {
        if (openedHere_)
            parent_->Close();
    }
    ParentOpener(const ParentOpener&) = delete;
    ParentOpener& operator=(const ParentOpener&) = delete;

private:
    RegistryKey* parent_;
    bool openedHere_ = false;
};

// Opens key with mode and closes it again at the end of the scope when this opened it.
class ScopedOpen {
public:
    ScopedOpen(RegistryKey* key, int32_t mode) : key_(key), status_(key ? key->Open(mode) : kRegistryNothingDone) {}
    ~ScopedOpen()
    {
        if (status_ == kRegistryOpened)
            key_->Close();
    }
    ScopedOpen(const ScopedOpen&) = delete;
    ScopedOpen& operator=(const ScopedOpen&) = delete;
    RegistryStatus Status() const { return status_; }

private:
    RegistryKey* key_;
    RegistryStatus status_;
};

}  // namespace

RegistryKey::RegistryKey(RegistryKey* parent, const Utf8String& name, bool ownsChildren, bool ownsValues)
    : parent_(parent), ownsChildren_(ownsChildren), ownsValues_(ownsValues)
{
    valid_ = Utf8ToWide(name, name_) > 0 && (!parent_ || parent_->IsValid());
}

RegistryKey::~RegistryKey()
{
    Close();
    if (ownsChildren_)
        for (auto& child : children_)
            delete child.second;
    for (auto& value : values_) {
        if (ownsValues_)
            delete value.second;
        else if (value.second->key_ == this)
            value.second->key_ = nullptr;  // a value that outlives its key must not point at it
    }
    children_.clear();
    values_.clear();
}

RegistryStatus RegistryKey::Open(int32_t mode)
{
    if (mode == kRegistryModeNone)
        return kRegistryNothingDone;
    const REGSAM access = mode == kRegistryModeRead ? KEY_READ : KEY_ALL_ACCESS;
    if (handle_)
        return kRegistryAlreadyOpen;
    if (!valid_)
        return kRegistryNothingDone;

    HKEY opened = nullptr;
    LSTATUS result = ERROR_INVALID_HANDLE;
    if (parent_) {
        ParentOpener parentOpen(parent_);
        if (parent_->Handle())
            result = RegOpenKeyExW(parent_->Handle(), name_.c_str(), 0, access, &opened);
    } else {
        const auto root = RootKeys().find(name_);
        if (root != RootKeys().end())
            result = RegOpenKeyExW(root->second, nullptr, 0, access, &opened);
    }
    if (result != ERROR_SUCCESS || !opened)
        return kRegistryOpenFailed;
    handle_.reset(opened);
    return kRegistryOpened;
}

void RegistryKey::Close()
{
    handle_.reset();
}

bool RegistryKey::AddChildKeys(const ChildMap& children)
{
    for (const auto& child : children)
        if (child.second)
            children_.emplace(child.first, child.second);
    return true;
}

bool RegistryKey::AddValues(const ValueMap& values)
{
    bool allNew = true;
    for (const auto& value : values) {
        if (!value.second) {
            allNew = false;
            continue;
        }
        if (values_.emplace(value.first, value.second).second)
            value.second->key_ = this;
        else
            allNew = false;
    }
    return allNew;
}

RegistryValue* RegistryKey::Value(const Utf8String& alias) const
{
    const auto found = values_.find(alias);
    return found == values_.end() ? nullptr : found->second;
}

RegistryKey* RegistryKey::Child(const Utf8String& alias) const
{
    const auto found = children_.find(alias);
    return found == children_.end() ? nullptr : found->second;
}

RegistryStatus RegistryKey::ReadAll(uint32_t bufferSize)
{
    if (!valid_)
        return kRegistryReadFailed;
    ScopedOpen open(this, kRegistryModeRead);
    RegistryStatus result = kRegistryReadSucceeded;
    for (auto& child : children_)
        if (child.second->ReadAll(bufferSize) == kRegistryReadFailed)
            result = kRegistryReadFailed;
    for (auto& value : values_)
        if (value.second->Read(kRegistryModeNone, bufferSize) == kRegistryReadFailed)
            result = kRegistryReadFailed;
    return result;
}

RegistryStatus RegistryKey::WriteAll()
{
    if (!valid_)
        return kRegistryWriteFailed;
    if (parent_) {
        // The outcome is not looked at here: a key that could not be made fails to open below.
        ParentOpener parentOpen(parent_);
        if (parent_->Handle()) {
            UniqueHkey created;
            RegCreateKeyExW(parent_->Handle(), name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, created.put(),
                            nullptr);
        }
    }
    ScopedOpen open(this, kRegistryModeFull);
    if (open.Status() == kRegistryOpenFailed)
        return kRegistryWriteFailed;  // the key was not made, even if nothing was to be written in it

    bool childFailed = false;
    for (auto& child : children_)
        if (child.second->WriteAll() == kRegistryWriteFailed)
            childFailed = true;
    if (childFailed)
        return kRegistryWriteFailed;

    RegistryStatus result = kRegistryWriteSucceeded;
    for (auto& value : values_)
        if (value.second->Write(kRegistryModeNone) == kRegistryWriteFailed)
            result = kRegistryWriteFailed;
    return result;
}

RegistryValue::RegistryValue(const Utf8String& name)
{
    valid_ = !name.empty() && Utf8ToWide(name, name_) > 0;
}

RegistryValue::~RegistryValue() = default;

bool RegistryValue::Query(int32_t mode, uint32_t bufferSize, DWORD& type, std::vector<uint8_t>& data)
{
    if (!valid_ || !key_)
        return false;
    ScopedOpen open(key_, mode);
    if (!key_->Handle())
        return false;
    // One spare byte keeps the data pointer non-null even for a zero size: a null pointer
    // would turn the query into a size probe that reports success.
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferSize) + 1);
    DWORD storedType = REG_NONE;
    DWORD count = bufferSize;
    if (RegQueryValueExW(key_->Handle(), name_.c_str(), nullptr, &storedType, buffer.data(), &count) != ERROR_SUCCESS)
        return false;
    if (count > bufferSize)
        return false;
    buffer.resize(count);
    type = storedType;
    data.swap(buffer);
    return true;
}

RegistryStatus RegistryValue::Set(int32_t mode, DWORD type, const void* data, DWORD byteCount)
{
    if (!valid_ || !key_)
        return kRegistryWriteFailed;
    ScopedOpen open(key_, mode);
    if (!key_->Handle())
        return kRegistryWriteFailed;
    static const BYTE kNoData = 0;
    const BYTE* bytes = data ? static_cast<const BYTE*>(data) : &kNoData;
    if (RegSetValueExW(key_->Handle(), name_.c_str(), 0, type, bytes, byteCount) != ERROR_SUCCESS)
        return kRegistryWriteFailed;
    if (RegFlushKey(key_->Handle()) != ERROR_SUCCESS)
        return kRegistryWriteFailed;
    return kRegistryWriteSucceeded;
}

DWordRV::DWordRV(const Utf8String& name, uint32_t data) : RegistryValue(name), data_(data) {}

RegistryStatus DWordRV::Read(int32_t mode, uint32_t)
{
    DWORD type = REG_NONE;
    std::vector<uint8_t> bytes;
    if (!Query(mode, sizeof(uint32_t), type, bytes) || type != REG_DWORD || bytes.size() != sizeof(uint32_t))
        return kRegistryReadFailed;
    std::memcpy(&data_, bytes.data(), sizeof(uint32_t));
    return kRegistryReadSucceeded;
}

RegistryStatus DWordRV::Write(int32_t mode)
{
    return Set(mode, REG_DWORD, &data_, sizeof(data_));
}

StringRV::StringRV(const Utf8String& name, WideString data) : RegistryValue(name), data_(std::move(data)) {}

RegistryStatus StringRV::Read(int32_t mode, uint32_t bufferSize)
{
    DWORD type = REG_NONE;
    std::vector<uint8_t> bytes;
    if (!Query(mode, bufferSize, type, bytes) || type != REG_SZ)
        return kRegistryReadFailed;
    // The stored text need not end in a NUL; take the units there are, up to the first NUL.
    WideString text(bytes.size() / sizeof(wchar_t), L'\0');
    if (!text.empty())
        std::memcpy(&text[0], bytes.data(), text.size() * sizeof(wchar_t));
    const size_t nul = text.find(L'\0');
    if (nul != WideString::npos)
        text.resize(nul);
    data_.swap(text);
    return kRegistryReadSucceeded;
}

RegistryStatus StringRV::Write(int32_t mode)
{
    const DWORD byteCount = static_cast<DWORD>((data_.size() + 1) * sizeof(wchar_t));
    return Set(mode, REG_SZ, data_.c_str(), byteCount);
}

BinaryRV::BinaryRV(const Utf8String& name, std::vector<uint8_t> data) : RegistryValue(name), data_(std::move(data)) {}

RegistryStatus BinaryRV::Read(int32_t mode, uint32_t bufferSize)
{
    DWORD type = REG_NONE;
    std::vector<uint8_t> bytes;
    if (!Query(mode, bufferSize, type, bytes) || type != REG_BINARY)
        return kRegistryReadFailed;
    data_.swap(bytes);
    return kRegistryReadSucceeded;
}

RegistryStatus BinaryRV::Write(int32_t mode)
{
    return Set(mode, REG_BINARY, data_.data(), static_cast<DWORD>(data_.size()));
}

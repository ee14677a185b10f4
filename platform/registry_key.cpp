/*
 * Opens, creates, reads and writes registry keys through a tree in which a key reaches the
 * registry by way of its parent's handle. A key opened only for one operation is closed again by a
 * scope object, while a key that was already open stays open. ReadAll and WriteAll hold their own
 * key open, recurse into the children, then let the values work on that handle with mode kNone. A
 * value must be attached to a key before it can be read or written. Error codes returned by the
 * registry functions are passed on through SetLastError.
 */
#include "platform/registry_key.h"

#include <windows.h>

#include <cstring>

namespace {

HKEY PredefinedKey(RegistryRoot root)
{
    switch (root) {
    case RegistryRoot::kClassesRoot: return HKEY_CLASSES_ROOT;
    case RegistryRoot::kCurrentUser: return HKEY_CURRENT_USER;
    case RegistryRoot::kLocalMachine: return HKEY_LOCAL_MACHINE;
    case RegistryRoot::kUsers: return HKEY_USERS;
    case RegistryRoot::kPerformanceData: return HKEY_PERFORMANCE_DATA;
    case RegistryRoot::kCurrentConfig: return HKEY_CURRENT_CONFIG;
    case RegistryRoot::kDynData: return HKEY_DYN_DATA;
    case RegistryRoot::kPerformanceText: return HKEY_PERFORMANCE_TEXT;
    case RegistryRoot::kPerformanceNlsText: return HKEY_PERFORMANCE_NLSTEXT;
    }
    return nullptr;
}

// kNone falls to the default: Open turns it away before asking, but Create does not, so
// Create(kNone) gets KEY_ALL_ACCESS.
REGSAM AccessOf(RegistryOpenMode mode)
{
    switch (mode) {
    case RegistryOpenMode::kRead: return KEY_READ;
    case RegistryOpenMode::kWrite: return KEY_WRITE;
    default: return KEY_ALL_ACCESS;
    }
}

// Opens parent for the length of one child operation when nobody else holds it open.
class ParentOpener {
public:
    explicit ParentOpener(RegistryKey* parent) : parent_(parent)
    {
        // Open builds a ParentOpener of its own, so a closed chain of ancestors is opened upwards
        // as far as the root or the first open key. A parent that is already open keeps the access
        // it has.
        if (parent_ && !parent_->Handle())
            openedHere_ = parent_->Open(RegistryOpenMode::kFull) == kRegistryOpened;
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
    ScopedOpen(RegistryKey* key, RegistryOpenMode mode)
        : key_(key), status_(key ? key->Open(mode) : kRegistryNothingDone)
    {
    }
    ~ScopedOpen()
    {
        // Only kRegistryOpened means that this scope owns the opening; after kRegistryAlreadyOpen
        // the handle belongs to someone further out, who still needs it.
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

// A name that converts but is no long root name leaves the key valid with an empty root_; Open
// then fails with ERROR_INVALID_HANDLE.
RegistryKey::RegistryKey(const Utf8String& rootName) : root_(FindRegistryRoot(rootName, RootSpelling::kLong))
{
    valid_ = Utf8ToWide(rootName, name_) > 0;
}

RegistryKey::RegistryKey(RegistryRoot root) : RegistryKey(Utf8String(RegistryRootName(root))) {}

RegistryKey::RegistryKey(RegistryKey& parent, const Utf8String& path) : parent_(&parent)
{
    // The parent's validity is taken once, here. The parent does not learn of this key until
    // AddChild hands it over.
    valid_ = Utf8ToWide(path, name_) > 0 && parent.IsValid();
}

RegistryKey::~RegistryKey()
{
    Close();
}

RegistryStatus RegistryKey::Open(RegistryOpenMode mode)
{
    if (mode == RegistryOpenMode::kNone)
        return kRegistryNothingDone;
    // The requested mode is not compared with the access the handle has: a key opened with kRead
    // stays read-only when kFull is asked for.
    if (handle_)
        return kRegistryAlreadyOpen;
    if (!valid_)
        return kRegistryNothingDone;

    const REGSAM access = AccessOf(mode);
    UniqueHkey opened;
    // This stands when no open call is made below, because the parent could not be opened or the
    // key has neither parent nor known root.
    LSTATUS result = ERROR_INVALID_HANDLE;
    if (parent_) {
        // The parent may be closed again at the end of this block, since a child's handle does not
        // depend on the handle it was opened through.
        ParentOpener parentOpen(parent_);
        if (parent_->Handle())
            result = RegOpenKeyExW(parent_->Handle(), name_.c_str(), 0, access, opened.put());
    } else if (root_) {
        result = RegOpenKeyExW(PredefinedKey(*root_), nullptr, 0, access, opened.put());
    }
    if (result != ERROR_SUCCESS || !opened) {
        // Registry functions return their error instead of setting the thread's last error, so it
        // is stored here, after the temporary parent handle has been closed.
        SetLastError(result != ERROR_SUCCESS ? static_cast<DWORD>(result) : ERROR_INVALID_HANDLE);
        return kRegistryOpenFailed;
    }
    handle_ = std::move(opened);
    return kRegistryOpened;
}

RegistryStatus RegistryKey::Create(RegistryOpenMode mode)
{
    if (handle_)
        return kRegistryAlreadyOpen;
    // A root has no parent to be created under; it can only be opened.
    if (!valid_ || !parent_)
        return kRegistryOpenFailed;
    ParentOpener parentOpen(parent_);
    if (!parent_->Handle())
        return kRegistryOpenFailed;
    UniqueHkey created;
    // An existing key is simply opened by this call, and missing keys along a path with
    // backslashes are made too. The disposition is not asked for, so callers cannot tell a new key
    // from an old one.
    const LSTATUS result = RegCreateKeyExW(parent_->Handle(), name_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           AccessOf(mode), nullptr, created.put(), nullptr);
    if (result != ERROR_SUCCESS || !created) {
        SetLastError(result != ERROR_SUCCESS ? static_cast<DWORD>(result) : ERROR_INVALID_HANDLE);
        return kRegistryOpenFailed;
    }
    handle_ = std::move(created);
    return kRegistryOpened;
}

void RegistryKey::Close()
{
    handle_.reset();
}

RegistryKey* RegistryKey::AddChild(const Utf8String& alias, std::unique_ptr<RegistryKey>&& child)
{
    // A key below another parent would outlive that parent here, or be written in its place.
    if (!child || child->parent_ != this || children_.count(alias))
        return nullptr;
    RegistryKey* added = child.get();
    // The duplicate check above guarantees that this inserts. The raw pointer stays good because
    // the map takes over the same heap object.
    children_.emplace(alias, std::move(child));
    return added;
}

// The part of AddValue that does not depend on the value's type. It relies on AddValue having
// ruled out null and a used alias, and sets the back pointer without which the value's Query and
// Set refuse to work.
void RegistryKey::Attach(const Utf8String& alias, std::unique_ptr<RegistryValue> value)
{
    value->key_ = this;
    values_.emplace(alias, std::move(value));
}

RegistryValue* RegistryKey::Value(const Utf8String& alias) const
{
    const auto found = values_.find(alias);
    return found == values_.end() ? nullptr : found->second.get();
}

RegistryKey* RegistryKey::Child(const Utf8String& alias) const
{
    const auto found = children_.find(alias);
    return found == children_.end() ? nullptr : found->second.get();
}

std::optional<RegistryData> RegistryKey::Query(const WideString& valueName, uint32_t bufferSize) const
{
    if (!handle_)
        return std::nullopt;
    // One spare byte keeps the data pointer non-null even for a zero size: a null pointer
    // would turn the query into a size probe that reports success.
    RegistryData data;
    data.bytes.resize(static_cast<size_t>(bufferSize) + 1);
    DWORD type = REG_NONE;
    // The spare byte is not offered to the system: with bufferSize 4 the vector has 5 bytes but
    // count says 4, so an 8-byte value fails and a 2-byte one is trimmed to 2 below.
    DWORD count = bufferSize;
    if (RegQueryValueExW(handle_.get(), valueName.c_str(), nullptr, &type, data.bytes.data(), &count) != ERROR_SUCCESS ||
        count > bufferSize)
        return std::nullopt;
    data.bytes.resize(count);
    data.type = type;
    return data;
}

bool RegistryKey::Set(const WideString& valueName, uint32_t type, const void* data, uint32_t byteCount) const
{
    if (!handle_)
        return false;
    // An empty vector may hand over a null pointer; it is replaced by the address of a real byte,
    // which is not read as long as null data come with a byteCount of 0.
    static const BYTE kNoData = 0;
    const BYTE* bytes = data ? static_cast<const BYTE*>(data) : &kNoData;
    const LSTATUS result = RegSetValueExW(handle_.get(), valueName.c_str(), 0, type, bytes, byteCount);
    if (result != ERROR_SUCCESS)
        SetLastError(static_cast<DWORD>(result));
    return result == ERROR_SUCCESS;
}

RegistryStatus RegistryKey::ReadAll(uint32_t bufferSize)
{
    if (!valid_)
        return kRegistryReadFailed;
    // Held for the whole pass, so that children and values share one handle. If the opening fails,
    // the values find no handle and report the failure themselves.
    ScopedOpen open(this, RegistryOpenMode::kRead);
    RegistryStatus result = kRegistryReadSucceeded;
    // A failure does not end the pass: the remaining children and values are still read, and those
    // that succeed keep their new data.
    for (auto& child : children_)
        if (child.second->ReadAll(bufferSize) == kRegistryReadFailed)
            result = kRegistryReadFailed;
    for (auto& value : values_)
        if (value.second->Read(RegistryOpenMode::kNone, bufferSize) == kRegistryReadFailed)
            result = kRegistryReadFailed;
    return result;
}

RegistryStatus RegistryKey::WriteAll()
{
    if (!valid_)
        return kRegistryWriteFailed;
    LSTATUS createResult = ERROR_SUCCESS;
    if (parent_) {
        // A key that could not be made fails to open below; its creation says why.
        ParentOpener parentOpen(parent_);
        // The parent's failed open left its error; opening this key would put a later one in its place.
        if (!parent_->Handle())
            return kRegistryWriteFailed;
        // This handle only makes sure that the key exists and is closed at the end of the block;
        // the writing goes through the handle opened below. A root skips this step.
        UniqueHkey created;
        createResult = RegCreateKeyExW(parent_->Handle(), name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                       created.put(), nullptr);
    }
    ScopedOpen open(this, RegistryOpenMode::kFull);
    if (open.Status() == kRegistryOpenFailed) {
        if (createResult != ERROR_SUCCESS)
            SetLastError(static_cast<DWORD>(createResult));
        return kRegistryWriteFailed;  // the key was not made, even if nothing was to be written in it
    }

    bool childFailed = false;
    // Every child is tried even after one fails, but this key's own values are written only when
    // all children succeeded. With two children and the first failing, the second is still written
    // and the values are not.
    for (auto& child : children_)
        if (child.second->WriteAll() == kRegistryWriteFailed)
            childFailed = true;
    if (childFailed)
        return kRegistryWriteFailed;

    RegistryStatus result = kRegistryWriteSucceeded;
    for (auto& value : values_)
        if (value.second->Write(RegistryOpenMode::kNone) == kRegistryWriteFailed)
            result = kRegistryWriteFailed;
    return result;
}

RegistryValue::RegistryValue(const Utf8String& name)
{
    // An empty name is refused, so the key's default value cannot be handled through a
    // RegistryValue, only through RegistryKey::Query and Set.
    valid_ = !name.empty() && Utf8ToWide(name, name_) > 0;
}

RegistryValue::~RegistryValue() = default;

std::optional<RegistryData> RegistryValue::Query(RegistryOpenMode mode, uint32_t bufferSize)
{
    if (!valid_ || !key_)
        return std::nullopt;
    // The status needs no check: if the key did not open, or mode is kNone on a closed key, the
    // key's Query finds no handle and returns nothing.
    ScopedOpen open(key_, mode);
    return key_->Query(name_, bufferSize);
}

RegistryStatus RegistryValue::Set(RegistryOpenMode mode, uint32_t type, const void* data, uint32_t byteCount)
{
    if (!valid_ || !key_)
        return kRegistryWriteFailed;
    ScopedOpen open(key_, mode);
    if (!key_->Set(name_, type, data, byteCount))
        return kRegistryWriteFailed;
    // The flush waits until the change is on disk, and must come before the scope closes the key.
    // If it fails, the write is reported as failed although the value has already been set.
    const LSTATUS flushed = RegFlushKey(key_->Handle());
    if (flushed != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(flushed));
        return kRegistryWriteFailed;
    }
    return kRegistryWriteSucceeded;
}

DWordRV::DWordRV(const Utf8String& name, uint32_t data) : RegistryValue(name), data_(data) {}

// The caller's buffer size is ignored, as a REG_DWORD takes exactly 4 bytes. On a different type
// or size data_ keeps its old value.
RegistryStatus DWordRV::Read(RegistryOpenMode mode, uint32_t)
{
    const std::optional<RegistryData> stored = Query(mode, sizeof(uint32_t));
    if (!stored || stored->type != REG_DWORD || stored->bytes.size() != sizeof(uint32_t))
        return kRegistryReadFailed;
    std::memcpy(&data_, stored->bytes.data(), sizeof(uint32_t));
    return kRegistryReadSucceeded;
}

RegistryStatus DWordRV::Write(RegistryOpenMode mode)
{
    return Set(mode, REG_DWORD, &data_, sizeof(data_));
}

StringRV::StringRV(const Utf8String& name, WideString data) : RegistryValue(name), data_(std::move(data)) {}

RegistryStatus StringRV::Read(RegistryOpenMode mode, uint32_t bufferSize)
{
    const std::optional<RegistryData> stored = Query(mode, bufferSize);
    if (!stored || stored->type != REG_SZ)
        return kRegistryReadFailed;
    // The stored text need not end in a NUL; take the units there are, up to the first NUL.
    const std::vector<uint8_t>& bytes = stored->bytes;
    // Whole units only: 7 stored bytes give 3 units and the odd last byte is dropped.
    WideString text(bytes.size() / sizeof(wchar_t), L'\0');
    if (!text.empty())
        std::memcpy(&text[0], bytes.data(), text.size() * sizeof(wchar_t));
    const size_t nul = text.find(L'\0');
    if (nul != WideString::npos)
        text.resize(nul);
    data_.swap(text);
    return kRegistryReadSucceeded;
}

RegistryStatus StringRV::Write(RegistryOpenMode mode)
{
    // The terminating NUL is stored as well: a text of 2 units is written as 3 units, 6 bytes.
    const uint32_t byteCount = static_cast<uint32_t>((data_.size() + 1) * sizeof(wchar_t));
    return Set(mode, REG_SZ, data_.c_str(), byteCount);
}

BinaryRV::BinaryRV(const Utf8String& name, std::vector<uint8_t> data) : RegistryValue(name), data_(std::move(data)) {}

RegistryStatus BinaryRV::Read(RegistryOpenMode mode, uint32_t bufferSize)
{
    std::optional<RegistryData> stored = Query(mode, bufferSize);
    if (!stored || stored->type != REG_BINARY)
        return kRegistryReadFailed;
    // The vector is taken over without a copy, which is why stored is not const here.
    data_.swap(stored->bytes);
    return kRegistryReadSucceeded;
}

RegistryStatus BinaryRV::Write(RegistryOpenMode mode)
{
    return Set(mode, REG_BINARY, data_.data(), static_cast<uint32_t>(data_.size()));
}

// Registry keys as a tree of objects with typed values attached, read or written in one pass.
// Names arrive as UTF-8 and go to the wide-character registry functions as UTF-16.
#pragma once

#include "platform/handles.h"
#include "platform/registry_roots.h"
#include "platform/text.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

enum RegistryStatus : int32_t {
    kRegistryNothingDone = 0,   // open mode none, or the key is not valid
    kRegistryOpenFailed = 1,
    kRegistryOpened = 2,        // this call opened the key
    kRegistryAlreadyOpen = 3,
    kRegistryReadSucceeded = 3,
    kRegistryReadFailed = 4,
    kRegistryWriteSucceeded = 5,
    kRegistryWriteFailed = 6,
};

enum class RegistryOpenMode : int32_t {
    kNone = 0,  // use the key as it is
    kRead = 1,  // KEY_READ
    kFull = 2,  // KEY_ALL_ACCESS
    kWrite = 3, // KEY_WRITE, for a single value written on its own
};

class RegistryValue;

// The stored type and bytes of one value.
struct RegistryData {
    uint32_t type = 0;  // REG_NONE
    std::vector<uint8_t> bytes;
};

class RegistryKey {
public:
    // Aliases are the caller's own map keys; they never reach the registry.
    using ChildMap = std::map<Utf8String, std::unique_ptr<RegistryKey>>;
    using ValueMap = std::map<Utf8String, std::unique_ptr<RegistryValue>>;

    // A root key by its long name, such as "HKEY_LOCAL_MACHINE"; any other name opens nothing.
    explicit RegistryKey(const Utf8String& rootName);
    explicit RegistryKey(RegistryRoot root);
    // The key at path below parent (backslashes allowed). The parent outlives it: it is the
    // key that owns it, or a key the caller keeps.
    RegistryKey(RegistryKey& parent, const Utf8String& path);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // A failed opening, creation or write leaves the system's error code for GetLastError.
    [[nodiscard]] RegistryStatus Open(RegistryOpenMode mode);
    // Creates the key below its parent with mode's access (KEY_WRITE for kWrite) and keeps it
    // open: kRegistryOpened, or kRegistryOpenFailed. An open key is left as it is.
    [[nodiscard]] RegistryStatus Create(RegistryOpenMode mode);
    void Close();

    // The key takes child, a key below it, and answers it. As with try_emplace, an alias
    // already present keeps its entry and child is not moved from: null.
    [[nodiscard]] RegistryKey* AddChild(const Utf8String& alias, std::unique_ptr<RegistryKey>&& child);
    // The key takes value, which gets this key as its key, and answers it. An alias already
    // present keeps its entry and value is not moved from: null.
    template <typename V>
    [[nodiscard]] V* AddValue(const Utf8String& alias, std::unique_ptr<V>&& value)
    {
        if (!value || values_.count(alias))
            return nullptr;
        V* added = value.get();
        Attach(alias, std::unique_ptr<RegistryValue>(std::move(value)));
        return added;
    }

    // kRegistryReadSucceeded when every child and value below was read, kRegistryReadFailed otherwise.
    [[nodiscard]] RegistryStatus ReadAll(uint32_t bufferSize);
    // kRegistryWriteSucceeded when every key was made and every value written, else kRegistryWriteFailed.
    [[nodiscard]] RegistryStatus WriteAll();

    bool IsValid() const { return valid_; }
    HKEY Handle() const { return handle_.get(); }
    const WideString& Name() const { return name_; }
    RegistryKey* Parent() const { return parent_; }
    const ChildMap& Children() const { return children_; }
    const ValueMap& Values() const { return values_; }
    // The value or child attached under alias, or null.
    RegistryValue* Value(const Utf8String& alias) const;
    RegistryKey* Child(const Utf8String& alias) const;

    // The value name's stored type and bytes, read into at most bufferSize bytes from the open
    // key; none when the key is closed, the value is absent or larger. An empty name is the
    // key's default value.
    std::optional<RegistryData> Query(const WideString& valueName, uint32_t bufferSize) const;
    // Sets the value name on the open key.
    [[nodiscard]] bool Set(const WideString& valueName, uint32_t type, const void* data, uint32_t byteCount) const;

private:
    void Attach(const Utf8String& alias, std::unique_ptr<RegistryValue> value);

    UniqueHkey handle_;
    RegistryKey* parent_ = nullptr;
    std::optional<RegistryRoot> root_;  // a root key whose name is one of the long names
    WideString name_;
    bool valid_ = false;
    ChildMap children_;
    ValueMap values_;
};

// A named value of one registry type. Slot 0 is Read, slot 1 is Write.
class RegistryValue {
public:
    // Opens the key with mode (kNone uses it as it is), reads the value into a buffer of
    // bufferSize bytes; kRegistryReadSucceeded only when the stored type and size match, and
    // then the data are replaced. A key this call opened is closed again.
    [[nodiscard]] virtual RegistryStatus Read(RegistryOpenMode mode, uint32_t bufferSize) = 0;
    // Opens the key with mode, sets and flushes the value: kRegistryWriteSucceeded, or kRegistryWriteFailed.
    [[nodiscard]] virtual RegistryStatus Write(RegistryOpenMode mode) = 0;
    virtual ~RegistryValue();

    RegistryValue(const RegistryValue&) = delete;
    RegistryValue& operator=(const RegistryValue&) = delete;

    RegistryKey* Key() const { return key_; }
    const WideString& Name() const { return name_; }
    bool IsValid() const { return valid_; }

protected:
    explicit RegistryValue(const Utf8String& name);
    // The query of Read. The key is opened and closed around it as Read says.
    std::optional<RegistryData> Query(RegistryOpenMode mode, uint32_t bufferSize);
    // The set and flush of Write.
    RegistryStatus Set(RegistryOpenMode mode, uint32_t type, const void* data, uint32_t byteCount);

private:
    friend class RegistryKey;
    RegistryKey* key_ = nullptr;
    WideString name_;
    bool valid_ = false;
};

class DWordRV final : public RegistryValue {
public:
    explicit DWordRV(const Utf8String& name, uint32_t data = 0);
    RegistryStatus Read(RegistryOpenMode mode, uint32_t bufferSize) override;
    RegistryStatus Write(RegistryOpenMode mode) override;
    uint32_t Data() const { return data_; }
    void SetData(uint32_t data) { data_ = data; }

private:
    uint32_t data_;
};

class StringRV final : public RegistryValue {
public:
    explicit StringRV(const Utf8String& name, WideString data = WideString());
    RegistryStatus Read(RegistryOpenMode mode, uint32_t bufferSize) override;
    RegistryStatus Write(RegistryOpenMode mode) override;
    const WideString& Data() const { return data_; }
    void SetData(WideString data) { data_ = std::move(data); }

private:
    WideString data_;
};

class BinaryRV final : public RegistryValue {
public:
    explicit BinaryRV(const Utf8String& name, std::vector<uint8_t> data = std::vector<uint8_t>());
    RegistryStatus Read(RegistryOpenMode mode, uint32_t bufferSize) override;
    RegistryStatus Write(RegistryOpenMode mode) override;
    const std::vector<uint8_t>& Data() const { return data_; }
    void SetData(std::vector<uint8_t> data) { data_ = std::move(data); }

private:
    std::vector<uint8_t> data_;
};

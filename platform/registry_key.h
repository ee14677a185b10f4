// Registry keys as a tree of objects with typed values attached, read or written in one pass.
// Names arrive as UTF-8 and go to the wide-character registry functions as UTF-16.
#pragma once

#include "platform/handles.h"
#include "platform/text.h"

#include <cstdint>
#include <map>
#include <vector>

enum RegistryStatus : int32_t {
    kRegistryNothingDone = 0,   // open mode 0, or the key is not valid
    kRegistryOpenFailed = 1,
    kRegistryOpened = 2,        // this call opened the key
    kRegistryAlreadyOpen = 3,
    kRegistryReadSucceeded = 3,
    kRegistryReadFailed = 4,
    kRegistryWriteSucceeded = 5,
    kRegistryWriteFailed = 6,
};

// Open modes.
constexpr int32_t kRegistryModeNone = 0;
constexpr int32_t kRegistryModeRead = 1;  // KEY_READ
constexpr int32_t kRegistryModeFull = 2;  // KEY_ALL_ACCESS

class RegistryValue;

class RegistryKey {
public:
    // Aliases are the caller's own map keys; they never reach the registry.
    using ChildMap = std::map<Utf8String, RegistryKey*>;
    using ValueMap = std::map<Utf8String, RegistryValue*>;

    // Without a parent, name is a root name such as "HKEY_LOCAL_MACHINE"; with one, the
    // path below it (backslashes allowed). The key owns the children and values attached
    // to it only when told to.
    RegistryKey(RegistryKey* parent, const Utf8String& name, bool ownsChildren, bool ownsValues);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    RegistryStatus Open(int32_t mode);
    void Close();

    // An alias already present keeps its entry; the new one stays with the caller.
    bool AddChildKeys(const ChildMap& children);
    // True when every entry was new; each value inserted gets this key as its key.
    bool AddValues(const ValueMap& values);

    // 3 when every child and value below was read, 4 otherwise.
    RegistryStatus ReadAll(uint32_t bufferSize);
    // 5 when every key was made and every value written, 6 otherwise.
    RegistryStatus WriteAll();

    bool IsValid() const { return valid_; }
    HKEY Handle() const { return handle_.get(); }
    const WideString& Name() const { return name_; }
    RegistryKey* Parent() const { return parent_; }
    const ChildMap& Children() const { return children_; }
    const ValueMap& Values() const { return values_; }
    // The value or child attached under alias, or null.
    RegistryValue* Value(const Utf8String& alias) const;
    RegistryKey* Child(const Utf8String& alias) const;

private:
    UniqueHkey handle_;
    RegistryKey* parent_;
    WideString name_;
    ChildMap children_;
    bool ownsChildren_;
    ValueMap values_;
    bool ownsValues_;
    bool valid_;
};

// A named value of one registry type. Slot 0 is Read, slot 1 is Write.
class RegistryValue {
public:
    // Opens the key with mode (0 uses it as it is), reads the value into a buffer of
    // bufferSize bytes; 3 only when the stored type and size match, and then the data are
    // replaced. A key this call opened is closed again.
    virtual RegistryStatus Read(int32_t mode, uint32_t bufferSize) = 0;
    // Opens the key with mode, sets and flushes the value: 5, or 6.
    virtual RegistryStatus Write(int32_t mode) = 0;
    virtual ~RegistryValue();

    RegistryValue(const RegistryValue&) = delete;
    RegistryValue& operator=(const RegistryValue&) = delete;

    RegistryKey* Key() const { return key_; }
    const WideString& Name() const { return name_; }
    bool IsValid() const { return valid_; }

protected:
    explicit RegistryValue(const Utf8String& name);
    // The query of Read: true with the stored type and the bytes read when the query
    // succeeded. The key is opened and closed around it as Read says.
    bool Query(int32_t mode, uint32_t bufferSize, DWORD& type, std::vector<uint8_t>& data);
    // The set and flush of Write.
    RegistryStatus Set(int32_t mode, DWORD type, const void* data, DWORD byteCount);

private:
    friend class RegistryKey;
    RegistryKey* key_ = nullptr;
    WideString name_;
    bool valid_ = false;
};

class DWordRV final : public RegistryValue {
public:
    explicit DWordRV(const Utf8String& name, uint32_t data = 0);
    RegistryStatus Read(int32_t mode, uint32_t bufferSize) override;
    RegistryStatus Write(int32_t mode) override;
    uint32_t Data() const { return data_; }
    void SetData(uint32_t data) { data_ = data; }

private:
    uint32_t data_;
};

class StringRV final : public RegistryValue {
public:
    explicit StringRV(const Utf8String& name, WideString data = WideString());
    RegistryStatus Read(int32_t mode, uint32_t bufferSize) override;
    RegistryStatus Write(int32_t mode) override;
    const WideString& Data() const { return data_; }
    void SetData(WideString data) { data_ = std::move(data); }

private:
    WideString data_;
};

class BinaryRV final : public RegistryValue {
public:
    explicit BinaryRV(const Utf8String& name, std::vector<uint8_t> data = std::vector<uint8_t>());
    RegistryStatus Read(int32_t mode, uint32_t bufferSize) override;
    RegistryStatus Write(int32_t mode) override;
    const std::vector<uint8_t>& Data() const { return data_; }
    void SetData(std::vector<uint8_t> data) { data_ = std::move(data); }

private:
    std::vector<uint8_t> data_;
};

// The host's side of the plug-in: one owner of the loaded module with its exports, one owner of
// the criteria object, and typed calls that go through the raw vtable slots of the contract.
#pragma once

#include "client/plugin_contract.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace oxm_client {

// Owns a module handle; freeing it keeps the thread's last error.
class ModuleOwner {
public:
    ModuleOwner() = default;
    explicit ModuleOwner(HMODULE module) : module_(module) {}
    ~ModuleOwner() { reset(); }
    ModuleOwner(const ModuleOwner&) = delete;
    ModuleOwner& operator=(const ModuleOwner&) = delete;
    ModuleOwner(ModuleOwner&& other) noexcept : module_(other.release()) {}
    ModuleOwner& operator=(ModuleOwner&& other) noexcept;

    HMODULE get() const { return module_; }
    explicit operator bool() const { return module_ != nullptr; }
    HMODULE release();
    void reset(HMODULE module = nullptr);

private:
    HMODULE module_ = nullptr;
};

// The criteria object the factory made; destroyed through the exported destroyer. It must not
// outlive the PluginLibrary that made it.
class Criteria {
public:
    Criteria() = default;
    Criteria(void* object, DestroyFn destroy) : object_(object), destroy_(destroy) {}
    ~Criteria() { Destroy(); }
    Criteria(const Criteria&) = delete;
    Criteria& operator=(const Criteria&) = delete;
    Criteria(Criteria&& other) noexcept;
    Criteria& operator=(Criteria&& other) noexcept;

    explicit operator bool() const { return object_ != nullptr; }
    void* get() const { return object_; }
    // Calls DestroyAnOXMComparisonCriteria once; later calls do nothing.
    void Destroy();
    // The address the object's table holds in a slot.
    void* SlotAddress(Slot slot) const;

    ResultCode EvaluateUpdateCriteria(CriteriaData& data, const char* comparisonType, bool& criterion) const;
    ResultCode ProcessActionBlob(const char* productId, const char* second, const char* blob) const;
    ResultCode ProcessPreApp(const char* ignored, const char* first, const char* blob, void* hostWindow,
                             const char* language) const;
    ResultCode ProcessPostApp(const char* ignored, const char* first, const char* blob, void* hostWindow,
                              const char* language) const;
    // capacity is the buffer's size in bytes; the plug-in only reads it.
    ResultCode MapMissingCompURL(const char* ignored, const char* text, const char* url, char* buffer,
                                 unsigned long& capacity) const;

private:
    template <typename Fn>
    Fn At(Slot slot) const
    {
        return reinterpret_cast<Fn>(SlotAddress(slot));
    }

    void* object_ = nullptr;
    DestroyFn destroy_ = nullptr;
};

enum class LoadStatus {
    Loaded,
    NotLoadable,    // the system refused the module: Error() says why
    MissingExport,  // loaded, but one of the three exports is absent: MissingExport() names it
};

// The largest version text a key file can state (a signed 16-bit length).
constexpr uint32_t kKeyfileVersionCapacity = 32767;

// What GetKeyfileVersion answered.
struct KeyfileVersion {
    int32_t result = 0;  // 1: the file opened as data; 0: it did not
    std::string text;    // the bytes the count gives; empty when result is 0
};

// The plug-in module, loaded for running, with its three exports.
class PluginLibrary {
public:
    [[nodiscard]] LoadStatus Load(const std::wstring& path);
    bool IsLoaded() const { return create_ != nullptr; }
    HMODULE Module() const { return module_.get(); }
    DWORD Error() const { return error_; }
    const char* MissingExport() const { return missing_; }

    // An empty Criteria when the factory answers null.
    [[nodiscard]] Criteria Create() const;
    // The raw export, for callers that check what it does with odd arguments.
    int32_t GetKeyfileVersion(int32_t ignored1, const char* path, int32_t ignored3, char* buffer,
                              uint32_t* count) const;
    // The export with a buffer of the largest size a version can have.
    KeyfileVersion ReadKeyfileVersion(const char* path) const;
    // Frees the module; every Criteria it made must be gone by then.
    void Unload();

private:
    ModuleOwner module_;
    CreateFn create_ = nullptr;
    DestroyFn destroy_ = nullptr;
    GetKeyfileVersionFn keyfile_ = nullptr;
    DWORD error_ = 0;
    const char* missing_ = nullptr;
};

// The folder of the running program, without a trailing backslash.
std::wstring ProgramFolder();
// The plug-in's file beside the running program.
std::wstring PluginBesideProgram();

// The system's text for an error code, in UTF-8, without the trailing line break.
std::string SystemMessage(DWORD error);
std::string ToUtf8(const std::wstring& text);
std::wstring ToWide(const std::string& text);

// The fixed part of a version resource and the strings of its first translation.
struct FileVersion {
    uint16_t major = 0, minor = 0, patch = 0, build = 0;
    std::string fileVersion, productVersion, productName, companyName, fileDescription, originalFilename;
};
// Reads the version resource of a file as data, without loading it to run; nullopt (and the
// system's error in *error) when the file has none or cannot be read.
std::optional<FileVersion> ReadFileVersion(const std::wstring& path, DWORD* error = nullptr);

}  // namespace oxm_client

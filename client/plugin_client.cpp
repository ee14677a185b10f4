/*
 * Loads the plug-in, resolves its exports and calls its criteria object through raw table slots,
 * with a few path and text helpers beside it. PluginLibrary holds the module and the export
 * pointers, and Create hands out a Criteria that carries the destroyer with it. That destroyer is
 * code inside the module, so every Criteria must be destroyed before Unload, a new Load or the end
 * of the library object.
 */
#include "client/plugin_client.h"

#include <utility>
#include <vector>

namespace oxm_client {

ModuleOwner& ModuleOwner::operator=(ModuleOwner&& other) noexcept
{
    // The other owner is emptied before this one takes the handle, so the module is never freed
    // twice.
    if (this != &other)
        reset(other.release());
    return *this;
}

HMODULE ModuleOwner::release()
{
    return std::exchange(module_, nullptr);
}

void ModuleOwner::reset(HMODULE module)
{
    // FreeLibrary can change the thread's last error, so it is saved and put back; a caller can
    // still read the error of an earlier failure after an owner goes out of scope.
    if (HMODULE old = std::exchange(module_, module)) {
        const DWORD lastError = GetLastError();
        FreeLibrary(old);
        SetLastError(lastError);
    }
}

Criteria::Criteria(Criteria&& other) noexcept
    : object_(std::exchange(other.object_, nullptr)), destroy_(std::exchange(other.destroy_, nullptr))
{
}

Criteria& Criteria::operator=(Criteria&& other) noexcept
{
    // The object held so far is destroyed with its own destroyer before both members are replaced.
    // Without the self test, assigning an object to itself would destroy it.
    if (this != &other) {
        Destroy();
        object_ = std::exchange(other.object_, nullptr);
        destroy_ = std::exchange(other.destroy_, nullptr);
    }
    return *this;
}

void Criteria::Destroy()
{
    // The pointer is cleared before the call, so an explicit Destroy followed by the destructor
    // reaches the plug-in once. A non-null object needs a non-null destroy_.
    if (void* object = std::exchange(object_, nullptr))
        destroy_(object);
}

void* Criteria::SlotAddress(Slot slot) const
{
    if (!object_)
        return nullptr;
    // The object's first field is the pointer to its function table, and the slot's number is the
    // index into it. Slot values must therefore match the order of the plug-in's virtual
    // functions.
    void* const* table = *static_cast<void* const* const*>(object_);
    return table[static_cast<int>(slot)];
}

// The object is passed explicitly as the first argument, in the place of "this". An empty Criteria
// has a null slot address, so test it before this or any of the calls below.
ResultCode Criteria::EvaluateUpdateCriteria(CriteriaData& data, const char* comparisonType, bool& criterion) const
{
    return static_cast<ResultCode>(
        At<EvaluateUpdateCriteriaFn>(Slot::EvaluateUpdateCriteria)(object_, &data, comparisonType, &criterion));
}

ResultCode Criteria::ProcessActionBlob(const char* productId, const char* second, const char* blob) const
{
    return static_cast<ResultCode>(At<ProcessActionBlobFn>(Slot::ProcessActionBlob)(object_, productId, second, blob));
}

ResultCode Criteria::ProcessPreApp(const char* ignored, const char* first, const char* blob, void* hostWindow,
                                   const char* language) const
{
    // Pre and post calls share one function type, so only the slot tells them apart.
    return static_cast<ResultCode>(
        At<PrePostAppFn>(Slot::ProcessPreApp)(object_, ignored, first, blob, hostWindow, language));
}

ResultCode Criteria::ProcessPostApp(const char* ignored, const char* first, const char* blob, void* hostWindow,
                                    const char* language) const
{
    return static_cast<ResultCode>(
        At<PrePostAppFn>(Slot::ProcessPostApp)(object_, ignored, first, blob, hostWindow, language));
}

ResultCode Criteria::MapMissingCompURL(const char* ignored, const char* text, const char* url, char* buffer,
                                       unsigned long& capacity) const
{
    return static_cast<ResultCode>(
        At<MapMissingCompURLFn>(Slot::MapMissingCompURL)(object_, ignored, text, url, buffer, &capacity));
}

LoadStatus PluginLibrary::Load(const std::wstring& path)
{
    // The previous module goes first, even if the new one then fails to load, so no Criteria from
    // it may be left at this point.
    Unload();
    // Held by a local owner until all the exports are found, so the early return for a missing one
    // frees the module again.
    ModuleOwner module(LoadLibraryW(path.c_str()));
    if (!module) {
        error_ = GetLastError();
        return LoadStatus::NotLoadable;
    }
    const auto create = reinterpret_cast<CreateFn>(GetProcAddress(module.get(), kCreateExport));
    const auto destroy = reinterpret_cast<DestroyFn>(GetProcAddress(module.get(), kDestroyExport));
    const auto keyfile = reinterpret_cast<GetKeyfileVersionFn>(GetProcAddress(module.get(), kKeyfileExport));
    // Names the first one absent in the order create, destroy, key file; if the last two are both
    // absent, the destroyer is named.
    missing_ = !create ? kCreateExport : !destroy ? kDestroyExport : !keyfile ? kKeyfileExport : nullptr;
    if (missing_)
        return LoadStatus::MissingExport;
    // Members are set only now, so a non-null create_, which IsLoaded tests, means that all three
    // exports are there.
    module_ = std::move(module);
    create_ = create;
    destroy_ = destroy;
    keyfile_ = keyfile;
    return LoadStatus::Loaded;
}

Criteria PluginLibrary::Create() const
{
    if (!create_)
        return Criteria();
    return Criteria(create_(), destroy_);
}

int32_t PluginLibrary::GetKeyfileVersion(int32_t ignored1, const char* path, int32_t ignored3, char* buffer,
                                         uint32_t* count) const
{
    // The 0 for an unloaded library looks the same as the export's own 0 for a file that did not
    // open.
    return keyfile_ ? keyfile_(ignored1, path, ignored3, buffer, count) : 0;
}

KeyfileVersion PluginLibrary::ReadKeyfileVersion(const char* path) const
{
    KeyfileVersion version;
    // One byte more than the largest text, 32768 in all, and zero-filled.
    std::vector<char> buffer(kKeyfileVersionCapacity + 1, '\0');
    uint32_t count = 0;
    version.result = GetKeyfileVersion(0, path, 0, buffer.data(), &count);
    // A count above the capacity is not used, and the text then stays empty although result is
    // set. Assigning by count keeps zero bytes inside the text.
    if (version.result && count <= kKeyfileVersionCapacity)
        version.text.assign(buffer.data(), count);
    return version;
}

void PluginLibrary::Unload()
{
    create_ = nullptr;
    destroy_ = nullptr;
    keyfile_ = nullptr;
    missing_ = nullptr;
    error_ = 0;
    module_.reset();
}

std::wstring ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    // A full buffer means the path was cut off, so the size doubles (260, 520, 1040) until the
    // returned length is smaller than the buffer.
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // "C:\App\host.exe" gives "C:\App". An empty result stands for a failed query or a path
    // without a separator.
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring PluginBesideProgram()
{
    return ProgramFolder() + L"\\" + kPluginFileName;
}

std::string ToUtf8(const std::wstring& text)
{
    // The conversion function treats a zero length as an error, so empty text is answered here.
    if (text.empty())
        return std::string();
    // The first call only measures. With an explicit length no terminator is counted, and zero
    // characters inside the text survive; one "é" measures 2 bytes.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return std::string();
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], length, nullptr, nullptr);
    return out;
}

std::wstring ToWide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    // Measured and then filled in the same way as ToUtf8. With flags 0, invalid UTF-8 is replaced
    // instead of failing the call.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring out(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], length);
    return out;
}

std::string SystemMessage(DWORD error)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to its own buffer in text, hence the cast
    // of its address and the LocalFree below. IGNORE_INSERTS leaves markers such as %1 as they
    // are, since no arguments are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length && text ? std::wstring(text, length) : std::wstring();
    if (text)
        LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    // Covers codes the system has no text for, so the answer is never blank: 12345 would give
    // "error 12345".
    if (message.empty())
        return "error " + std::to_string(error);
    return ToUtf8(message);
}

}  // namespace oxm_client

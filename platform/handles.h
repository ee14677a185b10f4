// Move-only owners for the kernel, find, registry, module, activation-context and socket handles
// the library opens, and for memory the shell hands out through the COM allocator.
// Closing keeps the thread's last-error value, so a caller can still read why a call failed.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

// Traits give the handle type, its empty value and its closer.
template <typename Traits>
class UniqueAny {
public:
    using T = typename Traits::Type;

    UniqueAny() = default;
    explicit UniqueAny(T value) : value_(value) {}
    ~UniqueAny() { reset(); }
    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    UniqueAny(UniqueAny&& other) noexcept : value_(other.release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    T get() const { return value_; }
    explicit operator bool() const { return value_ != Traits::Empty(); }
    T release() { return std::exchange(value_, Traits::Empty()); }
    void reset(T value = Traits::Empty())
    {
        T old = std::exchange(value_, value);
        if (old != Traits::Empty()) {
            const DWORD lastError = GetLastError();
            Traits::Close(old);
            SetLastError(lastError);
        }
    }
    // Resets and hands out the address, for out-parameters.
    T* put()
    {
        reset();
        return &value_;
    }

private:
    T value_ = Traits::Empty();
};

namespace handle_traits {
struct Kernel {
    using Type = HANDLE;
    static HANDLE Empty() { return nullptr; }
    static void Close(HANDLE h) { ::CloseHandle(h); }
};
struct KernelFile {
    using Type = HANDLE;
    static HANDLE Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { ::CloseHandle(h); }
};
struct Find {
    using Type = HANDLE;
    static HANDLE Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { ::FindClose(h); }
};
// Memory of the COM task allocator, such as the item lists of the shell.
template <typename Pointer>
struct CoTaskMem {
    using Type = Pointer;
    static Pointer Empty() { return nullptr; }
    static void Close(Pointer p) { ::CoTaskMemFree(p); }
};
struct Registry {
    using Type = HKEY;
    static HKEY Empty() { return nullptr; }
    static void Close(HKEY h) { ::RegCloseKey(h); }
};
struct Module {
    using Type = HMODULE;
    static HMODULE Empty() { return nullptr; }
    static void Close(HMODULE h) { ::FreeLibrary(h); }
};
struct ActivationContext {
    using Type = HANDLE;
    static HANDLE Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { ::ReleaseActCtx(h); }
};
}  // namespace handle_traits

// Handles whose "empty" is null: processes, threads, semaphores, pipes, events.
using UniqueHandle = UniqueAny<handle_traits::Kernel>;
// Handles whose "empty" is INVALID_HANDLE_VALUE: files and snapshots.
using UniqueFileHandle = UniqueAny<handle_traits::KernelFile>;
// A directory search of FindFirstFileW.
using UniqueFindHandle = UniqueAny<handle_traits::Find>;
template <typename Pointer>
using UniqueCoTaskMem = UniqueAny<handle_traits::CoTaskMem<Pointer>>;
using UniqueHkey = UniqueAny<handle_traits::Registry>;
using UniqueModule = UniqueAny<handle_traits::Module>;
// An activation context of CreateActCtxW.
using UniqueActCtx = UniqueAny<handle_traits::ActivationContext>;

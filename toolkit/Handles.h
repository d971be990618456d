/*
 * Wraps each kind of Win32 handle in a move-only owner that closes it when destroyed or reset. A
 * traits struct supplies the handle type, the value meaning "no handle" and the call that closes
 * it, so one template serves files, which use INVALID_HANDLE_VALUE, and the kinds that use null.
 */
#pragma once
// RAII owners for the Win32 handles the program holds: each is closed exactly
// once, on every path.
#include <windows.h>

#include <utility>

namespace vcl {

template <typename Traits>
class UniqueHandle {
public:
    using Type = typename Traits::Type;
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Type h) noexcept : h_(h) {}
    // Moving leaves the source holding the invalid value, so only the new owner ever closes the
    // handle.
    UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, Traits::Invalid())) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        // The self-move check keeps reset from closing the very handle it is about to take;
        // otherwise the handle held before is closed first.
        if (this != &o) reset(std::exchange(o.h_, Traits::Invalid()));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Type get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != Traits::Invalid(); }
    // Gives up ownership without closing; from then on the caller must close the returned handle.
    Type release() noexcept { return std::exchange(h_, Traits::Invalid()); }
    // Called with no argument it closes and empties; a handle equal to Invalid is never passed to
    // Close.
    void reset(Type h = Traits::Invalid()) noexcept {
        if (h_ != Traits::Invalid()) Traits::Close(h_);
        h_ = h;
    }

private:
    Type h_ = Traits::Invalid();
};

struct FileTraits {
    using Type = HANDLE;
    // CreateFileW returns INVALID_HANDLE_VALUE on failure, so a FileHandle reset with a failed
    // open tests false.
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { CloseHandle(h); }
};
struct KernelTraits {  // process, thread, event: null when absent
    using Type = HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { CloseHandle(h); }
};
struct GdiTraits {
    using Type = HGDIOBJ;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { DeleteObject(h); }
};
struct KeyTraits {
    using Type = HKEY;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { RegCloseKey(h); }
};
struct ModuleTraits {
    using Type = HMODULE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { FreeLibrary(h); }
};
struct WindowTraits {
    using Type = HWND;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { DestroyWindow(h); }
};

using FileHandle = UniqueHandle<FileTraits>;
using KernelHandle = UniqueHandle<KernelTraits>;
using GdiObject = UniqueHandle<GdiTraits>;
using RegKey = UniqueHandle<KeyTraits>;
using Module = UniqueHandle<ModuleTraits>;

}  // namespace vcl

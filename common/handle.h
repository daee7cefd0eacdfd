#pragma once
#include "common/win32.h"

// CoTaskMemFree; the lean Windows header leaves the COM declarations out.
#include <objbase.h>

#include <utility>

// Owned system resources: one owner each, released on every path.
namespace vexa {

// Traits give the resource type, its invalid value and how it is released.
template <typename Traits> class Unique {
public:
    using Type = typename Traits::Type;

    Unique() noexcept = default;
    explicit Unique(Type value) noexcept : value_(value) {}
    Unique(Unique&& other) noexcept : value_(other.release()) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    ~Unique() { reset(); }

    Type get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::invalid(); }

    // Releasing keeps the thread's last error: the caller is often about to report it.
    void reset(Type value = Traits::invalid()) noexcept {
        if (value_ != Traits::invalid()) {
            DWORD error = GetLastError();
            Traits::close(value_);
            SetLastError(error);
        }
        value_ = value;
    }
    [[nodiscard]] Type release() noexcept { return std::exchange(value_, Traits::invalid()); }
    Type* put() noexcept {
        reset();
        return &value_;
    }

private:
    Type value_ = Traits::invalid();
};

struct KernelHandleTraits {
    using Type = HANDLE;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { CloseHandle(h); }
};
struct FileHandleTraits {
    using Type = HANDLE;
    static Type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(Type h) noexcept { CloseHandle(h); }
};
struct DcTraits {
    using Type = HDC;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { DeleteDC(h); }
};
struct GdiObjectTraits {
    using Type = HGDIOBJ;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { DeleteObject(h); }
};
struct IconTraits {
    using Type = HICON;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { DestroyIcon(h); }
};
struct ModuleTraits {
    using Type = HMODULE;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { FreeLibrary(h); }
};
struct GlobalTraits {
    using Type = HGLOBAL;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { GlobalFree(h); }
};
struct WindowTraits {
    using Type = HWND;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { DestroyWindow(h); }
};

using UniqueHandle = Unique<KernelHandleTraits>;  // events, threads, processes, pipes
using UniqueFile = Unique<FileHandleTraits>;      // CreateFileW results
using UniqueDc = Unique<DcTraits>;                // CreateCompatibleDC
using UniqueGdiObject = Unique<GdiObjectTraits>;  // bitmaps, brushes, fonts
using UniqueIcon = Unique<IconTraits>;            // CopyIcon
using UniqueModule = Unique<ModuleTraits>;        // LoadLibraryExW
using UniqueGlobal = Unique<GlobalTraits>;        // GlobalAlloc
using UniqueWindow = Unique<WindowTraits>;

struct FindTraits {
    using Type = HANDLE;
    static Type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(Type h) noexcept { FindClose(h); }
};
using UniqueFind = Unique<FindTraits>;  // FindFirstFileW / FindFirstFileExW

// Registry keys this program opened or created (never the predefined roots such as
// HKEY_CURRENT_USER, which are not ours to close).
struct RegistryKeyTraits {
    using Type = HKEY;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type key) noexcept { RegCloseKey(key); }
};
using UniqueRegistryKey = Unique<RegistryKeyTraits>;

// Empty when the key cannot be opened; whatever a failed call left in its out-parameter is
// not closed.
inline UniqueRegistryKey openRegistryKey(HKEY root, const wchar_t* path, REGSAM access) noexcept {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, access, &key) != ERROR_SUCCESS) return {};
    return UniqueRegistryKey(key);
}
// Opens the key, making it and the keys above it first when they are missing.
inline UniqueRegistryKey createRegistryKey(HKEY root, const wchar_t* path, REGSAM access) noexcept {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path, 0, nullptr, 0, access, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return {};
    return UniqueRegistryKey(key);
}

// Memory the system hands over to be freed with CoTaskMemFree: known-folder paths, shell item
// names, audio mix formats. Functions that allocate even when they fail are covered too.
template <typename T> struct CoTaskMemTraits {
    using Type = T*;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type p) noexcept { CoTaskMemFree(p); }
};
template <typename T> using UniqueCoTaskMem = Unique<CoTaskMemTraits<T>>;
using UniqueCoTaskString = UniqueCoTaskMem<wchar_t>;

// A screen (or window) device context from GetDC, released with ReleaseDC.
class WindowDc {
public:
    WindowDc() noexcept = default;
    explicit WindowDc(HWND window) noexcept : window_(window), dc_(GetDC(window)) {}
    WindowDc(WindowDc&& other) noexcept : window_(other.window_), dc_(std::exchange(other.dc_, nullptr)) {}
    WindowDc& operator=(WindowDc&& other) noexcept {
        if (this != &other) {
            reset();
            window_ = other.window_;
            dc_ = std::exchange(other.dc_, nullptr);
        }
        return *this;
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    ~WindowDc() { reset(); }

    HDC get() const noexcept { return dc_; }
    explicit operator bool() const noexcept { return dc_ != nullptr; }
    void reset() noexcept {
        if (dc_) ReleaseDC(window_, dc_);
        dc_ = nullptr;
    }

private:
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
};

// SelectObject for a scope: the previous object goes back when the scope ends.
class SelectGuard {
public:
    SelectGuard(HDC dc, HGDIOBJ object) noexcept : dc_(dc), previous_(SelectObject(dc, object)) {}
    SelectGuard(const SelectGuard&) = delete;
    SelectGuard& operator=(const SelectGuard&) = delete;
    ~SelectGuard() {
        if (ok()) SelectObject(dc_, previous_);
    }
    bool ok() const noexcept { return previous_ != nullptr && previous_ != HGDI_ERROR; }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// For the rare one-off clean-up that has no owner type of its own.
template <typename F> class ScopeExit {
public:
    explicit ScopeExit(F f) noexcept : f_(std::move(f)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() {
        if (armed_) f_();
    }
    void dismiss() noexcept { armed_ = false; }

private:
    F f_;
    bool armed_ = true;
};

// CreatePopupMenu or CreateMenu; a menu attached to a window goes with the window instead.
struct MenuTraits {
    using Type = HMENU;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type menu) noexcept { DestroyMenu(menu); }
};
using UniqueMenu = Unique<MenuTraits>;

}  // namespace vexa

// Windows the tools and the tests make to stand for an update manager's own.
#pragma once

#include "platform/handles.h"

namespace handle_traits {
struct Window {
    using Type = HWND;
    static HWND Empty() { return nullptr; }
    static void Close(HWND h) { ::DestroyWindow(h); }
};
}  // namespace handle_traits

// A window destroyed with its owner (on the thread that made it).
using UniqueWindow = UniqueAny<handle_traits::Window>;

// A top-level window of windowClass, registered with proc for this program on first use; hidden
// unless visible (FindWindow sees it either way).
HWND MakeTopLevelWindow(const wchar_t* windowClass, WNDPROC proc, const wchar_t* title, bool visible);

/*
 * Registers a window class and creates a top-level window of it.
 */
#include "common/windows.h"

HWND MakeTopLevelWindow(const wchar_t* windowClass, WNDPROC proc, const wchar_t* title, bool visible)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = windowClass;
    // The class then keeps its first proc, and a later one is ignored.
    RegisterClassW(&wc);  // fails harmlessly when the class is there already
    return CreateWindowExW(0, windowClass, title, WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), 40, 40, 400, 300,
                           nullptr, nullptr, wc.hInstance, nullptr);
}

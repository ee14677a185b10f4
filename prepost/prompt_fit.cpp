#include "prepost/prompt_fit.h"

#include "prepost/progress_bar.h"
#include "resources/resource.h"

#include <windows.h>
#include <commctrl.h>

#include <cstring>

namespace {

// Where the extended style sits: after the style in a classic template, after the signature, the
// help id in an extended one.
size_t ExtendedStyleOffset(const BYTE* data)
{
    WORD version = 0, signature = 0;
    std::memcpy(&version, data, sizeof version);
    std::memcpy(&signature, data + 2, sizeof signature);
    return version == 1 && signature == 0xFFFF ? 8 : 4;
}

HFONT DialogFont(HWND dialog)
{
    return reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
}

// DrawTextW's answer for text in the dialog's font, as wide as width allows (0: one line).
SIZE MeasureText(HWND dialog, const WideString& text, int width, UINT flags)
{
    SIZE size = {};
    HDC dc = GetDC(dialog);
    if (!dc)
        return size;
    HGDIOBJ old = SelectObject(dc, DialogFont(dialog));
    RECT box = {0, 0, width, 0};
    // An empty text still takes a line.
    const wchar_t* shown = text.empty() ? L" " : text.c_str();
    DrawTextW(dc, shown, -1, &box, DT_CALCRECT | flags);
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    size.cx = box.right - box.left;
    size.cy = box.bottom - box.top;
    return size;
}

WideString WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1);
    GetWindowTextW(window, text.data(), length + 1);
    return WideString(text.data());
}

void Place(HWND window, const PromptBox& box)
{
    SetWindowPos(window, nullptr, box.left, box.top, box.Width(), box.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

bool IsEdit(HWND window)
{
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return lstrcmpiW(name, L"Edit") == 0;
}

// A multi-line edit control in a dialog takes Enter and Escape for itself, and answers Escape by
// closing the dialog: here both stay the dialog's, so that Enter presses the default button and
// Escape does nothing, with the scroll area focused too.
LRESULT CALLBACK ScrollAreaProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR)
{
    if (message == WM_GETDLGCODE) {
        LRESULT code = DefSubclassProc(window, message, wParam, lParam);
        const MSG* key = reinterpret_cast<const MSG*>(lParam);
        if (key && (key->message == WM_KEYDOWN || key->message == WM_CHAR) &&
            (key->wParam == VK_ESCAPE || key->wParam == VK_RETURN))
            code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTMESSAGE);
        return code;
    }
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE)
        return 0;
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(window, ScrollAreaProc, id);
    return DefSubclassProc(window, message, wParam, lParam);
}

// A text too long for the work area goes into a read-only multi-line edit control with a vertical
// scroll bar, in the static's place, id and tab position (after the buttons, so that the keyboard
// reaches it to scroll); a later text that fits goes back into a static.
HWND ReplaceMessageControl(HWND dialog, HWND old, bool scrolling, bool rightToLeft)
{
    DestroyWindow(old);
    const DWORD style = scrolling ? WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL : SS_LEFT;
    HWND control = CreateWindowExW(rightToLeft ? WS_EX_RTLREADING : 0, scrolling ? L"EDIT" : L"STATIC", L"",
                                   WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, dialog,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_SHUTDOWN_MESSAGE)),
                                   reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE)), nullptr);
    if (!control)
        return nullptr;
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(DialogFont(dialog)), FALSE);
    if (scrolling)
        SetWindowSubclass(control, ScrollAreaProc, 1, 0);
    SetWindowPos(control, GetDlgItem(dialog, IDC_SHUTDOWN_CANCEL), 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return control;
}

}  // namespace

std::optional<std::vector<DWORD>> CopyPromptTemplate(HMODULE module, bool rightToLeft)
{
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(IDD_SHUTDOWN), RT_DIALOG);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = found ? SizeofResource(module, found) : 0;
    if (!data || size < 18)
        return std::nullopt;
    std::vector<DWORD> copy((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    std::memcpy(copy.data(), data, size);
    if (rightToLeft) {
        BYTE* bytes = reinterpret_cast<BYTE*>(copy.data());
        const size_t at = ExtendedStyleOffset(bytes);
        DWORD exStyle = 0;
        std::memcpy(&exStyle, bytes + at, sizeof exStyle);
        exStyle |= WS_EX_LAYOUTRTL | WS_EX_RTLREADING;
        std::memcpy(bytes + at, &exStyle, sizeof exStyle);
    }
    return copy;
}

void SetRightToLeftReading(HWND dialog)
{
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SetWindowLongPtrW(child, GWL_EXSTYLE, GetWindowLongPtrW(child, GWL_EXSTYLE) | WS_EX_RTLREADING);
}

PromptLayout ShowPromptMessage(HWND dialog, const WideString& text, bool rightToLeft)
{
    HWND message = GetDlgItem(dialog, IDC_SHUTDOWN_MESSAGE);
    HWND go = GetDlgItem(dialog, IDC_SHUTDOWN_CONTINUE);
    HWND stop = GetDlgItem(dialog, IDC_SHUTDOWN_CANCEL);
    const UINT reading = rightToLeft ? DT_RTLREADING : 0;

    PromptMetrics metrics;
    RECT units = {0, 0, 4, 8};
    MapDialogRect(dialog, &units);
    metrics.baseX = units.right;
    metrics.baseY = units.bottom;
    RECT window = {}, client = {};
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    metrics.nonClientWidth = (window.right - window.left) - client.right;
    metrics.nonClientHeight = (window.bottom - window.top) - client.bottom;
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor))
        metrics.workArea = {monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom};
    else
        metrics.workArea = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    metrics.continueLabelWidth = MeasureText(dialog, WindowText(go), 0, DT_SINGLELINE | reading).cx;
    metrics.cancelLabelWidth = MeasureText(dialog, WindowText(stop), 0, DT_SINGLELINE | reading).cx;
    metrics.barHeight = ProgressBarHeight();
    // Once shown, the area only grows: a shorter text (the wait text) does not make the prompt jump.
    if (IsWindowVisible(dialog) && message) {
        RECT area = {};
        GetWindowRect(message, &area);
        metrics.minMessageHeight = area.bottom - area.top;
    }
    // As the static control draws it.
    const PromptLayout layout = LayOutPrompt(metrics, [&](int width) {
        return static_cast<int>(MeasureText(dialog, text, width, DT_WORDBREAK | DT_EXPANDTABS | reading).cy);
    });

    if (message && layout.scrolls != IsEdit(message))
        message = ReplaceMessageControl(dialog, message, layout.scrolls, rightToLeft);
    if (message)
        SetWindowTextW(message, IsEdit(message) ? EditControlText(text).c_str() : text.c_str());
    SetWindowPos(dialog, nullptr, layout.window.left, layout.window.top, layout.window.Width(),
                 layout.window.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    if (message)
        Place(message, layout.message);
    Place(go, layout.continueButton);
    Place(stop, layout.cancelButton);
    return layout;
}

void NameProgressBar(HWND dialog, HWND bar)
{
    HWND message = GetDlgItem(dialog, IDC_SHUTDOWN_MESSAGE);
    if (!bar || !message)
        return;
    SetWindowTextW(bar, WindowText(message).c_str());
    SetWindowPos(bar, message, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Waits for the shutdown prompt (a dialog found by its caption) and presses one of its buttons,
// the way a user would, so that a run needs nobody at the keyboard.
//
//   oxm_prompt_press [--timeout MS] [--rect] CAPTION [continue|cancel|close]
//   oxm_prompt_press [--timeout MS] --window CLASS
//
// --window only waits for a top-level window of that class (any title), such as the product
// application's, and presses nothing.
// --rect prints the prompt's rectangle on the screen as "X Y WIDTH HEIGHT" (for screenshots).
// The exit code is 0 when the prompt was found, 1 when it did not show up in time, 2 on a usage
// error.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr int kContinueButton = 1001;
constexpr int kCancelButton = 1002;

int Usage()
{
    std::fwprintf(stderr, L"usage: oxm_prompt_press [--timeout MS] [--rect] CAPTION [continue|cancel|close] | [--timeout MS] --window CLASS\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    DWORD timeoutMs = 60000;
    bool printRect = false;
    std::wstring caption;
    std::wstring action;
    std::wstring windowClass;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--timeout" && i + 1 < argc)
            timeoutMs = std::wcstoul(argv[++i], nullptr, 10);
        else if (arg == L"--window" && i + 1 < argc)
            windowClass = argv[++i];
        else if (arg == L"--rect")
            printRect = true;
        else if (caption.empty())
            caption = arg;
        else if (action.empty())
            action = arg;
        else
            return Usage();
    }
    if (!windowClass.empty()) {
        const DWORD start = GetTickCount();
        while (!FindWindowW(windowClass.c_str(), nullptr)) {
            if (GetTickCount() - start >= timeoutMs)
                return 1;
            Sleep(50);
        }
        return 0;
    }
    if (caption.empty() || !(action.empty() || action == L"continue" || action == L"cancel" || action == L"close"))
        return Usage();

    HWND dialog = nullptr;
    const DWORD start = GetTickCount();
    while (!(dialog = FindWindowW(L"#32770", caption.c_str())) || !IsWindowVisible(dialog)) {
        if (GetTickCount() - start >= timeoutMs) {
            std::fwprintf(stderr, L"oxm_prompt_press: no prompt \"%ls\" within %lu ms\n", caption.c_str(),
                          static_cast<unsigned long>(timeoutMs));
            return 1;
        }
        Sleep(50);
    }
    if (printRect) {
        RECT rect = {};
        GetWindowRect(dialog, &rect);
        std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        std::fflush(stdout);
    }
    if (action == L"continue")
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kContinueButton, BN_CLICKED), 0);
    else if (action == L"cancel")
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kCancelButton, BN_CLICKED), 0);
    else if (action == L"close")
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    return 0;
}

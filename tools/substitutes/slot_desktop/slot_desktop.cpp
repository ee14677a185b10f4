// Makes Wine start the desktop process (explorer.exe /desktop) of its prefix and stays a user of
// that desktop, so that the desktop lives as long as this program.
//
//   oxm_slot_desktop
//
// Wine starts the desktop process from the first program that needs a window, and that process
// inherits the program's standard error. Started by a test, it would hold the test's output pipe
// open after the test ends (CTest then waits for its time-out), and it would quit a second after
// its last user, to be started again by the next test. Started once per slot from this program,
// with its standard streams on /dev/null, no test ever starts it. Prints "ready" once the desktop
// window has an owner, then waits until the prefix's wineserver ends it. Exit code 1 when the
// desktop could not be made.
#include <windows.h>

#include <cstdio>

int main()
{
    HWND desktop = GetDesktopWindow();
    DWORD owner = 0;
    if (desktop)
        GetWindowThreadProcessId(desktop, &owner);
    if (!desktop || !owner || owner == GetCurrentProcessId()) {
        std::fprintf(stderr, "oxm_slot_desktop: no desktop process\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        Sleep(INFINITE);
}

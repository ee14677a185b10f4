// Figure 6. From the application's exit to the end of the shutdown dialog
#include "bench/bench_support.h"

#include <cstdio>

#include <atomic>
#include <thread>

namespace {

// Times the shutdown prompt from the button press through the application's exit to the prompt's
// disappearance and PreApp's return. TimeShutdown starts the application and calls PreApp, which
// blocks, so two helper threads do the rest: one presses the button and watches the dialog, the
// other waits for the process to end. They pass their time stamps back through atomics, which are
// read after both threads have been joined. BareDialogEnd measures the closing of an empty dialog
// as a floor, and BenchShutdown repeats the rounds, prints medians and cleans up.
struct ShutdownFigures {
    int result = -1;
    double continueToExit = 0, exitToDialogGone = 0, exitToReturn = 0;
    bool ok = false;
};

// Runs one round. The result keeps ok false and result -1 when the application can't be started or
// doesn't signal that it is ready.
ShutdownFigures TimeShutdown(const std::wstring& appFolder, int round)
{
    ShutdownFigures figures;
    const std::wstring exe = appFolder + L"\\Pellion.exe";
    const std::wstring windowClass = L"OxmBenchApp" + std::to_wstring(round);
    const std::wstring caption = L"OXM bench prompt " + std::to_wstring(GetCurrentProcessId());
    // The process id and the round number keep the event of one round from being mistaken for that
    // of another round or another run.
    const std::wstring readyName = L"OxmBenchReady" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                   std::to_wstring(round);
    // Created before the process starts, so the name exists by the time the application looks for
    // it. It is a manual-reset event and starts unsignalled.
    UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
    std::wstring commandLine = L"\"" + exe + L"\" --class " + windowClass + L" --title OxmBench --on-close close" +
                               L" --lifetime 60000 --ready-event " + readyName;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION app = {};
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &app))
        return figures;
    UniqueHandle appThread(app.hThread);
    UniqueHandle appProcess(app.hProcess);
    const HANDLE waits[2] = {ready.get(), app.hProcess};
    // Waiting on the process as well ends the wait early if the application dies during start-up.
    // Index 0 is the ready event, so an exit (index 1) or 20 s without a signal both count as not
    // started.
    const bool started = WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
    ready.reset();
    appThread.reset();
    if (!started) {
        TerminateProcess(app.hProcess, 1);
        return figures;
    }

    // The window class, window title and executable name here have to match the command line
    // above, since they are how the application is described to PreApp.
    const std::string blob =
        "<PrePostApp><CmdLine>/app Lumera /mdiwc " + oxm_client::ToUtf8(windowClass) +
        " /mdiwn OxmBench /rk HKCU /rsk Software\\OXMBench\\App /rv Folder /exeapp Pellion.exe</CmdLine>"
        "<LocalizedStrings><S Identification=\"IDS_SHUTDOWN_TITLE\"><en_US>" + oxm_client::ToUtf8(caption) + "</en_US></S>"
        "<S Identification=\"IDS_AUTOSHUTDOWN_MSG_LUM\"><en_US>Close the application?</en_US></S>"
        "<S Identification=\"IDS_PLEASEWAIT_MSG_LUM\"><en_US>Please wait</en_US></S>"
        "<S Identification=\"IDS_SHUTDOWN_CONTINUE\"><en_US>Continue</en_US></S>"
        "<S Identification=\"IDS_SHUTDOWN_CANCEL\"><en_US>Cancel</en_US></S></LocalizedStrings></PrePostApp>";

    // Times in ms as given by NowMs. 0 means that the moment has not been recorded.
    std::atomic<double> pressedAt{0}, exitedAt{0}, hiddenAt{0};
    std::atomic<bool> stop{false};
    std::thread presser([&] {
        HWND dialog = nullptr;
        // The caption contains this process's id, so a dialog left by another run does not match.
        // #32770 is the window class of standard dialogs.
        for (const double start = NowMs(); !stop && NowMs() - start < 20000; Sleep(5))
            if ((dialog = FindWindowW(L"#32770", caption.c_str())) && IsWindowVisible(dialog))
                break;
        if (!dialog || stop)
            return;
        // Stamped before the message goes out, so the time the dialog takes to handle it is
        // counted. Posting returns at once, and the thread can start watching for the dialog to
        // hide.
        pressedAt = NowMs();
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), 0);
        // EndDialog hides the dialog first; under Xvfb it then waits for a window manager.
        for (const double start = NowMs(); !stop && NowMs() - start < 60000; Sleep(1))
            if (!IsWindowVisible(dialog)) {
                hiddenAt = NowMs();
                return;
            }
    });
    std::thread watcher([&] {
        if (WaitForSingleObject(app.hProcess, 60000) == WAIT_OBJECT_0)
            exitedAt = NowMs();
    });
    {
        Plugin plugin;
        figures.result = plugin.Loaded() ? plugin.PreApp(blob) : -1;
        const double returnedAt = NowMs();
        // Ends whichever loop the presser is in; otherwise the join could last until its 20 s or
        // 60 s limit.
        stop = true;
        presser.join();
        // The watcher waits up to 60 s for the process, so an application that is still running is
        // ended to let the join return.
        if (exitedAt == 0)
            TerminateProcess(app.hProcess, 1);
        watcher.join();
        figures.ok = pressedAt > 0 && exitedAt > 0 && hiddenAt > 0;
        // For example, a press at 1000, an exit at 2100, a hidden dialog at 3200 and a return at
        // 3250 give 1100, 1100 and 1150 ms.
        figures.continueToExit = exitedAt - pressedAt;
        figures.exitToDialogGone = hiddenAt - exitedAt;
        figures.exitToReturn = returnedAt - exitedAt;
    }
    TerminateProcess(app.hProcess, 1);
    return figures;
}

// How long EndDialog keeps a bare dialog's DialogBox from returning. Under Xvfb, which has no
// window manager, Wine's X11 driver waits for one to withdraw the hidden window.
double g_endDialogAt = 0;

INT_PTR CALLBACK BareDialogProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG) {
        // The 200 ms delay lets the dialog get on screen and into its message loop before it is
        // ended.
        SetTimer(dialog, 1, 200, nullptr);
        return TRUE;
    }
    if (message == WM_TIMER) {
        // Stopped first, so that a further tick can't overwrite the time stamp.
        KillTimer(dialog, 1);
        g_endDialogAt = NowMs();
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

// Returns the ms from the EndDialog call to DialogBoxIndirectParamW's return, or -1 when the
// dialog did not end with the 1 that BareDialogProc passes.
double BareDialogEnd()
{
    // A dialog template in memory continues with menu, class and title right after the header.
    // Three zero words mean no menu, the standard dialog class and an empty title.
    struct {
        DLGTEMPLATE dialog;
        WORD menu, windowClass, title;
    } dialogTemplate = {};
    dialogTemplate.dialog.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE;
    dialogTemplate.dialog.cx = 100;
    dialogTemplate.dialog.cy = 40;
    if (DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &dialogTemplate.dialog, nullptr, BareDialogProc, 0) != 1)
        return -1;
    return NowMs() - g_endDialogAt;
}

}  // namespace

void BenchShutdown(int repeat)
{
    std::printf("\n6. From the product application's exit to the end of the prompt and to ProcessPreApp's return\n");
    const std::wstring folder = ProductAppFolder();
    if (folder.empty()) {
        std::printf("   oxm_product_app.exe not found\n");
        return;
    }
    std::vector<double> toExit, toGone, toReturn;
    int result = -1;
    // At most three rounds: a repeat of 10 runs three, a repeat of 2 runs two.
    for (int round = 0; round < std::min(repeat, 3); ++round) {
        const ShutdownFigures f = TimeShutdown(folder, round);
        result = f.result;
        if (!f.ok) {
            std::printf("   round %d: no figures (PreApp -> %d; a display is needed)\n", round + 1, f.result);
            // A failed round adds to none of the three lists, so they stay equally long and
            // toGone.size() holds for all the medians.
            continue;
        }
        toExit.push_back(f.continueToExit);
        toGone.push_back(f.exitToDialogGone);
        toReturn.push_back(f.exitToReturn);
    }
    if (!toGone.empty()) {
        const double bare = BareDialogEnd();
        std::printf("   ProcessPreApp -> %d (median of %zu)\n", result, toGone.size());
        std::printf("   Continue to the application's exit:   %7.0f ms (first close request after 1 s)\n",
                    Median(toExit));
        std::printf("   exit to the prompt's end (hidden):    %7.0f ms (poll, bar run-out, 1 s done timer)\n",
                    Median(toGone));
        std::printf("   exit to ProcessPreApp's return:       %7.0f ms  goal <= 1500 ms\n", Median(toReturn));
        std::printf("   floor, a bare dialog's EndDialog:     %7.0f ms (Wine waiting for a window manager)\n", bare);
    }
    RemoveTree(folder);
    RemoveTree(LogFolder());
    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
    ClearShutdownFlags();
}

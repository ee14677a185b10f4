// The substitute product application for the tests: installing a copy of it, starting it and
// making sure nothing of it outlives a test.
#pragma once

#include "platform/text.h"
#include "support/child_process.h"

#include <windows.h>

#include <string>

namespace testing_support {

// A copy of oxm_product_app.exe in a fresh temp folder, removed again by the destructor.
class InstalledApp {
public:
    // folderName may name a sub-folder of the temp folder (spaces, non-ASCII letters...).
    explicit InstalledApp(const wchar_t* tag, const WideString& folderName = L"Quorv Pellion",
                          const WideString& exeName = L"Pellion.exe");
    ~InstalledApp();
    InstalledApp(const InstalledApp&) = delete;
    InstalledApp& operator=(const InstalledApp&) = delete;

    const WideString& Folder() const { return folder_; }  // ends with a backslash
    const WideString& ExeName() const { return exeName_; }
    WideString ExePath() const { return folder_ + exeName_; }
    // The arguments the application takes when it is started without any (one line).
    void WriteArgsFile(const WideString& arguments) const;
    // Ends every running instance of this copy.
    void KillInstances() const;
    // How many instances of this copy run.
    size_t RunningInstances() const;

private:
    WideString base_;
    WideString folder_;
    WideString exeName_;
};

// One started instance; the destructor ends it if it still runs.
class RunningApp {
public:
    // Starts the copy with these arguments and waits (bounded) until its window exists.
    RunningApp(const InstalledApp& app, const WideString& arguments);
    ~RunningApp();
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    bool Started() const { return ready_; }
    DWORD Pid() const { return child_.Pid(); }
    HANDLE Process() const { return child_.Process(); }
    // Waits (bounded) for the process to end; true when it did.
    bool WaitForExit(DWORD ms) { return child_.WaitForExit(ms); }
    void Kill() { child_.Kill(); }
    // Drops the process handle, so the process object goes away once the process ends.
    void Release() { child_.Release(); }

private:
    // The ready event's name, made before the child that is told it.
    static WideString ReadyEventName();

    const WideString readyName_;
    UniqueHandle readyEvent_;
    ChildProcess child_;
    bool ready_ = false;
};

// Quotes an argument for a command line.
WideString Quoted(const WideString& text);
// A name unique to this test process, for window classes, titles and registry keys.
WideString UniqueName(const wchar_t* stem);
// The process that owns a top-level window of this class, or 0.
DWORD WindowProcess(const WideString& windowClass);

// The shutdown flags' registry keys of both editions, below HKEY_CURRENT_USER.
extern const wchar_t* const kUpdaterKeys[2];  // viewer, full
// Deletes both editions' Updater keys and the parents left empty by that.
void DeleteShutdownFlags();
// Sets an edition's flag to a DWORD.
void SetShutdownFlag(bool viewer, DWORD value);
// The flag as a DWORD, or -1 when it cannot be read.
int64_t ShutdownFlagValue(bool viewer);
// The restart marker file below the local application-data folder.
WideString MarkerFilePath();

}  // namespace testing_support

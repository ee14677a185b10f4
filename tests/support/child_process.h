// Child processes of the tests: the substitute host, the product application, the file holder, a
// second test process. One way to start them, to catch what they write and to make sure none
// outlives its test.
#pragma once

#include "platform/handles.h"
#include "platform/text.h"

#include <windows.h>

#include <optional>
#include <string>

namespace testing_support {

enum class ChildOutput {
    Inherited,  // the test's own standard handles, and no other handle inherited
    Together,   // standard output and standard error caught in one stream, in the order written
    Apart,      // each caught on its own
};

class ChildProcess {
public:
    // Starts exe (a full path) with the command line tail. What it writes goes to files rather
    // than pipes, so that neither stream can block it while the other is read.
    ChildProcess(const WideString& exe, const WideString& arguments, ChildOutput output = ChildOutput::Inherited);
    // Ends the process if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return static_cast<bool>(process_); }
    HANDLE Process() const { return process_.get(); }
    DWORD Pid() const { return pid_; }
    // Waits up to timeoutMs; true when the process has ended.
    [[nodiscard]] bool WaitForExit(DWORD timeoutMs) const;
    // The exit code of an ended process; nullopt while it runs or when it never started.
    std::optional<DWORD> ExitCode() const;
    // Ends the process (exit code 9) and waits for that, bounded.
    void Kill();
    // Lets the process run on by itself; this object forgets it.
    void Release();

    // The bytes written so far: both streams in Output() for ChildOutput::Together.
    std::string Output() const;
    std::string Errors() const;

private:
    WideString folder_;
    UniqueFileHandle out_;
    UniqueFileHandle err_;
    UniqueHandle process_;
    DWORD pid_ = 0;
};

struct ProgramRun {
    bool started = false;
    int exitCode = -1;  // -1 when it did not end in time (it was ended then)
    std::string out;    // with ChildOutput::Together, both streams
    std::string err;
};

// Runs exe (a full path) to its end, bounded by timeoutMs.
ProgramRun RunToEnd(const WideString& exe, const WideString& arguments, ChildOutput output, DWORD timeoutMs);

// A program of the bin folder with the command line tail: its exit code (-1 when it could not
// start or did not end in time) and everything it wrote to stdout and stderr.
int RunProgram(const wchar_t* exe, const std::wstring& arguments, std::string& output, unsigned timeoutMs = 60000);

// The substitute host with its standard output and standard error kept apart, line ends as
// "\n" (the C runtime writes "\r\n").
using HostRun = ProgramRun;
HostRun RunHost(const WideString& exe, const WideString& arguments, unsigned timeoutMs = 60000);
// The host of the build's bin folder.
HostRun RunBuiltHost(const WideString& arguments, unsigned timeoutMs = 60000);

// Runs this test executable again with a gtest filter and one environment variable set to
// value; answers its exit code (or -1 when it could not be started or did not end in time).
int RunTestChild(const std::string& filter, const wchar_t* variable, const WideString& value, DWORD timeoutMs);

}  // namespace testing_support

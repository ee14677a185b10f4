/*
 * Starts child processes, catches their output in temporary files and bounds how long they may
 * run. ChildProcess owns the process handle, the files and their folder; its destructor ends a
 * child that is still held. RunToEnd makes one, waits, and reads the files once the child is over,
 * and RunProgram and RunHost are built on it. RunTestChild uses ChildProcess directly and lets the
 * output go to the test's own handles.
 */
#include "support/child_process.h"

#include "support/test_support.h"

#include <vector>

namespace testing_support {

namespace {

// A file the child writes through its inherited handle; gone when the last handle closes.
UniqueFileHandle CatchFile(const WideString& folder, const wchar_t* name)
{
    // TRUE makes the handle inheritable; without it the child could not use the handle it is given
    // as standard output.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return UniqueFileHandle(CreateFileW((folder + L"\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

std::string ReadCaught(HANDLE file)
{
    std::string text;
    LARGE_INTEGER size = {};
    // An empty file returns here, before &text[0] is handed to ReadFile.
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size) || size.QuadPart == 0)
        return text;
    text.resize(static_cast<size_t>(size.QuadPart));
    // From offset 0; the shared position ends at the end again, where the child writes next.
    OVERLAPPED at = {};
    DWORD got = 0;
    if (!ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &got, &at))
        got = 0;
    text.resize(got);
    return text;
}

// Drops a '\r' just before a '\n' and keeps any other: "a\r\nb\rc" becomes "a\nb\rc".
std::string WithoutCarriageReturns(const std::string& text)
{
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lines += text[i];
    return lines;
}

}  // namespace

ChildProcess::ChildProcess(const WideString& exe, const WideString& arguments, ChildOutput output)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (output != ChildOutput::Inherited) {
        // A new number for each child keeps two children of one test from sharing a folder and its
        // out.txt.
        static int serial = 0;
        folder_ = MakeTempFolder((L"child" + std::to_wstring(++serial)).c_str());
        out_ = CatchFile(folder_, L"out.txt");
        if (output == ChildOutput::Apart)
            err_ = CatchFile(folder_, L"err.txt");
        // Leaving before CreateProcessW keeps process_ empty, which is how Started() reports the
        // failure.
        if (!out_ || (output == ChildOutput::Apart && !err_))
            return;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out_.get();
        // With Together both streams use one handle and so one file position, which keeps the
        // writes in order.
        startup.hStdError = output == ChildOutput::Apart ? err_.get() : out_.get();
    }
    WideString commandLine = L"\"" + exe + L"\" " + arguments;
    // CreateProcessW may write into the command line, so it gets a writable, terminated copy.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, output != ChildOutput::Inherited, 0, nullptr,
                        nullptr, &startup, &info))
        return;
    CloseHandle(info.hThread);
    process_.reset(info.hProcess);
    pid_ = info.dwProcessId;
}

// The child has to end first: its inherited handles keep the files, and with them the folder, in
// place.
ChildProcess::~ChildProcess()
{
    Kill();
    out_.reset();
    err_.reset();
    if (!folder_.empty())
        RemoveTree(folder_);
}

bool ChildProcess::WaitForExit(DWORD timeoutMs) const
{
    return process_ && WaitForSingleObject(process_.get(), timeoutMs) == WAIT_OBJECT_0;
}

std::optional<DWORD> ChildProcess::ExitCode() const
{
    DWORD code = 0;
    // GetExitCodeProcess gives 259 (STILL_ACTIVE) for a running process, so the wait has to show
    // first that it ended.
    if (!WaitForExit(0) || !GetExitCodeProcess(process_.get(), &code))
        return std::nullopt;
    return code;
}

void ChildProcess::Kill()
{
    if (!process_)
        return;
    if (!WaitForExit(0)) {
        // TerminateProcess returns before the process is gone, hence the wait after it.
        TerminateProcess(process_.get(), 9);
        (void)WaitForExit(30000);
    }
    // From here on Started() is false and ExitCode() is nullopt, but the output files can still be
    // read.
    Release();
}

void ChildProcess::Release()
{
    process_.reset();
}

std::string ChildProcess::Output() const
{
    return ReadCaught(out_.get());
}

std::string ChildProcess::Errors() const
{
    return ReadCaught(err_.get());
}

ProgramRun RunToEnd(const WideString& exe, const WideString& arguments, ChildOutput output, DWORD timeoutMs)
{
    ProgramRun run;
    ChildProcess child(exe, arguments, output);
    run.started = child.Started();
    if (!run.started)
        return run;
    if (child.WaitForExit(timeoutMs))
        run.exitCode = static_cast<int>(child.ExitCode().value_or(static_cast<DWORD>(-1)));
    else
        child.Kill();
    run.out = child.Output();
    run.err = child.Errors();
    return run;
}

int RunProgram(const wchar_t* exe, const std::wstring& arguments, std::string& output, unsigned timeoutMs)
{
    const ProgramRun run = RunToEnd(BinPath(exe), arguments, ChildOutput::Together, timeoutMs);
    output = run.out;
    return run.exitCode;
}

HostRun RunHost(const WideString& exe, const WideString& arguments, unsigned timeoutMs)
{
    HostRun run = RunToEnd(exe, arguments, ChildOutput::Apart, timeoutMs);
    run.out = WithoutCarriageReturns(run.out);
    run.err = WithoutCarriageReturns(run.err);
    return run;
}

HostRun RunBuiltHost(const WideString& arguments, unsigned timeoutMs)
{
    return RunHost(BinPath(L"oxm_host.exe"), arguments, timeoutMs);
}

int RunTestChild(const std::string& filter, const wchar_t* variable, const WideString& value, DWORD timeoutMs)
{
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // The child copies the environment when it is created, so the variable is needed just across
    // the constructor. Clearing it keeps it from later children, and also removes a value it had
    // before.
    SetEnvironmentVariableW(variable, value.c_str());
    ChildProcess child(exe, L"--gtest_filter=" + ToWide(filter));
    SetEnvironmentVariableW(variable, nullptr);
    // On a timeout the destructor of child ends the process.
    if (!child.WaitForExit(timeoutMs))
        return -1;
    return static_cast<int>(child.ExitCode().value_or(static_cast<DWORD>(-1)));
}

}  // namespace testing_support

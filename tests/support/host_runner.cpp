/*
 * Runs a program with its two output streams sent to separate temporary files, then hands back
 * their text and the exit code. RunHost creates the files with inheritable handles, starts the
 * child on them, waits for it, and then has ReadBack collect what was written. The inner block
 * ends before the folder is removed, because closing the handles is what deletes the files.
 */
#include "support/host_runner.h"

#include "platform/handles.h"
#include "support/test_support.h"

#include <windows.h>

namespace testing_support {

namespace {

// A file that the child writes through its inherited handle; removed when the last handle goes.
// Files rather than pipes, so that neither stream can block the child while the other is read.
UniqueFileHandle TempOutput(const WideString& folder, const wchar_t* name)
{
    // TRUE makes the handle inheritable; without it the handle values in STARTUPINFOW would mean
    // nothing in the child.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return UniqueFileHandle(CreateFileW((folder + L"\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

std::string ReadBack(HANDLE file)
{
    std::string text;
    // The inherited handle shares its file position with this one, so after the child's writes it
    // stands at the end and a read would find nothing.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        text.append(chunk, got);
    // The C runtime writes text mode: line ends as "\r\n".
    std::string lines;
    // Drops a '\r' only directly before '\n': "a\r\nb\rc" becomes "a\nb\rc".
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lines += text[i];
    return lines;
}

}  // namespace

HostRun RunHost(const WideString& exe, const WideString& arguments, unsigned timeoutMs)
{
    HostRun run;
    const WideString folder = testing_support::MakeTempFolder(L"hostrun");
    {
        UniqueFileHandle out = TempOutput(folder, L"out.txt");
        UniqueFileHandle err = TempOutput(folder, L"err.txt");
        if (out && err) {
            STARTUPINFOW startup = {};
            startup.cb = sizeof startup;
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
            startup.hStdOutput = out.get();
            startup.hStdError = err.get();
            PROCESS_INFORMATION info = {};
            // CreateProcessW may write into its command line, so it needs a modifiable string; the
            // quotes keep a path with spaces as one argument.
            WideString commandLine = L"\"" + exe + L"\" " + arguments;
            if (CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                               &info)) {
                run.started = true;
                UniqueHandle process(info.hProcess), thread(info.hThread);
                DWORD code = 0;
                // On a time-out exitCode stays -1 while started is true; the 1 given to
                // TerminateProcess is not reported.
                if (WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0 &&
                    GetExitCodeProcess(process.get(), &code))
                    run.exitCode = static_cast<int>(code);
                else
                    TerminateProcess(process.get(), 1);
                // TerminateProcess returns before the process is gone, so this gives it time to
                // end before its output is read.
                WaitForSingleObject(process.get(), 5000);
            }
            run.out = ReadBack(out.get());
            run.err = ReadBack(err.get());
        }
    }
    testing_support::RemoveTree(folder);
    return run;
}

HostRun RunBuiltHost(const WideString& arguments, unsigned timeoutMs)
{
    return RunHost(testing_support::BinPath(L"oxm_host.exe"), arguments, timeoutMs);
}

}  // namespace testing_support

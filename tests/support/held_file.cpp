#include "support/held_file.h"

#include "support/test_support.h"

#include <string>
#include <vector>

namespace testing_support {

namespace {
constexpr DWORD kWaitMs = 20000;
}

HeldFile::HeldFile(const WideString& path)
{
    static int serial = 0;
    const WideString stem = L"OxmHeldFile_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++serial);
    const WideString readyName = stem + L"_ready", releaseName = stem + L"_release";
    ready_ = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
    release_ = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
    if (!ready_ || !release_)
        return;
    WideString commandLine =
        L"\"" + BinPath(L"oxm_file_holder.exe") + L"\" \"" + path + L"\" " + readyName + L" " + releaseName;
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return;
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    // Either it holds the file or it has given up.
    const HANDLE either[2] = {ready_, process_};
    holding_ = WaitForMultipleObjects(2, either, FALSE, kWaitMs) == WAIT_OBJECT_0;
}

HeldFile::~HeldFile()
{
    Release();
    if (ready_)
        CloseHandle(ready_);
    if (release_)
        CloseHandle(release_);
}

void HeldFile::Release()
{
    holding_ = false;
    if (!process_)
        return;
    SetEvent(release_);
    if (WaitForSingleObject(process_, kWaitMs) != WAIT_OBJECT_0)
        TerminateProcess(process_, 9);
    CloseHandle(process_);
    process_ = nullptr;
}

}  // namespace testing_support

/*
 * Has a child process hold the file, with two named events between the processes: the child gets
 * both names on its command line, the constructor waits on the first, and Release sets the second.
 */
#include "support/held_file.h"

#include "support/test_support.h"

#include <string>

namespace testing_support {

namespace {
constexpr DWORD kWaitMs = 20000;
}

HeldFile::HeldFile(const WideString& path)
{
    // The process id keeps the names apart between test processes, the serial between objects
    // within one.
    static int serial = 0;
    const WideString stem = L"OxmHeldFile_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++serial);
    const WideString readyName = stem + L"_ready", releaseName = stem + L"_release";
    ready_.reset(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
    release_.reset(CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str()));
    if (!ready_ || !release_)
        return;
    holder_ = std::make_unique<ChildProcess>(BinPath(L"oxm_file_holder.exe"),
                                             L"\"" + path + L"\" " + readyName + L" " + releaseName);
    if (!holder_->Started())
        return;
    // Either it holds the file or it has given up.
    const HANDLE either[2] = {ready_.get(), holder_->Process()};
    // Only the ready event, at index 0, counts as holding; a time-out or the holder's early end
    // leaves holding_ false.
    holding_ = WaitForMultipleObjects(2, either, FALSE, kWaitMs) == WAIT_OBJECT_0;
}

HeldFile::~HeldFile()
{
    Release();
}

void HeldFile::Release()
{
    holding_ = false;
    // Null when the events could not be made or after an earlier Release, so the destructor may
    // call this again.
    if (!holder_)
        return;
    SetEvent(release_.get());
    if (!holder_->WaitForExit(kWaitMs))
        holder_->Kill();
    holder_.reset();
}

}  // namespace testing_support

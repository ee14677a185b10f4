// A second host for the action record tests.
//
//   oxm_record_child actions PRODUCTID BLOBFILE [options]
//       Loads OXMProduct.oxp and calls ProcessActionBlob COUNT times with the blob, each "{N}" in
//       it replaced by the call's number (1, 2, ...), with the host's semaphore made first.
//       --count N          calls (default 1)
//       --progress FILE    appends each call's number to FILE once the call has returned
//       --ready EVENT      set after the last call
//       --end HOW          unload (default): destroy the object and free the library;
//                          terminate: TerminateProcess before unloading;
//                          stay: wait for --release (at most 120 s), then unload
//       --release EVENT    for --end stay
//       --done EVENT       set just before the process exits normally
//   oxm_record_child hold DOCPATH READY_EVENT MS [--abandon]
//       Takes the mutex of the record document at DOCPATH, sets READY_EVENT, holds it MS
//       milliseconds, then releases it, or with --abandon exits holding it.
//
// Events are named events the caller made. Exit code: 0 done, 1 a failure, 2 a usage error,
// 3 terminated (--end terminate).
#include "actions/action_record.h"
#include "client/plugin_client.h"
#include "platform/handles.h"
#include "protocol/host_protocol.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {


std::string ReadAll(const wchar_t* path)
{
    std::string text;
    UniqueFileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return text;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
        text.append(chunk, got);
    return text;
}

void AppendLine(const wchar_t* path, int number)
{
    UniqueFileHandle file(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr));
    if (!file)
        return;
    char line[16];
    const int length = std::snprintf(line, sizeof line, "%d\n", number);
    DWORD written = 0;
    WriteFile(file.get(), line, static_cast<DWORD>(length), &written, nullptr);
}

std::string Numbered(const std::string& blob, int number)
{
    std::string text = blob;
    const std::string n = std::to_string(number);
    for (size_t at = text.find("{N}"); at != std::string::npos; at = text.find("{N}", at + n.size()))
        text.replace(at, 3, n);
    return text;
}

void Signal(const wchar_t* name)
{
    if (!name)
        return;
    if (UniqueHandle event{OpenEventW(EVENT_MODIFY_STATE, FALSE, name)})
        SetEvent(event.get());
}

int Actions(int argc, wchar_t** argv)
{
    if (argc < 4)
        return 2;
    const std::wstring wideId = argv[2];
    const std::string productId(wideId.begin(), wideId.end());
    const std::string blob = ReadAll(argv[3]);
    int count = 1;
    const wchar_t* progress = nullptr;
    const wchar_t* ready = nullptr;
    const wchar_t* release = nullptr;
    const wchar_t* done = nullptr;
    std::wstring end = L"unload";
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::wstring option = argv[i];
        if (option == L"--count")
            count = static_cast<int>(std::wcstol(argv[i + 1], nullptr, 10));
        else if (option == L"--progress")
            progress = argv[i + 1];
        else if (option == L"--ready")
            ready = argv[i + 1];
        else if (option == L"--end")
            end = argv[i + 1];
        else if (option == L"--release")
            release = argv[i + 1];
        else if (option == L"--done")
            done = argv[i + 1];
        else
            return 2;
    }
    UniqueHandle semaphore(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, oxm_protocol::kHostSemaphoreName));
    oxm_client::PluginLibrary plugin;
    if (plugin.Load(oxm_client::PluginBesideProgram()) != oxm_client::LoadStatus::Loaded || !semaphore) {
        std::fwprintf(stderr, L"oxm_record_child: the plug-in did not load\n");
        return 1;
    }
    oxm_client::Criteria object = plugin.Create();
    if (!object)
        return 1;
    for (int n = 1; n <= count; ++n) {
        object.ProcessActionBlob(productId.c_str(), "second", Numbered(blob, n).c_str());
        WaitForSingleObject(semaphore.get(), 0);  // the release that tells a host the call is finished
        if (progress)
            AppendLine(progress, n);
    }
    Signal(ready);
    if (end == L"terminate")
        TerminateProcess(GetCurrentProcess(), 3);
    if (end == L"stay" && release) {
        if (UniqueHandle event{OpenEventW(SYNCHRONIZE, FALSE, release)})
            WaitForSingleObject(event.get(), 120000);
    }
    object.Destroy();
    plugin.Unload();
    semaphore.reset();
    Signal(done);
    return 0;
}

int Hold(int argc, wchar_t** argv)
{
    if (argc < 5 || argc > 6)
        return 2;
    const bool abandon = argc == 6 && std::wstring(argv[5]) == L"--abandon";
    const std::wstring widePath = argv[2];
    Utf8String path;
    if (WideToUtf8(widePath, path) <= 0)
        return 2;
    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, ActionRecordMutexName(path).c_str()));
    if (!mutex || WaitForSingleObject(mutex.get(), 60000) != WAIT_OBJECT_0)
        return 1;
    Signal(argv[3]);
    Sleep(std::wcstoul(argv[4], nullptr, 10));
    if (abandon) {
        (void)mutex.release();  // the thread ends owning the mutex: it is abandoned
        return 0;
    }
    ReleaseMutex(mutex.get());
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"actions")
        return Actions(argc, argv);
    if (mode == L"hold")
        return Hold(argc, argv);
    std::fwprintf(stderr, L"usage: oxm_record_child actions PRODUCTID BLOBFILE [options] | hold DOCPATH READY MS "
                          L"[--abandon]\n");
    return 2;
}

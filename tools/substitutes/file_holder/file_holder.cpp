// Holds an existing file open for reading and writing with no sharing, so that no other opener
// gets it, until told to let go.
//
//   oxm_file_holder PATH READY_EVENT RELEASE_EVENT [MAX_MS]
//
// READY_EVENT and RELEASE_EVENT name events that the caller made. The holder sets READY_EVENT
// once it holds the file, and closes the file when RELEASE_EVENT is set or after MAX_MS
// milliseconds (default 120000), whichever comes first. Exit code: 0 after holding the file,
// 1 when the file could not be opened (READY_EVENT is then not set), 2 on a usage error.
#include "platform/handles.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4 || argc > 5) {
        std::fwprintf(stderr, L"usage: oxm_file_holder PATH READY_EVENT RELEASE_EVENT [MAX_MS]\n");
        return 2;
    }
    const DWORD maxMs = argc == 5 ? std::wcstoul(argv[4], nullptr, 10) : 120000;
    UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]));
    UniqueHandle release(OpenEventW(SYNCHRONIZE, FALSE, argv[3]));
    if (!ready || !release) {
        std::fwprintf(stderr, L"oxm_file_holder: events not found\n");
        return 2;
    }
    UniqueFileHandle file(CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        std::fwprintf(stderr, L"oxm_file_holder: cannot open %ls: %lu\n", argv[1], GetLastError());
        return 1;
    }
    SetEvent(ready.get());
    WaitForSingleObject(release.get(), maxMs);
    return 0;
}

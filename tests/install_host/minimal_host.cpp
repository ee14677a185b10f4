// A minimal host built against the installed release alone (include/ and the DLL): it loads the
// plug-in from the path it is given, calls the three exports and the five operations through the
// object's table, and prints one line per call. Exit status 0 when every answer is the one the
// host contract states.
#include "client/plugin_contract.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// Failed checks are counted here: Check adds to the count and main turns it into the closing line
// and the exit status. The checks share one plug-in object and run in sequence, from finding the
// exports through the calls by table slot to destroying the object and unloading the DLL. A failed
// check does not stop the run, except where the next step would need the missing module, export or
// object.
int failures = 0;

// Prints its line whether or not the check passed, and returns either way, so one run shows the
// outcome of each later check too.
void Check(bool ok, const char* what)
{
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok)
        ++failures;
}

// An export as the function type the header gives it (by way of the generic function pointer,
// which converts to any other without a warning).
template <typename Fn>
Fn Export(HMODULE module, const char* name)
{
    // A name the DLL does not export gives a null pointer, which stays null through both casts;
    // main tests for that before calling.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Fn must be the function type that belongs to the slot, since the cast checks nothing. The object
// must be live and not null, because its table is read straight away.
template <typename Fn>
Fn SlotOf(void* object, oxm_client::Slot slot)
{
    // The object's first pointer-sized field holds the address of its function table, and the
    // slot's enum value is the index into it.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Fn>(table[static_cast<int>(slot)]);
}

}  // namespace

// Returns 64 for wrong usage, 1 when the DLL, an export or the object is missing or a check
// failed, and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: minimal_host DLL KEYFILE\n");
        return 64;
    }
    HMODULE plugin = LoadLibraryA(argv[1]);
    if (!plugin) {
        std::printf("FAIL cannot load %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    auto create = Export<oxm_client::CreateFn>(plugin, oxm_client::kCreateExport);
    auto destroy = Export<oxm_client::DestroyFn>(plugin, oxm_client::kDestroyExport);
    auto keyfile = Export<oxm_client::GetKeyfileVersionFn>(plugin, oxm_client::kKeyfileExport);
    Check(create && destroy && keyfile, "the three exports are there");
    if (!create || !destroy || !keyfile)
        return 1;
    void* object = create();
    Check(object != nullptr, "CreateAnOXMComparisonCriteria gives an object");
    if (!object)
        return 1;
    using oxm_client::ResultCode;
    using oxm_client::Slot;

    oxm_client::CriteriaData data("criteria text", "C:\\minimal-host\\document.pdf");
    // Starts as true so that finding it false proves the call wrote its answer.
    bool criterion = true;
    const int32_t evaluated =
        SlotOf<oxm_client::EvaluateUpdateCriteriaFn>(object, Slot::EvaluateUpdateCriteria)(
            object, &data, "NewPDFCheckProc", &criterion);
    Check(evaluated == int32_t(ResultCode::Success) && !criterion, "EvaluateUpdateCriteria NewPDFCheckProc: 0, false");
    Check(SlotOf<oxm_client::EvaluateUpdateCriteriaFn>(object, Slot::EvaluateUpdateCriteria)(
              object, &data, "VersionCheck", &criterion) == int32_t(ResultCode::Failure),
          "EvaluateUpdateCriteria of another type: 1");

    // Created before the action runs, with a count of 0 and a maximum of 1, so there is something
    // to release and the wait below cannot succeed on the starting count.
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, oxm_protocol::kHostSemaphoreName);
    const int32_t ran = SlotOf<oxm_client::ProcessActionBlobFn>(object, Slot::ProcessActionBlob)(
        object, "MinimalHost_en_US", "", "<DoActions></DoActions>");
    Check(ran == int32_t(ResultCode::Success), "ProcessActionBlob: 0");
    // The zero timeout means the release must already have happened when ProcessActionBlob
    // returned.
    Check(semaphore && WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0, "ProcessActionBlob released the semaphore");
    if (semaphore)
        CloseHandle(semaphore);

    Check(SlotOf<oxm_client::PrePostAppFn>(object, Slot::ProcessPreApp)(object, nullptr, "", "", nullptr, "en_US") ==
              int32_t(ResultCode::Success),
          "ProcessPreApp with nothing to close: 0");
    Check(SlotOf<oxm_client::PrePostAppFn>(object, Slot::ProcessPostApp)(object, nullptr, "", "", nullptr, "en_US") ==
              int32_t(ResultCode::Success),
          "ProcessPostApp: 0");

    const char* url = "http://x/?type=T&name=N&version=1&lang=en_US&os=Windows&osver=5.1&appid=App9lum&cpu=x86";
    char buffer[1024] = {};
    unsigned long capacity = sizeof buffer;
    const int32_t mapped = SlotOf<oxm_client::MapMissingCompURLFn>(object, Slot::MapMissingCompURL)(
        object, nullptr, "", url, buffer, &capacity);
    Check(mapped == int32_t(ResultCode::Success) && std::strncmp(buffer, "http://", 7) == 0 &&
              std::strstr(buffer, "pluginfinder.cgi?type=T&name=N") != nullptr,
          "MapMissingCompURL: 0 and the finder's URL");
    std::printf("     %s\n", buffer);
    // Far too short for the mapped URL; the known text and the unchanged capacity show that a
    // refused call writes neither.
    char small[8] = "keep";
    unsigned long smallCapacity = sizeof small;
    Check(SlotOf<oxm_client::MapMissingCompURLFn>(object, Slot::MapMissingCompURL)(object, nullptr, "", url, small,
                                                                                   &smallCapacity) ==
                  int32_t(ResultCode::Failure) &&
              std::strcmp(small, "keep") == 0 && smallCapacity == sizeof small,
          "MapMissingCompURL into 8 bytes: 1, buffer and capacity untouched");

    // Filled with 'x' so that no zero byte is there beforehand: the version is compared by its
    // count of 5 bytes and not as a terminated string.
    char version[32768];
    std::memset(version, 'x', sizeof version);
    uint32_t count = 0;
    Check(keyfile(0, argv[2], 0, version, &count) == 1 && count == 5 && std::memcmp(version, "three", 5) == 0,
          "GetKeyfileVersion: 1, count 5, \"three\"");
    Check(keyfile(0, "C:\\no such folder\\none.key", 0, version, &count) == 0, "GetKeyfileVersion of no file: 0");

    // The object goes before the library, since destroy is code inside the DLL. The null call must
    // simply return.
    destroy(object);
    destroy(nullptr);
    Check(FreeLibrary(plugin) != 0, "DestroyAnOXMComparisonCriteria, then FreeLibrary");
    // The record of the action run above, under this host's product id.
    wchar_t record[MAX_PATH];
    // The result of the deletion is not looked at, so a record that is not there does not count as
    // a failure.
    if (ExpandEnvironmentStringsW(L"%LOCALAPPDATA%\\Quorv\\Updater6\\Data\\MinimalHost_en_US.oxp.xml", record, MAX_PATH))
        DeleteFileW(record);
    std::printf("%s\n", failures ? "minimal host: FAILED" : "minimal host: every operation answered as the contract says");
    return failures ? 1 : 0;
}

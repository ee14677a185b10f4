// The binary contract between the update manager and the plug-in, as the host sees it: the
// exported names, the slots of the criteria object's table of virtual operations with their
// calling conventions, the result codes, and the criteria data object the host hands to slot 0.
// Written from the host's side only, so that it checks the library rather than repeating it.
#pragma once

// The messages, window classes and semaphore the host and the plug-in also agree on.
#include "protocol/host_protocol.h"

#include <cstdint>

namespace oxm_client {

// The file name the host loads the plug-in under; the plug-in finds its dialog through it.
constexpr wchar_t kPluginFileName[] = L"OXMProduct.oxp";

constexpr char kCreateExport[] = "CreateAnOXMComparisonCriteria";
constexpr char kDestroyExport[] = "DestroyAnOXMComparisonCriteria";
constexpr char kKeyfileExport[] = "GetKeyfileVersion";

// What the five operations answer. Other values are possible on the wire and kept as they are.
enum class ResultCode : int32_t {
    Success = 0,
    Failure = 1,
    Cancelled = 2,
};

// Slots of the criteria object's table of virtual operations, in the binding order.
enum class Slot : int {
    EvaluateUpdateCriteria = 0,
    ProcessActionBlob = 1,
    ProcessPreApp = 2,
    ProcessPostApp = 3,
    MapMissingCompURL = 4,
};

// The exports: a plain C factory, and two functions with the Win32 API convention.
using CreateFn = void* (*)();
using DestroyFn = void(__stdcall*)(void* object);
using GetKeyfileVersionFn = int32_t(__stdcall*)(int32_t ignored1, const char* path, int32_t ignored3, char* buffer,
                                                uint32_t* count);

// The five operations are member functions: the object comes in ECX. References travel as
// pointers.
using EvaluateUpdateCriteriaFn = int32_t(__thiscall*)(void* self, void* criteriaData, const char* comparisonType,
                                                      bool* criterion);
using ProcessActionBlobFn = int32_t(__thiscall*)(void* self, const char* productId, const char* second,
                                                 const char* blob);
using PrePostAppFn = int32_t(__thiscall*)(void* self, const char* ignored, const char* first, const char* blob,
                                          void* hostWindow, const char* language);
using MapMissingCompURLFn = int32_t(__thiscall*)(void* self, const char* ignored, const char* text, const char* url,
                                                 char* buffer, unsigned long* capacity);

// Slots of the host's criteria data object that the plug-in calls.
constexpr int kCriteriaTextSlot = 0;
constexpr int kDocumentPathSlot = 8;

// The host's criteria data object. The plug-in calls slot 0 for the criteria text and slot 8
// for the document path; slots 1 to 7 are the host's own and answer an empty text. No virtual
// destructor, which would take slots of its own. The texts stay the caller's; a subclass may
// override any slot.
class CriteriaData {
public:
    CriteriaData(const char* criteriaText, const char* documentPath)
        : criteriaText_(criteriaText), documentPath_(documentPath)
    {
    }
    virtual const char* CriteriaText() { return criteriaText_; }  // slot 0
    virtual const char* Slot1() { return ""; }
    virtual const char* Slot2() { return ""; }
    virtual const char* Slot3() { return ""; }
    virtual const char* Slot4() { return ""; }
    virtual const char* Slot5() { return ""; }
    virtual const char* Slot6() { return ""; }
    virtual const char* Slot7() { return ""; }
    virtual const char* DocumentPath() { return documentPath_; }  // slot 8

private:
    const char* criteriaText_;
    const char* documentPath_;
};

}  // namespace oxm_client

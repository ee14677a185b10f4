// The binary contract with the update-manager host, on the library's side: result codes, the
// criteria interface whose five slots the host calls, the host's criteria data object, and the
// three exports (frame/exports.def gives their undecorated names).
#pragma once

#include <cstdint>

enum OXMPlugInReturnCode : int32_t {
    OXMPlugInSuccess = 0,
    OXMPlugInFailure = 1,
    OXMPlugInCancelled = 2,
};

// Supplied by the host. The library calls slot 0 (criteria data text) and slot 8
// (document path); the slots between are the host's own.
class OXMComparisonCriteriaData {
public:
    virtual const char* GetCriteriaData() = 0;  // slot 0
    virtual const char* Slot1() = 0;
    virtual const char* Slot2() = 0;
    virtual const char* Slot3() = 0;
    virtual const char* Slot4() = 0;
    virtual const char* Slot5() = 0;
    virtual const char* Slot6() = 0;
    virtual const char* Slot7() = 0;
    virtual const char* GetDocumentPath() = 0;  // slot 8
};

// Declared by the host: no data, no virtual destructor, slots in this order.
class OXMComparisonCriteria {
public:
    virtual OXMPlugInReturnCode EvaluateUpdateCriteria(OXMComparisonCriteriaData& data, const char* comparisonType,
                                                       bool& result) = 0;
    virtual OXMPlugInReturnCode ProcessActionBlob(const char* productId, const char* secondText,
                                                  const char* blob) = 0;
    virtual OXMPlugInReturnCode ProcessPreApp(const char* ignored, const char* first, const char* blob,
                                              void* hostWindow, const char* language) = 0;
    virtual OXMPlugInReturnCode ProcessPostApp(const char* ignored, const char* first, const char* blob,
                                               void* hostWindow, const char* language) = 0;
    virtual OXMPlugInReturnCode MapMissingCompURL(const char* ignored, const char* text, const char* url,
                                                  char* buffer, unsigned long& capacity) = 0;

protected:
    OXMComparisonCriteria() = default;
    OXMComparisonCriteria(const OXMComparisonCriteria&) = default;
    OXMComparisonCriteria& operator=(const OXMComparisonCriteria&) = default;
    ~OXMComparisonCriteria() = default;
};

// The exports exist in the Windows build only; the native build of the pure logic sees the interface.
#ifdef _WIN32
// The factory: a new criteria object, or null when there is no memory for one.
extern "C" OXMComparisonCriteria* CreateAnOXMComparisonCriteria();
// Destroys an object of the factory.
extern "C" void __stdcall DestroyAnOXMComparisonCriteria(OXMComparisonCriteria* criteria);
// The version text a product key file carries in a resource of type 119.
extern "C" int32_t __stdcall GetKeyfileVersion(int32_t unused1, const char* path, int32_t unused3, char* buffer,
                                               uint32_t* count);
#endif

// The three exported functions and the module's load and unload.
#include "actions/action_record.h"
#include "frame/keyfile_version.h"
#include "frame/pellion_criteria.h"

#include <windows.h>

#include <new>

extern "C" OXMComparisonCriteria* CreateAnOXMComparisonCriteria()
{
    return new (std::nothrow) PellionComparisonCriteria();
}

extern "C" void __stdcall DestroyAnOXMComparisonCriteria(OXMComparisonCriteria* criteria)
{
    delete static_cast<PellionComparisonCriteria*>(criteria);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_DETACH)
        ReleaseActionRecordDocument();  // saves it first when it holds changes
    return TRUE;
}

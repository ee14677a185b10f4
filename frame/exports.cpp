// The three exported functions. The module keeps nothing to save at unloading: each action
// run saves its record document before it returns.
#include "frame/pellion_criteria.h"
#include "frame/plugin_interface.h"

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

namespace {

// The first function-local static that the process initializes makes the thread runtime set up
// the lock that all such initializations share, through an allocation whose failure it does not
// check (it writes through a null pointer). Done while the DLL loads, that first initialization
// cannot fall inside a call, where a failed allocation must end as the call's failure code.
DWORD FirstGuardedStatic()
{
    static const DWORD process = GetCurrentProcessId();
    return process;
}

const DWORD g_loadingProcess = FirstGuardedStatic();

}  // namespace

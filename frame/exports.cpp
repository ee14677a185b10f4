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

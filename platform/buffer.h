// Byte buffers for the few places that must survive a failed allocation: the library throws
// nothing of its own, so a missing buffer is an outcome the caller reports.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

// count bytes, uninitialised, or null when there is no memory for them.
inline std::unique_ptr<char[]> MakeBuffer(size_t count)
{
    return std::unique_ptr<char[]>(new (std::nothrow) char[count]);
}

// What a process holds, counted where Windows or Wine keeps it: kernel handles, GDI and USER
// objects, heap bytes and committed memory. Wine answers 0 for the handle count and both GUI
// resource counts, so each is counted where Wine keeps the objects. The slot a new object gets is
// no measure there: the kernel table hands out its lowest free slot, so a leak only shows once
// the holes below are filled, and the GDI and USER tables reuse the most recently freed slot first.
#pragma once

struct ResourceFigures {
    unsigned long handles, gdi, user, privateBytes, heapBytes, committedBytes;
};

// Kernel handles of this process in the system's handle table; 0 when it cannot tell.
unsigned long CountKernelHandles();
// Live GDI objects of this process.
unsigned long CountGdiObjects();
// USER objects: the windows of this process (top-level with their descendants, and
// message-only ones), which is what the library makes of that kind.
unsigned long CountUserObjects();
// Bytes in use in every heap of the process (the C runtime's among them).
unsigned long HeapBytesInUse();
// Committed address space of every kind: heaps, stacks, and mapped files and images.
unsigned long CommittedBytes();
ResourceFigures MeasureResources();

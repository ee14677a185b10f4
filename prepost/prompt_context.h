// What the shutdown prompt's thread runs under while the prompt exists: per-monitor DPI awareness
// where the system offers it, and the plug-in's own Common Controls 6 activation context. Both
// are the prompt's alone: the host's thread gets its own context back when they end.
#pragma once

#include "platform/handles.h"

#include <windows.h>

// The thread per-monitor aware for this object's lifetime, when SetThreadDpiAwarenessContext
// exists (looked up at run time); otherwise nothing changes.
class ScopedPerMonitorDpi {
public:
    ScopedPerMonitorDpi();
    ~ScopedPerMonitorDpi();
    ScopedPerMonitorDpi(const ScopedPerMonitorDpi&) = delete;
    ScopedPerMonitorDpi& operator=(const ScopedPerMonitorDpi&) = delete;

private:
    using SetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
    SetContext set_ = nullptr;
    DPI_AWARENESS_CONTEXT previous_ = nullptr;
};

// The manifest of module (resource 2) active on the thread for this object's lifetime, so that
// the windows made meanwhile take their classes from the common controls it names. A context
// that cannot be made or activated is logged and leaves the thread as it was.
class ScopedManifestContext {
public:
    explicit ScopedManifestContext(HMODULE module);
    ~ScopedManifestContext();
    ScopedManifestContext(const ScopedManifestContext&) = delete;
    ScopedManifestContext& operator=(const ScopedManifestContext&) = delete;

private:
    UniqueActCtx context_;
    ULONG_PTR cookie_ = 0;
    bool active_ = false;
};

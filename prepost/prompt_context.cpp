/*
 * Two scope guards change the calling thread's state for as long as they live: one its DPI
 * awareness, the other its active manifest context. Each destructor undoes only what its
 * constructor managed to change, so it has to run on the same thread.
 */
#include "prepost/prompt_context.h"

#include "log/diagnostic_log.h"

#include <windows.h>

#include <string>
#include <vector>

ScopedPerMonitorDpi::ScopedPerMonitorDpi()
{
    // Windows 10 1607 and later; version 2 of the awareness from 1703 on.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    set_ = user32 ? reinterpret_cast<SetContext>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")) : nullptr;
    if (!set_)
        return;
    // Null means this awareness was refused, so the older one is tried; if both fail, previous_
    // stays null and the destructor restores nothing.
    previous_ = set_(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    if (!previous_)
        previous_ = set_(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
}

ScopedPerMonitorDpi::~ScopedPerMonitorDpi()
{
    if (previous_)
        set_(previous_);
}

ScopedManifestContext::ScopedManifestContext(HMODULE module)
{
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    ACTCTXW request = {};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.hModule = module;
    request.lpResourceName = MAKEINTRESOURCEW(2);  // ISOLATIONAWARE_MANIFEST_RESOURCE_ID;
    // A length equal to the buffer size means the path was cut short, so it is not used.
    request.lpSource = length && length < path.size() ? path.data() : nullptr;
    context_.reset(CreateActCtxW(&request));
    if (!context_) {
        LogLine("  Common controls 6 context not made: error " + std::to_string(GetLastError()));
        return;
    }
    active_ = ActivateActCtx(context_.get(), &cookie_) != FALSE;
    if (!active_)
        LogLine("  Common controls 6 context not activated: error " + std::to_string(GetLastError()));
}

ScopedManifestContext::~ScopedManifestContext()
{
    // Runs before context_ is released, since members are destroyed after the destructor body.
    if (active_)
        DeactivateActCtx(0, cookie_);
}

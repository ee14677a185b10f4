// The built plug-in in the test process, loaded through the host's own client: the frame every
// in-process host call shares (load, make the criteria object, call a slot, destroy, free).
#pragma once

#include "client/plugin_client.h"

#include <functional>
#include <optional>

namespace testing_support {

class LoadedPlugin {
public:
    // Loads the plug-in beside the test program and makes one criteria object; either step
    // failing fails the running test.
    LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    explicit operator bool() const { return static_cast<bool>(criteria_); }
    const oxm_client::PluginLibrary& Library() const { return library_; }
    HMODULE Module() const { return library_.Module(); }
    const oxm_client::Criteria& Object() const { return criteria_; }

private:
    // Declared first so that it goes last: the object must not outlive its module.
    oxm_client::PluginLibrary library_;
    oxm_client::Criteria criteria_;
};

// Loaded at the first call, as a host loads it at its first operation, and freed on Unload.
class PluginOnDemand {
public:
    // The criteria object; null, after a test failure, when the plug-in did not load.
    const oxm_client::Criteria* Get();
    // Destroys the object and frees the module (the plug-in saves its records then).
    void Unload() { plugin_.reset(); }
    // Called with the module after each load, before the first call.
    void OnEachLoad(std::function<void(HMODULE)> loaded) { loaded_ = std::move(loaded); }

private:
    std::optional<LoadedPlugin> plugin_;
    std::function<void(HMODULE)> loaded_;
};

// The number the host receives for an operation's answer.
inline int Code(oxm_client::ResultCode code)
{
    return static_cast<int>(code);
}

}  // namespace testing_support

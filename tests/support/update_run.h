// One update run through the built plug-in loaded in this process: every host operation once,
// with the inputs a real run gives. The action blob holds a registry item chain, a file item
// and a URL item that pings a loopback version-location service; the pre/post-app blob names a
// product application that is installed (its path in the registry) and, unless a test starts
// it, not running; the plug-in finder URL is well-formed; the criteria types are one the
// library decides and one it declines. Everything the run touches is removed again.
#pragma once

#include "platform/text.h"
#include "support/loaded_plugin.h"
#include "common/loopback_server.h"
#include "support/product_app_support.h"
#include "support/test_support.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace testing_support {

class UpdateRun {
public:
    UpdateRun();
    ~UpdateRun();
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;

    // Result code of each operation, by name.
    using Codes = std::map<std::string, int>;
    // What the operations answer to these inputs when nothing goes wrong.
    static Codes Expected();
    // Every operation once, in the host's order; loads the plug-in on first use.
    Codes RunAll();

    int PreApp(HWND hostWindow = nullptr);
    int Actions();
    int PostApp();
    int Map();
    // Destroys the criteria object and frees the plug-in, which saves the action record document.
    void Unload();
    // The criteria object, loading the plug-in first when needed; null when it did not load.
    const oxm_client::Criteria* Object();
    // Called with the module after each load of the plug-in, before its first call.
    void OnEachLoad(std::function<void(HMODULE)> loaded) { plugin_.OnEachLoad(std::move(loaded)); }

    // Removes what the actions leave behind (the value's key and the file), so that they can take
    // effect again.
    void RemoveEffects();
    // What the actions left behind.
    bool FileWritten() const;
    bool ValueWritten() const;
    size_t Pings() const { return server_.Accepted(); }
    int SemaphoreReleases();
    WideString RecordPath() const;
    // The record document after a run whose four actions all succeeded.
    static std::string CompleteRecord();

    const InstalledApp& App() const { return app_; }
    // Arguments for RunningApp that give the application the window the blob names.
    WideString AppArguments(const wchar_t* onClose, const WideString& recordFile) const;
    // The shutdown prompt's caption.
    const WideString& Caption() const { return caption_; }
    const std::string& ActionBlob() const { return actionBlob_; }
    const std::string& PrePostBlob() const { return prepostBlob_; }
    static constexpr const char* kProductId = "OXMFaultRun_en_US";

private:
    void CleanUp();

    LoopbackServer server_;
    InstalledApp app_{L"faultrun"};
    const ScratchKey valueKey_{L"FaultRunValues"};
    const ScratchKey appKey_{L"FaultRunApp"};
    const WideString windowClass_;
    const WideString windowTitle_;
    const WideString caption_;
    ScratchFolder temp_{L"faultrun_files"};
    std::string actionBlob_;
    std::string prepostBlob_;
    HANDLE semaphore_ = nullptr;
    PluginOnDemand plugin_;
};

}  // namespace testing_support

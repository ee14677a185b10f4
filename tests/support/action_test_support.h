// What the action tests share: the built plug-in driven through slot 1 with the host's
// semaphore, blobs written as fixtures, and the folders and keys a test touches.
#pragma once

#include "support/loaded_plugin.h"
#include "support/log_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testing_support {

constexpr char kProductId[] = "OXMActionsTest_en_US";

// HKEY_CURRENT_USER\Software\OXMTests\Actions<pid>, unique to the test process.
WideString TestKeyPath();
std::string TestKeyText();  // with its root name, as a blob's "Key" names it
// ...\Quorv\Updater6\Data and the record document of kProductId in it.
WideString DataFolder();
WideString RecordPath();

// Blob pieces. `extra` is inserted verbatim inside the element.
std::string RegistryItem(const std::string& name, int version, const std::string& operation,
                         const std::string& extra, bool continued);
std::string AddValueItem(const std::string& name, const std::string& valueName, const std::string& type,
                         const std::string& data, bool continued = true);
std::string FileItem(const std::string& name, int version, const std::string& path, const std::string& data,
                     const std::string& operation = "Write");
std::string URLItem(const std::string& name, int version, const std::string& url, const std::string& lumera);
std::string Blob(const std::string& items);

// The record document as the writer lays it out, for the given name/version pairs.
std::string RecordDocument(std::initializer_list<std::pair<const char*, int>> actions);

std::string Utf8(const WideString& text);

// What the library reports for this process, as a ping sends it: platform id, major and minor
// version.
std::string WindowsVersion();

class ActionTest : public LogFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the plug-in when it is not loaded and calls ProcessActionBlob.
    int Run(const std::string& blob, const char* productId = kProductId);
    // Releases of the host's semaphore since the last call.
    int TakeReleases();
    // Destroys the criteria object and frees the plug-in.
    void Unload();
    // Closes the semaphore, as a host that has none.
    void DropSemaphore();

    WideString temp_;  // a fresh folder for the files the actions write

private:
    HANDLE semaphore_ = nullptr;
    PluginOnDemand plugin_;
};

}  // namespace testing_support

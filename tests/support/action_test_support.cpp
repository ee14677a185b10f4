/*
 * Builds action blobs, record documents and paths as text, and gives each action test a clean
 * surrounding. SetUp clears the test's registry key, makes a temp folder and creates the semaphore
 * that the protocol header names. Run then passes a blob to the plug-in, and TakeReleases tells
 * how often that semaphore was released meanwhile. TearDown undoes this in reverse, with the
 * plug-in unloaded first so that it no longer runs while its semaphore, keys and files go away.
 */
#include "support/action_test_support.h"

#include "protocol/host_protocol.h"

#include <cstdio>

namespace testing_support {

WideString TestKeyPath()
{
    // The process id keeps test processes that run side by side out of each other's keys: process
    // 1234 gets Software\OXMTests\Actions1234.
    return L"Software\\OXMTests\\Actions" + std::to_wstring(GetCurrentProcessId());
}

std::string TestKeyText()
{
    return "HKEY_CURRENT_USER\\" + Utf8(TestKeyPath());
}

WideString DataFolder()
{
    return LogFolder() + L"\\Data";
}

WideString RecordPath()
{
    // sizeof counts the terminating zero of kProductId, so one is taken off; otherwise a zero
    // character would end up inside the path.
    return DataFolder() + L"\\" + std::wstring(kProductId, kProductId + sizeof kProductId - 1) + L".oxp.xml";
}

// A continued item carries continue="yes" and no Key element; any other item names the test key.
// Nothing is escaped, so callers pass text that is already valid XML.
std::string RegistryItem(const std::string& name, int version, const std::string& operation,
                         const std::string& extra, bool continued)
{
    std::string item = "<RegistryDoActionItem name=\"" + name + "\" version=\"" + std::to_string(version) + "\"";
    if (continued)
        item += " continue=\"yes\"";
    item += ">";
    if (!continued)
        item += "<Key>" + TestKeyText() + "</Key>";
    item += "<Operation>" + operation + "</Operation>" + extra + "</RegistryDoActionItem>";
    return item;
}

std::string AddValueItem(const std::string& name, const std::string& valueName, const std::string& type,
                         const std::string& data, bool continued)
{
    return RegistryItem(name, 1, "AddValue",
                        "<ValueName>" + valueName + "</ValueName><ValueType>" + type + "</ValueType><Data>" + data +
                            "</Data>",
                        continued);
}

std::string FileItem(const std::string& name, int version, const std::string& path, const std::string& data,
                     const std::string& operation)
{
    return "<FileDoActionItem name=\"" + name + "\" version=\"" + std::to_string(version) + "\"><File>" + path +
           "</File><Operation>" + operation + "</Operation><Data>" + data + "</Data></FileDoActionItem>";
}

std::string URLItem(const std::string& name, int version, const std::string& url, const std::string& lumera)
{
    std::string item = "<URLDoActionItem name=\"" + name + "\" version=\"" + std::to_string(version) + "\"><URL>" +
                       url + "</URL><Operation>LocVerPing</Operation>";
    if (!lumera.empty())
        item += "<Lumera>" + lumera + "</Lumera>";
    return item + "</URLDoActionItem>";
}

std::string Blob(const std::string& items)
{
    return "\r\n  <DoActions>" + items + "</DoActions>";
}

// For {{"A", 2}} the body is a line with a tab and <A version="2">, then a line with a tab and
// </A>. An empty list leaves just the root element.
std::string RecordDocument(std::initializer_list<std::pair<const char*, int>> actions)
{
    std::string text = "<?xml version=\"1.0\"?>\n<DoActionItems>";
    for (const auto& action : actions)
        text += std::string("\n\t<") + action.first + " version=\"" + std::to_string(action.second) + "\">\n\t</" +
                action.first + ">";
    return text + "\n</DoActionItems>";
}

std::string Utf8(const WideString& text)
{
    return ToUtf8(text);
}

std::string WindowsVersion()
{
    OSVERSIONINFOEXW info = {};
    // GetVersionExW reads this size to tell which structure it was given, so it must be set before
    // the call.
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
    return std::to_string(info.dwPlatformId) + "." + std::to_string(info.dwMajorVersion) + "." +
           std::to_string(info.dwMinorVersion);
}

void ActionTest::SetUp()
{
    LogFixture::SetUp();
    DeleteRegistryTree(HKEY_CURRENT_USER, TestKeyPath());
    // The parent as a lasting key: a test that makes its own key volatile would otherwise make a
    // missing parent volatile as well, and no lasting key could be made below it afterwards.
    HKEY parent = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\OXMTests", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                              nullptr, &parent, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(parent);
    temp_ = MakeTempFolder(L"actions");
    // The count starts at 0, so whatever TakeReleases finds was released by someone. The maximum
    // is 1000; a release beyond that fails and is not counted.
    semaphore_ = CreateSemaphoreW(nullptr, 0, 1000, oxm_protocol::kHostSemaphoreName);
    ASSERT_NE(semaphore_, nullptr);
}

void ActionTest::TearDown()
{
    Unload();
    DropSemaphore();
    DeleteRegistryTree(HKEY_CURRENT_USER, TestKeyPath());
    RemoveTree(temp_);
    LogFixture::TearDown();
}

int ActionTest::Run(const std::string& blob, const char* productId)
{
    const oxm_client::Criteria* criteria = plugin_.Get();
    // -1 means that there was no criteria object and the blob was not processed.
    return criteria ? Code(criteria->ProcessActionBlob(productId, "second", blob.c_str())) : -1;
}

int ActionTest::TakeReleases()
{
    int count = 0;
    // A wait with timeout 0 takes one release off the count or returns at once, so the loop ends
    // at zero and the next call starts afresh.
    while (semaphore_ && WaitForSingleObject(semaphore_, 0) == WAIT_OBJECT_0)
        ++count;
    return count;
}

void ActionTest::Unload()
{
    plugin_.Unload();
}

void ActionTest::DropSemaphore()
{
    if (semaphore_)
        CloseHandle(semaphore_);
    // The null handle makes a second call harmless, as when a test drops the semaphore and
    // TearDown does so again; TakeReleases then answers 0.
    semaphore_ = nullptr;
}

}  // namespace testing_support

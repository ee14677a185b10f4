/*
 * Prepares the inputs of one plug-in run, passes them to the criteria object's operations and
 * checks what these leave behind. The constructor clears old traces, registers the application's
 * folder, creates the host's semaphore and builds two XML blobs that point at this object's own
 * keys, folder, server and window. Each operation gets the criteria object through Object() and
 * returns -1 when there is none. The destructor unloads the plug-in before it takes down the
 * surroundings.
 */
#include "support/update_run.h"

#include "protocol/host_protocol.h"

#include <gtest/gtest.h>

namespace testing_support {

namespace {

// The action blob is built from these two constants, and FileWritten and ValueWritten compare
// against them, so blob and checks cannot drift apart.
const char kFileContent[] = "written by the fault run";
const wchar_t kValueText[] = L"written by the fault run";

// The prompt's title is not in this list, because it gets the unique caption instead of a "Text of
// ..." string.
const char* const kStringIds[] = {
    "IDS_AUTOSHUTDOWN_MSG_LUM", "IDS_SHUTDOWN_MSG_LUM", "IDS_PDFINBROWSER_MSG_LUM", "IDS_PLEASEWAIT_MSG_LUM",
    "IDS_SHUTDOWN_CANCEL",      "IDS_SHUTDOWN_CONTINUE",
};

}  // namespace

UpdateRun::UpdateRun()
    : server_(LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 4321\r\n\r\n")),
      windowClass_(UniqueName(L"OxmFaultRunApp")),
      windowTitle_(UniqueName(L"Fault run app")),
      caption_(UniqueName(L"OXM fault run prompt"))
{
    // Must come before the write below, since it also deletes the key that holds the application's
    // folder.
    CleanUp();
    // A fatal assertion cannot be used in a constructor, so the failure is recorded and
    // construction goes on.
    if (!WriteRegistryText(HKEY_CURRENT_USER, appKey_.Path(), L"Folder", app_.Folder()))
        ADD_FAILURE() << "the application's path could not be written";
    // Created with a count of zero, so that what SemaphoreReleases counts comes from releases.
    semaphore_ = CreateSemaphoreW(nullptr, 0, 1000, oxm_protocol::kHostSemaphoreName);

    // The second registry item has no Key of its own: continue="yes" makes it work on the first
    // one's. The file goes into a sub-folder that does not exist in the fresh temp folder, so
    // RemoveEffects can delete that folder as a whole.
    actionBlob_ =
        "<DoActions>"
        "<RegistryDoActionItem name=\"FaultRunValue\" version=\"1\"><Key>HKEY_CURRENT_USER\\" + ToUtf8(valueKey_.Path()) +
        "</Key><Operation>AddValue</Operation><ValueName>Text</ValueName><ValueType>String</ValueType><Data>" +
        ToUtf8(kValueText) +
        "</Data></RegistryDoActionItem>"
        "<RegistryDoActionItem name=\"FaultRunKey\" version=\"1\" continue=\"yes\"><Operation>WriteKey</Operation>"
        "</RegistryDoActionItem>"
        "<FileDoActionItem name=\"FaultRunFile\" version=\"1\"><File>" + ToUtf8(temp_.Path()) +
        "\\written\\file.txt</File><Operation>Write</Operation><Data>" + kFileContent +
        "</Data></FileDoActionItem>"
        "<URLDoActionItem name=\"FaultRunPing\" version=\"1\"><URL>http://" + server_.Authority() +
        "/locver</URL><Operation>LocVerPing</Operation></URLDoActionItem>"
        "</DoActions>";

    // The title contains spaces and is therefore quoted. /rsk and /rv name the key and value
    // written above, and /mdiwc and /mdiwn the window that AppArguments gives the application.
    prepostBlob_ = "<PrePostApp><CmdLine>/app Lumera /mdiwc " + ToUtf8(windowClass_) + " /mdiwn \"" +
                   ToUtf8(windowTitle_) + "\" /rk HKCU /rsk " + ToUtf8(appKey_.Path()) + " /rv Folder /exeapp " +
                   ToUtf8(app_.ExeName()) + "</CmdLine><LocalizedStrings>";
    prepostBlob_ += "<S Identification=\"IDS_SHUTDOWN_TITLE\"><en_US>" + ToUtf8(caption_) + "</en_US></S>";
    for (const char* id : kStringIds)
        prepostBlob_ += std::string("<S Identification=\"") + id + "\"><en_US>Text of " + id + "</en_US></S>";
    prepostBlob_ += "</LocalizedStrings></PrePostApp>";
}

// Unloading comes first because it saves the record document below the log folder, which CleanUp
// then deletes; the other way round the document would outlive the run.
UpdateRun::~UpdateRun()
{
    Unload();
    if (semaphore_)
        CloseHandle(semaphore_);
    app_.KillInstances();
    server_.Stop();
    CleanUp();
}

void UpdateRun::CleanUp()
{
    ClearLogFolder();
    DeleteShutdownFlags();
    DeleteRegistryTree(HKEY_CURRENT_USER, valueKey_.Path());
    DeleteRegistryTree(HKEY_CURRENT_USER, appKey_.Path());
}

// Uses the same keys as RunAll, so the two maps can be compared directly. CustomComparison is the
// criteria type that is declined, hence its 1.
UpdateRun::Codes UpdateRun::Expected()
{
    return {{"EvaluateUpdateCriteria(NewPDFCheckProc)", 0}, {"EvaluateUpdateCriteria(CustomComparison)", 1},
            {"ProcessPreApp", 0}, {"ProcessActionBlob", 0}, {"ProcessPostApp", 0}, {"MapMissingCompURL", 0}};
}

const oxm_client::Criteria* UpdateRun::Object()
{
    return plugin_.Get();
}

// Without a criteria object the map stays empty and so differs from Expected(), which has six
// entries.
UpdateRun::Codes UpdateRun::RunAll()
{
    Codes codes;
    const oxm_client::Criteria* criteria = Object();
    if (!criteria)
        return codes;
    oxm_client::CriteriaData data("<c><param1>one</param1></c>", "C:\\fault run\\doc.pdf");
    for (const char* type : {"NewPDFCheckProc", "CustomComparison"}) {
        bool criterion = true;
        codes[std::string("EvaluateUpdateCriteria(") + type + ")"] =
            Code(criteria->EvaluateUpdateCriteria(data, type, criterion));
    }
    codes["ProcessPreApp"] = PreApp();
    codes["ProcessActionBlob"] = Actions();
    codes["ProcessPostApp"] = PostApp();
    codes["MapMissingCompURL"] = Map();
    return codes;
}

int UpdateRun::PreApp(HWND hostWindow)
{
    const oxm_client::Criteria* criteria = Object();
    return criteria ? Code(criteria->ProcessPreApp(nullptr, "", prepostBlob_.c_str(), hostWindow, "en_US")) : -1;
}

int UpdateRun::Actions()
{
    const oxm_client::Criteria* criteria = Object();
    return criteria ? Code(criteria->ProcessActionBlob(kProductId, "second", actionBlob_.c_str())) : -1;
}

int UpdateRun::PostApp()
{
    const oxm_client::Criteria* criteria = Object();
    return criteria ? Code(criteria->ProcessPostApp(nullptr, "", prepostBlob_.c_str(), nullptr, "en_US")) : -1;
}

int UpdateRun::Map()
{
    const oxm_client::Criteria* criteria = Object();
    if (!criteria)
        return -1;
    // The capacity handed over is the whole buffer, 2048 bytes.
    char buffer[2048] = {};
    unsigned long capacity = sizeof buffer;
    return Code(criteria->MapMissingCompURL(
        nullptr, "", "http://x/?type=T&name=N&version=1&lang=en_US&os=Windows&osver=5.1&appid=App9lum&cpu=x86",
        buffer, capacity));
}

void UpdateRun::Unload()
{
    plugin_.Unload();
}

// Leaves the record document and the application's key alone, so a further run still finds both.
void UpdateRun::RemoveEffects()
{
    DeleteRegistryTree(HKEY_CURRENT_USER, valueKey_.Path());
    RemoveTree(temp_.Path() + L"\\written");
}

// A missing file reads as an empty string, which never equals the content.
bool UpdateRun::FileWritten() const
{
    return ReadFileBytes(temp_.Path() + L"\\written\\file.txt") == kFileContent;
}

bool UpdateRun::ValueWritten() const
{
    wchar_t value[128] = {};
    DWORD size = sizeof value;
    // The size goes in as bytes, 256 for 128 characters. The type filter makes a value of another
    // type fail, and RegGetValueW ends the text with a terminator.
    return RegGetValueW(HKEY_CURRENT_USER, valueKey_.Path().c_str(), L"Text", RRF_RT_REG_SZ, nullptr, value, &size) ==
               ERROR_SUCCESS &&
           WideString(value) == kValueText;
}

// Each successful wait takes one release away, so counting also resets: after three releases the
// first call returns 3 and the next 0.
int UpdateRun::SemaphoreReleases()
{
    int count = 0;
    while (semaphore_ && WaitForSingleObject(semaphore_, 0) == WAIT_OBJECT_0)
        ++count;
    return count;
}

WideString UpdateRun::RecordPath() const
{
    return LogFolder() + L"\\Data\\" + ToWide(kProductId) + L".oxp.xml";
}

// Names, order and versions follow the items of the action blob; a change there needs the same
// change here. The layout, with its tabs and no final line end, is part of the text.
std::string UpdateRun::CompleteRecord()
{
    std::string text = "<?xml version=\"1.0\"?>\n<DoActionItems>";
    for (const char* name : {"FaultRunValue", "FaultRunKey", "FaultRunFile", "FaultRunPing"})
        text += std::string("\n\t<") + name + " version=\"1\">\n\t</" + name + ">";
    return text + "\n</DoActionItems>";
}

// Class and title are those in the pre/post-app blob, so that the plug-in's search can match this
// window.
WideString UpdateRun::AppArguments(const wchar_t* onClose, const WideString& recordFile) const
{
    return L"--class " + windowClass_ + L" --title " + Quoted(windowTitle_) + L" --on-close " + onClose +
           L" --record " + Quoted(recordFile) + L" --lifetime 150000";
}

}  // namespace testing_support

// What the benchmarks share: the plug-in loaded beside the program, the folders the library
// uses, a figure beside its floor and how it is printed, and the pieces of the ping figures.
#pragma once

#include "client/plugin_client.h"
#include "common/timing.h"
#include "common/loopback_server.h"
#include "platform/handles.h"
#include "protocol/host_protocol.h"

#include <winsock2.h>
#include <shlobj.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

constexpr char kMapURL[] = "http://x/?type=T&name=N&version=1&lang=en_US&os=Windows&osver=5.1&appid=App9lum&cpu=x86";
constexpr wchar_t kBenchKey[] = L"Software\\OXMBench";

std::wstring LocalAppData();
std::wstring LogFolder();
std::wstring LogPath();
std::wstring DataFolder();
std::wstring TempFolder(const wchar_t* name);

constexpr char kProductId[] = "OXMBench_en_US";

// The host's semaphore, which ProcessActionBlob opens and releases once per call.
class HostSemaphore {
public:
    HostSemaphore() : handle_(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, oxm_protocol::kHostSemaphoreName)) {}

private:
    UniqueHandle handle_;
};

struct Figure {
    double measured, floor;
};

// "label   measured ms   floor ms   ratio" with the goal, if any, after it.
void PrintRatio(const char* label, double measured, double floor, const char* goal = nullptr);
Figure Medians(const std::vector<Figure>& runs);
void RemoveTree(const std::wstring& path);
void WriteBytes(const std::wstring& path, const std::string& bytes);
std::string ReadBytes(const std::wstring& path);

// The built plug-in beside the program, loaded and called through the host's client library.
class Plugin {
public:
    Plugin()
    {
        if (library_.Load(oxm_client::PluginBesideProgram()) == oxm_client::LoadStatus::Loaded)
            criteria_ = library_.Create();
    }
    bool Loaded() const { return static_cast<bool>(criteria_); }
    int Map(std::string& out)
    {
        char buffer[2048] = {};
        unsigned long capacity = sizeof buffer;
        const oxm_client::ResultCode code = criteria_.MapMissingCompURL(nullptr, "", kMapURL, buffer, capacity);
        out = buffer;
        return static_cast<int>(code);
    }
    int Actions(const std::string& productId, const std::string& blob)
    {
        return static_cast<int>(criteria_.ProcessActionBlob(productId.c_str(), "", blob.c_str()));
    }
    int PreApp(const std::string& blob, const char* language = "en_US")
    {
        return static_cast<int>(criteria_.ProcessPreApp(nullptr, "", blob.c_str(), nullptr, language));
    }

private:
    oxm_client::PluginLibrary library_;
    oxm_client::Criteria criteria_;  // destroyed before the library unloads
};

// A file item of an action blob that writes NAME.txt in folder.
std::string FileItem(const std::string& name, const std::wstring& folder);
// One request and its answer over a blocking socket to address:port; its time in milliseconds.
double BareExchange(const char* address, int port, const std::string& request);
// Ping calls of the server beside file-item calls plus the bare exchange, in pairs; prints
// the medians under label.
void PingPairs(int repeat, const testing_support::LoopbackServer& server, const char* label,
               const std::function<double()>& exchange);
// A copy of the substitute product application as Pellion.exe, and the key that names its folder.
std::wstring ProductAppFolder();
void ClearShutdownFlags();

// The figures, one file each.
void BenchMap(int repeat);
void BenchPing(int repeat);
void BenchPreAppSearch(int repeat);
void BenchActions(int repeat);
void BenchParse(int repeat);
void BenchShutdown(int repeat);
void BenchRecordSave(int repeat);
void BenchProxiedPing(int repeat);

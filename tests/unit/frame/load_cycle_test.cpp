// A host that loads the plug-in, calls it and frees it, again and again over days, keeps none of
// the plug-in's memory: what a load takes, its unloading gives back.
#include "support/loaded_plugin.h"
#include "support/log_fixture.h"
#include "support/test_support.h"
#include "common/loopback_server.h"
#include "platform/handles.h"
#include "protocol/host_protocol.h"

#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

using namespace testing_support;

namespace {

// The process's private memory (Wine answers it as the page file usage, not as PrivateUsage).
size_t PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PagefileUsage : 0;
}

// Address space reserved or committed, of every kind.
size_t UsedAddressSpace()
{
    size_t used = 0;
    MEMORY_BASIC_INFORMATION info;
    for (const char* address = nullptr; VirtualQuery(address, &info, sizeof info) == sizeof info && info.RegionSize;
         address = static_cast<const char*>(info.BaseAddress) + info.RegionSize)
        if (info.State != MEM_FREE)
            used += info.RegionSize;
    return used;
}

// One kind of action, in a blob whose version rises with each cycle so that it runs each time.
struct CycleRow {
    const char* name;
    int pings;  // per cycle
    std::function<std::string(int version, const LoopbackServer& server, const WideString& folder)> item;
};

void PrintTo(const CycleRow& row, std::ostream* out)
{
    *out << row.name;
}

class LoadCycleTest : public LogFixture, public ::testing::WithParamInterface<CycleRow> {};

TEST_P(LoadCycleTest, LoadingCallingAndFreeingAgainAndAgainKeepsNoAddressSpace)
{
    LoopbackServer server(LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n"));
    ASSERT_TRUE(server.Started());
    // The host's semaphore, without which no action runs.
    const UniqueHandle semaphore(CreateSemaphoreW(nullptr, 0, 100000, oxm_protocol::kHostSemaphoreName));
    ASSERT_TRUE(semaphore);
    ScratchFolder folder(L"load_cycle");
    const auto cycle = [&](int version) {
        {
            LoadedPlugin plugin;
            ASSERT_TRUE(plugin);
            const std::string blob = "<DoActions>" + GetParam().item(version, server, folder.Path()) + "</DoActions>";
            EXPECT_EQ(Code(plugin.Object().ProcessActionBlob("OXMLoadCycle_en_US", "", blob.c_str())), 0);
        }
        // Nothing of the call holds the module: it is unloaded, so the next load starts afresh.
        ASSERT_EQ(GetModuleHandleW(L"OXMProduct.oxp"), nullptr) << "cycle " << version;
    };
    int version = 1;
    for (; version <= 10; ++version)
        cycle(version);
    const size_t before = UsedAddressSpace();
    const size_t privateBefore = PrivateBytes();
    constexpr int kCycles = 100;
    for (int i = 0; i < kCycles; ++i, ++version)
        cycle(version);
    const size_t after = UsedAddressSpace();
    std::printf("address space %zu before, %zu after %d cycles; private %zu, %zu\n", before, after, kCycles,
                privateBefore, PrivateBytes());
    // A heap segment or two of noise; a load that kept a few hundred KiB would leave tens of MiB.
    EXPECT_LT(after, before + 16 * 1024 * 1024);
    EXPECT_EQ(server.Accepted(), GetParam().pings * (version - 1)) << "the actions did not run in every cycle";
    DeleteRegistryTree(HKEY_CURRENT_USER, L"Software\\OXMTests\\LoadCycle");
}

INSTANTIATE_TEST_SUITE_P(
    Actions, LoadCycleTest,
    ::testing::Values(
        CycleRow{"Ping", 1,
                 [](int version, const LoopbackServer& server, const WideString&) {
                     return "<URLDoActionItem name=\"CyclePing\" version=\"" + std::to_string(version) +
                            "\"><URL>http://" + server.Authority() +
                            "/locver</URL><Operation>LocVerPing</Operation></URLDoActionItem>";
                 }},
        CycleRow{"Registry", 0,
                 [](int version, const LoopbackServer&, const WideString&) {
                     return "<RegistryDoActionItem name=\"CycleValue\" version=\"" + std::to_string(version) +
                            "\"><Key>HKEY_CURRENT_USER\\Software\\OXMTests\\LoadCycle</Key><Operation>AddValue</Operation>"
                            "<ValueName>Text</ValueName><ValueType>String</ValueType><Data>x</Data></RegistryDoActionItem>"
                            "<RegistryDoActionItem name=\"CycleKey\" version=\"" + std::to_string(version) +
                            "\"><Operation>WriteKey</Operation></RegistryDoActionItem>";
                 }},
        CycleRow{"File", 0,
                 [](int version, const LoopbackServer&, const WideString& folder) {
                     return "<FileDoActionItem name=\"CycleFile\" version=\"" + std::to_string(version) + "\"><File>" +
                            ToUtf8(folder) + "\\file.txt</File><Operation>Write</Operation><Data>x</Data></FileDoActionItem>";
                 }},
        CycleRow{"Everything", 1,
                 [](int version, const LoopbackServer& server, const WideString& folder) {
                     const std::string v = std::to_string(version);
                     return "<RegistryDoActionItem name=\"AllValue\" version=\"" + v +
                            "\"><Key>HKEY_CURRENT_USER\\Software\\OXMTests\\LoadCycle</Key><Operation>AddValue</Operation>"
                            "<ValueName>Text</ValueName><ValueType>String</ValueType><Data>x</Data></RegistryDoActionItem>"
                            "<RegistryDoActionItem name=\"AllKey\" version=\"" + v +
                            "\" continue=\"yes\"><Operation>WriteKey</Operation></RegistryDoActionItem>"
                            "<FileDoActionItem name=\"AllFile\" version=\"" + v + "\"><File>" + ToUtf8(folder) +
                            "\\file.txt</File><Operation>Write</Operation><Data>x</Data></FileDoActionItem>"
                            "<URLDoActionItem name=\"AllPing\" version=\"" + v + "\"><URL>http://" + server.Authority() +
                            "/locver</URL><Operation>LocVerPing</Operation></URLDoActionItem>";
                 }}),
    [](const ::testing::TestParamInfo<CycleRow>& info) { return std::string(info.param.name); });

}  // namespace

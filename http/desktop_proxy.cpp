#include "http/desktop_proxy.h"

#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/text.h"

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <optional>

namespace {

namespace traits {
struct Internet {
    using Type = HINTERNET;
    static HINTERNET Empty() { return nullptr; }
    static void Close(HINTERNET h) { ::WinHttpCloseHandle(h); }
};
// The texts WinHTTP hands out are the caller's to free with GlobalFree.
struct GlobalText {
    using Type = LPWSTR;
    static LPWSTR Empty() { return nullptr; }
    static void Close(LPWSTR p) { ::GlobalFree(p); }
};
}  // namespace traits
using UniqueInternet = UniqueAny<traits::Internet>;
using UniqueGlobalText = UniqueAny<traits::GlobalText>;

std::string Narrow(const UniqueGlobalText& text)
{
    return text ? ToUtf8(text.get()) : std::string();
}

ProxySettings ReadUserSettings()
{
    ProxySettings settings;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
        return settings;
    const UniqueGlobalText script(config.lpszAutoConfigUrl), proxy(config.lpszProxy), bypass(config.lpszProxyBypass);
    settings.present = true;
    settings.autoDetect = config.fAutoDetect != FALSE;
    settings.pacUrl = Narrow(script);
    settings.proxy = Narrow(proxy);
    settings.bypass = Narrow(bypass);
    return settings;
}

ProxySettings ReadMachineSettings()
{
    ProxySettings settings;
    WINHTTP_PROXY_INFO info = {};
    if (!WinHttpGetDefaultProxyConfiguration(&info))
        return settings;
    const UniqueGlobalText proxy(info.lpszProxy), bypass(info.lpszProxyBypass);
    settings.present = true;
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
        settings.proxy = Narrow(proxy);
        settings.bypass = Narrow(bypass);
    }
    return settings;
}

// What auto-detection found in this process: known once it was tried; an empty url when it
// found nothing (or not in time), so that later decisions do not wait for it again.
struct DetectedScript {
    bool known = false;
    WideString url;
};

DetectedScript& Detected()
{
    static DetectedScript detected;
    return detected;
}

// One proxy script look-up on a thread of its own. WinHTTP's script download and its
// auto-detection block for as long as the network makes them (an unanswered look-up, a script
// server that never answers), with time-outs of their own far above the bound: only a thread
// the caller can stop waiting for keeps the decision within it. A worker the caller stopped
// waiting for runs to its end on its own: it holds a reference on the module (released as the
// thread exits) and on the job, so it never runs in unloaded code or freed memory.
struct ScriptJob {
    LONG references = 2;  // the caller's and the worker's
    WideString url;
    WideString script;    // the script to run, or empty to detect one first
    HMODULE module = nullptr;
    UniqueHandle finished;
    // Written by the worker: detectedUrl before detection becomes 1.
    volatile LONG detection = 0;  // 0 not done, 1 found detectedUrl, 2 found nothing
    WideString detectedUrl;
    // Written by the worker before finished is set.
    bool answered = false;
    std::string answer;
};

void ReleaseJob(ScriptJob* job)
{
    if (InterlockedDecrement(&job->references) == 0)
        delete job;
}

struct JobRelease {
    void operator()(ScriptJob* job) const { ReleaseJob(job); }
};

DWORD WINAPI RunScriptJob(void* parameter)
{
    auto* job = static_cast<ScriptJob*>(parameter);
    const HMODULE module = job->module;
    {
        const UniqueInternet session(
            WinHttpOpen(L"OXMProduct", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
        WideString script = job->script;
        if (script.empty()) {
            LPWSTR found = nullptr;
            if (session &&
                WinHttpDetectAutoProxyConfigUrl(WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A, &found) &&
                found) {
                const UniqueGlobalText owned(found);
                job->detectedUrl = owned.get();
                script = job->detectedUrl;
                InterlockedExchange(&job->detection, 1);
            } else {
                InterlockedExchange(&job->detection, 2);
            }
        }
        if (session && !script.empty()) {
            WINHTTP_AUTOPROXY_OPTIONS options = {};
            options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = script.c_str();
            options.fAutoLogonIfChallenged = FALSE;
            WINHTTP_PROXY_INFO info = {};
            if (WinHttpGetProxyForUrl(session.get(), job->url.c_str(), &options, &info)) {
                const UniqueGlobalText proxy(info.lpszProxy), bypass(info.lpszProxyBypass);
                job->answer = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && proxy ? Narrow(proxy) : "DIRECT";
                job->answered = true;
            }
        }
    }
    SetEvent(job->finished.get());
    ReleaseJob(job);
    FreeLibraryAndExitThread(module, 0);
    return 0;
}

// The script's answer for url, waited for until deadline at the latest.
std::optional<std::string> RunScript(const std::string& url, const std::string& pacUrl, uint64_t deadline)
{
    DetectedScript& detected = Detected();
    WideString script = ToWide(pacUrl);
    const bool detect = script.empty() && !detected.known;
    if (script.empty()) {
        if (detected.known && detected.url.empty())
            return std::nullopt;
        script = detected.url;
    }
    const uint64_t now = GetTicks();
    if (now >= deadline)
        return std::nullopt;

    std::unique_ptr<ScriptJob, JobRelease> job(new ScriptJob);
    job->url = ToWide(url);
    job->script = script;
    job->finished.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    bool started = false;
    if (job->finished &&
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&RunScriptJob),
                           &job->module)) {
        const UniqueHandle thread(CreateThread(nullptr, 0, RunScriptJob, job.get(), 0, nullptr));
        started = static_cast<bool>(thread);
        if (!started)
            FreeLibrary(job->module);
    }
    if (!started) {
        job->references = 1;
        if (detect)
            detected = DetectedScript{true, WideString()};
        return std::nullopt;
    }
    const DWORD waited = WaitForSingleObject(job->finished.get(), static_cast<DWORD>(deadline - now));
    if (detect) {
        const LONG state = InterlockedCompareExchange(&job->detection, 0, 0);
        detected = DetectedScript{true, state == 1 ? job->detectedUrl : WideString()};
    }
    if (waited == WAIT_OBJECT_0 && job->answered)
        return job->answer;
    return std::nullopt;
}

}  // namespace

RouteDecision DesktopRoute(const std::string& url, const std::string& host, uint32_t budgetMs)
{
    const uint64_t deadline = GetTicks() + (budgetMs < kRouteDecisionMs ? budgetMs : kRouteDecisionMs);
    const ProxySettings user = ReadUserSettings();
    const ProxySettings machine = ReadMachineSettings();
    return DecideRoute(user, machine, host, [&url, deadline](bool, const std::string& pacUrl) {
        return RunScript(url, pacUrl, deadline);
    });
}

void ForgetDetectedProxyScript()
{
    Detected() = DetectedScript();
}

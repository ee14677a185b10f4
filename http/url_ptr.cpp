#include "http/url_ptr.h"

#include "log/diagnostic_log.h"
#include "platform/clock.h"

#include <windows.h>

URLPtr::URLPtr(const std::string& url)
{
    ClearHTTPRequestRegistry();
    const HTTPRequest::InitResult init = request_.Init(url, &connection_, this);
    error_ = static_cast<int32_t>(init);
    if (init == HTTPRequest::InitResult::kRefusedURL)
        LogLine(std::string("Refused URL: ") + URLRefusalText(request_.Refusal()));
    else if (init != HTTPRequest::InitResult::kOk)
        LogLine("Error calling httpRequest.Init was " + std::to_string(error_));
    else
        RegisterHTTPRequest(&request_);
}

// The request goes first (it unregisters itself), then the connection with its socket.
URLPtr::~URLPtr() = default;

int32_t URLPtr::Fetch()
{
    return FetchUntil(GetTicks() + kFetchTimeoutMs, false);
}

int32_t URLPtr::FetchUntil(uint64_t deadline, bool endOnFailedConnect)
{
    result_ = -1;
    body_.clear();
    done_ = false;
    sent_ = false;
    connectFailed_ = false;
    endOnFailedConnect_ = endOnFailedConnect;
    // A request that Init refused or could not prepare is never stepped: nothing to wait for.
    while (!done_ && IsInitialized()) {
        if (GetTicks() >= deadline)
            break;
        PumpHTTPRequests();
        if (request_.WouldBlock() || !IsRegisteredHTTPRequest(&request_))
            WaitForProgress(deadline);
    }
    request_.Close();
    return result_;
}

void URLPtr::WaitForProgress(uint64_t deadline)
{
    const uint64_t now = GetTicks();
    if (now >= deadline)
        return;
    const uint64_t left = deadline - now;
    const uint32_t slice = static_cast<uint32_t>(left < kStepSleepMs ? left : kStepSleepMs);
    // A request that is no longer stepped (a newer URLPtr took the registry) just waits out its time.
    if (IsRegisteredHTTPRequest(&request_)) {
        const HTTPRequest::Wait wait = request_.Waiting();
        if (wait == HTTPRequest::Wait::kConnected || wait == HTTPRequest::Wait::kReadable) {
            const SocketConnection::Readiness ready =
                connection_.WaitUntilReady(wait == HTTPRequest::Wait::kConnected, slice);
            if (ready != SocketConnection::Readiness::kFailed)
                return;
            if (endOnFailedConnect_ && wait == HTTPRequest::Wait::kConnected) {
                connectFailed_ = true;
                done_ = true;
                return;
            }
        }
    }
    const uint64_t after = GetTicks();
    if (after < now + slice)
        Sleep(static_cast<DWORD>(now + slice - after));
}

void URLPtr::StateCallback(HTTPRequestState state)
{
    if (state == HTTPRequestState::kSend)
        sent_ = true;
    if (state == HTTPRequestState::kHeaders) {
        // A length that is not a plain number is no size at all.
        if (const std::optional<int32_t> length = ParseContentLength(request_.GetResponseHeader("Content-Length")))
            result_ = *length;
        done_ = true;
    } else if (state == HTTPRequestState::kBody) {
        done_ = true;
    }
}

void URLPtr::DataCallback(const char* bytes, int32_t count)
{
    if (bytes && count > 0)
        body_.append(bytes, static_cast<size_t>(count));
}

void URLPtr::ErrorCallback(int32_t code)
{
    LogLine("URLPtr::ErrorCallback passed error " + std::to_string(code));
    error_ = code;
    done_ = true;
}

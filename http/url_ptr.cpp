#include "http/url_ptr.h"

#include "log/diagnostic_log.h"
#include "platform/clock.h"

#include <windows.h>

URLPtr::URLPtr(const std::string& url)
{
    ClearHTTPRequestRegistry();
    error_ = request_.Init(url, &connection_, this);
    if (error_ != 0)
        LogLine("Error calling httpRequest.Init was " + std::to_string(error_));
    else
        RegisterHTTPRequest(&request_);
}

// The request goes first (it unregisters itself), then the connection with its socket.
URLPtr::~URLPtr() = default;

int32_t URLPtr::Fetch()
{
    result_ = -1;
    body_.clear();
    done_ = false;
    const uint64_t deadline = GetTicks() + kFetchTimeoutMs;
    while (!done_) {
        if (GetTicks() >= deadline)
            break;
        PumpHTTPRequests();
        if (request_.WouldBlock())
            Sleep(kStepSleepMs);
    }
    request_.Close();
    return result_;
}

void URLPtr::StateCallback(int32_t state)
{
    if (state == HTTPRequest::kHeaders) {
        const std::string length = request_.GetResponseHeader("Content-Length");
        if (!length.empty())
            result_ = LeadingDecimal(length);
        done_ = true;
    } else if (state == HTTPRequest::kBody) {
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

// The HTTP client the rest of the library uses: one URL, one GET, and the "Content-Length" of
// the answer within a bounded wait.
#pragma once

#include "http/http_request.h"
#include "http/socket_connection.h"

#include <cstdint>
#include <string>

class URLPtr : public HTTPRequestCallbacks {
public:
    // How long a fetch waits for the header block, in milliseconds.
    static constexpr uint64_t kFetchTimeoutMs = 3000;
    // The longest wait after a step that would have blocked.
    static constexpr unsigned kStepSleepMs = 100;

    // Makes this URL's request the only registered one.
    explicit URLPtr(const std::string& url);
    ~URLPtr() override;
    URLPtr(const URLPtr&) = delete;
    URLPtr& operator=(const URLPtr&) = delete;

    bool IsInitialized() const { return error_ == 0; }
    // Steps the request until its header block is in, it failed, or the time is up, then closes
    // it. Answers the "Content-Length" value, or -1 when there is none.
    int32_t Fetch();
    // The same until deadline (on GetTicks' clock); with endOnFailedConnect a connection
    // attempt that fails ends the fetch at once instead of waiting out the time.
    int32_t FetchUntil(uint64_t deadline, bool endOnFailedConnect);
    // Before Fetch: the request goes to this proxy (see HTTPRequest::RouteThroughProxy).
    void RouteThroughProxy(const std::string& proxyHost, int32_t proxyPort)
    {
        request_.RouteThroughProxy(proxyHost, proxyPort);
    }
    // Whether the last fetch sent the whole request text to its peer.
    bool RequestSent() const { return sent_; }
    // Whether the last fetch ended because the connection could not be made.
    bool ConnectFailed() const { return connectFailed_; }

    // Init's result (an InitResult as a number), later the code of the last ErrorCallback.
    int32_t Error() const { return error_; }
    const std::string& Body() const { return body_; }
    const HTTPRequest& Request() const { return request_; }

    void StateCallback(HTTPRequestState state) override;
    void DataCallback(const char* bytes, int32_t count) override;
    void ErrorCallback(int32_t code) override;

private:
    // After a step that would have blocked: waits for the socket, at most one step's pause and
    // never past the deadline; sleeps where the socket would answer at once without progress.
    void WaitForProgress(uint64_t deadline);

    int32_t error_ = 0;
    int32_t result_ = -1;
    bool done_ = false;
    bool sent_ = false;
    bool endOnFailedConnect_ = false;
    bool connectFailed_ = false;
    std::string body_;
    SocketConnection connection_;
    HTTPRequest request_;
};

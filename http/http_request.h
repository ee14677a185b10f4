// An HTTP/1.0 GET stepped as a state machine over a non-blocking SocketConnection, and the
// process-wide list of live requests that PumpHTTPRequests steps.
#pragma once

#include "http/http_text.h"
#include "http/socket_connection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class HTTPRequest {
public:
    // Each step does at most one socket operation and never waits.
    enum State : int32_t {
        kBuild = 0,     // build the request text
        kSocket = 1,    // create the socket
        kResolve = 2,   // resolve the host
        kConnect = 3,   // start connecting
        kWritable = 4,  // wait until the connection is made
        kSend = 5,      // send the request text
        kHeaders = 6,   // read the header block
        kStatus = 7,    // check the status
        kBody = 8,      // read the body until the server closes
        kClosing = 9,   // close the socket
        kRelease = 10,  // unregister and release the buffers
    };
    static constexpr int32_t kCapacity = 4096;

    HTTPRequest();
    ~HTTPRequest();
    HTTPRequest(const HTTPRequest&) = delete;
    HTTPRequest& operator=(const HTTPRequest&) = delete;

    // Parses the URL and prepares a request for it; 0, or -1 when an allocation failed.
    int32_t Init(const std::string& url, SocketConnection* connection, HTTPRequestCallbacks* callbacks);
    void SetRequestHeader(const std::string& name, const std::string& value);
    // The value received under exactly this name, or empty text.
    std::string GetResponseHeader(const std::string& name) const;
    void Step();
    // Closes the socket (unless that is already done) and releases the request.
    void Close();

    int32_t GetState() const { return state_; }
    bool WouldBlock() const { return wouldBlock_; }
    int32_t Status() const { return status_; }
    int32_t Port() const { return port_; }
    const std::string& Host() const { return host_; }
    const std::string& Path() const { return path_; }
    std::string RequestText() const;
    int32_t Buffered() const { return buffered_; }

private:
    void ReceiveOnce();
    void Report(int32_t finishedState);
    void FailTransport();
    void ReleaseRequestText();

    int32_t port_ = 0;
    std::string host_;
    std::string path_;
    int32_t state_ = kBuild;
    bool wouldBlock_ = false;
    std::unique_ptr<char[]> requestText_;
    int32_t requestLength_ = 0;
    int32_t sent_ = 0;
    HTTPHeaderMap requestHeaders_;
    std::unique_ptr<char[]> receiveBuffer_;
    int32_t capacity_ = kCapacity;
    int32_t buffered_ = 0;
    bool closed_ = false;
    bool statusSeen_ = false;
    int32_t status_ = 0;
    HTTPHeaderMap responseHeaders_;
    SocketConnection* connection_ = nullptr;
    HTTPRequestCallbacks* callbacks_ = nullptr;
};

// The live requests in registration order; the list does not own them.
void RegisterHTTPRequest(HTTPRequest* request);
void UnregisterHTTPRequest(const HTTPRequest* request);
void ClearHTTPRequestRegistry();
const std::vector<HTTPRequest*>& RegisteredHTTPRequests();
// Steps every registered request once, in registration order.
void PumpHTTPRequests();

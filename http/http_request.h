// An HTTP/1.0 GET stepped as a state machine over a non-blocking SocketConnection, and the
// process-wide list of live requests that PumpHTTPRequests steps.
#pragma once

#include "http/http_text.h"
#include "http/socket_connection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The states of a request in the order a request passes them. The numbers are those the
// callbacks report for a finished state.
enum class HTTPRequestState : int32_t {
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

// What a request reports while it is stepped. Called from inside the step; must not destroy
// the request.
class HTTPRequestCallbacks {
public:
    virtual ~HTTPRequestCallbacks() = default;
    // The state just finished, kBuild to kBody.
    virtual void StateCallback(HTTPRequestState state) = 0;
    // Body bytes in arrival order, at most 4095 per call; valid only during the call.
    virtual void DataCallback(const char* bytes, int32_t count) = 0;
    // 404 for a transport failure, otherwise an HTTP status of 300 or more.
    virtual void ErrorCallback(int32_t code) = 0;
};

class HTTPRequest {
public:
    // Each step does at most one socket operation and never waits.
    using State = HTTPRequestState;
    static constexpr int32_t kCapacity = 4096;

    // Results of Init; the numbers are the ones the log shows.
    enum class InitResult : int32_t {
        kOk = 0,
        kNoMemory = -1,
        kRefusedURL = -2,  // Refusal() says why; nothing will be sent
    };

    // What a step that would have blocked waits for.
    enum class Wait {
        kNone,
        kConnected,  // the connection to be made (or to fail)
        kReadable,   // bytes, or the peer's close
        kPause,      // nothing the socket can signal: a send that would block, a full buffer
    };

    HTTPRequest();
    ~HTTPRequest();
    HTTPRequest(const HTTPRequest&) = delete;
    HTTPRequest& operator=(const HTTPRequest&) = delete;

    // Reads the URL and prepares a request for it.
    [[nodiscard]] InitResult Init(const std::string& url, SocketConnection* connection, HTTPRequestCallbacks* callbacks);
    void SetRequestHeader(const std::string& name, const std::string& value);
    // After Init: connect to this proxy instead of the URL's host, and ask it for the absolute
    // form of the target ("http://host:port/path"); the "Host" header stays the URL's.
    void RouteThroughProxy(const std::string& proxyHost, int32_t proxyPort);
    // The value received under this name in any letter case, or empty text.
    std::string GetResponseHeader(const std::string& name) const;
    void Step();
    // Closes the socket (unless that is already done) and releases the request.
    void Close();

    State GetState() const { return state_; }
    bool WouldBlock() const { return wouldBlock_; }
    Wait Waiting() const { return wait_; }
    URLRefusal Refusal() const { return refusal_; }
    int32_t Status() const { return response_.status; }
    int32_t Port() const { return port_; }
    const std::string& Host() const { return host_; }
    const std::string& Path() const { return path_; }
    // The target of the request line: the path, or its absolute form through a proxy.
    std::string Target() const;
    std::string RequestText() const;
    int32_t Buffered() const { return buffered_; }

private:
    // One function per state; each does that state's one socket operation.
    void BuildRequestText();
    void CreateSocket();
    void ResolveHost();
    void StartConnecting();
    void AwaitConnection();
    void SendRequestText();
    void ReadHeaderBlock();
    void CheckStatus();
    void ReadBody();
    void CloseConnection();
    void ReleaseBuffers();

    void OnHeaderBlock(HeaderBlockState block);
    void ReceiveOnce();
    // Moves on to next and reports the state just finished.
    void Advance(State next);
    void FailTransport();
    void ReleaseRequestText();
    void WouldBlockFor(Wait wait);

    int32_t port_ = 0;
    std::string host_;
    std::string path_;
    std::string proxyHost_;  // empty for a direct request
    int32_t proxyPort_ = 0;
    State state_ = State::kBuild;
    bool wouldBlock_ = false;
    Wait wait_ = Wait::kNone;
    URLRefusal refusal_ = URLRefusal::kNone;
    std::unique_ptr<char[]> requestText_;
    int32_t requestLength_ = 0;
    int32_t sent_ = 0;
    HTTPHeaderMap requestHeaders_;
    std::unique_ptr<char[]> receiveBuffer_;
    int32_t capacity_ = kCapacity;
    int32_t buffered_ = 0;
    bool closed_ = false;
    HeaderBlock response_;  // status seen, status, response headers and what the block used
    SocketConnection* connection_ = nullptr;
    HTTPRequestCallbacks* callbacks_ = nullptr;
};

// The live requests in registration order; the list does not own them.
void RegisterHTTPRequest(HTTPRequest* request);
void UnregisterHTTPRequest(const HTTPRequest* request);
void ClearHTTPRequestRegistry();
const std::vector<HTTPRequest*>& RegisteredHTTPRequests();
bool IsRegisteredHTTPRequest(const HTTPRequest* request);
// Steps every registered request once, in registration order.
void PumpHTTPRequests();

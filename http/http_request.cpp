/*
 * Carries one HTTP GET from URL to body, a state at a time, and keeps the process-wide list of
 * requests to be stepped. Init prepares a request but does not register it; Step then runs the one
 * handler that state_ selects. A handler moves on through Advance, stays in its state to be tried
 * again, or gives up through FailTransport, which goes straight to kClosing. Header and body
 * reading share receiveBuffer_ and buffered_, so body bytes that arrive with the headers are kept
 * for ReadBody. Nothing here locks the list or a request.
 */
#include "http/http_request.h"

#include "log/diagnostic_log.h"
#include "platform/buffer.h"

#include <winsock2.h>

#include <algorithm>

namespace {
// A server's own 404 reaches ErrorCallback through CheckStatus with this same number.
constexpr int32_t kTransportFailure = 404;

// Being local to the function, the list is built at first use, so static initialisers elsewhere
// can register too.
std::vector<HTTPRequest*>& Registry()
{
    static std::vector<HTTPRequest*> requests;
    return requests;
}

}  // namespace

// Compares addresses and never follows the pointer, so PumpHTTPRequests may ask about a request
// that was destroyed meanwhile.
bool IsRegisteredHTTPRequest(const HTTPRequest* request)
{
    const auto& requests = Registry();
    return std::find(requests.begin(), requests.end(), request) != requests.end();
}

// Duplicates are not filtered: a request registered twice is stepped twice per pump.
void RegisterHTTPRequest(HTTPRequest* request)
{
    Registry().push_back(request);
}

// Removes every entry of the request and does nothing when there is none, so the destructor can
// follow ReleaseBuffers.
void UnregisterHTTPRequest(const HTTPRequest* request)
{
    auto& requests = Registry();
    requests.erase(std::remove(requests.begin(), requests.end(), request), requests.end());
}

void ClearHTTPRequestRegistry()
{
    Registry().clear();
}

// This is the live list, not a copy: registering or unregistering while walking it invalidates the
// iterators.
const std::vector<HTTPRequest*>& RegisteredHTTPRequests()
{
    return Registry();
}

void PumpHTTPRequests()
{
    // A step may unregister requests, so walk a copy and skip the ones that left meanwhile.
    const std::vector<HTTPRequest*> snapshot = Registry();
    // A request registered during the pump is not in the copy and gets its first step from the
    // next pump.
    for (HTTPRequest* request : snapshot)
        if (IsRegisteredHTTPRequest(request))
            request->Step();
}

HTTPRequest::HTTPRequest() = default;

HTTPRequest::~HTTPRequest()
{
    // The list holds bare pointers, so the entry must go before the object does. The socket is not
    // closed here; that takes Close or a kClosing step.
    UnregisterHTTPRequest(this);
    requestHeaders_.clear();
    response_.headers.clear();
}

// Resets what an earlier use left, except the request headers: those set before Init stay and are
// sent. The connection and the callbacks are borrowed and must outlive the stepping.
HTTPRequest::InitResult HTTPRequest::Init(const std::string& url, SocketConnection* connection, HTTPRequestCallbacks* callbacks)
{
    state_ = State::kBuild;
    wouldBlock_ = false;
    wait_ = Wait::kNone;
    ReleaseRequestText();
    buffered_ = 0;
    closed_ = false;
    response_ = HeaderBlock();
    capacity_ = kCapacity;
    // Until the URL is accepted the request has no peer: a refused one is never stepped.
    connection_ = nullptr;
    callbacks_ = nullptr;
    proxyHost_.clear();
    proxyPort_ = 0;
    ParsedURL parsed;
    refusal_ = ParseURL(url, parsed);
    if (refusal_ != URLRefusal::kNone)
        return InitResult::kRefusedURL;
    // Allocated before connection_ is set, so that after kNoMemory Step still finds no connection
    // and does nothing.
    receiveBuffer_ = MakeBuffer(kCapacity);
    if (!receiveBuffer_)
        return InitResult::kNoMemory;

    host_ = parsed.host;
    port_ = parsed.port;
    path_ = parsed.path;
    connection_ = connection;
    callbacks_ = callbacks;
    SetRequestHeader("Host", FormatHostHeader(host_, port_));
    return InitResult::kOk;
}

// Replaces a value set under exactly this spelling; names differing in case are separate entries.
// Only headers set before the kBuild step are sent.
void HTTPRequest::SetRequestHeader(const std::string& name, const std::string& value)
{
    requestHeaders_[name] = value;
}

// Has to come before the kBuild step, which fixes the target's form in the request text;
// ResolveHost reads the proxy again later. Init clears the route.
void HTTPRequest::RouteThroughProxy(const std::string& proxyHost, int32_t proxyPort)
{
    proxyHost_ = proxyHost;
    proxyPort_ = proxyPort;
}

std::string HTTPRequest::Target() const
{
    return proxyHost_.empty() ? path_ : "http://" + FormatHostHeader(host_, port_) + path_;
}

// CloseConnection clears the response headers, so read them before the closing step.
std::string HTTPRequest::GetResponseHeader(const std::string& name) const
{
    const auto found = response_.headers.find(name);
    return found == response_.headers.end() ? std::string() : found->second;
}

std::string HTTPRequest::RequestText() const
{
    return requestText_ ? std::string(requestText_.get(), static_cast<size_t>(requestLength_)) : std::string();
}

// The state changes before the callback runs, so GetState() inside StateCallback already gives the
// next state.
void HTTPRequest::Advance(State next)
{
    const State finished = state_;
    state_ = next;
    if (callbacks_)
        callbacks_->StateCallback(finished);
}

void HTTPRequest::WouldBlockFor(Wait wait)
{
    wouldBlock_ = true;
    wait_ = wait;
}

// Replaces any status already received and reports no finished state, only the error. The socket
// is still open at this point.
void HTTPRequest::FailTransport()
{
    response_.status = kTransportFailure;
    state_ = State::kClosing;
    if (callbacks_)
        callbacks_->ErrorCallback(kTransportFailure);
}

void HTTPRequest::ReleaseRequestText()
{
    requestText_.reset();
    requestLength_ = 0;
    sent_ = 0;
}

// Appends what one Receive brings to the buffered bytes. The outcome is left in buffered_, closed_
// and the wait for the calling handler to read.
void HTTPRequest::ReceiveOnce()
{
    if (closed_)
        return;
    if (!receiveBuffer_) {
        closed_ = true;
        return;
    }
    // One byte always stays free: of 4096, 4095 count as full. ParseHeaderLines uses the same
    // limit to recognise a line that can never end.
    if (buffered_ >= capacity_ - 1) {
        // Full: nothing arrives until the buffer is emptied, so the socket cannot tell when to
        // step again.
        WouldBlockFor(Wait::kPause);
        return;
    }
    const SocketConnection::TransferResult received =
        connection_->Receive(receiveBuffer_.get() + buffered_, capacity_ - buffered_ - 1);
    if (received.outcome == SocketConnection::Transfer::kWouldBlock)
        WouldBlockFor(Wait::kReadable);
    else if (received.outcome == SocketConnection::Transfer::kDone && received.bytes > 0)
        buffered_ += received.bytes;
    else
        closed_ = true;  // the peer's close, or a broken connection
}

void HTTPRequest::Step()
{
    // Cleared first, so that WouldBlock() and Waiting() describe the latest step only.
    wouldBlock_ = false;
    wait_ = Wait::kNone;
    if (!connection_)
        return;  // never initialised, or the URL was refused

    switch (state_) {
    case State::kBuild:
        BuildRequestText();
        break;
    case State::kSocket:
        CreateSocket();
        break;
    case State::kResolve:
        ResolveHost();
        break;
    case State::kConnect:
        StartConnecting();
        break;
    case State::kWritable:
        AwaitConnection();
        break;
    case State::kSend:
        SendRequestText();
        break;
    case State::kHeaders:
        ReadHeaderBlock();
        break;
    case State::kStatus:
        CheckStatus();
        break;
    case State::kBody:
        ReadBody();
        break;
    case State::kClosing:
        CloseConnection();
        break;
    case State::kRelease:
        ReleaseBuffers();
        break;
    }
}

void HTTPRequest::BuildRequestText()
{
    const std::string target = Target();
    const size_t length = RequestTextLength(target, requestHeaders_);
    requestText_ = MakeBuffer(length);
    if (!requestText_) {
        FailTransport();
        return;
    }
    // The buffer has exactly the measured length, so target and headers must not change between
    // measuring and writing.
    requestLength_ = static_cast<int32_t>(WriteRequestText(target, requestHeaders_, requestText_.get(), length));
    sent_ = 0;
    Advance(State::kSocket);
}

void HTTPRequest::CreateSocket()
{
    connection_->CreateSocket();
    Advance(State::kResolve);
}

void HTTPRequest::ResolveHost()
{
    // Through a proxy only the proxy's name is resolved: the service's is the proxy's business.
    if (proxyHost_.empty() ? connection_->Resolve(host_, port_) : connection_->Resolve(proxyHost_, proxyPort_))
        Advance(State::kConnect);
    else
        FailTransport();
}

void HTTPRequest::StartConnecting()
{
    connection_->Connect();
    Advance(State::kWritable);
}

void HTTPRequest::AwaitConnection()
{
    if (connection_->IsWritable())
        Advance(State::kSend);
    else
        WouldBlockFor(Wait::kConnected);  // let the caller wait instead of polling flat out
}

void HTTPRequest::SendRequestText()
{
    // A send may take part of the text. Of 120 bytes with 50 taken, the next step offers the 70
    // from offset 50.
    const SocketConnection::TransferResult sent = connection_->Send(requestText_.get() + sent_, requestLength_ - sent_);
    switch (sent.outcome) {
    case SocketConnection::Transfer::kDone:
        sent_ += sent.bytes;
        if (sent_ >= requestLength_)
            Advance(State::kHeaders);
        break;
    case SocketConnection::Transfer::kWouldBlock:
        WouldBlockFor(Wait::kPause);
        break;
    case SocketConnection::Transfer::kFailed:
        FailTransport();
        break;
    }
}

void HTTPRequest::ReadHeaderBlock()
{
    ReceiveOnce();
    // A close before the empty line is a failure, even when the status line was already read.
    if (closed_) {
        FailTransport();
        return;
    }
    if (buffered_ <= 0)
        return;
    const HeaderLinesResult parsed = ParseHeaderLines(receiveBuffer_.get(), buffered_, capacity_, response_);
    // Once the block is complete, these remaining bytes are the start of the body; ReadBody hands
    // them over.
    buffered_ = parsed.buffered;
    OnHeaderBlock(parsed.state);
}

void HTTPRequest::OnHeaderBlock(HeaderBlockState block)
{
    switch (block) {
    case HeaderBlockState::kIncomplete:
        break;
    case HeaderBlockState::kComplete:
        Advance(State::kStatus);
        break;
    case HeaderBlockState::kNoResultCode:
        LogLine("Did not get HTTP result code");
        FailTransport();
        break;
    case HeaderBlockState::kTooLarge:
    case HeaderBlockState::kLineTooLong:
        FailTransport();
        break;
    }
}

void HTTPRequest::CheckStatus()
{
    // Redirects are not followed: a 301 is reported as an error just like a 500, and its body is
    // not read.
    if (response_.status < 300) {
        Advance(State::kBody);
        return;
    }
    // The state stays: the error is reported again at every step until the caller closes.
    LogLine("HTTP Result: " + std::to_string(response_.status));
    if (callbacks_)
        callbacks_->ErrorCallback(response_.status);
}

// The peer's close ends the body; no Content-Length is consulted. With 300 bytes left from the
// headers and 1000 received, the first callback gets 1300.
void HTTPRequest::ReadBody()
{
    ReceiveOnce();
    if (buffered_ > 0) {
        if (callbacks_)
            callbacks_->DataCallback(receiveBuffer_.get(), buffered_);
        buffered_ = 0;
    }
    // Tested after the delivery, so bytes still buffered when the peer closes are not lost.
    if (closed_)
        Advance(State::kClosing);
}

// Leaves response_.status alone, so Status() still answers afterwards. The state stays kClosing
// until Close is called.
void HTTPRequest::CloseConnection()
{
    connection_->CloseSocket();
    ReleaseRequestText();
    response_.headers.clear();
    response_.statusSeen = false;
    response_.lines = 0;
    response_.bytes = 0;
    buffered_ = 0;
    closed_ = false;
}

void HTTPRequest::ReleaseBuffers()
{
    // Takes the request off the list so that later pumps no longer step it.
    UnregisterHTTPRequest(this);
    ReleaseRequestText();
    receiveBuffer_.reset();
    requestHeaders_.clear();
    response_.headers.clear();
}

void HTTPRequest::Close()
{
    if (state_ != State::kClosing) {
        state_ = State::kClosing;
        Step();
    }
    // Set directly rather than through Advance, so neither closing nor releasing is reported to
    // the callbacks.
    state_ = State::kRelease;
    Step();
}

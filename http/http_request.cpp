#include "http/http_request.h"

#include "log/diagnostic_log.h"
#include "platform/buffer.h"

#include <winsock2.h>

#include <algorithm>

namespace {
constexpr int32_t kTransportFailure = 404;

std::vector<HTTPRequest*>& Registry()
{
    static std::vector<HTTPRequest*> requests;
    return requests;
}

}  // namespace

bool IsRegisteredHTTPRequest(const HTTPRequest* request)
{
    const auto& requests = Registry();
    return std::find(requests.begin(), requests.end(), request) != requests.end();
}

void RegisterHTTPRequest(HTTPRequest* request)
{
    Registry().push_back(request);
}

void UnregisterHTTPRequest(const HTTPRequest* request)
{
    auto& requests = Registry();
    requests.erase(std::remove(requests.begin(), requests.end(), request), requests.end());
}

void ClearHTTPRequestRegistry()
{
    Registry().clear();
}

const std::vector<HTTPRequest*>& RegisteredHTTPRequests()
{
    return Registry();
}

void PumpHTTPRequests()
{
    // A step may unregister requests, so walk a copy and skip the ones that left meanwhile.
    const std::vector<HTTPRequest*> snapshot = Registry();
    for (HTTPRequest* request : snapshot)
        if (IsRegisteredHTTPRequest(request))
            request->Step();
}

HTTPRequest::HTTPRequest() = default;

HTTPRequest::~HTTPRequest()
{
    UnregisterHTTPRequest(this);
    requestHeaders_.clear();
    response_.headers.clear();
}

int32_t HTTPRequest::Init(const std::string& url, SocketConnection* connection, HTTPRequestCallbacks* callbacks)
{
    state_ = kBuild;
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
    ParsedURL parsed;
    refusal_ = ParseURL(url, parsed);
    if (refusal_ != URLRefusal::kNone)
        return kInitRefusedURL;
    receiveBuffer_ = MakeBuffer(kCapacity);
    if (!receiveBuffer_)
        return kInitNoMemory;

    host_ = parsed.host;
    port_ = parsed.port;
    path_ = parsed.path;
    connection_ = connection;
    callbacks_ = callbacks;
    SetRequestHeader("Host", FormatHostHeader(host_, port_));
    return kInitOk;
}

void HTTPRequest::SetRequestHeader(const std::string& name, const std::string& value)
{
    requestHeaders_[name] = value;
}

std::string HTTPRequest::GetResponseHeader(const std::string& name) const
{
    const auto found = response_.headers.find(name);
    return found == response_.headers.end() ? std::string() : found->second;
}

std::string HTTPRequest::RequestText() const
{
    return requestText_ ? std::string(requestText_.get(), static_cast<size_t>(requestLength_)) : std::string();
}

void HTTPRequest::Report(int32_t finishedState)
{
    if (callbacks_)
        callbacks_->StateCallback(finishedState);
}

void HTTPRequest::WouldBlockFor(Wait wait)
{
    wouldBlock_ = true;
    wait_ = wait;
}

void HTTPRequest::FailTransport()
{
    response_.status = kTransportFailure;
    state_ = kClosing;
    if (callbacks_)
        callbacks_->ErrorCallback(kTransportFailure);
}

void HTTPRequest::ReleaseRequestText()
{
    requestText_.reset();
    requestLength_ = 0;
    sent_ = 0;
}

void HTTPRequest::ReceiveOnce()
{
    if (closed_)
        return;
    if (!receiveBuffer_) {
        closed_ = true;
        return;
    }
    if (buffered_ >= capacity_ - 1) {
        // Full: nothing arrives until the buffer is emptied, so the socket cannot tell when to
        // step again.
        WouldBlockFor(Wait::kPause);
        return;
    }
    bool wouldBlock = false;
    const int32_t received =
        connection_->Receive(receiveBuffer_.get() + buffered_, capacity_ - buffered_ - 1, wouldBlock);
    if (received > 0)
        buffered_ += received;
    else if (received == 0)
        closed_ = true;
    else if (wouldBlock)
        WouldBlockFor(Wait::kReadable);
    else
        closed_ = true;
}

void HTTPRequest::Step()
{
    wouldBlock_ = false;
    wait_ = Wait::kNone;
    if (!connection_)
        return;  // never initialised, or the URL was refused

    switch (state_) {
    case kBuild: {
        const size_t length = RequestTextLength(path_, requestHeaders_);
        requestText_ = MakeBuffer(length);
        if (!requestText_) {
            FailTransport();
            break;
        }
        requestLength_ = static_cast<int32_t>(WriteRequestText(path_, requestHeaders_, requestText_.get(), length));
        sent_ = 0;
        state_ = kSocket;
        Report(kBuild);
        break;
    }
    case kSocket:
        connection_->CreateSocket();
        state_ = kResolve;
        Report(kSocket);
        break;
    case kResolve:
        if (connection_->Resolve(host_, port_) == 0) {
            state_ = kConnect;
            Report(kResolve);
        } else {
            FailTransport();
        }
        break;
    case kConnect:
        connection_->Connect();
        state_ = kWritable;
        Report(kConnect);
        break;
    case kWritable:
        if (connection_->IsWritable()) {
            state_ = kSend;
            Report(kWritable);
        } else {
            // Still connecting: let the caller wait instead of polling flat out.
            WouldBlockFor(Wait::kConnected);
        }
        break;
    case kSend: {
        bool wouldBlock = false;
        const int32_t sent = connection_->Send(requestText_.get() + sent_, requestLength_ - sent_, wouldBlock);
        if (sent >= 0) {
            sent_ += sent;
            if (sent_ >= requestLength_) {
                state_ = kHeaders;
                Report(kSend);
            }
        } else if (wouldBlock) {
            WouldBlockFor(Wait::kPause);
        } else {
            FailTransport();
        }
        break;
    }
    case kHeaders: {
        ReceiveOnce();
        if (closed_) {
            FailTransport();
            break;
        }
        if (buffered_ <= 0)
            break;
        const HeaderLinesResult parsed = ParseHeaderLines(receiveBuffer_.get(), buffered_, capacity_, response_);
        buffered_ = parsed.buffered;
        switch (parsed.state) {
        case HeaderBlockState::kIncomplete:
            break;
        case HeaderBlockState::kComplete:
            state_ = kStatus;
            Report(kHeaders);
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
        break;
    }
    case kStatus:
        if (response_.status >= 300) {
            LogLine("HTTP Result: " + std::to_string(response_.status));
            if (callbacks_)
                callbacks_->ErrorCallback(response_.status);
        } else {
            state_ = kBody;
            Report(kStatus);
        }
        break;
    case kBody:
        ReceiveOnce();
        if (buffered_ > 0) {
            if (callbacks_)
                callbacks_->DataCallback(receiveBuffer_.get(), buffered_);
            buffered_ = 0;
        }
        if (closed_) {
            state_ = kClosing;
            Report(kBody);
        }
        break;
    case kClosing:
        connection_->CloseSocket();
        ReleaseRequestText();
        response_.headers.clear();
        response_.statusSeen = false;
        response_.lines = 0;
        response_.bytes = 0;
        buffered_ = 0;
        closed_ = false;
        break;
    case kRelease:
        UnregisterHTTPRequest(this);
        ReleaseRequestText();
        receiveBuffer_.reset();
        requestHeaders_.clear();
        response_.headers.clear();
        break;
    default:
        break;
    }
}

void HTTPRequest::Close()
{
    if (state_ != kClosing) {
        state_ = kClosing;
        Step();
    }
    state_ = kRelease;
    Step();
}

/*
 * Serves scripted answers to HTTP clients from a thread of its own. The constructor binds, listens
 * and starts Serve, which accepts one connection at a time and passes it to Handle; that reads the
 * request, records it and then answers, stays silent or closes as the LoopbackAnswer says. Waits
 * are cut into short polls that check stop_, so Stop can join the thread soon even while a client
 * hangs. The recorded requests are shared with the callers under mutex_, and requestRead_ wakes
 * those waiting for them.
 */
#include "common/loopback_server.h"

#include <ws2tcpip.h>

#include <chrono>

namespace testing_support {

namespace {
// How long one wait for the client may take before the server gives the connection up.
constexpr unsigned kClientWaitMs = 10000;
// The length of one poll, and so roughly how long a waiting loop takes to notice stop_.
constexpr unsigned kPollMs = 10;

sockaddr_in Loopback(int port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    return address;
}

// True when the socket has something to read (or was closed) within ms.
bool Readable(SOCKET s, unsigned ms)
{
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(s, &readSet);
    // timeval takes seconds and microseconds: 1500 ms becomes 1 and 500000.
    timeval wait = {static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    return select(0, &readSet, nullptr, nullptr, &wait) == 1;
}

// True when the socket can take more bytes within ms.
bool Writable(SOCKET s, unsigned ms)
{
    fd_set writeSet;
    FD_ZERO(&writeSet);
    FD_SET(s, &writeSet);
    timeval wait = {static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    return select(0, nullptr, &writeSet, nullptr, &wait) == 1;
}
}  // namespace

LoopbackAnswer LoopbackAnswer::Text(std::string response, bool closeAfter)
{
    LoopbackAnswer answer;
    answer.chunks.push_back(std::move(response));
    answer.closeAfter = closeAfter;
    return answer;
}

// The last piece may be shorter: 10 bytes with a size of 4 give pieces of 4, 4 and 2. The size
// must be above 0, because the loop advances by it.
LoopbackAnswer LoopbackAnswer::Pieces(const std::string& response, size_t size, unsigned delayMs)
{
    LoopbackAnswer answer;
    for (size_t at = 0; at < response.size(); at += size)
        answer.chunks.push_back(response.substr(at, size));
    answer.chunkDelayMs = delayMs;
    return answer;
}

LoopbackAnswer LoopbackAnswer::Chunks(std::vector<std::string> chunks, unsigned delayMs)
{
    LoopbackAnswer answer;
    answer.chunks = std::move(chunks);
    answer.chunkDelayMs = delayMs;
    return answer;
}

LoopbackAnswer LoopbackAnswer::Silent()
{
    LoopbackAnswer answer;
    answer.mode = kSilent;
    return answer;
}

LoopbackAnswer LoopbackAnswer::CloseAtOnce()
{
    LoopbackAnswer answer;
    answer.mode = kCloseAtOnce;
    return answer;
}

LoopbackAnswer LoopbackAnswer::Endless(std::vector<std::string> chunks, std::function<std::string(size_t)> make,
                                       unsigned delayMs)
{
    LoopbackAnswer answer;
    answer.chunks = std::move(chunks);
    answer.endless = std::move(make);
    answer.chunkDelayMs = delayMs;
    return answer;
}

LoopbackServer::LoopbackServer(LoopbackAnswer answer) : LoopbackServer(std::move(answer), "127.0.0.1", 0) {}

// A failure at any step leaves port_ at 0 and no thread running, which is what Started() reports.
LoopbackServer::LoopbackServer(LoopbackAnswer answer, const std::string& host, int port)
    : answer_(std::move(answer)), address_(host)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return;
    // Remembered so that the destructor calls WSACleanup only after a WSAStartup that succeeded.
    started_ = true;
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ == INVALID_SOCKET)
        return;
    sockaddr_in address = Loopback(port);
    address.sin_addr.s_addr = inet_addr(address_.c_str());
    int length = sizeof address;
    // With port 0 the system picks a free port at bind, and getsockname is what reveals its
    // number.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(listener_);
        listener_ = INVALID_SOCKET;
        return;
    }
    port_ = ntohs(address.sin_port);
    // Started last, when the listener and port are set, because Serve uses the listener at once.
    thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer()
{
    Stop();
    if (started_)
        WSACleanup();
}

// Can be called again, as the destructor does after an explicit Stop: by then the thread is no
// longer joinable and the listener is already invalid.
void LoopbackServer::Stop()
{
    stop_ = true;
    // The join comes before the close, so Serve never polls a socket that has been closed under
    // it.
    if (thread_.joinable())
        thread_.join();
    if (listener_ != INVALID_SOCKET) {
        closesocket(listener_);
        listener_ = INVALID_SOCKET;
    }
}

std::string LoopbackServer::Authority() const
{
    return address_ + ":" + std::to_string(port_);
}

std::vector<std::string> LoopbackServer::Requests() const
{
    // Returns a copy made under the lock, since the server thread may be adding a request.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool LoopbackServer::WaitForRequests(size_t count, unsigned timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return requestRead_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return requests_.size() >= count; });
}

// Sleeps in steps so that Stop can interrupt it: 25 ms is slept as 10, 10 and 5. Returns false
// when the server is stopping.
bool LoopbackServer::PauseMs(unsigned ms) const
{
    for (unsigned waited = 0; waited < ms && !stop_; waited += kPollMs)
        Sleep(ms - waited < kPollMs ? ms - waited : kPollMs);
    return !stop_;
}

void LoopbackServer::Serve()
{
    while (!stop_) {
        // Polling before accept keeps the thread from blocking there when no client comes, which
        // would hold up Stop.
        if (!Readable(listener_, kPollMs))
            continue;
        const SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            continue;
        ++accepted_;
        Handle(client);
        closesocket(client);
    }
}

// A client that stops reading without closing must not hold the server (and Stop) in a send.
bool LoopbackServer::SendAll(SOCKET client, const std::string& bytes) const
{
    size_t at = 0;
    // Counts the ms since the last progress. Any bytes sent reset it, so a slow client that keeps
    // reading is not cut off.
    unsigned idle = 0;
    while (at < bytes.size()) {
        const int sent = send(client, bytes.data() + at, static_cast<int>(bytes.size() - at), 0);
        if (sent > 0) {
            at += static_cast<size_t>(sent);
            idle = 0;
            continue;
        }
        // A full send buffer is the one error worth retrying, and it is given up after 10,000 ms
        // without progress or when the server stops.
        if (sent == 0 || WSAGetLastError() != WSAEWOULDBLOCK || stop_ || idle >= kClientWaitMs)
            return false;
        if (!Writable(client, kPollMs))
            idle += kPollMs;
    }
    return true;
}

void LoopbackServer::Handle(SOCKET client)
{
    if (answer_.mode == LoopbackAnswer::kCloseAtOnce)
        return;
    u_long nonBlocking = 1;
    // In non-blocking mode a send to a full buffer returns at once, which SendAll relies on to
    // keep checking stop_.
    ioctlsocket(client, FIONBIO, &nonBlocking);
    // Small pieces leave one by one instead of being gathered into one segment.
    BOOL noDelay = TRUE;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    if (!ReadRequest(client))
        return;
    if (answer_.mode == LoopbackAnswer::kSilent) {
        HoldUntilClosed(client);
        return;
    }
    for (size_t i = 0; i < answer_.chunks.size(); ++i) {
        if (i > 0 && !PauseMs(answer_.chunkDelayMs))
            return;
        if (!SendAll(client, answer_.chunks[i]))
            return;
    }
    if (answer_.endless) {
        // Until the client gives up: a failed send means it closed.
        for (size_t i = 0; !stop_; ++i) {
            // The pause also separates the last chunk from the first endless text. With no chunks,
            // the first text goes out without delay.
            if ((i > 0 || !answer_.chunks.empty()) && !PauseMs(answer_.chunkDelayMs))
                return;
            if (!SendAll(client, answer_.endless(i)))
                return;
        }
        return;
    }
    if (answer_.closeAfter)
        shutdown(client, SD_SEND);
    else
        HoldUntilClosed(client);
}

// Reads up to the blank line that ends the headers and does not wait for a body. Returns false if
// that line never came.
bool LoopbackServer::ReadRequest(SOCKET client)
{
    std::string request;
    unsigned idle = 0;
    // The whole text is searched each time, because the four bytes may be split between two reads.
    while (!stop_ && request.find("\r\n\r\n") == std::string::npos) {
        if (!Readable(client, kPollMs)) {
            idle += kPollMs;
            if (idle >= kClientWaitMs)
                break;
            continue;
        }
        char bytes[1024];
        const int received = recv(client, bytes, sizeof bytes, 0);
        if (received <= 0)
            break;
        request.append(bytes, static_cast<size_t>(received));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Incomplete requests are recorded too, so a client that closes without sending anything
        // adds an empty string and counts for WaitForRequests.
        requests_.push_back(request);
    }
    requestRead_.notify_all();
    return request.find("\r\n\r\n") != std::string::npos;
}

void LoopbackServer::HoldUntilClosed(SOCKET client)
{
    while (!stop_) {
        if (!Readable(client, kPollMs))
            continue;
        char bytes[256];
        // Further bytes are read and dropped; 0 means the client closed, and a negative result is
        // an error.
        if (recv(client, bytes, sizeof bytes, 0) <= 0)
            return;
    }
}

// Returns 0 on failure. Nothing reserves the port afterwards, so it should be used soon.
int UnusedLoopbackPort()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 0;
    int port = 0;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s != INVALID_SOCKET) {
        sockaddr_in address = Loopback(0);
        int length = sizeof address;
        if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        closesocket(s);
    }
    // Balances the WSAStartup above. Winsock counts these calls, so a server that is running keeps
    // its own start-up.
    WSACleanup();
    return port;
}

}  // namespace testing_support

// A small HTTP server on 127.0.0.1 for the tests: it listens on an ephemeral port, runs on a
// thread of the test process, records each request it reads and answers as it was told.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct LoopbackAnswer {
    enum Mode {
        kAnswer,       // read the request, then write the chunks
        kSilent,       // read the request and never answer
        kCloseAtOnce,  // close each connection as soon as it is accepted
    };
    Mode mode = kAnswer;
    // Written one after another, each with a send of its own.
    std::vector<std::string> chunks;
    // Pause before every chunk but the first, so that each arrives on its own.
    unsigned chunkDelayMs = 0;
    // Close the connection after the last chunk; otherwise hold it until the client closes.
    bool closeAfter = true;
    // When set, after the chunks: the texts it makes for 0, 1, 2, ... each sent in turn (with the
    // same pause) until the client closes or the server stops.
    std::function<std::string(size_t)> endless;

    static LoopbackAnswer Text(std::string response, bool closeAfter = true);
    // The response cut into pieces of `size` bytes with a pause between them.
    static LoopbackAnswer Pieces(const std::string& response, size_t size, unsigned delayMs);
    // The response as the given pieces, delayMs apart.
    static LoopbackAnswer Chunks(std::vector<std::string> chunks, unsigned delayMs);
    static LoopbackAnswer Silent();
    static LoopbackAnswer CloseAtOnce();
    // chunks, then endless texts from make, delayMs apart.
    static LoopbackAnswer Endless(std::vector<std::string> chunks, std::function<std::string(size_t)> make,
                                  unsigned delayMs);
};

class LoopbackServer {
public:
    explicit LoopbackServer(LoopbackAnswer answer);
    // On another loopback address (such as 127.0.0.2, where a proxy must not share the service's
    // address), or on a port of its choosing (0: any free one).
    LoopbackServer(LoopbackAnswer answer, const std::string& address, int port);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Whether the server is listening; Port() is 0 otherwise.
    bool Started() const { return port_ != 0; }
    int Port() const { return port_; }
    // "ADDRESS:PORT", the way a URL or "Host" header names the server.
    std::string Authority() const;

    // Everything each connection sent up to the end of its header block, oldest first.
    std::vector<std::string> Requests() const;
    // Waits up to timeoutMs until `count` requests have been read.
    bool WaitForRequests(size_t count, unsigned timeoutMs) const;
    // Connections accepted so far.
    int Accepted() const { return accepted_.load(); }

    // Ends the thread and closes every socket; also done by the destructor.
    void Stop();

private:
    void Serve();
    void Handle(SOCKET client);
    bool ReadRequest(SOCKET client);
    void HoldUntilClosed(SOCKET client);
    bool PauseMs(unsigned ms) const;
    bool SendAll(SOCKET client, const std::string& bytes) const;

    LoopbackAnswer answer_;
    bool started_ = false;
    SOCKET listener_ = INVALID_SOCKET;
    std::string address_ = "127.0.0.1";
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable requestRead_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A port of 127.0.0.1 that nothing listens on (bound for a moment, then released).
int UnusedLoopbackPort();

}  // namespace testing_support

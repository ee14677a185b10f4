// One Windows Sockets start-up with one non-blocking IPv4 TCP socket and its destination. No
// operation waits but WaitUntilReady.
#pragma once

#include "platform/text.h"

#include <winsock2.h>

#include "platform/handles.h"

#include <cstdint>

namespace handle_traits {
struct Socket {
    using Type = SOCKET;
    static SOCKET Empty() { return INVALID_SOCKET; }
    static void Close(SOCKET s) { ::closesocket(s); }
};
}  // namespace handle_traits

using UniqueSocket = UniqueAny<handle_traits::Socket>;

class SocketConnection {
public:
    SocketConnection();
    ~SocketConnection();
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    // A new socket, switched to non-blocking mode; a failure leaves the socket invalid, and the
    // steps after it fail on their own.
    void CreateSocket();
    // A dotted IPv4 literal is used as it is, anything else is looked up; false when that fails.
    [[nodiscard]] bool Resolve(const Utf8String& host, int32_t port);
    // Starts connecting; errors (the usual would-block among them) are logged and ignored.
    void Connect();
    // Whether the socket is ready for writing right now (the connection is made).
    bool IsWritable();

    enum class Readiness {
        kReady,     // the next step can make progress
        kTimedOut,  // nothing happened within the time
        kFailed,    // a failed connect, or no socket to wait on: waiting again returns at once
    };
    // Waits up to ms: while connecting for the socket to become writable (or the attempt to
    // fail), otherwise for it to become readable.
    Readiness WaitUntilReady(bool connecting, uint32_t ms);
    enum class Transfer {
        kDone,        // bytes moved; a receive of 0 bytes means the peer closed
        kWouldBlock,  // nothing moved now; try again later
        kFailed,
    };
    struct TransferResult {
        Transfer outcome = Transfer::kFailed;
        int32_t bytes = 0;  // only for kDone
    };
    // One send or recv.
    [[nodiscard]] TransferResult Send(const char* bytes, int32_t count);
    [[nodiscard]] TransferResult Receive(char* buffer, int32_t capacity);
    // Safe to call any number of times.
    void CloseSocket();

    SOCKET Socket() const { return socket_.get(); }
    const sockaddr_in& Address() const { return address_; }

private:
    WSADATA startupData_;
    UniqueSocket socket_;
    sockaddr_in address_;
};

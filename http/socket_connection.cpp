/*
 * Holds one Winsock start-up, one non-blocking TCP socket and the address it connects to. The
 * calls build on each other: CreateSocket and Resolve fill the socket and address that Connect
 * uses, WaitUntilReady tells when the connection stands or data is in, and Send and Receive then
 * move bytes. Both report through TransferOf, which keeps "try again later" apart from a real
 * failure.
 */
#include "http/socket_connection.h"

#include "log/diagnostic_log.h"

#include <winsock2.h>

#include <cstring>
#include <string>

namespace {
SocketConnection::TransferResult TransferOf(int result)
{
    if (result != SOCKET_ERROR)
        return {SocketConnection::Transfer::kDone, result};
    // Read at once, since a later Winsock call may overwrite the error code.
    const int error = WSAGetLastError();
    const bool wouldBlock = error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
    return {wouldBlock ? SocketConnection::Transfer::kWouldBlock : SocketConnection::Transfer::kFailed, 0};
}
}  // namespace

SocketConnection::SocketConnection()
{
    std::memset(&startupData_, 0, sizeof startupData_);
    std::memset(&address_, 0, sizeof address_);
    const int started = WSAStartup(MAKEWORD(2, 2), &startupData_);
    if (started != 0)
        LogLine("Error calling WSAStartup: " + std::to_string(started));
}

SocketConnection::~SocketConnection()
{
    // Closed here because members are destroyed only after this body, when WSACleanup would
    // already have run.
    CloseSocket();
    // Matches the start-up whether or not it succeeded.
    WSACleanup();
}

void SocketConnection::CreateSocket()
{
    socket_.reset(::socket(AF_INET, SOCK_STREAM, 0));
    if (socket_) {
        u_long nonBlocking = 1;
        ioctlsocket(socket_.get(), FIONBIO, &nonBlocking);
    }
}

bool SocketConnection::Resolve(const Utf8String& host, int32_t port)
{
    std::memset(&address_, 0, sizeof address_);
    const unsigned long literal = inet_addr(host.c_str());
    if (literal != INADDR_NONE) {
        // inet_addr already answers in network byte order, so nothing is swapped here; the port
        // below needs htons.
        address_.sin_addr.s_addr = literal;
    } else {
        const hostent* entry = gethostbyname(host.c_str());
        if (!entry || !entry->h_addr_list || !entry->h_addr_list[0] || entry->h_length <= 0) {
            LogLine("Could not get host address for " + host);
            return false;
        }
        size_t length = static_cast<size_t>(entry->h_length);
        if (length > sizeof address_.sin_addr)
            length = sizeof address_.sin_addr;
        std::memcpy(&address_.sin_addr, entry->h_addr_list[0], length);
    }
    address_.sin_family = AF_INET;
    address_.sin_port = htons(static_cast<u_short>(port));
    return true;
}

void SocketConnection::Connect()
{
    // On a non-blocking socket connect normally returns an error with WSAEWOULDBLOCK while the
    // attempt goes on; its outcome shows in WaitUntilReady.
    if (::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address_), sizeof address_) < 0)
        LogLine("Ignoring socket connect error " + std::to_string(WSAGetLastError()));
}

bool SocketConnection::IsWritable()
{
    fd_set writeSet;
    FD_ZERO(&writeSet);
    FD_SET(socket_.get(), &writeSet);
    timeval immediately = {0, 0};
    return ::select(0, nullptr, &writeSet, nullptr, &immediately) == 1;
}

SocketConnection::Readiness SocketConnection::WaitUntilReady(bool connecting, uint32_t ms)
{
    if (!socket_)
        return Readiness::kFailed;
    fd_set readSet, writeSet, errorSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&errorSet);
    // A connect that fails is reported in the error set, not the write set.
    if (connecting) {
        FD_SET(socket_.get(), &writeSet);
        FD_SET(socket_.get(), &errorSet);
    } else {
        FD_SET(socket_.get(), &readSet);
    }
    // Splits ms into seconds and microseconds: 1500 becomes 1 and 500000.
    timeval wait = {static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    const int ready = ::select(0, connecting ? nullptr : &readSet, connecting ? &writeSet : nullptr,
                               connecting ? &errorSet : nullptr, &wait);
    // The error set is looked at before the count, since a failed connect also makes select return
    // more than 0.
    if (ready < 0 || (connecting && FD_ISSET(socket_.get(), &errorSet)))
        return Readiness::kFailed;
    return ready == 0 ? Readiness::kTimedOut : Readiness::kReady;
}

SocketConnection::TransferResult SocketConnection::Send(const char* bytes, int32_t count)
{
    // A non-blocking send may take fewer bytes than count; the result says how many, and the
    // caller has to offer the rest again.
    return TransferOf(::send(socket_.get(), bytes, count, 0));
}

SocketConnection::TransferResult SocketConnection::Receive(char* buffer, int32_t capacity)
{
    return TransferOf(::recv(socket_.get(), buffer, capacity, 0));
}

void SocketConnection::CloseSocket()
{
    socket_.reset();
}

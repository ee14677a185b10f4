// The socket transport on real Winsock sockets of 127.0.0.1.
#include "http/socket_connection.h"

#include "support/log_fixture.h"
#include "common/loopback_server.h"
#include "log/diagnostic_log.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;

namespace {

// Drives SocketConnection step by step in the order a fetch needs: CreateSocket, Resolve, Connect,
// a wait or poll until writable, then Send and Receive. The peers are loopback servers that answer
// or stay silent, or an unused port that refuses the connection. The fixture holds a Winsock
// start-up of its own, so raw socket calls still work after a connection has cleaned up, and the
// tests can check handles from outside the class.
class SocketConnectionTest : public LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override
    {
        WSACleanup();
        LogFixture::TearDown();
    }

    // Whether s is still an open socket of this process.
    static bool IsOpenSocket(SOCKET s)
    {
        // Reading SO_TYPE changes nothing on the socket and works whether or not it is connected.
        // It fails for a handle that is already closed.
        int type = 0;
        int length = sizeof type;
        return getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0;
    }
};

TEST_F(SocketConnectionTest, CloseSocketTwiceClosesOnce)
{
    SocketConnection connection;
    EXPECT_EQ(connection.Socket(), INVALID_SOCKET);
    connection.CloseSocket();  // nothing to close yet

    connection.CreateSocket();
    const SOCKET first = connection.Socket();
    ASSERT_NE(first, INVALID_SOCKET);
    ASSERT_TRUE(IsOpenSocket(first));
    connection.CloseSocket();
    // Closing must also forget the handle. That is what leaves the second CloseSocket below with
    // nothing to close.
    EXPECT_EQ(connection.Socket(), INVALID_SOCKET);
    EXPECT_FALSE(IsOpenSocket(first));

    // A socket opened now may well get the freed handle value: a second close must leave it be.
    const SOCKET other = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(other, INVALID_SOCKET);
    connection.CloseSocket();
    EXPECT_TRUE(IsOpenSocket(other));
    closesocket(other);
}

TEST_F(SocketConnectionTest, EachConnectionCleansUpExactlyItsOwnStartUp)
{
    // Winsock counts start-ups. The fixture holds one, and each pass goes to two and back to one.
    // A single clean-up too many would bring the count to zero, and socket() after the loop would
    // fail.
    for (int i = 0; i < 3; ++i) {
        SocketConnection connection;
        connection.CreateSocket();
    }
    // The fixture's own start-up still holds: sockets can still be made.
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET) << WSAGetLastError();
    closesocket(s);
}

TEST_F(SocketConnectionTest, CreatedSocketDoesNotBlock)
{
    SocketConnection connection;
    connection.CreateSocket();
    LoopbackServer server(LoopbackAnswer::Silent());
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(connection.Resolve("127.0.0.1", server.Port()));
    connection.Connect();
    // Connect returns before the connection is made, so the test polls for it: 200 tries of 10 ms,
    // about two seconds at most.
    for (int i = 0; i < 200 && !connection.IsWritable(); ++i)
        Sleep(10);
    ASSERT_TRUE(connection.IsWritable());

    // Nothing to read from a silent server: a blocking socket would hang here.
    char buffer[16];
    EXPECT_EQ(connection.Receive(buffer, sizeof buffer).outcome, SocketConnection::Transfer::kWouldBlock);
}

TEST_F(SocketConnectionTest, ResolveFillsFamilyPortAndAddress)
{
    SocketConnection connection;
    ASSERT_TRUE(connection.Resolve("127.0.0.1", 8081));
    const sockaddr_in& address = connection.Address();
    EXPECT_EQ(address.sin_family, AF_INET);
    // The port is stored in network byte order. Without ntohs, 8081 (0x1F91) would read as 0x911F
    // on a little-endian machine.
    EXPECT_EQ(ntohs(address.sin_port), 8081);
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), 0x7f000001u);

    // The second Resolve on the same object overwrites the first address, and this time a name has
    // to be looked up.
    ASSERT_TRUE(connection.Resolve("localhost", 80));
    EXPECT_EQ(ntohl(connection.Address().sin_addr.s_addr), 0x7f000001u);
    EXPECT_TRUE(LogTexts().empty());
}

TEST_F(SocketConnectionTest, UnresolvableHostLogsOneLine)
{
    SocketConnection connection;
    EXPECT_FALSE(connection.Resolve("no-such-host.invalid", 80));
    CloseLog();
    const std::vector<std::string> expected = {"Could not get host address for no-such-host.invalid"};
    EXPECT_EQ(LogTexts(), expected);
}

TEST_F(SocketConnectionTest, RefusedConnectionLogsTheIgnoredWouldBlockAndNeverBecomesWritable)
{
    SocketConnection connection;
    connection.CreateSocket();
    ASSERT_TRUE(connection.Resolve("127.0.0.1", UnusedLoopbackPort()));
    connection.Connect();
    bool writable = false;
    // Twenty polls of 10 ms give the refusal about 200 ms to arrive; at no point may it pass for a
    // made connection.
    for (int i = 0; i < 20 && !writable; ++i) {
        writable = connection.IsWritable();
        Sleep(10);
    }
    EXPECT_FALSE(writable);
    CloseLog();
    // 10035 is WSAEWOULDBLOCK, the usual result of connect on a non-blocking socket. It says that
    // the attempt is under way, not that it failed.
    EXPECT_TRUE(HasLine(LogTexts(), "Ignoring socket connect error 10035"));
}

// The fetch loop relies on this: a refused connect is reported through the error set at once,
// and again at every further wait, so the loop must not wait on it again without a pause.
TEST_F(SocketConnectionTest, WaitSeesARefusedConnectAtOnceEveryTime)
{
    SocketConnection connection;
    connection.CreateSocket();
    ASSERT_TRUE(connection.Resolve("127.0.0.1", UnusedLoopbackPort()));
    connection.Connect();
    for (int i = 0; i < 3; ++i) {
        const DWORD start = GetTickCount();
        EXPECT_EQ(connection.WaitUntilReady(true, 2000), SocketConnection::Readiness::kFailed) << i;
        // Less than the 2000 ms limit means that the failure itself ended the wait and not the
        // timeout.
        EXPECT_LT(GetTickCount() - start, 2000u) << i;
    }
    EXPECT_FALSE(connection.IsWritable());
}

TEST_F(SocketConnectionTest, WaitTellsAMadeConnectionAndArrivingBytesFromSilence)
{
    LoopbackServer server(LoopbackAnswer::Text("HTTP/1.0 200 OK\r\n\r\n"));
    LoopbackServer silent(LoopbackAnswer::Silent());
    ASSERT_TRUE(server.Started() && silent.Started());

    SocketConnection quiet;
    quiet.CreateSocket();
    ASSERT_TRUE(quiet.Resolve("127.0.0.1", silent.Port()));
    quiet.Connect();
    // The system completes the TCP connection even if the server never sends a byte, so the write
    // wait succeeds against a silent server too.
    ASSERT_EQ(quiet.WaitUntilReady(true, 5000), SocketConnection::Readiness::kReady);
    EXPECT_TRUE(quiet.IsWritable());
    // Nothing is sent either way: the read wait runs its whole time.
    EXPECT_EQ(quiet.WaitUntilReady(false, 150), SocketConnection::Readiness::kTimedOut);

    SocketConnection answered;
    answered.CreateSocket();
    ASSERT_TRUE(answered.Resolve("127.0.0.1", server.Port()));
    answered.Connect();
    ASSERT_EQ(answered.WaitUntilReady(true, 5000), SocketConnection::Readiness::kReady);
    const char request[] = "GET / HTTP/1.0\r\n\r\n";
    // sizeof counts the terminating zero, which must not go out: 19 - 1 = 18 bytes are sent.
    const SocketConnection::TransferResult sent = answered.Send(request, sizeof request - 1);
    ASSERT_EQ(sent.outcome, SocketConnection::Transfer::kDone);
    ASSERT_EQ(sent.bytes, static_cast<int32_t>(sizeof request - 1));
    EXPECT_EQ(answered.WaitUntilReady(false, 5000), SocketConnection::Readiness::kReady);
    char buffer[64];
    const SocketConnection::TransferResult received = answered.Receive(buffer, sizeof buffer);
    EXPECT_EQ(received.outcome, SocketConnection::Transfer::kDone);
    // TCP may deliver the answer in parts, so the test asks only that some bytes arrived and not
    // how many.
    EXPECT_GT(received.bytes, 0);
}

TEST_F(SocketConnectionTest, WaitWithoutSocketFailsAtOnce)
{
    SocketConnection connection;
    // A missing socket is reported as kFailed and not kTimedOut, so a caller does not take it for
    // a peer that is merely silent.
    EXPECT_EQ(connection.WaitUntilReady(true, 2000), SocketConnection::Readiness::kFailed);
    EXPECT_EQ(connection.WaitUntilReady(false, 2000), SocketConnection::Readiness::kFailed);
}

TEST_F(SocketConnectionTest, SendWithoutSocketFailsWithoutWouldBlock)
{
    SocketConnection connection;
    // kWouldBlock would invite the caller to try again later, which cannot help while there is no
    // socket.
    EXPECT_EQ(connection.Send("x", 1).outcome, SocketConnection::Transfer::kFailed);
    char buffer[4];
    EXPECT_EQ(connection.Receive(buffer, sizeof buffer).outcome, SocketConnection::Transfer::kFailed);
}

}  // namespace

// The request state machine stepped by hand against a loopback server, with callbacks that
// record what they were told.
#include "http/http_request.h"

#include "support/log_fixture.h"
#include "common/loopback_server.h"
#include "log/diagnostic_log.h"
#include "platform/clock.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>

using namespace testing_support;

namespace {

// The states a request passes without waiting for the network.
constexpr HTTPRequest::State kBeforeConnected[] = {HTTPRequest::State::kBuild, HTTPRequest::State::kSocket,
                                                   HTTPRequest::State::kResolve, HTTPRequest::State::kConnect};

struct Recorder : HTTPRequestCallbacks {
    std::vector<int32_t> states;
    std::vector<int32_t> errors;
    std::string body;
    int32_t largestData = 0;

    void StateCallback(HTTPRequestState state) override { states.push_back(static_cast<int32_t>(state)); }
    void DataCallback(const char* bytes, int32_t count) override
    {
        body.append(bytes, static_cast<size_t>(count));
        largestData = std::max(largestData, count);
    }
    void ErrorCallback(int32_t code) override { errors.push_back(code); }
};

class HTTPRequestTest : public LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        ClearHTTPRequestRegistry();
    }
    void TearDown() override
    {
        ClearHTTPRequestRegistry();
        LogFixture::TearDown();
    }

    // Steps the way a fetch does (a short pause after a would-block step) until done() holds.
    static bool StepUntil(HTTPRequest& request, const std::function<bool()>& done, unsigned timeoutMs = 5000)
    {
        const uint64_t deadline = GetTicks() + timeoutMs;
        while (!done()) {
            if (GetTicks() >= deadline)
                return false;
            request.Step();
            if (request.WouldBlock())
                Sleep(5);
        }
        return true;
    }

    SocketConnection connection_;
    Recorder recorder_;
};

TEST_F(HTTPRequestTest, FullExchangeReportsEveryStateAndPassesTheBodyAsReceived)
{
    const std::string bigPart(10000, 'b');
    LoopbackServer server(LoopbackAnswer::Chunks(
        {"HTTP/1.0 200 OK\r\nContent-Length: 10016\r\n\r\n0123456789", "abcdef", bigPart}, 100));
    ASSERT_TRUE(server.Started());

    HTTPRequest request;
    ASSERT_EQ(request.Init("http://" + server.Authority() + "/file", &connection_, &recorder_), HTTPRequest::InitResult::kOk);
    ASSERT_TRUE(StepUntil(request, [&] { return request.GetState() == HTTPRequest::State::kClosing; }));

    const std::vector<int32_t> expectedStates = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(recorder_.states, expectedStates);
    EXPECT_TRUE(recorder_.errors.empty());
    EXPECT_EQ(request.Status(), 200);
    EXPECT_EQ(recorder_.body, "0123456789abcdef" + bigPart);
    EXPECT_LE(recorder_.largestData, 4095);

    // Reaching the closing state releases the socket, the request text and the answer's headers.
    request.Step();
    EXPECT_EQ(request.GetState(), HTTPRequest::State::kClosing);
    EXPECT_EQ(connection_.Socket(), INVALID_SOCKET);
    EXPECT_EQ(request.RequestText(), "");
    EXPECT_EQ(request.GetResponseHeader("Content-Length"), "");

    request.Close();
    EXPECT_EQ(request.GetState(), HTTPRequest::State::kRelease);
    EXPECT_EQ(recorder_.states, expectedStates);
}

TEST_F(HTTPRequestTest, ErrorStatusIsReportedAgainAtEveryStepAndNotFollowed)
{
    LoopbackServer server(LoopbackAnswer::Text("HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:1/\r\n\r\n"));
    ASSERT_TRUE(server.Started());

    HTTPRequest request;
    ASSERT_EQ(request.Init("http://" + server.Authority() + "/", &connection_, &recorder_), HTTPRequest::InitResult::kOk);
    ASSERT_TRUE(StepUntil(request, [&] { return !recorder_.errors.empty(); }));
    EXPECT_EQ(request.GetState(), HTTPRequest::State::kStatus);
    request.Step();
    request.Step();
    EXPECT_EQ(request.GetState(), HTTPRequest::State::kStatus);
    EXPECT_EQ(recorder_.errors, (std::vector<int32_t>{302, 302, 302}));
    EXPECT_EQ(recorder_.states, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    request.Close();
    EXPECT_EQ(server.Accepted(), 1);

    CloseLog();
    const auto lines = LogTexts();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "HTTP Result: 302"), 3);
}

TEST_F(HTTPRequestTest, StepWhileStillConnectingReportsWouldBlock)
{
    HTTPRequest request;
    ASSERT_EQ(request.Init("http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/", &connection_, &recorder_),
              HTTPRequest::InitResult::kOk);
    for (const HTTPRequest::State state : kBeforeConnected) {
        ASSERT_EQ(request.GetState(), state);
        request.Step();
        EXPECT_FALSE(request.WouldBlock()) << "state " << static_cast<int32_t>(state);
    }
    // A refused connection never becomes writable: every step in that state must let the caller sleep.
    for (int i = 0; i < 5; ++i) {
        Sleep(20);
        request.Step();
        EXPECT_EQ(request.GetState(), HTTPRequest::State::kWritable);
        EXPECT_TRUE(request.WouldBlock());
        EXPECT_EQ(request.Waiting(), HTTPRequest::Wait::kConnected);
    }
    EXPECT_EQ(recorder_.states, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(recorder_.errors.empty());
}

TEST_F(HTTPRequestTest, HeaderLineThatFillsTheBufferFailsAtOnce)
{
    LoopbackServer server(LoopbackAnswer::Text("HTTP/1.0 200 OK\r\nX-Long: " + std::string(8000, 'a'), false));
    ASSERT_TRUE(server.Started());

    HTTPRequest request;
    ASSERT_EQ(request.Init("http://" + server.Authority() + "/", &connection_, &recorder_), HTTPRequest::InitResult::kOk);
    ASSERT_TRUE(StepUntil(request, [&] { return !recorder_.errors.empty(); }));
    EXPECT_EQ(recorder_.errors, std::vector<int32_t>{404});
    EXPECT_EQ(request.GetState(), HTTPRequest::State::kClosing);
    EXPECT_EQ(request.Status(), 404);
    EXPECT_EQ(recorder_.states, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    request.Close();
}

TEST_F(HTTPRequestTest, WaitingSaysWhatTheSocketMustDoNext)
{
    LoopbackServer server(LoopbackAnswer::Silent());
    ASSERT_TRUE(server.Started());
    HTTPRequest request;
    ASSERT_EQ(request.Init("http://" + server.Authority() + "/", &connection_, &recorder_), HTTPRequest::InitResult::kOk);
    for (size_t i = 0; i < std::size(kBeforeConnected); ++i) {
        request.Step();
        EXPECT_EQ(request.Waiting(), HTTPRequest::Wait::kNone);
    }
    ASSERT_TRUE(StepUntil(request, [&] { return request.GetState() == HTTPRequest::State::kHeaders; }));
    request.Step();
    EXPECT_TRUE(request.WouldBlock());
    EXPECT_EQ(request.Waiting(), HTTPRequest::Wait::kReadable);
    request.Close();
}

TEST_F(HTTPRequestTest, RefusedURLIsNeverSent)
{
    LoopbackServer server(LoopbackAnswer::Text("HTTP/1.0 200 OK\r\n\r\n"));
    ASSERT_TRUE(server.Started());
    HTTPRequest request;
    EXPECT_EQ(request.Init("http://" + server.Authority() + "/a\r\nX-Injected: 1", &connection_, &recorder_),
              HTTPRequest::InitResult::kRefusedURL);
    EXPECT_EQ(request.Refusal(), URLRefusal::kUnsafeByte);
    for (int i = 0; i < 12; ++i)
        request.Step();
    EXPECT_EQ(request.GetState(), HTTPRequest::State::kBuild);
    EXPECT_EQ(request.RequestText(), "");
    EXPECT_EQ(connection_.Socket(), INVALID_SOCKET);
    EXPECT_TRUE(recorder_.states.empty());
    request.Close();
    server.Stop();
    EXPECT_EQ(server.Accepted(), 0);
}

TEST_F(HTTPRequestTest, UnresolvableHostFailsWith404AndCloses)
{
    HTTPRequest request;
    ASSERT_EQ(request.Init("http://no-such-host.invalid/x", &connection_, &recorder_), HTTPRequest::InitResult::kOk);
    request.Step();
    request.Step();
    request.Step();
    EXPECT_EQ(request.GetState(), HTTPRequest::State::kClosing);
    EXPECT_EQ(request.Status(), 404);
    EXPECT_EQ(recorder_.errors, (std::vector<int32_t>{404}));
    EXPECT_EQ(recorder_.states, (std::vector<int32_t>{0, 1}));
}

TEST_F(HTTPRequestTest, InitPreparesTheHostHeaderAndTheRequestText)
{
    HTTPRequest request;
    ASSERT_EQ(request.Init("h:82/p?q#f", &connection_, &recorder_), HTTPRequest::InitResult::kOk);
    EXPECT_EQ(request.Host(), "h");
    EXPECT_EQ(request.Port(), 82);
    EXPECT_EQ(request.Path(), "/p?q");
    request.SetRequestHeader("Accept", "*/*");
    request.Step();
    EXPECT_EQ(request.RequestText(), "GET /p?q HTTP/1.0\r\nAccept: */*\r\nHost: h:82\r\n\r\n");
    request.Close();
}

TEST_F(HTTPRequestTest, RegistryStepsInOrderAndForgetsClosedAndDestroyedRequests)
{
    HTTPRequest first;
    auto second = std::make_unique<HTTPRequest>();
    ASSERT_EQ(first.Init("http://127.0.0.1:1/", &connection_, &recorder_), HTTPRequest::InitResult::kOk);
    SocketConnection otherConnection;
    Recorder otherRecorder;
    ASSERT_EQ(second->Init("http://127.0.0.1:2/", &otherConnection, &otherRecorder), HTTPRequest::InitResult::kOk);
    RegisterHTTPRequest(&first);
    RegisterHTTPRequest(second.get());

    PumpHTTPRequests();
    EXPECT_EQ(first.GetState(), HTTPRequest::State::kSocket);
    EXPECT_EQ(second->GetState(), HTTPRequest::State::kSocket);

    first.Close();
    EXPECT_EQ(RegisteredHTTPRequests(), (std::vector<HTTPRequest*>{second.get()}));
    PumpHTTPRequests();
    EXPECT_EQ(first.GetState(), HTTPRequest::State::kRelease);
    EXPECT_EQ(second->GetState(), HTTPRequest::State::kResolve);

    second.reset();
    EXPECT_TRUE(RegisteredHTTPRequests().empty());
    PumpHTTPRequests();  // nothing dangling is stepped
}

}  // namespace

// THTTPClient against a loopback server of the test's own: the response as the server wrote it, the bound on
// the body, the response time-out on the manual clock, and the refusals that keep a request what it was asked.
#include "rtl/HttpClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "rtl/Clock.h"

namespace rtl {
namespace {

// Accepts one connection on 127.0.0.1, reads the request head and answers with AResponse (or nothing at all
// until Stop when AResponse is empty).
class TOneShotServer {
 public:
  explicit TOneShotServer(std::string AResponse) : FResponse(std::move(AResponse)) {
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    ::listen(FListen, 1);
    FThread = std::thread([this] { Serve(); });
  }
  ~TOneShotServer() {
    FStop = true;
    ::shutdown(FListen, SHUT_RDWR);
    ::close(FListen);
    if (FThread.joinable()) FThread.join();
  }
  std::string Url(const std::string& APath = "/") const { return "http://127.0.0.1:" + std::to_string(FPort) + APath; }
  // Resolves once the request head has arrived.
  std::future<std::string> Request() { return FRequest.get_future(); }

 private:
  void Serve() {
    const int c = ::accept(FListen, nullptr, nullptr);
    if (c < 0) return;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    FRequest.set_value(head);
    if (FResponse.empty()) {
      while (!FStop) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && ::recv(c, buf, sizeof buf, 0) <= 0) break;  // the client gave up
      }
    } else {
      for (size_t sent = 0; sent < FResponse.size();) {
        const ssize_t n = ::send(c, FResponse.data() + sent, FResponse.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the client stopped reading
        sent += static_cast<size_t>(n);
      }
    }
    ::close(c);
  }
  std::string FResponse;
  int FListen = -1;
  uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  std::promise<std::string> FRequest;
  std::thread FThread;
};

TEST(THTTPClient, AnswersStatusReasonAndEveryHeaderInOrder) {
  TOneShotServer server(
      "HTTP/1.1 201 Made It\r\nX-A: 1\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\nContent-Length: 4\r\n\r\nbody");
  THTTPClient client;
  client.ContentType = "text/plain";
  client.AddHeader("X-Empty", "");
  const std::string body = "sent";
  const THTTPResponse r = client.Execute("PUT", server.Url("/x"), &body);
  EXPECT_EQ(r.StatusCode, 201);
  EXPECT_EQ(r.StatusText, "Made It");
  ASSERT_EQ(r.Headers.size(), 4u);
  EXPECT_EQ(r.Headers[1].Name + "=" + r.Headers[1].Value, "Set-Cookie=a=1");
  EXPECT_EQ(r.Headers[2].Name + "=" + r.Headers[2].Value, "Set-Cookie=b=2");
  EXPECT_EQ(r.Content, "body");
  EXPECT_FALSE(r.ContentTruncated);
  const std::string head = server.Request().get();
  EXPECT_EQ(head.rfind("PUT /x HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("Content-Type: text/plain\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("X-Empty:\r\n"), std::string::npos) << head;
}

TEST(THTTPClient, KeepsNoMoreOfTheBodyThanAllowed) {
  TOneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 4000000\r\n\r\n" + std::string(4000000, 'z'));
  THTTPClient client;
  client.MaxContentBytes = 1000;
  const THTTPResponse r = client.Execute("GET", server.Url());
  EXPECT_EQ(r.Content, std::string(1000, 'z'));
  EXPECT_TRUE(r.ContentTruncated);
}

TEST(THTTPClient, GivesUpWhenTheServerDoesNotAnswerWithinTheResponseTimeout) {
  TManualClockScope manual;
  TOneShotServer server("");
  THTTPClient client;
  client.ResponseTimeout = 30000;
  auto call = std::async(std::launch::async, [&] { return client.Execute("GET", server.Url()); });
  server.Request().wait();
  // The client looks at the clock between its waits on the socket; move time on until it has seen it.
  for (int i = 0; call.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++i) {
    ASSERT_LT(i, 1200) << "the time-out never struck";
    Clock::Advance(std::chrono::seconds(31));
  }
  try {
    call.get();
    FAIL() << "no time-out";
  } catch (const ENetHTTPClientException& e) {
    EXPECT_EQ(e.Message(), "The server did not respond within 30000 ms");
  }
}

TEST(THTTPClient, RefusesWhatWouldChangeTheRequest) {
  THTTPClient client;
  // Control characters in a value (a proxy may end the line at VT or FF), names that are no token.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"X-A", "1\r\nX-Injected: 2"}, {"X-A", "1\vX-Injected: 2"}, {"X-A", "1\fX-Injected: 2"},
           {"X-A", "1\x1b"}, {"X-A", "1\x7f"}, {"X-A\nX-B", "1"}, {"", "1"}, {"X-A: 1", "2"},
           {std::string("X\0A", 3), "1"}, {"X A", "1"}, {"X-A ", "1"}, {"X\tA", "1"}, {"X\vA", "1"},
           {"X(A)", "1"}, {"X-\xc3\xa4", "1"}})
    EXPECT_THROW(client.AddHeader(name, value), EArgumentException) << name << "|" << value;
  // Tabs, blanks and text beyond ASCII are values like any other; every token character is a name.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"X-A", "a\tb c"}, {"X-A", "gr\xc3\xbc\xc3\x9f"}, {"!#$%&'*+-.^_`|~09azAZ", "1"}})
    EXPECT_NO_THROW(THTTPClient().AddHeader(name, value)) << name << "|" << value;
  for (const char* url : {"ftp://127.0.0.1/", "file:///etc/passwd", "gopher://127.0.0.1/", "127.0.0.1"})
    EXPECT_THROW(client.Execute("GET", url), ENetHTTPClientException) << url;
}

TEST(THTTPClient, AContentTypeWithAControlCharacterIsRefusedAndNothingIsSent) {
  TOneShotServer server("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
  THTTPClient client;
  const std::string body = "x";
  for (const std::string& type : {std::string("text/plain\r\nX-Injected: yes"), std::string("text/plain\nX: 1"),
                                  std::string("text/plain\rX"), std::string("text/plain\0x", 12),
                                  std::string("text/plain\vX-Injected: yes")}) {
    client.ContentType = type;
    EXPECT_THROW(client.Execute("POST", server.Url(), &body), EArgumentException) << type;
  }
  client.ContentType = "text/plain";
  EXPECT_EQ(client.Execute("POST", server.Url(), &body).StatusCode, 204) << "the first request to arrive";
  EXPECT_EQ(server.Request().get().find("X-Injected"), std::string::npos);
}

}  // namespace
}  // namespace rtl

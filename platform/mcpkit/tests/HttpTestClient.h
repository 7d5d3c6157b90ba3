// A blocking HTTP/1.1 client over loopback for the transport tests: keep-alive requests and raw bytes. Compiled once
// in its own library, so only that unit instantiates Boost.Beast's client templates.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mcpkit::testing {

struct THttpReply {
  int Status = 0;
  std::map<std::string, std::string> Headers;  // lower-case names
  std::string Body;
  bool Closed = false;  // the server closed instead of answering
};

class THttpTestClient {
 public:
  explicit THttpTestClient(uint16_t port, const std::string& address = "127.0.0.1");
  ~THttpTestClient();
  THttpTestClient(const THttpTestClient&) = delete;
  THttpTestClient& operator=(const THttpTestClient&) = delete;

  THttpReply Send(const std::string& method, const std::string& target, const std::string& body = {},
                  std::vector<std::pair<std::string, std::string>> headers = {}, bool defaultHost = true);

  // Writes bytes as they are and reads one answer.
  THttpReply SendRaw(const std::string& bytes);
  void SendRawNoRead(const std::string& bytes);
  THttpReply Read();

  // Reads the head of an event stream answer, then its events one by one.
  std::string ReadStreamHead();
  std::string ReadEvent();
  std::string ReadUntil(const std::string& delimiter);

  // True when the server closes the connection (reads until end of stream).
  bool WaitForClose();

 private:
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace mcpkit::testing

// The blocking HTTP/1.1 test client over Boost.Beast.
#include "HttpTestClient.h"

#include <cctype>
#include <chrono>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace mcpkit::testing {

// Holds one TCP connection to the server and runs blocking HTTP/1.1 exchanges over it; the outer
// class only forwards its calls here. Whole answers go through Read, which parses them out of
// FBuffer, while event streams go through ReadUntil, which cuts raw bytes out of FPending.
// ReadUntil takes over what Read left in FBuffer, but Read does not look into FPending, so a
// connection that has switched to stream reading should stay with it.
class THttpTestClient::TImpl {
 public:
  TImpl(uint16_t port, const std::string& address) : FPort(port) {
    FStream.expires_after(std::chrono::seconds(20));  // hang guard only
    // No error code is passed, so a refused connection raises from the constructor.
    FStream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address(address), port));
  }

  THttpReply Send(const std::string& method, const std::string& target, const std::string& body,
                  std::vector<std::pair<std::string, std::string>> headers, bool defaultHost) {
    namespace http = boost::beast::http;
    http::request<http::string_body> req(http::string_to_verb(method), target, 11);
    if (defaultHost) req.set(http::field::host, "127.0.0.1:" + std::to_string(FPort));
    req.set(http::field::accept, "application/json, text/event-stream");
    if (!body.empty()) req.set(http::field::content_type, "application/json");
    // set replaces a field of the same name, so a caller's header overrides the defaults above,
    // and of two equal names the last one stays.
    for (auto& [n, v] : headers) req.set(n, v);
    req.body() = body;
    // Derives the length header from the body, so it has to follow the assignment of the body.
    req.prepare_payload();
    THttpReply reply;
    boost::beast::error_code ec;
    FStream.expires_after(std::chrono::seconds(20));
    http::write(FStream, req, ec);
    if (ec) {
      reply.Closed = true;
      return reply;
    }
    return Read();
  }

  // Writes bytes as they are and reads one answer.
  THttpReply SendRaw(const std::string& bytes) {
    boost::beast::error_code ec;
    // The error is left unread on purpose of the flow: the outcome shows in the Read that follows,
    // as an answer or as Closed.
    boost::asio::write(FStream, boost::asio::buffer(bytes), ec);
    return Read();
  }

  void SendRawNoRead(const std::string& bytes) {
    boost::beast::error_code ec;
    boost::asio::write(FStream, boost::asio::buffer(bytes), ec);
  }

  THttpReply Read() {
    namespace http = boost::beast::http;
    THttpReply reply;
    http::response_parser<http::string_body> parser;
    // Raises Beast's default body limit, past which the read would end in an error and look like
    // Closed.
    parser.body_limit(64 * 1024 * 1024);
    boost::beast::error_code ec;
    // The read may fetch bytes beyond this answer; they stay in FBuffer, where the next call finds
    // them.
    http::read(FStream, FBuffer, parser, ec);
    if (ec) {
      reply.Closed = true;
      return reply;
    }
    auto& res = parser.get();
    reply.Status = res.result_int();
    for (auto& f : res) {
      std::string name(f.name_string().data(), f.name_string().size());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A header sent more than once keeps its last value only.
      reply.Headers[name] = std::string(f.value().data(), f.value().size());
    }
    reply.Body = res.body();
    return reply;
  }

  // Reads the head of an event stream answer, then its events one by one.
  std::string ReadStreamHead() { return ReadUntil("\r\n\r\n"); }
  std::string ReadEvent() { return ReadUntil("\n\n"); }

  // Gives the text up to and including the delimiter and keeps the rest: with "a\n\nb\n\n"
  // received, the first ReadEvent gives "a\n\n" and the second "b\n\n" without touching the
  // socket.
  std::string ReadUntil(const std::string& delimiter) {
    if (FBuffer.size() > 0) {
      FPending += boost::beast::buffers_to_string(FBuffer.data());
      FBuffer.consume(FBuffer.size());
    }
    size_t at;
    while ((at = FPending.find(delimiter)) == std::string::npos) {
      char chunk[4096];
      boost::beast::error_code ec;
      size_t n = FStream.socket().read_some(boost::asio::buffer(chunk), ec);
      // An empty result means the connection ended or failed first; the incomplete part stays in
      // FPending.
      if (ec) return {};
      FPending.append(chunk, n);
    }
    std::string part = FPending.substr(0, at + delimiter.size());
    FPending.erase(0, at + delimiter.size());
    return part;
  }

  // True when the server closes the connection (reads until end of stream).
  bool WaitForClose() {
    char buffer[256];
    boost::beast::error_code ec;
    while (!ec) FStream.socket().read_some(boost::asio::buffer(buffer), ec);
    return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
  }

 private:
  // Declared before FStream, which is built on it and must be destroyed first.
  boost::asio::io_context FIoc;
  boost::beast::tcp_stream FStream{FIoc};
  boost::beast::flat_buffer FBuffer;
  std::string FPending;
  uint16_t FPort;
};

THttpTestClient::THttpTestClient(uint16_t port, const std::string& address)
    : FImpl(std::make_unique<TImpl>(port, address)) {}
// Defaulted here because unique_ptr needs the complete TImpl to delete it.
THttpTestClient::~THttpTestClient() = default;

THttpReply THttpTestClient::Send(const std::string& method, const std::string& target, const std::string& body,
                                 std::vector<std::pair<std::string, std::string>> headers, bool defaultHost) {
  return FImpl->Send(method, target, body, std::move(headers), defaultHost);
}
THttpReply THttpTestClient::SendRaw(const std::string& bytes) { return FImpl->SendRaw(bytes); }
void THttpTestClient::SendRawNoRead(const std::string& bytes) { FImpl->SendRawNoRead(bytes); }
THttpReply THttpTestClient::Read() { return FImpl->Read(); }
std::string THttpTestClient::ReadStreamHead() { return FImpl->ReadStreamHead(); }
std::string THttpTestClient::ReadEvent() { return FImpl->ReadEvent(); }
std::string THttpTestClient::ReadUntil(const std::string& delimiter) { return FImpl->ReadUntil(delimiter); }
bool THttpTestClient::WaitForClose() { return FImpl->WaitForClose(); }

}  // namespace mcpkit::testing

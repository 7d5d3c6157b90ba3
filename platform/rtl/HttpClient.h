// An HTTP client over libcurl in the manner of the RTL's THTTPClient: time-outs for connecting and for the
// response, a content type and custom headers, only http and https, verified TLS, and a bound on what it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

RTL_EXCEPTION(ENetHTTPClientException, Exception);

struct THTTPHeader {
  std::string Name, Value;
};

struct THTTPResponse {
  int StatusCode = 0;
  std::string StatusText;
  // The final response's headers in the order it sent them; a repeated name stays repeated.
  std::vector<THTTPHeader> Headers;
  std::string Content;  // the body's bytes, at most MaxContentBytes of them
  bool ContentTruncated = false;  // the server sent more than that; the rest was not read
};

class THTTPClient {
 public:
  // Milliseconds to get a connection, and to wait for the response's next data once connected.
  int32_t ConnectionTimeout = 60000;
  int32_t ResponseTimeout = 60000;
  // Sent as the Content-Type header with every request when not empty (a custom header of that name wins);
  // Execute raises EArgumentException when it holds a control character other than tab.
  std::string ContentType;
  size_t MaxContentBytes = std::numeric_limits<size_t>::max();
  // A response whose headers are larger fails.
  size_t MaxHeaderBytes = 256 * 1024;

  // Raises EArgumentException for a name that is not an HTTP token (empty, or holding a blank, ":" or a control
  // character) and for a value holding a control character other than tab (CR, LF, NUL, VT, FF ...), which
  // would let the text become a header or a request of its own.
  void AddHeader(const std::string& AName, const std::string& AValue);
  // The check AddHeader makes, for a header set another way.
  static void CheckHeader(const std::string& AName, const std::string& AValue);
  // Sends the request ("GET", "POST", "PUT", "DELETE" ...; the body only when ABody is given) and reads the
  // response; redirects are followed (at most 5). Raises ENetHTTPClientException for a URL that is not http or
  // https, a failed connection, TLS failure (certificates are verified), a time-out or a transfer error; an
  // HTTP error status is a response like any other.
  THTTPResponse Execute(const std::string& AMethod, const std::string& AUrl, const std::string* ABody = nullptr);

 private:
  std::vector<THTTPHeader> FHeaders;
};

}  // namespace rtl
ZANT_PLATFORM_END

// http_request: one diagnostic HTTP request from the developer's machine, answered with status, headers and body.
#include "Zant.MCP.Tool.HttpRequest.h"

#include <chrono>

#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Clock.h"
#include "rtl/HttpClient.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

constexpr size_t kBodyChars = 10000;
// More bytes than kBodyChars characters can take in UTF-8 (at most 3 per UTF-16 unit): enough to tell whether
// the body is longer, and all that is read of a larger one.
constexpr size_t kBodyBytes = 3 * kBodyChars + 4;

// A header value as JSON writes it: a string unchanged, any other value in its JSON text.
std::string MemberText(const rtl::TJson& AValue) { return AValue.is_string() ? AValue.get<std::string>() : rtl::JsonToString(AValue); }

// The body decoded as UTF-8 (ill-formed bytes as U+FFFD) and cut to kBodyChars characters.
std::string BodyText(const rtl::THTTPResponse& AResponse) {
  std::u16string wide = rtl::Utf8ToUtf16(AResponse.Content);
  if (wide.size() <= kBodyChars && !AResponse.ContentTruncated) return rtl::Utf16ToUtf8(wide);
  size_t cut = kBodyChars;
  if (cut > 0 && wide[cut - 1] >= 0xD800 && wide[cut - 1] <= 0xDBFF) --cut;  // never half a surrogate pair
  wide.resize(cut);
  return rtl::Utf16ToUtf8(wide) + "... (truncated)";
}

// A line break, another control character or a blank in a name would let an argument add headers or a request
// of its own, or end the request's head where a server or proxy splits it.
std::string UnsafeHeaderText(const rtl::EArgumentException& AError) {
  return "Error: " + AError.Message() +
         " - header names may hold only letters, digits and !#$%&'*+-.^_`|~, and header values no control "
         "characters (CR, LF, NUL, VT, FF ...) but tab. Nothing was sent";
}

TMcpToolResult HttpRequest(const std::string&, const std::string&) {
  const std::string url = rtl::Trim(GetParamStr("url"));
  if (url.empty()) return ToolErrorResult("Error: url is required");
  const std::string lowerUrl = rtl::LowerCase(url);
  if (!rtl::StartsText("http://", lowerUrl) && !rtl::StartsText("https://", lowerUrl))
    return ToolErrorResult("Error: only http:// and https:// URLs are supported - nothing was sent. Got \"" + url + "\"");
  const std::string methodArg = GetParamStr("method");
  std::string method = rtl::UpperCase(rtl::Trim(methodArg));
  if (method.empty()) method = "GET";
  if (method != "GET" && method != "POST" && method != "PUT" && method != "DELETE")
    return ToolErrorResult("Error: method \"" + methodArg +
                           "\" is not supported - nothing was sent. Valid values: GET, POST, PUT, DELETE");
  const std::string body = GetParamStr("body");
  const bool sendsBody = method == "POST" || method == "PUT";
  if (!body.empty() && !sendsBody)
    return ToolErrorResult(
        "Error: a body is only sent with POST or PUT - nothing was sent. Remove \"body\" or use POST/PUT");
  const std::string contentType = GetParamStr("contentType", "application/json");
  try {
    rtl::THTTPClient::CheckHeader("Content-Type", contentType);
  } catch (const rtl::EArgumentException& e) {
    return ToolErrorResult(UnsafeHeaderText(e));
  }
  const std::string headersArg = GetParamStr("headers");
  rtl::TJson requestHeaders = rtl::TJson::object();
  if (!headersArg.empty() && (!rtl::JsonTryParse(headersArg, requestHeaders) || !requestHeaders.is_object()))
    return ToolErrorResult("Error: headers must be a JSON object {\"key\":\"value\"} - nothing was sent");

  try {
    rtl::THTTPClient client;
    client.ConnectionTimeout = 10000;
    client.ResponseTimeout = 30000;
    // It names the type of a body: a request without one has none.
    if (sendsBody) client.ContentType = contentType;
    client.MaxContentBytes = kBodyBytes;
    for (auto it = requestHeaders.begin(); it != requestHeaders.end(); ++it) {
      try {
        client.AddHeader(it.key(), MemberText(it.value()));
      } catch (const rtl::EArgumentException& e) {
        return ToolErrorResult(UnsafeHeaderText(e));
      }
    }
    const auto started = rtl::Clock::Steady();
    const rtl::THTTPResponse response = client.Execute(method, url, sendsBody ? &body : nullptr);
    const int64_t elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(rtl::Clock::Steady() - started).count();
    // A repeated response header (Set-Cookie) keeps every value, in order, as an array: repeated members of
    // one object would be dropped by every JSON reader but for the last.
    rtl::TJson headers = rtl::TJson::object();
    for (const rtl::THTTPHeader& h : response.Headers) {
      auto it = headers.find(h.Name);
      if (it == headers.end()) headers[h.Name] = h.Value;
      else if (it->is_array()) it->push_back(h.Value);
      else *it = rtl::TJson::array({it->get<std::string>(), h.Value});
    }
    return JsonResult(rtl::TJson{{"statusCode", response.StatusCode},
                                 {"statusText", response.StatusText},
                                 {"elapsedMs", elapsed},
                                 {"headers", std::move(headers)},
                                 {"body", BodyText(response)}});
  } catch (const std::exception& e) {
    return ToolErrorResult(std::string("Error: ") + e.what());
  }
}

}  // namespace

void RegisterHttpRequest(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "http_request";
  def.Description =
      "Send an HTTP request for diagnostic purposes. Supports GET, POST, PUT, DELETE; any other method is rejected, "
      "nothing is sent. Returns status code, headers, and response body. Use for testing APIs and connectivity.";
  def.Destructive = true;
  def.OpenWorld = true;
  def.ReturnType = mrtJson;
  def.AddParam("url", "The URL to request", mptString, true);
  def.AddParam("method",
               "HTTP method: GET (default), POST, PUT, DELETE. Any other value is rejected with the list of valid "
               "values.",
               mptString, {"GET", "POST", "PUT", "DELETE"}, false);
  def.AddParam("body", "Request body - only sent with POST/PUT; a body with GET or DELETE is rejected", mptString,
               false);
  def.AddParam("contentType", "Content-Type header (default: application/json)", mptString, false);
  def.AddParam("headers", "Additional headers as JSON object {\"key\":\"value\"}; any other JSON is rejected",
               mptString, false);
  def.Func = HttpRequest;
}

}  // namespace zant::mcp

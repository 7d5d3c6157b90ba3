// THTTPClient over libcurl's easy interface.
#include "rtl/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>

#include "rtl/Clock.h"
#include "rtl/Strings.h"

namespace rtl {

namespace {

// Sends one HTTP request through libcurl and collects the response into a THTTPResponse. Execute
// validates its input, builds the header list and options, then blocks in curl_easy_perform while
// curl calls OnHeader, OnBody and OnProgress. These three share a TTransfer on Execute's stack,
// which holds the growing response and flags saying why a callback stopped the transfer. Execute
// reads those flags afterwards to choose between a truncated response, a specific error and curl's
// own message. Each call uses a fresh curl handle, so only the client's public settings and
// FHeaders carry over between requests.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The explicit length 3 puts the NUL in the search set; built from the plain literal, the string
// would end before it.
bool HasUnsafeChar(const std::string& AText) { return AText.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

// A header name is an HTTP token: a blank, colon or control character in it would make another header or none.
bool IsTokenChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Servers and proxies split or end a header at control characters other than tab (CR, LF, NUL, VT, FF ...).
bool HasControlChar(const std::string& AText) {
  return std::any_of(AText.begin(), AText.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

// The state of one request, reached by the callbacks through their user pointer. It must outlive
// curl_easy_perform.
struct TTransfer {
  const THTTPClient* Client = nullptr;
  THTTPResponse Response;
  size_t HeaderBytes = 0;
  bool HeadersTooLarge = false;
  bool ResponseTimedOut = false;
  // Starting at -1, which no byte count equals, makes the first OnProgress call count as movement
  // and start the idle clock.
  curl_off_t LastDown = -1, LastUp = -1;
  Clock::SteadyTime LastData;
};

// Curl passes one header line per call, and returning anything but n aborts the transfer.
size_t OnHeader(char* AData, size_t ASize, size_t ACount, void* AUser) {
  auto& t = *static_cast<TTransfer*>(AUser);
  const size_t n = ASize * ACount;
  // The total is not reset at a new status line, so MaxHeaderBytes bounds the headers of a whole
  // redirect chain together.
  t.HeaderBytes += n;
  if (t.HeaderBytes > t.Client->MaxHeaderBytes) {
    t.HeadersTooLarge = true;
    return 0;
  }
  std::string line(AData, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.compare(0, 5, "HTTP/") == 0) {
    // A new response (after a redirect or an interim 1xx): only the last one counts.
    t.Response.Headers.clear();
    t.Response.StatusText.clear();
    // For "HTTP/1.1 404 Not Found" the blanks are at 8 and 12, giving code 404 and text "Not
    // Found". Without a second blank the code runs to the end of the line and the text stays
    // empty.
    const size_t sp = line.find(' ');
    if (sp != std::string::npos) {
      const size_t sp2 = line.find(' ', sp + 1);
      t.Response.StatusCode = std::atoi(line.substr(sp + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp - 1).c_str());
      if (sp2 != std::string::npos) t.Response.StatusText = Trim(line.substr(sp2 + 1));
    }
  } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
    // A line starting with a blank or tab continues the previous header, so its text joins that
    // value after one space. With no header before it, the line is dropped.
    if (!t.Response.Headers.empty()) t.Response.Headers.back().Value += " " + Trim(line);
  } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
    t.Response.Headers.push_back({line.substr(0, colon), Trim(line.substr(colon + 1))});
  }
  return n;
}

size_t OnBody(char* AData, size_t ASize, size_t ACount, void* AUser) {
  auto& t = *static_cast<TTransfer*>(AUser);
  const size_t n = ASize * ACount;
  // Content never grows past MaxContentBytes, so this subtraction cannot wrap. With a limit of 10
  // and 8 bytes held, a block of 5 adds 2 and sets the flag; a block of exactly 2 fits and sets
  // nothing.
  const size_t room = t.Client->MaxContentBytes - t.Response.Content.size();
  if (n > room) {
    t.Response.Content.append(AData, room);
    t.Response.ContentTruncated = true;
    return 0;  // ends the transfer: nothing more is read
  }
  t.Response.Content.append(AData, n);
  return n;
}

// The response time-out: no data moved for ResponseTimeout ms (on rtl::Clock, so tests can move time).
int OnProgress(void* AUser, curl_off_t, curl_off_t ADown, curl_off_t, curl_off_t AUp) {
  auto& t = *static_cast<TTransfer*>(AUser);
  const Clock::SteadyTime now = Clock::Steady();
  if (ADown != t.LastDown || AUp != t.LastUp) {
    t.LastDown = ADown;
    t.LastUp = AUp;
    t.LastData = now;
    return 0;
  }
  if (now - t.LastData > std::chrono::milliseconds(t.Client->ResponseTimeout)) {
    t.ResponseTimedOut = true;
    return 1;
  }
  return 0;
}

struct TCurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TSListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

void THTTPClient::CheckHeader(const std::string& AName, const std::string& AValue) {
  // all_of is true for an empty name, hence the separate test for emptiness below.
  const bool token =
      std::all_of(AName.begin(), AName.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
  if (AName.empty() || !token)
    throw EArgumentException("Invalid header name \"" + AName + "\"");
  if (HasControlChar(AValue))
    throw EArgumentException("The value of header \"" + AName + "\" holds a control character");
}

void THTTPClient::AddHeader(const std::string& AName, const std::string& AValue) {
  CheckHeader(AName, AValue);
  FHeaders.push_back({AName, AValue});
}

// Checks come before any curl object is made, so bad input fails without touching the network.
THTTPResponse THTTPClient::Execute(const std::string& AMethod, const std::string& AUrl, const std::string* ABody) {
  GlobalInit();
  const std::string lower = LowerCase(AUrl);
  if (lower.compare(0, 7, "http://") != 0 && lower.compare(0, 8, "https://") != 0)
    throw ENetHTTPClientException("Only http and https URLs are supported: " + AUrl);
  if (HasUnsafeChar(AMethod) || HasUnsafeChar(AUrl)) throw ENetHTTPClientException("Invalid request line");
  // ContentType is a public field that can be set without AddHeader, so it is checked here. An
  // empty one passes and is simply not sent.
  CheckHeader("Content-Type", ContentType);
  std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
  if (!curl) throw ENetHTTPClientException("The HTTP client could not be created");
  CURL* c = curl.get();
  char error[CURL_ERROR_SIZE] = {0};
  TTransfer transfer;
  transfer.Client = this;
  transfer.LastData = Clock::Steady();

  std::unique_ptr<curl_slist, TSListDeleter> headers;
  auto add = [&](const std::string& ALine) {
    curl_slist* next = curl_slist_append(headers.get(), ALine.c_str());
    if (!next) throw ENetHTTPClientException("Out of memory for the request headers");
    // curl_slist_append returns the head, which is the same pointer once the list has an entry.
    // Without the release, reset would free the list it is about to own. On failure the old list
    // stays owned and is freed normally.
    headers.release();
    headers.reset(next);
  };
  const bool customType = std::any_of(FHeaders.begin(), FHeaders.end(),
                                      [](const THTTPHeader& h) { return SameText(h.Name, "Content-Type"); });
  if (!ContentType.empty() && !customType) add("Content-Type: " + ContentType);
  // curl drops a header sent as "Name:"; "Name;" sends it empty.
  for (const THTTPHeader& h : FHeaders) add(h.Value.empty() ? h.Name + ";" : h.Name + ": " + h.Value);
  add("Expect:");  // no 100-continue round trip for larger bodies

  curl_easy_setopt(c, CURLOPT_URL, AUrl.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // The scheme test above sees only the first URL; this applies the same limit to redirect
  // targets.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps curl from using signals for its time-outs, which is needed in a multi-threaded program.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));  // keeps the reason text
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectionTimeout));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(ConnectionTimeout) + ResponseTimeout);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // Curl calls the progress function only when NOPROGRESS is off, so the idle time-out depends on
  // this line.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  if (ABody) {
    // The explicit size lets the body contain NUL bytes. Curl does not copy POSTFIELDS, so ABody
    // must stay unchanged until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ABody->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, ABody->data());
  }
  if (AMethod == "GET") curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  else if (AMethod != "POST" || !ABody) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, AMethod.c_str());

  const CURLcode code = curl_easy_perform(c);
  // Stopping OnBody early surfaces as a write error, yet a truncated body is a valid result.
  // OnHeader's stop gives the same code, and the flag tells them apart.
  if (code == CURLE_WRITE_ERROR && transfer.Response.ContentTruncated) return std::move(transfer.Response);
  if (transfer.HeadersTooLarge)
    throw ENetHTTPClientException("The response headers are larger than " + std::to_string(MaxHeaderBytes) +
                                  " bytes");
  // The flags are tested before the general code so that the message names the limit reached, not
  // an aborted callback.
  if (transfer.ResponseTimedOut)
    throw ENetHTTPClientException("The server did not respond within " + std::to_string(ResponseTimeout) + " ms");
  if (code != CURLE_OK) throw ENetHTTPClientException(error[0] ? std::string(error) : curl_easy_strerror(code));
  // Response is a member of a local, which return would copy, so the move is spelled out.
  return std::move(transfer.Response);
}

}  // namespace rtl

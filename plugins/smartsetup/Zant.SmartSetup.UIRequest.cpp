// UI requests, window side.
#include "Zant.SmartSetup.UIRequest.h"

#include "rtl/Strings.h"

namespace zant::smartsetup {

// Turns calls from the window's dialogs into JSON requests and reads the answers back. A command
// function builds its object with NewUiRequest, adds members and passes it to Send, which goes
// through SendUiRequest and the shared hook and then AnswerOk. A command succeeds only when the
// answer says ok; AMessage then holds the answer's text or the reason why none came. The hook
// starts out null, so it has to be set before any command can succeed.
TUiRequestFunc UiRequestHandler = nullptr;

bool HasUiRequestHandler() { return UiRequestHandler != nullptr; }

rtl::TJson NewUiRequest(const std::string& ACmd) {
  rtl::TJson request = rtl::TJson::object();
  request["cmd"] = ACmd;
  return request;
}

std::optional<rtl::TJson> SendUiRequest(const rtl::TJson& ARequest, std::string& AError) {
  AError.clear();
  if (!UiRequestHandler) {
    AError = "no request handler";
    return std::nullopt;
  }
  // Kept in a local so that the buffer behind c_str() outlives the call to the hook.
  const std::u16string request = rtl::Utf8ToUtf16(rtl::JsonToString(ARequest));
  const char16_t* answer = UiRequestHandler(request.c_str());
  if (!answer) {
    AError = "no answer";
    return std::nullopt;
  }
  rtl::TJson json;
  // Converting copies the text out of the hook's buffer before a later call can replace it. Valid
  // JSON that is not an object, such as a list, is refused too, so callers can read members
  // straight away.
  if (!rtl::JsonTryParse(rtl::Utf16ToUtf8(answer), json) || !json.is_object()) {
    AError = "malformed answer";
    return std::nullopt;
  }
  return json;
}

bool AnswerOk(const std::optional<rtl::TJson>& AAnswer, std::string& AMessage) {
  if (!AAnswer) return false;
  const std::string message = rtl::JsonGetStr(*AAnswer, "message");
  if (!message.empty()) AMessage = message;
  return rtl::JsonGetBool(*AAnswer, "ok", false);
}

namespace {

// Sends the request; the message is the answer's or the error of the sending.
bool Send(const rtl::TJson& ARequest, std::optional<rtl::TJson>& AAnswer, std::string& AMessage) {
  AMessage.clear();
  AAnswer = SendUiRequest(ARequest, AMessage);
  return AnswerOk(AAnswer, AMessage);
}

}  // namespace

bool UiServerList(std::vector<TServerInfo>& AServers, std::string& AMessage) {
  AServers.clear();
  std::optional<rtl::TJson> answer;
  if (!Send(NewUiRequest("server-list"), answer, AMessage)) return false;
  // The plug-in also sends the tms output as the message of a successful list, so the raw list
  // text is dropped here and only a parse error can follow.
  AMessage.clear();
  std::string error;
  if (!ParseServerList(rtl::JsonGetStr(*answer, "servers"), AServers, error)) {
    AMessage = error;
    return false;
  }
  return true;
}

bool UiServerAdd(const std::string& AName, const std::string& AType, const std::string& AUrl, bool AEnabled,
                 std::string& AMessage) {
  rtl::TJson request = NewUiRequest("server-add");
  request["name"] = AName;
  request["type"] = AType;
  request["url"] = AUrl;
  request["enabled"] = AEnabled;
  std::optional<rtl::TJson> answer;
  return Send(request, answer, AMessage);
}

bool UiServerEnable(const std::string& AName, bool AEnabled, std::string& AMessage) {
  rtl::TJson request = NewUiRequest("server-enable");
  request["name"] = AName;
  request["enabled"] = AEnabled;
  std::optional<rtl::TJson> answer;
  return Send(request, answer, AMessage);
}

bool UiServerRemove(const std::string& AName, std::string& AMessage) {
  rtl::TJson request = NewUiRequest("server-remove");
  request["name"] = AName;
  std::optional<rtl::TJson> answer;
  return Send(request, answer, AMessage);
}

bool UiCredentialsGet(const std::string& AServer, TCredentialsInfo& AInfo, std::string& AMessage) {
  // Cleared first, so a failed request does not leave the values of a previously queried server
  // behind.
  AInfo = {};
  rtl::TJson request = NewUiRequest("credentials-get");
  request["server"] = AServer;
  std::optional<rtl::TJson> answer;
  if (!Send(request, answer, AMessage)) return false;
  AInfo.Email = rtl::JsonGetStr(*answer, "email");
  AInfo.HasCode = rtl::JsonGetBool(*answer, "hasCode");
  return true;
}

bool UiCredentialsSet(const std::string& AServer, const std::string& AEmail, const std::string& ACode, bool ACheck,
                      std::string& AMessage) {
  rtl::TJson request = NewUiRequest("credentials-set");
  request["server"] = AServer;
  request["email"] = AEmail;
  request["code"] = ACode;
  request["check"] = ACheck;
  std::optional<rtl::TJson> answer;
  return Send(request, answer, AMessage);
}

bool UiSbomList(std::vector<std::string>& AIds, std::string& AMessage) {
  AIds.clear();
  std::optional<rtl::TJson> answer;
  if (!Send(NewUiRequest("sbom-list"), answer, AMessage)) return false;
  // The plug-in ends every id with a newline: "a\nb\n" splits into "a", "b" and an empty part, and
  // the empty part is skipped.
  for (const std::string& part : rtl::SplitString(rtl::JsonGetStr(*answer, "ids"), "\n")) {
    std::string id = rtl::Trim(part);
    if (!id.empty()) AIds.push_back(std::move(id));
  }
  return true;
}

}  // namespace zant::smartsetup

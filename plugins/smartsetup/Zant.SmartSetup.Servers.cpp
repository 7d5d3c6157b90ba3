// Server and credentials commands, argument quoting and the JSON answers of tms.exe.
#include "Zant.SmartSetup.Servers.h"

#include "rtl/Json.h"
#include "rtl/Strings.h"
#include "win/CommandLine.h"

namespace zant::smartsetup {

// Builds the arguments of the tms server and credentials commands, turns them into a line to run
// or a line to show, and reads the JSON answers. Names, types, URLs and e-mails are trimmed on the
// way in, the code is not. BuildTmsCommandLine makes the line to run; TmsDisplayLine hides codes
// and is for reading only. Both parsers first pass the text through ParseAnswerObject, and no
// state is shared between calls.
std::string QuoteTmsArgument(std::string_view AArg) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be -61 there, below 33,
  // and force needless quotes.
  for (char c : AArg)
    if (static_cast<unsigned char>(c) < 33) return "\"" + std::string(AArg) + "\"";
  return std::string(AArg);
}

std::string BuildTmsCommandLine(const std::string& AExePath, const TTmsArgs& AArgs) {
  std::string line = "\"" + AExePath + "\"";
  // Windows has no escape for a quote inside the program part, so the path would end early at it.
  if (AExePath.find('"') != std::string::npos)
    throw rtl::EArgumentException("A program path with a double quote cannot be started: " + AExePath);
  for (const std::string& arg : AArgs) line += " " + win::QuoteArgument(arg);
  return line;
}

std::string BuildTmsCommandLine(ITmsCli& ARunner, const TTmsArgs& AArgs) {
  return BuildTmsCommandLine(ARunner.ExePath(), AArgs);
}

std::string TmsDisplayLine(const TTmsArgs& AArgs) {
  std::string line = "tms";
  // The arguments credentials, -server:main and -code:abc give "tms credentials -server:main
  // -code:***".
  for (const std::string& arg : AArgs)
    line += " " + (rtl::StartsText("-code:", arg) ? std::string("-code:***") : QuoteTmsArgument(arg));
  return line;
}

std::string BoolText(bool AValue) { return AValue ? "true" : "false"; }

TTmsArgs ServerOption(const std::string& AServer) {
  const std::string name = rtl::Trim(AServer);
  // A list of none or one lets callers append the result without a test, and no empty argument
  // arises.
  if (name.empty()) return {};
  return {"-server:" + name};
}

TTmsArgs ServerListArgs() { return {"server-list", "-json"}; }

TTmsArgs ServerAddArgs(const std::string& AName, const std::string& AType, const std::string& AUrl, bool AEnabled) {
  return {"server-add", rtl::Trim(AName), rtl::Trim(AType), rtl::Trim(AUrl), BoolText(AEnabled)};
}

TTmsArgs ServerEnableArgs(const std::string& AName, bool AEnabled) {
  return {"server-enable", rtl::Trim(AName), BoolText(AEnabled)};
}

TTmsArgs ServerRemoveArgs(const std::string& AName) { return {"server-remove", rtl::Trim(AName)}; }

TTmsArgs CredentialsPrintArgs(const std::string& AServer) {
  TTmsArgs args = {"credentials", "-print", "-json"};
  for (auto& a : ServerOption(AServer)) args.push_back(a);
  return args;
}

TTmsArgs CredentialsSetArgs(const std::string& AServer, const std::string& AEmail, const std::string& ACode,
                            bool ACheck) {
  TTmsArgs args = {"credentials"};
  for (auto& a : ServerOption(AServer)) args.push_back(a);
  const std::string email = rtl::Trim(AEmail);
  if (!email.empty()) args.push_back("-email:" + email);
  // Tested untrimmed, unlike the e-mail: a code of one blank is still sent.
  if (!ACode.empty()) args.push_back("-code:" + ACode);
  if (ACheck) args.push_back("-check");
  return args;
}

bool ValidateServerFields(const std::string& AName, const std::string& AType, const std::string& AUrl,
                          std::string& AMissing) {
  AMissing.clear();
  // The order decides: with type and url both blank the answer is "type".
  if (rtl::Trim(AName).empty()) AMissing = "name";
  else if (rtl::Trim(AType).empty()) AMissing = "type";
  else if (rtl::Trim(AUrl).empty()) AMissing = "url";
  return AMissing.empty();
}

namespace {

// The answer as a JSON object, or false with the error for blank text and for anything else.
bool ParseAnswerObject(const std::string& AJson, rtl::TJson& AObject, std::string& AError) {
  const std::string trimmed = rtl::Trim(AJson);
  if (trimmed.empty()) {
    AError = "empty response";
    return false;
  }
  // Valid JSON of another kind, such as "[]", is also an error, and its trimmed text becomes the
  // message.
  if (!rtl::JsonTryParse(AJson, AObject) || !AObject.is_object()) {
    AError = trimmed;
    return false;
  }
  return true;
}

}  // namespace

bool ParseServerList(const std::string& AJson, std::vector<TServerInfo>& AServers, std::string& AError) {
  AServers.clear();
  AError.clear();
  rtl::TJson json;
  if (!ParseAnswerObject(AJson, json, AError)) return false;
  for (auto it = json.begin(); it != json.end(); ++it) {
    // Members that are not objects are skipped without an error, and "{}" succeeds with no
    // servers.
    if (!it.value().is_object()) continue;
    TServerInfo server;
    server.Name = it.key();
    server.ServerType = rtl::JsonGetStr(it.value(), "type");
    server.Url = rtl::JsonGetStr(it.value(), "url");
    server.Enabled = rtl::JsonGetBool(it.value(), "enabled");
    AServers.push_back(std::move(server));
  }
  return true;
}

bool ParseCredentials(const std::string& AJson, TCredentialsInfo& AInfo, std::string& AError) {
  AInfo = {};
  AError.clear();
  rtl::TJson json;
  if (!ParseAnswerObject(AJson, json, AError)) return false;
  AInfo.Email = rtl::JsonGetStr(json, "email");
  // Only the presence of a code leaves this function; a code of nothing but blanks counts as none.
  AInfo.HasCode = !rtl::Trim(rtl::JsonGetStr(json, "code")).empty();
  return true;
}

std::string MaskSecret(const std::string& AText, const std::string& ASecret) {
  // An empty secret would match at every position without moving start, and the loop would never
  // end.
  if (ASecret.empty()) return AText;
  std::string result;
  size_t start = 0;
  for (size_t at = AText.find(ASecret); at != std::string::npos; at = AText.find(ASecret, start)) {
    result.append(AText, start, at - start);
    result += "***";
    // The search goes on behind the match in the original text: "aaa" with the secret "aa" gives
    // "***a".
    start = at + ASecret.size();
  }
  result.append(AText, start, std::string::npos);
  return result;
}

}  // namespace zant::smartsetup

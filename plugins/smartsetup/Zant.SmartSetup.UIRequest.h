// The product window's and its dialogs' side of the UI requests: JSON requests through a flat hook that the
// UI loader sets, and the JSON answers the plug-in gives. Main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Zant.SmartSetup.Servers.h"
#include "rtl/Json.h"

namespace zant::smartsetup {

// Takes a NUL-terminated UTF-16 request and returns a NUL-terminated UTF-16 answer (or nullptr); the answer
// stays valid until the next call.
using TUiRequestFunc = const char16_t* (*)(const char16_t* ARequest);
extern TUiRequestFunc UiRequestHandler;

bool HasUiRequestHandler();
// {"cmd": ACmd}; the command's members follow.
rtl::TJson NewUiRequest(const std::string& ACmd);
// The answer object, or nothing with AError "no request handler", "no answer" or "malformed answer".
std::optional<rtl::TJson> SendUiRequest(const rtl::TJson& ARequest, std::string& AError);
// The answer's "ok" (false without an answer, keeping AMessage); AMessage takes a non-empty "message".
bool AnswerOk(const std::optional<rtl::TJson>& AAnswer, std::string& AMessage);

bool UiServerList(std::vector<TServerInfo>& AServers, std::string& AMessage);
bool UiServerAdd(const std::string& AName, const std::string& AType, const std::string& AUrl, bool AEnabled,
                 std::string& AMessage);
bool UiServerEnable(const std::string& AName, bool AEnabled, std::string& AMessage);
bool UiServerRemove(const std::string& AName, std::string& AMessage);
bool UiCredentialsGet(const std::string& AServer, TCredentialsInfo& AInfo, std::string& AMessage);
bool UiCredentialsSet(const std::string& AServer, const std::string& AEmail, const std::string& ACode, bool ACheck,
                      std::string& AMessage);
bool UiSbomList(std::vector<std::string>& AIds, std::string& AMessage);

}  // namespace zant::smartsetup

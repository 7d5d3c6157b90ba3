// The tms.exe commands for servers and credentials, their JSON answers, and how arguments are quoted, shown
// and masked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Zant.SmartSetup.Cli.h"

namespace zant::smartsetup {

struct TServerInfo {
  std::string Name;
  std::string ServerType;
  std::string Url;
  bool Enabled = false;
  bool operator==(const TServerInfo&) const = default;
};

// HasCode: a code is stored for the server; the code itself is never kept.
struct TCredentialsInfo {
  std::string Email;
  bool HasCode = false;
};

// The argument in double quotes when any of its characters is below 33, else unchanged (empty stays empty).
// For showing a command; the command line itself is quoted by BuildTmsCommandLine.
std::string QuoteTmsArgument(std::string_view AArg);
// The program in double quotes and each argument quoted by the Windows rules, so every value stays exactly
// one argument: a blank, a trailing backslash or an empty value cannot merge or drop arguments.
std::string BuildTmsCommandLine(const std::string& AExePath, const TTmsArgs& AArgs);
std::string BuildTmsCommandLine(ITmsCli& ARunner, const TTmsArgs& AArgs);
// "tms" and the arguments as shown and logged: every "-code:" value (any letter case) as "***".
std::string TmsDisplayLine(const TTmsArgs& AArgs);

std::string BoolText(bool AValue);
// "-server:<name>" for a name that is not blank, else nothing.
TTmsArgs ServerOption(const std::string& AServer);

TTmsArgs ServerListArgs();
TTmsArgs ServerAddArgs(const std::string& AName, const std::string& AType, const std::string& AUrl, bool AEnabled);
TTmsArgs ServerEnableArgs(const std::string& AName, bool AEnabled);
TTmsArgs ServerRemoveArgs(const std::string& AName);
TTmsArgs CredentialsPrintArgs(const std::string& AServer);
// The e-mail is sent trimmed when not blank; the code exactly as typed when not empty.
TTmsArgs CredentialsSetArgs(const std::string& AServer, const std::string& AEmail, const std::string& ACode,
                            bool ACheck);

// AMissing: the first of "name", "type", "url" that is blank; true when none is.
bool ValidateServerFields(const std::string& AName, const std::string& AType, const std::string& AUrl,
                          std::string& AMissing);

// tms.exe's JSON answers. Text that is not a JSON object becomes the error (tms.exe printed a message instead);
// blank text is "empty response".
bool ParseServerList(const std::string& AJson, std::vector<TServerInfo>& AServers, std::string& AError);
bool ParseCredentials(const std::string& AJson, TCredentialsInfo& AInfo, std::string& AError);

// Every occurrence of a non-empty secret replaced by "***".
std::string MaskSecret(const std::string& AText, const std::string& ASecret);

}  // namespace zant::smartsetup

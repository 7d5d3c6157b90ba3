// Argument lists of the server and credentials commands, their JSON answers, quoting for display and masking.
#include <gtest/gtest.h>

#include "Zant.SmartSetup.Servers.h"

namespace smartsetuptest {
namespace {

using namespace zant::smartsetup;
using Lines = std::vector<std::string>;

TEST(SmartSetupServers, CommandArguments) {
  struct Case {
    const char* name;
    TTmsArgs args, expected;
  };
  const std::vector<Case> cases = {
      {"list", ServerListArgs(), {"server-list", "-json"}},
      {"add", ServerAddArgs(" main ", " api ", " https://x/ ", true), {"server-add", "main", "api", "https://x/", "true"}},
      {"enable", ServerEnableArgs(" main", false), {"server-enable", "main", "false"}},
      {"remove", ServerRemoveArgs("main "), {"server-remove", "main"}},
      {"print default", CredentialsPrintArgs("  "), {"credentials", "-print", "-json"}},
      {"print server", CredentialsPrintArgs(" tms "), {"credentials", "-print", "-json", "-server:tms"}},
      {"set check only", CredentialsSetArgs("tms", "", "", true), {"credentials", "-server:tms", "-check"}},
      {"set all", CredentialsSetArgs("", "  me@x.org ", " c0de ", false), {"credentials", "-email:me@x.org", "-code: c0de "}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.args, c.expected) << c.name;
}

TEST(SmartSetupServers, DisplayLinesQuoteControlCharactersAndMaskCodes) {
  EXPECT_EQ(QuoteTmsArgument(""), "");
  EXPECT_EQ(QuoteTmsArgument("plain-text"), "plain-text");
  EXPECT_EQ(QuoteTmsArgument("a b"), "\"a b\"");
  EXPECT_EQ(QuoteTmsArgument("bell\x07"), "\"bell\x07\"");
  EXPECT_EQ(TmsDisplayLine({"restore", "/home/me/My Snapshots/s.yaml", "-Code:x y", "-auto-register"}),
            "tms restore \"/home/me/My Snapshots/s.yaml\" -code:*** -auto-register");
  EXPECT_EQ(BuildTmsCommandLine("/opt/tms/tms.exe", {"a b\\", "", "c"}), "\"/opt/tms/tms.exe\" \"a b\\\\\" \"\" c");
}

TEST(SmartSetupServers, ValidateServerFieldsNamesTheFirstBlankField) {
  std::string missing;
  EXPECT_FALSE(ValidateServerFields(" ", "", "", missing));
  EXPECT_EQ(missing, "name");
  EXPECT_FALSE(ValidateServerFields("n", " ", "", missing));
  EXPECT_EQ(missing, "type");
  EXPECT_FALSE(ValidateServerFields("n", "t", "\t", missing));
  EXPECT_EQ(missing, "url");
  EXPECT_TRUE(ValidateServerFields("n", "t", "u", missing));
  EXPECT_EQ(missing, "");
}

TEST(SmartSetupServers, ParseServerList) {
  std::vector<TServerInfo> servers;
  std::string error;
  ASSERT_TRUE(ParseServerList(R"({"tms": {"type": "api", "url": "https://api.x", "enabled": true},
                                  "note": "not a server", "local": {"url": "file:///srv"}})",
                              servers, error));
  EXPECT_EQ(servers, (std::vector<TServerInfo>{{"tms", "api", "https://api.x", true}, {"local", "", "file:///srv", false}}));
  EXPECT_FALSE(ParseServerList("  \r\n", servers, error));
  EXPECT_EQ(error, "empty response");
  EXPECT_FALSE(ParseServerList(" Error: no configuration found\r\n", servers, error));
  EXPECT_EQ(error, "Error: no configuration found");
  EXPECT_FALSE(ParseServerList("[1, 2]", servers, error));
  EXPECT_EQ(error, "[1, 2]");
  EXPECT_TRUE(servers.empty());
}

TEST(SmartSetupServers, ParseCredentialsTellsOnlyWhetherACodeIsStored) {
  TCredentialsInfo info;
  std::string error;
  ASSERT_TRUE(ParseCredentials(R"({"email": " me@x.org", "code": "  "})", info, error));
  EXPECT_EQ(info.Email, " me@x.org");
  EXPECT_FALSE(info.HasCode);
  ASSERT_TRUE(ParseCredentials(R"({"code": "abc"})", info, error));
  EXPECT_TRUE(info.HasCode);
  EXPECT_FALSE(ParseCredentials("", info, error));
  EXPECT_EQ(error, "empty response");
  EXPECT_FALSE(ParseCredentials("unknown server", info, error));
  EXPECT_EQ(error, "unknown server");
}

TEST(SmartSetupServers, MaskSecret) {
  EXPECT_EQ(MaskSecret("code abc accepted, abcabc", "abc"), "code *** accepted, ******");
  EXPECT_EQ(MaskSecret("nothing to hide", ""), "nothing to hide");
}

}  // namespace
}  // namespace smartsetuptest

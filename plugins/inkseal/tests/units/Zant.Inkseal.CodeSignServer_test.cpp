// The signing server's client side: installation values, address rules, sign tokens, the effective login and
// the metadata file.
#include "Zant.Inkseal.CodeSignServer.h"

#include "Farquill.TokenStore.h"
#include "InksealTest.h"
#include "rtl/Strings.h"
#include "win/Credentials.h"

namespace {

using namespace zant::inkseal;
using inksealtest::TInksealTest;

class CodeSignServer : public TInksealTest {
 protected:
  // The alias carries blanks on purpose; MetadataFile expects it in the file as "release".
  static TInksealSettings Server(const std::string& url = "https://sign.example.com") {
    TInksealSettings s = TInksealSettings::Defaults();
    s.Provider = cspCodeSignServer;
    s.CodeSignServerUrl = url;
    s.CodeSignServerAlias = " release ";
    return s;
  }
  // Having no login is a valid answer and not a failure: the call returns true with slkNone. The
  // stale error text shows that success clears it.
  TServerLoginKind Login(const TInksealSettings& s) {
    TServerLoginKind kind = slkNone;
    std::string error = "stale";
    EXPECT_TRUE(ResolveServerLogin(s, kind, error));
    EXPECT_EQ(error, "");
    return kind;
  }
};

TEST(ServerAddress, Rules) {
  struct Case {
    const char* Url;
    bool Valid;
    bool ApiPath;
  };
  // Plain http passes just for this machine's own addresses, and the host is compared as a whole,
  // so "localhost.example.com" is refused. The API path is a separate verdict on valid addresses:
  // a path ending in /api or /api/v1 counts, whatever its case or trailing slashes, while /apiary
  // and /api/v2 do not.
  const Case cases[] = {
      {"https://sign.example.com", true, false},
      {" HTTPS://Sign.Example.com:8443/ ", true, false},
      {"https://[fe80::1]:8443/", true, false},
      {"https://[fe80::1", false, false},
      {"http://127.0.0.1:9000", true, false},
      {"http://localhost", true, false},
      {"http://[::1]:80/x", true, false},
      {"http://sign.example.com", false, false},
      {"http://localhost.example.com", false, false},
      {"ftp://sign.example.com", false, false},
      {"https://", false, false},
      {"https://:443", false, false},
      {"sign.example.com", false, false},
      {"https://sign.example.com/api", true, true},
      {"https://sign.example.com/API/", true, true},
      {"https://sign.example.com/base/api/v1//", true, true},
      {"https://sign.example.com/apiary", true, false},
      {"https://sign.example.com/api/v2", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidServerUrl(c.Url), c.Valid) << c.Url;
    EXPECT_EQ(HasApiPath(c.Url), c.ApiPath) << c.Url;
  }
  EXPECT_TRUE(IsPlainHttpUrl(" HTTP://localhost"));
  EXPECT_FALSE(IsPlainHttpUrl("https://localhost"));
  // Trailing slashes do not change the entry's name; everything else stays as typed.
  EXPECT_EQ(SignTokenTarget(" https://Sign.example.com/// "), "ZantSealhouse:https://Sign.example.com");
  EXPECT_EQ(SignTokenTarget("https://Sign.example.com"), "ZantSealhouse:https://Sign.example.com");
  EXPECT_EQ(TrimServerUrl("https://x/a/"), "https://x/a");
}

TEST_F(CodeSignServer, InstallationFromTheRegistry) {
  EXPECT_FALSE(IsServerClientInstalled());
  // Joining the three strings checks in one go that each is empty before anything is registered.
  EXPECT_EQ(FarquillDllPath() + ConfigCliPath() + InstalledClientVersion(), "");
  // The empty folder is not written to the registry, so the configuration tool has no path yet
  // although the client counts as installed.
  InstallBuildhost(" C:\\Sealhouse\\Farquill.dll ", "", " 2.4.1 ");
  EXPECT_TRUE(IsServerClientInstalled());
  EXPECT_EQ(FarquillDllPath(), "/Sealhouse/Farquill.dll");  // a Windows path as this machine names it
  EXPECT_EQ(ConfigCliPath(), "");
  EXPECT_EQ(InstalledClientVersion(), "2.4.1");
  // Adds the install folder and leaves the DLL value of the first call alone. The tool's path is
  // that folder plus the file name.
  InstallBuildhost("", "/opt/sealhouse");
  EXPECT_EQ(ConfigCliPath(), "/opt/sealhouse/SealhouseConfigCLI.exe");
}

TEST_F(CodeSignServer, TokensInTheCredentialStore) {
  // Stored with a trailing slash and looked up without one: both forms lead to the same entry
  // name.
  const std::string url = "https://sign.example.com/";
  EXPECT_FALSE(SignTokenExists(url));
  // Deleting an entry that does not exist is reported by the result, not by an exception.
  EXPECT_FALSE(DeleteSignToken(url));
  StoreSignToken(url, "tok-1.s3cret");
  EXPECT_TRUE(SignTokenExists("https://sign.example.com"));
  // The entry the client library reads: generic, user "token", the token as UTF-16LE.
  win::PCREDENTIAL c = nullptr;
  ASSERT_TRUE(win::CredRead("ZantSealhouse:https://sign.example.com", win::CRED_TYPE_GENERIC, 0, &c));
  EXPECT_STREQ(c->UserName, "token");
  EXPECT_EQ(c->Persist, win::CRED_PERSIST_LOCAL_MACHINE);
  // The 12 characters take 24 bytes, with no terminator stored. The length is given because the
  // zero bytes would end the literal early, and "\0001" is a zero byte followed by the digit 1,
  // since an octal escape takes at most three digits.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c->CredentialBlob), c->CredentialBlobSize),
            std::string("t\0o\0k\0-\0001\0.\0s\0003\0c\0r\0e\0t\0", 24));
  win::CredFree(c);
  StoreSignToken(url, "tok-2.other");  // replaces
  // One deletion leaves nothing behind, so the second store replaced the first entry and did not
  // add another.
  EXPECT_TRUE(DeleteSignToken(url));
  EXPECT_FALSE(SignTokenExists(url));

  std::string secret = "tok.secret";
  WipeString(secret);
  EXPECT_EQ(secret, "");
}

TEST_F(CodeSignServer, EffectiveLogin) {
  TInksealSettings s = Server();
  EXPECT_EQ(Login(s), slkNone);
  FEnv.Set("ZANT_SEALHOUSE_TOKEN", "");
  EXPECT_TRUE(EnvironmentTokenSet());
  EXPECT_EQ(Login(s), slkEnvironmentToken);
  // The environment variable is still set at this point, which is what makes the result a test of
  // precedence.
  StoreSignToken(s.CodeSignServerUrl, "id.secret");
  EXPECT_EQ(Login(s), slkStoredToken);  // the stored token wins over the environment
  // Both tokens are still present, yet neither is used once the settings ask for a client
  // certificate; without a thumbprint the login is none.
  s.CodeSignServerAuth = csaClientCertificate;
  EXPECT_EQ(Login(s), slkNone);  // no thumbprint
  s.CodeSignServerClientCert = "AB:CD";
  EXPECT_EQ(Login(s), slkClientCertificate);
}

TEST_F(CodeSignServer, UnreadableCredentialStore) {
  StoreSignToken("https://sign.example.com", "id.secret");
  // Overwrites the store file after a valid entry was written, so the failure comes from the
  // damaged content and not from a missing entry.
  Touch(win::CredentialStoreFileName(), "damaged");
  TServerLoginKind kind = slkStoredToken;
  std::string error;
  EXPECT_FALSE(ResolveServerLogin(Server(), kind, error));
  EXPECT_TRUE(rtl::StartsStr("The Windows Credential Manager entry ZantSealhouse:https://sign.example.com cannot be read: ",
                             error))
      << error;
  // A try block instead of EXPECT_THROW, because the exception's target and error code are checked
  // too.
  try {
    SignTokenExists("https://sign.example.com");
    ADD_FAILURE() << "no exception";
  } catch (const ETokenStoreError& e) {
    EXPECT_STREQ(e.ClassName(), "ETokenStoreError");
    EXPECT_EQ(e.Target(), "ZantSealhouse:https://sign.example.com");
    EXPECT_NE(e.ErrorCode(), 0u);
  }
  EXPECT_THROW(DeleteSignToken("https://sign.example.com"), ETokenStoreError);
  // A store that cannot be read is never overwritten.
  EXPECT_THROW(StoreSignToken("https://sign.example.com", "x.y"), ETokenStoreError);
  // The bytes are compared after both a delete and a store have failed, so neither may have
  // touched the file.
  EXPECT_EQ(rtl::ReadFileBytes(win::CredentialStoreFileName()), "damaged");
}

TEST_F(CodeSignServer, MetadataFile) {
  struct Case {
    const char* Name;
    std::string Description;
    int32_t Timeout;
    bool ClientCertificate;
    std::string Json;
  };
  // A blank description and a timeout of 0 are left out of the JSON, and other texts are trimmed.
  // The comparison is byte for byte, so the order of the keys and the lack of spaces count as
  // well.
  const Case cases[] = {
      {"plain", "  ", 0, false, R"({"Server":"https://sign.example.com","Certificate":"release"})"},
      {"everything", " Inkseal App  ", 45, true,
       R"({"Server":"https://sign.example.com","Certificate":"release","Description":"Inkseal App","TimeoutSeconds":45,"ClientCertificate":"CD 34"})"},
  };
  for (const Case& c : cases) {
    TInksealSettings s = Server(" https://sign.example.com ");
    s.CodeSignServerTimeout = c.Timeout;
    if (c.ClientCertificate) {
      s.CodeSignServerAuth = csaClientCertificate;
      s.CodeSignServerClientCert = " CD 34 ";
    }
    std::string file, error;
    ASSERT_TRUE(WriteFarquillMetadata(s, c.Description, file, error)) << c.Name << ": " << error;
    EXPECT_EQ(rtl::ExtractFilePath(file), FDir / "Temp/") << c.Name;
    const std::string name = rtl::ExtractFileName(file);
    // The name is 52 characters long: 15 for the prefix, 32 between and 5 for ".json".
    EXPECT_TRUE(rtl::StartsStr("zant-sealhouse-", name) && rtl::EndsStr(".json", name) && name.size() == 15 + 32 + 5) << name;
    EXPECT_EQ(rtl::ReadFileBytes(file), c.Json) << c.Name;
    // The file stays after the call, so whoever asked for it has to delete it.
    rtl::DeleteFile(file);
  }
  // A temporary folder that cannot take the file.
  FEnv.Set("TEMP", FDir / "NoSuchFolder");
  // The stale name shows that a failed write clears the output, so a caller cannot go on with an
  // old path.
  std::string file = "stale", error;
  EXPECT_FALSE(WriteFarquillMetadata(Server(), "", file, error));
  EXPECT_EQ(file, "");
  EXPECT_TRUE(rtl::StartsStr("The metadata file for Farquill.dll could not be written to \"" + FDir / "NoSuchFolder/zant-sealhouse-",
                             error))
      << error;
}

TEST(ServerOutput, LastFarquillLine) {
  // Of several matching lines the last one wins, wherever it stands in the output. Blanks around
  // it and the carriage return are removed, and the quotes inside it are kept.
  EXPECT_EQ(LastFarquillLine("Done Adding Additional Store\r\n  farquill: first\r\nSignTool Error: x\n"
                             "  Farquill: 403 - no right \"sign\" on alias release  \r\nNumber of errors: 1\r\n"),
            "Farquill: 403 - no right \"sign\" on alias release");
  // Other SignTool errors do not count, so output without a matching line gives an empty string,
  // as empty output does.
  EXPECT_EQ(LastFarquillLine("SignTool Error: nothing else\n"), "");
  EXPECT_EQ(LastFarquillLine(""), "");
}

}  // namespace

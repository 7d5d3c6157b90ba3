// signtool: finding it, the readiness checks, the command lines of every source, masking, and the runner.
#include "Zant.Inkseal.SignTool.h"

#include <signal.h>

#include <thread>

#include "Farquill.TokenStore.h"
#include "InksealTest.h"
#include "rtl/Clock.h"
#include "rtl/Strings.h"
#include "win/CommandLine.h"

namespace {

using namespace zant::inkseal;
using inksealtest::Lines;
using inksealtest::TInksealTest;
using zant::test::FixtureThumbprint;
using zant::test::InstallCertificate;

// Takes signing from settings to a finished signtool command line, with a fake signtool in place
// of the real one. Settings gives the starting values for a source, and a test fills in what that
// source needs. Build then expects a command and Refusal expects CheckSigningReady to say no.
// Commands may come with temporary files, which the tests remove through DeleteTempFiles once they
// have looked at them.
class SignTool : public TInksealTest {
 protected:
  SignTool() { FSignTool = FakeTool(FDir / "sdk", "out Done\\n"); }
  TInksealSettings Settings(TCodeSignProvider provider) {
    TInksealSettings s = TInksealSettings::Defaults();
    s.Provider = provider;
    // The fake tool is set as the configured path, so these tests do not depend on the search that
    // FindTool checks.
    s.SignToolPath = FSignTool;
    return s;
  }
  // The command's arguments after the program, as the child receives them.
  static Lines Args(const std::string& commandLine) {
    // Compares arguments after splitting, because a quoting mistake shows up as a wrong number of
    // arguments or a changed value.
    std::vector<std::string> args = win::CommandLineToArgv(commandLine);
    EXPECT_FALSE(args.empty());
    if (!args.empty()) args.erase(args.begin());
    return args;
  }
  // For settings that must give a command. The caller owns the temporary files named in the result
  // and has to delete them, or a later check of TempFiles() would find them.
  TSignCommand Build(const TInksealSettings& s, const TSignTarget& target) {
    TSignCommand command;
    std::string error;
    EXPECT_TRUE(BuildSignCommand(s, target, command, error)) << error;
    EXPECT_EQ(error, "");
    return command;
  }
  std::string Refusal(const TInksealSettings& s) {
    std::string error;
    EXPECT_FALSE(CheckSigningReady(s, error));
    return error;
  }
  std::string FSignTool;
  // Path, description, address and run name. With the middle two empty, /d and /du are left out of
  // the command line.
  TSignTarget FTarget{"/build/App.exe", "", "", "App"};
};

// ---- finding signtool ----

class FindTool : public TInksealTest {
 protected:
  // Creates a signtool in the folder layout of the Windows Kits and returns its path. The search
  // sees it only after ProgramFiles(x86) or ProgramFiles points to PF86.
  std::string Kit(const std::string& version, const std::string& folder, const std::string& arch) {
    return Touch(FDir / ("PF86/Windows Kits/" + version + "/bin/" + folder + "/" + arch + "/signtool.exe"));
  }
};

TEST_F(FindTool, SearchOrder) {
  // The steps build on each other: each adds a candidate that must beat the ones already there,
  // from the worst place to the best. Nothing is removed in between, so the steps cannot be
  // reordered.
  FEnv.Set("ProgramFiles(x86)", FDir / "PF86");
  EXPECT_EQ(FindSignTool(""), "");
  // The PATH comes last; its entries split at ";" and at ":".
  const std::string onPath = Touch(FDir / "tools/signtool.exe");
  // The blank entry and the quoted one must be passed over without ending the search before the
  // last folder.
  FEnv.Set("PATH", "/nowhere;  ;\"/bad\":" + FDir / "tools");
  EXPECT_EQ(FindSignTool(""), onPath);
  const std::string appKit = Touch(FDir / "PF86/Windows Kits/10/App Certification Kit/signtool.exe");
  EXPECT_EQ(FindSignTool(""), appKit);
  const std::string kit81 = Kit("8.1", "x", "x86");
  EXPECT_EQ(FindSignTool(""), kit81);
  const std::string odd = Kit("10", "latest", "x64");  // a folder name that is no version counts as 0
  EXPECT_EQ(FindSignTool(""), odd);
  const std::string old = Kit("10", "10.0.19041.0", "x64");
  EXPECT_EQ(FindSignTool(""), old);
  // The version counts before the architecture: the x86 tool of 22621 beats the x64 tool of 19041.
  const std::string newest = Kit("10", "10.0.22621.0", "x86");  // x86 only in the newest: that one
  EXPECT_EQ(FindSignTool(""), newest);
  const std::string newest64 = Kit("10", "10.0.22621.0", "x64");  // x64 before x86
  EXPECT_EQ(FindSignTool(""), newest64);
  // A configured path wins when it exists, and falls through to the search when not or when no command line
  // could carry it.
  const std::string configured = Touch(FDir / "my tools/signtool.exe");
  // Blanks around the configured path are cut, but the one inside "my tools" has to stay.
  EXPECT_EQ(FindSignTool("  " + configured + " "), configured);
  EXPECT_EQ(FindSignTool(FDir / "missing/signtool.exe"), newest64);
  // This file exists, yet its path contains a double quote, so it is treated like a missing one.
  const std::string quoted = Touch(FDir / "q\"uote/signtool.exe");
  EXPECT_EQ(FindSignTool(quoted), newest64);
  // ProgramFiles stands in when ProgramFiles(x86) is empty.
  FEnv.Set("ProgramFiles(x86)", "");
  FEnv.Set("ProgramFiles", FDir / "PF86");
  EXPECT_EQ(FindSignTool(""), newest64);
}

TEST_F(FindTool, HighestVersionWhateverTheListingOrder) {
  FEnv.Set("ProgramFiles(x86)", FDir / "PF86");
  // Many folders so that the listing order is not just creation order.
  for (const char* v : {"10.0.22621.0", "10.0.17763.0", "10.0.19041.0", "10.0.9.0", "10.0.22000.0", "10.0.10240.0"})
    Kit("10", v, "x64");
  Kit("10", "10.0.22621.0", "x64");
  EXPECT_EQ(FindSignTool(""), FDir / "PF86/Windows Kits/10/bin/10.0.22621.0/x64/signtool.exe");
  // Differs only in the last part, which must count as well: 22621.1 wins although it has just an
  // x86 tool.
  Kit("10", "10.0.22621.1", "x86");
  EXPECT_EQ(FindSignTool(""), FDir / "PF86/Windows Kits/10/bin/10.0.22621.1/x86/signtool.exe");
}

// ---- quoting and masking ----

TEST(SignToolText, QuotingAsWindowsSplitsIt) {
  struct Case {
    const char* Value;
    const char* Quoted;
  };
  // Backslashes are doubled only in front of a quote or at the end of the value. In the path the
  // inner ones stay single and the last becomes two. In the fifth case two backslashes before a
  // quote become four, and one more escapes the quote, which makes five.
  const Case cases[] = {
      {"sha256", "\"sha256\""},
      {"", "\"\""},
      {"C:\\Program Files\\App\\", "\"C:\\Program Files\\App\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"tab\there", "\"tab\there\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuoteArg(c.Value), c.Quoted) << c.Value;
    // The value stands between two others, so a quote that closes too early or too late would
    // change its neighbour. "p" takes the first place because Windows splits the program name by
    // rules of its own.
    EXPECT_EQ(win::CommandLineToArgv("\"p\" " + QuoteArg(c.Value) + " next"),
              (std::vector<std::string>{"p", c.Value, "next"}))
        << c.Value;
  }
  EXPECT_EQ(QuoteArgTrimmed("  x y  "), "\"x y\"");
}

TEST(SignToolText, MaskingHidesPinAndPassword) {
  struct Case {
    const char* Line;
    const char* Masked;
  };
  const Case cases[] = {
      {R"("s" sign /kc "[{{1234}}]=cont" "f")", R"("s" sign /kc "[{{***}}]=cont" "f")"},
      {R"("s" sign /f "a.pfx" /p "pa ss" "f")", R"("s" sign /f "a.pfx" /p "***" "f")"},
      {R"("s" sign /p "pa\"ss\\" "f")", R"("s" sign /p "***" "f")"},
      {R"("s" sign /p "x\\\"y" /d "z")", R"("s" sign /p "***" /d "z")"},
      {R"("s" sign /kc "[{{ab}}]cd}}]=cont" "f")", R"("s" sign /kc "[{{***}}]=cont" "f")"},
      {R"("s" sign /sha1 "AB" "f")", R"("s" sign /sha1 "AB" "f")"},
      {R"("s" sign /kc "[{{unclosed" "f")", R"("s" sign /kc "[{{unclosed" "f")"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskCommandLine(c.Line), c.Masked) << c.Line;
}

// ---- command lines ----

TEST_F(SignTool, CommandLinesOfEverySource) {
  // The blanks around the product name are cut, those inside the path and the name have to
  // survive.
  TSignTarget target{"/build/My App.exe", " My Product ", "https://example.com/app", "App"};
  TInksealSettings token = Settings(cspHardwareToken);
  token.TokenSha1 = " AB12 ";
  token.AdditionalParams = "  /v /debug ";
  TSignCommand command = Build(token, target);
  EXPECT_TRUE(rtl::StartsStr("\"" + FSignTool + "\" sign ", command.CommandLine)) << command.CommandLine;
  // The order is part of the check: digest and timestamp, then the source, then description and
  // address, then the additional parameters, and the file last. The additional parameters go in
  // unquoted, so "/v /debug" arrives as two arguments.
  EXPECT_EQ(Args(command.CommandLine),
            (Lines{"sign", "/fd", "sha256", "/tr", "http://timestamp.digicert.com", "/td", "sha256", "/sha1", "AB12", "/d",
                   "My Product", "/du", "https://example.com/app", "/v", "/debug", "/build/My App.exe"}));
  EXPECT_TRUE(command.TempFiles.empty());
  EXPECT_TRUE(command.RemovedVariables.empty());

  TInksealSettings file = Settings(cspCertificateFile);
  // A blank timestamp address drops /td together with /tr.
  file.TimestampUrl = "  ";
  file.DigestAlgorithm = "sha512";
  file.TokenCertFile = "/certs/code signing.pfx";
  file.TokenCsp = "Token CSP";
  file.TokenContainer = " cont ";
  // The password is passed with its blanks, because they may belong to it; the container above is
  // trimmed.
  file.CertFilePassword = " p\"w\\ ";
  command = Build(file, FTarget);
  EXPECT_EQ(Args(command.CommandLine), (Lines{"sign", "/fd", "sha512", "/f", "/certs/code signing.pfx", "/csp", "Token CSP",
                                              "/kc", "cont", "/p", " p\"w\\ ", "/build/App.exe"}));
  // Runs the fake tool with this line, because the masked form is what the process hands out in
  // its result.
  const TSignToolResult shown = [&] {
    TSignToolProcess p("signtool");
    p.Start(command.CommandLine, 10, {});
    p.WaitForExit();
    return p.ResultInfo();
  }();
  // Looks for the password as it stands in the quoted line, with a backslash before the quote. The
  // plain form would not occur there even without masking.
  EXPECT_EQ(shown.CommandLine.find("p\\\"w"), std::string::npos) << shown.CommandLine;
  EXPECT_NE(shown.CommandLine.find(" /p \"***\" "), std::string::npos) << shown.CommandLine;

  TInksealSettings azure = Settings(cspAzureTrustedSigning);
  azure.AzureDlib = " /azure/Azure.CodeSigning.Dlib.dll";
  azure.AzureMetadata = "/azure/metadata.json ";
  command = Build(azure, FTarget);
  EXPECT_EQ(Args(command.CommandLine),
            (Lines{"sign", "/fd", "sha256", "/tr", "http://timestamp.digicert.com", "/td", "sha256", "/dlib",
                   "/azure/Azure.CodeSigning.Dlib.dll", "/dmdf", "/azure/metadata.json", "/build/App.exe"}));

  std::string verify, error;
  // Verifying takes only the signtool path from the settings, so any source would do here. The
  // path of the file is trimmed before it is quoted.
  ASSERT_TRUE(BuildVerifyCommand(azure, " /build/My App.exe ", verify, error));
  EXPECT_EQ(verify, "\"" + FSignTool + "\" verify /pa \"/build/My App.exe\"");
}

TEST_F(SignTool, TokenPinGoesThroughTheKeyContainer) {
  // The last argument is the key container, which has to turn up again after the PIN in /kc.
  InstallCertificate("MY", "codesign.cer", "le-container");
  TInksealSettings s = Settings(cspHardwareToken);
  // The thumbprint is given in lower case and must still find the certificate.
  s.TokenSha1 = rtl::LowerCase(FixtureThumbprint("codesign.cer"));
  s.TokenPin = " 12\"34 ";
  const TSignCommand command = Build(s, FTarget);
  // With a PIN the certificate is no longer chosen by /sha1. It is exported to a temporary file
  // for /f, and provider and container are passed along so that the PIN can travel in the /kc
  // value.
  ASSERT_EQ(command.TempFiles.size(), 1u);
  const std::string exported = command.TempFiles[0];
  EXPECT_EQ(rtl::ExtractFilePath(exported), FDir / "Temp/");
  EXPECT_TRUE(rtl::StartsStr("zant-sealhouse-", rtl::ExtractFileName(exported)) && rtl::EndsStr(".cer", exported));
  // Byte for byte the certificate itself; the private key stays in its container.
  EXPECT_EQ(rtl::ReadFileBytes(exported), rtl::ReadFileBytes(zant::test::CertificateFixture("codesign.cer")));
  // The PIN keeps its blanks and its quote between the braces.
  EXPECT_EQ(Args(command.CommandLine),
            (Lines{"sign", "/fd", "sha256", "/tr", "http://timestamp.digicert.com", "/td", "sha256", "/f", exported, "/csp",
                   "Test Token Provider", "/kc", "[{{ 12\"34 }}]=le-container", "/build/App.exe"}));
  const std::string masked = MaskCommandLine(command.CommandLine);
  EXPECT_NE(masked.find("\"[{{***}}]=le-container\""), std::string::npos) << masked;
  // The temporary file has a random name, so look for the PIN itself, not for its digits anywhere.
  EXPECT_EQ(masked.find("{{ 12"), std::string::npos) << masked;
  EXPECT_EQ(masked.find("34 }}"), std::string::npos) << masked;
  // Deleting is up to the caller, since signtool has to be able to read the file while it runs.
  command.DeleteTempFiles();
  EXPECT_FALSE(rtl::FileExists(exported));

  // Without a key link the PIN has nowhere to go; a certificate that is not there stops first.
  InstallCertificate("MY", "noeku.cer");
  // Installed without a container, so there is no provider or container to put the PIN with.
  s.TokenSha1 = FixtureThumbprint("noeku.cer");
  TSignCommand failed;
  std::string error;
  EXPECT_FALSE(BuildSignCommand(s, FTarget, failed, error));
  EXPECT_EQ(error, "No private key is associated with the certificate - without provider and container the password "
                   "cannot be passed on.");
  s.TokenSha1 = " 00FF ";
  EXPECT_FALSE(BuildSignCommand(s, FTarget, failed, error));
  EXPECT_EQ(error, "The selected certificate was not found in the certificate store - is the token plugged in? (thumbprint 00FF)");
  // Neither refusal may leave an exported certificate behind.
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(SignTool, SigningServerUsesItsLibraryAndMetadata) {
  // The library passed to /dlib is the one the Buildhost has registered, not one from the
  // settings.
  const std::string dll = Touch(FDir / "Sealhouse/Farquill.dll");
  InstallBuildhost(dll, FDir / "Sealhouse");
  TInksealSettings s = Settings(cspCodeSignServer);
  s.CodeSignServerUrl = "https://sign.example.com";
  s.CodeSignServerAlias = "release";
  FEnv.Set("ZANT_SEALHOUSE_TOKEN", "env.token");
  // Path and run name differ only in case, which the description check below relies on.
  TSignCommand command = Build(s, {"/build/app.EXE", "", "", "App.exe"});
  ASSERT_EQ(command.TempFiles.size(), 1u);
  EXPECT_EQ(Args(command.CommandLine), (Lines{"sign", "/fd", "sha256", "/tr", "http://timestamp.digicert.com", "/td", "sha256",
                                              "/dlib", dll, "/dmdf", command.TempFiles[0], "/build/app.EXE"}));
  // The file's name equals the run name (ignoring case): it is not repeated.
  EXPECT_EQ(rtl::JsonLoadFile(command.TempFiles[0])["Description"], "Inkseal App.exe");
  EXPECT_TRUE(command.RemovedVariables.empty());  // the environment's token is the one to use
  command.DeleteTempFiles();

  StoreSignToken(s.CodeSignServerUrl, "stored.token");
  // A stored token goes before the one in the environment, so the variable is named for removal
  // and the child cannot pick up the wrong token.
  command = Build(s, {"/build/App.exe", "", "", "MyProject"});
  EXPECT_EQ(command.RemovedVariables, (Lines{"ZANT_SEALHOUSE_TOKEN"}));
  // Here the run name differs from the file name, so both appear in the description.
  EXPECT_EQ(rtl::JsonLoadFile(command.TempFiles[0])["Description"], "Inkseal MyProject App.exe");
  command.DeleteTempFiles();

  // Without signtool the metadata written so far goes again.
  s.SignToolPath = "";
  FEnv.Set("PATH", "");
  std::string error;
  EXPECT_FALSE(BuildSignCommand(s, FTarget, command, error));
  EXPECT_EQ(error, "signtool.exe was not found. Install the Windows SDK or enter the path under Tools > Options > Zant > Inkseal.");
  // The command still held the values of the successful build above; a refusal must clear them, or
  // a caller could start the old line.
  EXPECT_TRUE(command.CommandLine.empty() && command.TempFiles.empty());
  EXPECT_TRUE(TempFiles().empty());
}

// ---- readiness ----

TEST_F(SignTool, ReadinessOfEverySource) {
  // Three certificates for three outcomes: one valid with a key, one expired with a key, and one
  // without a key.
  InstallCertificate("MY", "codesign.cer", "sign-key");
  InstallCertificate("MY", "expired.cer", "old-key");
  InstallCertificate("MY", "tlsclient.cer");
  const std::string pfx = Touch(FDir / "certs/code.pfx");
  const std::string dlib = Touch(FDir / "azure/dlib.dll");
  const std::string meta = Touch(FDir / "azure/meta.json");
  // The time is fixed so that the validity checks do not depend on the day the test runs.
  rtl::TManualClockScope clock;  // 2025-01-01T12:00:00Z

  struct Case {
    const char* Name;
    std::function<void(TInksealSettings&)> Change;
    std::string Error;
  };
  auto server = [&](TInksealSettings& s) {
    s.Provider = cspCodeSignServer;
    s.CodeSignServerUrl = "https://sign.example.com";
    s.CodeSignServerAlias = "release";
  };
  const std::string x64Tool = FSignTool;  // the fake program is an x86-64 program of this machine
  // Each case breaks one thing, and an empty Error means ready. For the case with the 32-bit
  // signtool an arbitrary file serves as the tool, as it is no x64 program. The server library is
  // not installed in that case either, so the message also shows that the tool is checked first.
  // The next case uses the fake tool, passes that check and reaches the missing library.
  const Case cases[] = {
      {"token", [&](auto& s) { s.TokenSha1 = FixtureThumbprint("codesign.cer"); }, ""},
      {"invalid settings", [&](auto& s) { s.TokenSha1 = ""; },
       "The certificate is missing for hardware token/HSM - please select it in the list (its SHA1 thumbprint is stored)."},
      {"no signtool", [&](auto& s) { s.TokenSha1 = "AB", s.SignToolPath = FDir / "none.exe"; },
       "signtool.exe was not found. Install the Windows SDK or enter the path under Tools > Options > Zant > Inkseal."},
      {"token unplugged", [&](auto& s) { s.TokenSha1 = " ab 12 "; },
       "The selected certificate was not found in the certificate store - is the token plugged in? (thumbprint ab 12)"},
      {"token expired", [&](auto& s) { s.TokenSha1 = FixtureThumbprint("expired.cer"); },
       "The selected certificate is outside its validity period (Valdrik Test Expired)."},
      {"certificate file", [&](auto& s) { s.Provider = cspCertificateFile, s.TokenCertFile = pfx; }, ""},
      {"certificate file missing", [&](auto& s) { s.Provider = cspCertificateFile, s.TokenCertFile = "/no/code.pfx"; },
       "The certificate file was not found: /no/code.pfx"},
      {"azure", [&](auto& s) { s.Provider = cspAzureTrustedSigning, s.AzureDlib = dlib, s.AzureMetadata = meta; }, ""},
      {"azure library missing", [&](auto& s) { s.Provider = cspAzureTrustedSigning, s.AzureDlib = "/x.dll", s.AzureMetadata = "/y"; },
       "The file configured for Azure Trusted Signing was not found: /x.dll"},
      {"azure metadata missing", [&](auto& s) { s.Provider = cspAzureTrustedSigning, s.AzureDlib = dlib, s.AzureMetadata = "/y"; },
       "The file configured for Azure Trusted Signing was not found: /y"},
      {"server with a 32-bit signtool", [&](auto& s) { server(s), s.SignToolPath = pfx; },
       "The Zant Sealhouse Server source needs the x64 signtool.exe, because Farquill.dll is a 64-bit library. In use: " + pfx},
      {"server not installed", server,
       "Farquill.dll of the Zant Sealhouse Server is not installed on this machine. Install the Zant Sealhouse Buildhost with its "
       "own setup."},
  };
  for (const Case& c : cases) {
    // Fresh settings for each case, so no change carries over to the next one.
    TInksealSettings s = Settings(cspHardwareToken);
    c.Change(s);
    std::string error = "stale";
    EXPECT_EQ(CheckSigningReady(s, error), c.Error.empty()) << c.Name;
    EXPECT_EQ(error, c.Error) << c.Name;
  }

  TInksealSettings s = Settings(cspHardwareToken);
  server(s);
  // From here on one lack is repaired at a time and the next message must appear: the library is
  // registered but not on disk, then there is no token, then signing is ready.
  InstallBuildhost(FDir / "Sealhouse/Farquill.dll", "");
  EXPECT_EQ(Refusal(s), "The Farquill.dll registered by the Zant Sealhouse Buildhost was not found: " + FDir.Path() +
                            "/Sealhouse/Farquill.dll - repair or reinstall the Buildhost setup.");
  Touch(FDir / "Sealhouse/Farquill.dll");
  EXPECT_EQ(Refusal(s), "There is no sign token for https://sign.example.com. Store one under Tools > Options > Zant > Inkseal "
                        "(\"Store token...\") or set the environment variable ZANT_SEALHOUSE_TOKEN.");
  // The variable alone is enough; no token has to be stored.
  FEnv.Set("ZANT_SEALHOUSE_TOKEN", "id.secret");
  std::string error;
  EXPECT_TRUE(CheckSigningReady(s, error)) << error;
  // With this login the token set above no longer matters, only the client certificate does.
  s.CodeSignServerAuth = csaClientCertificate;
  s.CodeSignServerClientCert = FixtureThumbprint("tlsclient.cer");  // in the store, but without its key
  EXPECT_EQ(Refusal(s), "The client certificate for the Zant Sealhouse Server was not found with a private key in the personal "
                        "certificate store (thumbprint " + FixtureThumbprint("tlsclient.cer") + ").");
  // This one has a key, so the check gets past the key and fails on the validity period.
  s.CodeSignServerClientCert = FixtureThumbprint("expired.cer");
  EXPECT_EQ(Refusal(s), "The client certificate for the Zant Sealhouse Server is outside its validity period (Valdrik Test Expired).");
  s.CodeSignServerClientCert = FixtureThumbprint("codesign.cer");
  EXPECT_TRUE(CheckSigningReady(s, error)) << error;
}

TEST_F(SignTool, X64Programs) {
  // Builds the smallest header the check reads. Offset 60 holds the position of the PE header,
  // here 0x80, and the gap up to it is zero. The signature follows, then the machine type with its
  // low byte first, so 0x8664 is stored as 64 86. The 18 zero bytes complete the 20 bytes of the
  // file header.
  auto pe = [](uint16_t machine, bool valid = true) {
    std::string bytes(64, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[60] = static_cast<char>(0x80);
    bytes.resize(0x80, '\0');
    // The length is given because the text contains zero bytes; without it the string would end
    // after two characters.
    bytes += valid ? std::string("PE\0\0", 4) : std::string("PX\0\0", 4);
    bytes += static_cast<char>(machine & 0xFF);
    bytes += static_cast<char>(machine >> 8);
    bytes += std::string(18, '\0');
    return bytes;
  };
  EXPECT_TRUE(IsX64Executable(Touch(FDir / "amd64.exe", pe(0x8664))));
  EXPECT_FALSE(IsX64Executable(Touch(FDir / "i386.exe", pe(0x014C))));
  EXPECT_FALSE(IsX64Executable(Touch(FDir / "bad.exe", pe(0x8664, false))));
  // Cut at 0x84, directly after the signature, so the machine type is missing. The check has to
  // answer false and not read past the end.
  EXPECT_FALSE(IsX64Executable(Touch(FDir / "short.exe", pe(0x8664).substr(0, 0x84))));
  EXPECT_FALSE(IsX64Executable(Touch(FDir / "text.exe", std::string(100, 'x'))));
  EXPECT_FALSE(IsX64Executable(FDir / "missing.exe"));
  EXPECT_TRUE(IsX64Executable(ZANT_FAKEPROG));
}

// ---- running ----

class Runner : public TInksealTest {
 protected:
  // Runs a script through the fake tool and polls until it ends, as a caller would do without
  // blocking. The quoted "x y" lets a test see that arguments with blanks arrive whole.
  TSignToolResult Run(const std::string& script, int32_t timeout = 30, const Lines& removed = {}) {
    const std::string tool = FakeTool(FDir / "bin", script);
    TSignToolProcess p("signtool");
    EXPECT_TRUE(p.Start("\"" + tool + "\" sign \"x y\"", timeout, removed)) << p.ResultInfo().ErrorMessage;
    while (p.Poll()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(p.Running());
    return p.ResultInfo();
  }
};

TEST_F(Runner, OutputExitCodeAndDiagnostic) {
  // The first line goes to standard output and the second to standard error; both must land in
  // Output in the order they were written.
  TSignToolResult r = Run("out Done Adding Additional Store\\r\\n\nerr Successfully signed: x y\\r\\n\n");
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Output, "Done Adding Additional Store\r\nSuccessfully signed: x y\r\n");
  EXPECT_EQ(r.ErrorMessage + r.Diagnostic, "");
  EXPECT_FALSE(r.TimedOut || r.Cancelled);
  EXPECT_EQ(Starts(FDir / "bin/signtool.exe")[0]["arguments"], rtl::TJson::array({"sign", "x y"}));

  // The diagnostic is the line that starts with "Farquill:", trimmed, even with signtool's own
  // lines around it. ErrorMessage stays empty, because it is for failures of the run itself and
  // not for an exit code the tool returned.
  r = Run("out SignTool Error: bad\\n\nerr  Farquill: 401 token rejected \\n\nout Number of errors: 1\\n\nexit 1\n");
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Diagnostic, "Farquill: 401 token rejected");
  EXPECT_EQ(r.ErrorMessage, "");

  // Bytes that are no UTF-8 do not spoil the text.
  r = Run("out caf\\xE9\\n\n");
  // The single byte E9 is not valid UTF-8 and becomes the replacement character U+FFFD, which is
  // EF BF BD in UTF-8.
  EXPECT_EQ(r.Output, "caf\xEF\xBF\xBD\n");
}

TEST_F(Runner, LargeBurstsBetweenPollsLoseNothing) {
  const TSignToolResult r = Run("out-repeat 5000 abcd\nout-repeat 3000 0123456789\n");
  // 5000 times 4 bytes and 3000 times 10 bytes make 20000 + 30000 = 50000.
  EXPECT_EQ(r.Output.size(), 50000u);
  // Looks at the seam between the two bursts: the first ends at 20000, so the eight bytes from
  // 19996 are its last four and the first four of the second.
  EXPECT_EQ(r.Output.substr(19996, 8), "abcd0123");
}

TEST_F(Runner, EnvironmentWithoutRemovedVariables) {
  FEnv.Set("ZANT_SEALHOUSE_TOKEN", "secret");
  FEnv.Set("KEEP_ME", "1");
  // The name is given in lower case and must still remove the variable, as Windows ignores case in
  // these names.
  Run("exit 0\n", 30, {"zant_sealhouse_token"});
  const rtl::TJson env = Starts(FDir / "bin/signtool.exe")[0]["environment"];
  EXPECT_FALSE(env.contains("ZANT_SEALHOUSE_TOKEN"));
  // The other variables have to reach the child; only the named one is taken out.
  EXPECT_EQ(env["KEEP_ME"], "1");
}

TEST_F(Runner, TimeOutCancelAndStartFailure) {
  // The limit is measured with this clock, which moves only through Advance, so the test does not
  // wait and cannot run out of time by chance.
  rtl::TManualClockScope clock;
  const std::string tool = FakeTool(FDir / "bin", "out started\\n\nsleep 60000\n");
  {
    TSignToolProcess p("signtool");
    ASSERT_TRUE(p.Start("\"" + tool + "\"", 5, {}));
    EXPECT_TRUE(p.Poll());
    rtl::Clock::Advance(std::chrono::seconds(5));
    // Exactly 5 seconds is still allowed; the millisecond added next makes it 5.001 and ends the
    // run.
    EXPECT_TRUE(p.Poll());  // not over the limit yet
    rtl::Clock::Advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(p.Poll());
    const TSignToolResult r = p.ResultInfo();
    EXPECT_TRUE(r.TimedOut);
    EXPECT_FALSE(r.Success);
    // An aborted run has exit code 1, while -1 further down stands for a program that never
    // started.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.ErrorMessage, "signtool was aborted after 5 seconds.");
  }
  {
    // A time-out of 0 means 180 seconds.
    TSignToolProcess p("signtool");
    ASSERT_TRUE(p.Start("\"" + tool + "\"", 0, {}));
    rtl::Clock::Advance(std::chrono::seconds(180));
    // Still running after exactly 180 seconds, which a limit of literally 0 would have ended at
    // once.
    EXPECT_TRUE(p.Poll());
    p.Cancel();
    // The result is complete as soon as Cancel returns; no further Poll is needed.
    const TSignToolResult r = p.ResultInfo();
    EXPECT_TRUE(r.Cancelled);
    EXPECT_FALSE(r.TimedOut || r.Success || p.Running());
    EXPECT_EQ(r.ErrorMessage, "Signing was cancelled.");
    // A second call must not change the result of a run that is already over.
    p.Cancel();  // only while running
    EXPECT_EQ(p.ResultInfo().ErrorMessage, "Signing was cancelled.");
  }
  {
    TSignToolProcess p("SealhouseConfigCLI");
    // The name given to the constructor appears in the message, so the same runner serves both
    // tools.
    EXPECT_FALSE(p.Start("\"" + FDir.Path() + "/none/SealhouseConfigCLI.exe\" check", 10, {}));
    const TSignToolResult r = p.ResultInfo();
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ExitCode, -1);
    EXPECT_TRUE(rtl::StartsStr("Could not start SealhouseConfigCLI: ", r.ErrorMessage)) << r.ErrorMessage;
    // Polling after a failed start is allowed and reports that nothing is running.
    EXPECT_FALSE(p.Poll());
  }
  {
    // Freeing a running process ends the child.
    auto p = std::make_unique<TSignToolProcess>("signtool");
    ASSERT_TRUE(p->Start("\"" + tool + "\"", 10, {}));
    while (p->Poll() && p->CurrentOutput().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The same tool was started in the blocks above, so the last entry belongs to this process.
    // The loop before it waits for output, which shows that the child is really up.
    const int pid = Starts(tool).back()["pid"].get<int>();
    p.reset();
    // Signal 0 sends nothing and only asks whether the process exists. A child that has ended but
    // was not waited for would still answer, so freeing the object has to end it and collect it
    // too.
    EXPECT_NE(::kill(pid, 0), 0);
  }
}

}  // namespace

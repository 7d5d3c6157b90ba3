// signtool discovery, readiness checks, command lines, masking and the child-process runner.
#include "Zant.Inkseal.SignTool.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "Farquill.TokenStore.h"
#include "Zant.Inkseal.CodeSignServer.h"
#include "Zant.OTAHelper.Loc.h"
#include "ZantLib.Crypto.Win.Certificates.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/CommandLine.h"
#include "win/Environment.h"
#include "win/Paths.h"
#include "win/Process.h"

namespace zant::inkseal {
namespace {

using plugin::Loc;
using plugin::LocFmt;

// Locates signtool.exe, checks that the chosen signing source is ready, builds and masks command
// lines, and runs the finished command as a child process. CheckSigningReady and the two builders
// each look up signtool themselves, so no path is carried from one to the next. BuildSignCommand
// returns plain secrets and a list of temporary files; the caller runs the line, then calls
// DeleteTempFiles. TSignToolProcess keeps that line and passes it through MaskCommandLine when
// ResultInfo hands it out. Failures travel as a false result with a localized message in AError.
bool Fail(std::string& AError, std::string AText) {
  AError = std::move(AText);
  return false;
}

std::string NotFoundText() {
  return Loc("SignTool.NotFound",
             "signtool.exe was not found. Install the Windows SDK or enter the path under Tools > Options > Zant > "
             "Inkseal.");
}

// A configured path as this machine names it.
std::string Native(const std::string& APath) { return win::ToNativePath(rtl::Trim(APath)); }

// A double quote inside the path would end the quoted program name that the builders put at the
// front of the command line, so such a path counts as unusable even if the file exists.
bool Usable(const std::string& APath) { return APath.find('"') == std::string::npos && rtl::FileExists(APath); }

// At most nine digits are accepted, so std::stoi cannot overflow: 999999999 still fits a 32-bit
// int. Empty, longer or non-numeric text counts as 0 instead of raising.
int VersionPart(const std::string& AText) {
  if (AText.empty() || AText.size() > 9) return 0;
  for (char c : AText)
    if (c < '0' || c > '9') return 0;
  return std::stoi(AText);
}

// A > B as version numbers: parts compared as integers up to the longer length, missing or non-numeric parts 0.
bool HigherVersion(const std::string& A, const std::string& B) {
  const std::vector<std::string> a = rtl::SplitString(A, "."), b = rtl::SplitString(B, ".");
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    // The integer comparison matters for kit folders: "10.0.10240.0" beats "10.0.9600.0" because
    // 10240 > 9600, while a text comparison would choose the other one. "10.0" and "10.0.0" come
    // out equal, so neither is higher.
    const int x = i < a.size() ? VersionPart(a[i]) : 0, y = i < b.size() ? VersionPart(b[i]) : 0;
    if (x != y) return x > y;
  }
  return false;
}

// Walks the version folders below one kit's bin folder in whatever order the file system gives
// them and keeps the best hit so far. Returns "" when the folder is missing or holds no usable
// signtool.
std::string SearchKit(const std::string& AKitBin) {
  std::string result, best;
  std::error_code ec;
  if (!std::filesystem::is_directory(AKitBin, ec)) return {};
  for (const auto& entry : std::filesystem::directory_iterator(AKitBin, ec)) {
    if (!entry.is_directory(ec)) continue;
    const std::string name = entry.path().filename().string();
    // The first hit is taken whatever its folder is called; after that only a strictly higher
    // version is looked into.
    if (!result.empty() && !HigherVersion(name, best)) continue;
    for (const char* arch : {"x64", "x86"}) {
      const std::string candidate = rtl::CombinePath(rtl::CombinePath(entry.path().string(), arch), "signtool.exe");
      if (Usable(candidate)) {
        result = candidate;
        // The version is remembered only together with a tool found in it. If 10.0.22621.0 has no
        // signtool and 10.0.19041.0 has one, the newer folder does not hide the older.
        best = name;
        break;
      }
    }
  }
  return result;
}

// Shared by the hardware token and the server's client certificate, which differ only in their
// messages and in whether a private key is demanded. A certificate lacking a demanded key is
// reported as not found; the validity period is tested only after that.
bool CertificateReady(const std::string& AThumbprint, bool ANeedsPrivateKey, const char* ANotFoundKey,
                      const char* ANotFoundText, const char* AExpiredKey, const char* AExpiredText, std::string& AError) {
  lib::TZantCertificate cert;
  if (!lib::FindCertificate(AThumbprint, cert, "MY", false) || (ANeedsPrivateKey && !cert.HasPrivateKey))
    return Fail(AError, LocFmt(ANotFoundKey, ANotFoundText, rtl::Trim(AThumbprint)));
  if (lib::IsOutsideValidity(cert)) return Fail(AError, LocFmt(AExpiredKey, AExpiredText, cert.Subject));
  return true;
}

// Goes from the installation to the login, so the first message names the most basic obstacle:
// signtool's architecture, then the registered DLL path, then the file behind it, then the
// credentials.
bool ServerReady(const TInksealSettings& ASettings, const std::string& ASignTool, std::string& AError) {
  if (!IsX64Executable(ASignTool))
    return Fail(AError, LocFmt("SignTool.ServerNeedsX64",
                               "The Zant Sealhouse Server source needs the x64 signtool.exe, because Farquill.dll is a "
                               "64-bit library. In use: %s",
                               ASignTool));
  const std::string dll = FarquillDllPath();
  if (dll.empty())
    return Fail(AError, Loc("SignTool.ServerNotInstalled",
                            "Farquill.dll of the Zant Sealhouse Server is not installed on this machine. Install the Zant "
                            "Sealhouse Buildhost with its own setup."));
  if (!rtl::FileExists(dll))
    return Fail(AError, LocFmt("SignTool.ServerDllMissing",
                               "The Farquill.dll registered by the Zant Sealhouse Buildhost was not found: %s - repair or "
                               "reinstall the Buildhost setup.",
                               dll));
  TServerLoginKind login;
  // A false result means the login could not be resolved and AError is already filled. Finding no
  // token is a successful resolution with slkNone and gets its own message below.
  if (!ResolveServerLogin(ASettings, login, AError)) return false;
  switch (login) {
    case slkNone:
      return Fail(AError, LocFmt("SignTool.ServerNoToken",
                                 "There is no sign token for %s. Store one under Tools > Options > Zant > Inkseal (\"Store "
                                 "token...\") or set the environment variable ZANT_SEALHOUSE_TOKEN.",
                                 rtl::Trim(ASettings.CodeSignServerUrl)));
    case slkClientCertificate:
      return CertificateReady(ASettings.CodeSignServerClientCert, true, "SignTool.ClientCertNotFound",
                              "The client certificate for the Zant Sealhouse Server was not found with a private key in "
                              "the personal certificate store (thumbprint %s).",
                              "SignTool.ClientCertExpired",
                              "The client certificate for the Zant Sealhouse Server is outside its validity period (%s).",
                              AError);
    // For a token its presence is enough here; this function does not try it out at the server.
    case slkStoredToken:
    case slkEnvironmentToken: return true;
  }
  return true;
}

// Adds one piece with a single blank before it and drops empty pieces, so optional parts need no
// test by the caller. The trimming removes outer blanks, so a value whose own blanks count must
// already be quoted.
void Append(std::string& ALine, const std::string& AArgument) {
  const std::string argument = rtl::Trim(AArgument);
  if (argument.empty()) return;
  if (!ALine.empty()) ALine += ' ';
  ALine += argument;
}

// Position of the first double quote at or after AFrom that no odd run of backslashes escapes; npos for none.
size_t UnescapedQuote(const std::string& AText, size_t AFrom) {
  for (size_t i = AFrom; i < AText.size(); ++i) {
    if (AText[i] != '"') continue;
    // Backslashes directly before the quote are counted backwards: one makes it a literal quote
    // and the search goes on, two are an escaped backslash and the quote ends the argument.
    size_t backslashes = 0;
    while (backslashes < i && AText[i - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return i;
  }
  return std::string::npos;
}

}  // namespace

// The catch sits inside the loop so that one locked file does not keep the others from being
// deleted. The list itself stays as it is, and a second call simply finds the files gone.
void TSignCommand::DeleteTempFiles() const {
  for (const auto& file : TempFiles) {
    try {
      if (rtl::FileExists(file)) rtl::DeleteFile(file);
    } catch (...) {
    }
  }
}

std::string FindSignTool(const std::string& AConfiguredPath) {
  const std::string configured = Native(AConfiguredPath);
  // A configured path that no longer works is no error; the search goes on with the installed kits
  // and the PATH.
  if (!configured.empty() && Usable(configured)) return configured;
  std::string programFiles = win::GetEnvironmentVariable("ProgramFiles(x86)");
  // The x86 variable comes first; the plain one is only the fallback where that is not set or
  // empty.
  if (programFiles.empty()) programFiles = win::GetEnvironmentVariable("ProgramFiles");
  if (!programFiles.empty()) {
    const std::string kits = rtl::CombinePath(win::ToNativePath(programFiles), "Windows Kits");
    // The kit generation outranks the folder version: a usable tool under 10 is returned before
    // 8.1 is looked at.
    for (const char* version : {"10", "8.1"}) {
      const std::string found = SearchKit(rtl::CombinePath(rtl::CombinePath(kits, version), "bin"));
      if (!found.empty()) return found;
    }
    const std::string appKit = rtl::CombinePath(kits, "10/App Certification Kit/signtool.exe");
    if (Usable(appKit)) return appKit;
  }
  // PATH entries are separated by ";" on Windows and by ":" in this platform's own environment.
  for (const std::string& entry : rtl::SplitString(win::GetEnvironmentVariable("PATH"), ";:")) {
    const std::string folder = rtl::Trim(entry);
    if (folder.empty()) continue;
    // Entries with control characters, quotes, wildcards or other characters not allowed in
    // Windows paths are skipped before they are turned into a native path.
    bool valid = true;
    for (unsigned char c : folder)
      if (c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|' || c == '?' || c == '*') valid = false;
    if (!valid) continue;
    const std::string candidate = rtl::CombinePath(win::ToNativePath(folder), "signtool.exe");
    if (Usable(candidate)) return candidate;
  }
  return {};
}

// Stops at the first obstacle and leaves its message in AError. The settings rules run before the
// disk or the certificate store is touched, and signtool is needed for all sources, so it comes
// before the switch.
bool CheckSigningReady(const TInksealSettings& ASettings, std::string& AError) {
  AError.clear();
  if (!ASettings.Validate(AError)) return false;
  const std::string signTool = FindSignTool(ASettings.SignToolPath);
  if (signTool.empty()) return Fail(AError, NotFoundText());
  switch (ASettings.Provider) {
    case cspHardwareToken:
      // A private key is not demanded at this point. BuildSignCommand asks for the provider and
      // container only when a PIN has to be passed on.
      return CertificateReady(ASettings.TokenSha1, false, "SignTool.CertNotFound",
                              "The selected certificate was not found in the certificate store - is the token plugged "
                              "in? (thumbprint %s)",
                              "SignTool.CertExpired", "The selected certificate is outside its validity period (%s).", AError);
    case cspCertificateFile:
      // Only the existence of the file is checked; whether it can be opened with the password
      // shows when signtool runs.
      if (!rtl::FileExists(Native(ASettings.TokenCertFile)))
        return Fail(AError, LocFmt("SignTool.CertFileMissing", "The certificate file was not found: %s", ASettings.TokenCertFile));
      return true;
    case cspAzureTrustedSigning:
      for (const std::string* file : {&ASettings.AzureDlib, &ASettings.AzureMetadata})
        if (!rtl::FileExists(Native(*file)))
          return Fail(AError, LocFmt("SignTool.AzureFileMissing",
                                     "The file configured for Azure Trusted Signing was not found: %s", *file));
      return true;
    case cspCodeSignServer: return ServerReady(ASettings, signTool, AError);
  }
  return true;
}

// MaskCommandLine depends on the forced quotes: it looks for the file password behind an opening
// quote and for its end at the closing one. Quoting only where needed would leave a simple
// password unmasked.
std::string QuoteArg(const std::string& AValue) { return win::QuoteArgument(AValue, true); }

// For values in which outer blanks are typing accidents. The certificate file's password goes
// through QuoteArg instead, because blanks may belong to it.
std::string QuoteArgTrimmed(const std::string& AValue) { return QuoteArg(rtl::Trim(AValue)); }

// Works in three steps: turn a token with a PIN into a certificate-file run, write the metadata
// for the signing server, then assemble the arguments. On success the caller owns
// ACommand.TempFiles and has to keep them until signtool has ended, as the command line refers to
// them. The line holds the PIN or password in plain text, so show or log it only through
// MaskCommandLine.
bool BuildSignCommand(const TInksealSettings& ASettings, const TSignTarget& ATarget, TSignCommand& ACommand,
                      std::string& AError) {
  ACommand = TSignCommand();
  AError.clear();
  // The files must be deleted before ACommand is reset, since the reset empties the list that
  // names them.
  auto fail = [&](std::string AText) {
    ACommand.DeleteTempFiles();
    ACommand = TSignCommand();
    AError = std::move(AText);
    return false;
  };
  // A copy, because the token branch rewrites the provider and certificate fields for this run and
  // the caller's settings must stay unchanged.
  TInksealSettings s = ASettings;
  if (s.Provider == cspHardwareToken && !rtl::Trim(s.TokenPin).empty()) {
    // signtool takes no password together with a thumbprint: the PIN goes to the key container instead,
    // with the certificate's public part as the certificate file.
    lib::TZantCertificate cert;
    if (!lib::FindCertificate(s.TokenSha1, cert, "MY", false))
      return fail(LocFmt("SignTool.CertNotFound",
                         "The selected certificate was not found in the certificate store - is the token plugged in? "
                         "(thumbprint %s)",
                         rtl::Trim(s.TokenSha1)));
    // Both names are needed below, as /csp and /kc; without them signtool could not be led to the
    // key that belongs to the exported public part.
    if (cert.ProviderName.empty() || cert.ContainerName.empty())
      return fail(Loc("SignTool.NoPrivateKey",
                      "No private key is associated with the certificate - without provider and container the password "
                      "cannot be passed on."));
    const std::string exported = NewSealhouseTempFileName(".cer");
    if (!lib::ExportCertificate(s.TokenSha1, exported, "MY", false))
      return fail(LocFmt("SignTool.ExportFailed", "The public part of the certificate could not be exported to \"%s\".", exported));
    ACommand.TempFiles.push_back(exported);
    // From here on the run counts as a certificate file, so the switch below writes /f, /csp and
    // /kc in place of /sha1. TokenPin is deliberately kept in the copy, because the /kc argument
    // is built from it.
    s.Provider = cspCertificateFile;
    s.TokenCertFile = exported;
    s.TokenCsp = cert.ProviderName;
    s.TokenContainer = cert.ContainerName;
    // A password stored for the certificate-file source has nothing to do with this exported
    // certificate and would otherwise be added as /p.
    s.CertFilePassword.clear();
  }
  std::string metadata;
  if (s.Provider == cspCodeSignServer) {
    TServerLoginKind login;
    std::string error;
    if (!ResolveServerLogin(s, login, error)) return fail(error);
    std::string description = "Inkseal";
    if (!rtl::Trim(ATarget.RunName).empty()) description += " " + rtl::Trim(ATarget.RunName);
    const std::string fileName = rtl::ExtractFileName(ATarget.FileName);
    // The file name is added only if it differs from the run name. Project "Demo" with Demo.exe
    // gives "Inkseal Demo Demo.exe"; a single file, whose run name is its file name, gives
    // "Inkseal setup.exe" and not the name twice.
    if (!rtl::Trim(fileName).empty() && !rtl::SameText(fileName, ATarget.RunName)) description += " " + fileName;
    if (!WriteFarquillMetadata(s, description, metadata, error)) return fail(error);
    ACommand.TempFiles.push_back(metadata);
    // With a stored token the child must not inherit the token variable as well, so that only one
    // token is in play. The other logins pass the environment on unchanged.
    if (login == slkStoredToken) ACommand.RemovedVariables = {kSealhouseTokenVariable};
  }

  std::string args;
  Append(args, "sign");
  Append(args, "/fd " + QuoteArgTrimmed(s.DigestAlgorithm));
  // /tr and /td belong together: without a time-stamp address both are left out and the signature
  // carries no time stamp.
  if (!rtl::Trim(s.TimestampUrl).empty()) {
    Append(args, "/tr " + QuoteArgTrimmed(s.TimestampUrl));
    Append(args, "/td " + QuoteArgTrimmed(s.DigestAlgorithm));
  }
  switch (s.Provider) {
    case cspHardwareToken: Append(args, "/sha1 " + QuoteArgTrimmed(s.TokenSha1)); break;
    case cspCertificateFile: {
      Append(args, "/f " + QuoteArg(Native(s.TokenCertFile)));
      if (!rtl::Trim(s.TokenCsp).empty()) Append(args, "/csp " + QuoteArgTrimmed(s.TokenCsp));
      if (!rtl::Trim(s.TokenContainer).empty()) {
        std::string container = rtl::Trim(s.TokenContainer);
        // PIN 1234 and container key1 give [{{1234}}]=key1, the form MaskCommandLine searches for.
        // A PIN of blanks only counts as none, but a real one is inserted untrimmed. Change this
        // format and the mask together.
        if (!rtl::Trim(s.TokenPin).empty()) container = "[{{" + s.TokenPin + "}}]=" + container;
        Append(args, "/kc " + QuoteArgTrimmed(container));
      }
      if (!rtl::Trim(s.CertFilePassword).empty()) Append(args, "/p " + QuoteArg(s.CertFilePassword));
      break;
    }
    case cspAzureTrustedSigning:
      Append(args, "/dlib " + QuoteArg(Native(s.AzureDlib)));
      Append(args, "/dmdf " + QuoteArg(Native(s.AzureMetadata)));
      break;
    case cspCodeSignServer:
      Append(args, "/dlib " + QuoteArg(FarquillDllPath()));
      Append(args, "/dmdf " + QuoteArg(metadata));
      break;
  }
  if (!rtl::Trim(ATarget.Description).empty()) Append(args, "/d " + QuoteArgTrimmed(ATarget.Description));
  if (!rtl::Trim(ATarget.Url).empty()) Append(args, "/du " + QuoteArgTrimmed(ATarget.Url));
  // Goes in unquoted so that it can hold several switches; its author has to quote values inside
  // it. It stands before the file name, which stays the last argument.
  Append(args, s.AdditionalParams);
  Append(args, QuoteArgTrimmed(ATarget.FileName));

  const std::string signTool = FindSignTool(s.SignToolPath);
  // Uses the local fail and not Fail, because an exported certificate or metadata file may already
  // exist and has to be removed.
  if (signTool.empty()) return fail(NotFoundText());
  ACommand.CommandLine = "\"" + signTool + "\" " + args;
  return true;
}

bool BuildVerifyCommand(const TInksealSettings& ASettings, const std::string& AFileName, std::string& ACommandLine,
                        std::string& AError) {
  ACommandLine.clear();
  AError.clear();
  const std::string signTool = FindSignTool(ASettings.SignToolPath);
  if (signTool.empty()) return Fail(AError, NotFoundText());
  ACommandLine = "\"" + signTool + "\" verify /pa " + QuoteArgTrimmed(AFileName);
  return true;
}

// Replaces at most one container password and one file password, matching what BuildSignCommand
// writes. Text without these markers comes back unchanged.
std::string MaskCommandLine(const std::string& ACommandLine) {
  std::string text = ACommandLine;
  const size_t open = text.find("[{{");
  if (open != std::string::npos) {
    // The password may hold "}}]" itself: mask up to the last one inside the quoted argument.
    const size_t argumentEnd = UnescapedQuote(text, open + 3);
    size_t close = std::string::npos;
    for (size_t at = text.find("}}]", open + 3); at != std::string::npos && at < argumentEnd; at = text.find("}}]", at + 1))
      close = at;
    // Reached when no end marker lies before the closing quote; then the first one after the
    // opening marker is used.
    if (close == std::string::npos) close = text.find("}}]", open + 3);
    if (close != std::string::npos) text = text.substr(0, open + 3) + "***" + text.substr(close);
  }
  const size_t p = text.find(" /p \"");
  if (p != std::string::npos) {
    // Five characters are skipped: blank, slash, p, blank and the opening quote. The password a"b
    // stands in the line as "a\"b", so the end has to be the first unescaped quote or the tail of
    // the password would stay visible.
    const size_t start = p + 5;
    const size_t end = UnescapedQuote(text, start);
    if (end != std::string::npos) text = text.substr(0, start) + "***" + text.substr(end);
  }
  return text;
}

// Decides from the file's header bytes without starting it. A file that is missing, unreadable,
// too short or of another format gives false, never an exception.
bool IsX64Executable(const std::string& AFileName) {
  try {
    rtl::TFileReader in(AFileName);
    // Whole pieces or nothing: a short read is a file too short to be either.
    const auto read = [&](unsigned char* ABuffer, size_t ACount) {
      size_t used = 0;
      while (used < ACount)
        if (const size_t n = in.Read(reinterpret_cast<char*>(ABuffer) + used, ACount - used)) used += n;
        else return false;
      return true;
    };
    unsigned char header[64];
    if (!read(header, sizeof header)) return false;
    if (header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F')
      return header[4] == 2 && header[5] == 1 && (header[18] | (header[19] << 8)) == 62;  // 64-bit, LE, x86-64
    if (header[0] != 'M' || header[1] != 'Z') return false;
    // Bytes 60 to 63 of the MZ header hold the position of the PE header, lowest byte first: 80 00
    // 00 00 in hex means offset 128. The last byte is widened to unsigned before the shift, so a
    // high bit does not run into a sign.
    const uint32_t offset = header[60] | (header[61] << 8) | (header[62] << 16) | (static_cast<uint32_t>(header[63]) << 24);
    if (::lseek(in.Handle(), static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    unsigned char pe[24];
    if (!read(pe, sizeof pe)) return false;
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return false;
    // The machine field follows the four signature bytes, lowest byte first: 64 86 reads as
    // 0x8664, whereas a 32-bit x86 program has 0x014C.
    return (pe[4] | (pe[5] << 8)) == 0x8664;
  } catch (...) {
    return false;
  }
}

// ---- TSignToolProcess ---------------------------------------------------------------------------------------

TSignToolProcess::TSignToolProcess(const std::string& AToolName) : FToolName(AToolName) {}

// Ends a child that is still running. An exception must not leave a destructor, so it is
// swallowed.
TSignToolProcess::~TSignToolProcess() {
  try {
    Cancel();
  } catch (...) {
  }
}

// Resets the state of the previous run first, so that ResultInfo after a failed start shows exit
// code -1 and the start message, not an old outcome.
bool TSignToolProcess::Start(const std::string& ACommandLine, int32_t ATimeoutSeconds,
                             const std::vector<std::string>& ARemovedVariables) {
  FCommandLine = ACommandLine;
  FErrorMessage.clear();
  FExitCode = -1;
  FTimedOut = false;
  FCancelled = false;
  FRunning = false;
  // A limit of 0 or less becomes 180 seconds, that is 180000 ms; 1 is the smallest value taken as
  // given.
  const int32_t seconds = ATimeoutSeconds < 1 ? 180 : ATimeoutSeconds;
  FTimeoutMs = static_cast<uint32_t>(seconds) * 1000u;
  win::TProcessStartInfo info;
  info.CommandLine = ACommandLine;
  info.RemovedVariables = ARemovedVariables;
  info.StdInput = win::TStdStream::Null;
  info.StdOutput = win::TStdStream::Pipe;
  info.StdError = win::TStdStream::ToOutput;
  // The new child becomes FChild only once it has started, so FRunning being true always goes with
  // a usable FChild.
  auto child = std::make_unique<win::TChildProcess>();
  if (!child->Start(info)) {
    FErrorMessage = LocFmt("SignTool.StartFailed", "Could not start %s: %s", FToolName, win::SysErrorMessage(win::GetLastError()));
    return false;
  }
  FChild = std::move(child);
  FRunning = true;
  FStarted = rtl::Clock::Steady();
  return true;
}

// Asks for the waiting bytes before each read, which is what keeps Poll from blocking on a silent
// child. Reading regularly is also necessary for the child: a full pipe would stop it from writing
// on.
void TSignToolProcess::ReadAvailable() {
  if (!FChild) return;
  while (FChild->BytesAvailable(win::TOutputStream::StdOutput) > 0)
    if (FChild->Read(win::TOutputStream::StdOutput, FCollected, 4096) == 0) break;
}

// The common end of all runs. The rest of the output and the exit code must be fetched before
// FChild is released, since both come from it.
void TSignToolProcess::Finish() {
  ReadAvailable();
  const win::DWORD code = FChild->ExitCode();
  // STILL_ACTIVE is no exit code but the answer for a process that has not ended; FExitCode then
  // stays -1.
  if (code != win::STILL_ACTIVE) FExitCode = static_cast<int32_t>(code);
  FRunning = false;
  FChild.reset();
}

// Needs a live FChild; both callers make sure of it through FRunning. They set their flag and
// message beforehand, and those keep Success false whatever the exit code is.
void TSignToolProcess::Kill() {
  FChild->Terminate(1);
  Finish();
}

bool TSignToolProcess::Poll() {
  if (!FRunning) return false;
  ReadAvailable();
  // The end of the child is tested before the time limit. A run that finished by itself is
  // therefore not reported as timed out just because the timer came late.
  if (!FChild->Running()) {
    Finish();
    return false;
  }
  if (rtl::Clock::Steady() - FStarted > std::chrono::milliseconds(FTimeoutMs)) {
    FTimedOut = true;
    FErrorMessage = LocFmt("SignTool.Timeout", "%s was aborted after %d seconds.", FToolName, static_cast<int>(FTimeoutMs / 1000));
    Kill();
    return false;
  }
  return true;
}

void TSignToolProcess::Cancel() {
  // After the end of a run this does nothing, so a late cancel cannot turn a finished result into
  // a cancelled one.
  if (!FRunning) return;
  FCancelled = true;
  FErrorMessage = Loc("SignTool.Cancelled", "Signing was cancelled.");
  Kill();
}

void TSignToolProcess::WaitForExit() {
  while (FRunning) {
    const bool atEnd = FChild->AtEnd(win::TOutputStream::StdOutput);
    // While the output is open the wait also wakes for new data, so the pipe is emptied and the
    // child cannot get stuck on it. At the end of the output only the exit is waited for.
    const win::TWaitResult result = FChild->WaitFor(win::INFINITE_WAIT, !atEnd);
    ReadAvailable();
    if (result == win::TWaitResult::Exited) {
      Finish();
      return;
    }
  }
}

std::string TSignToolProcess::CurrentOutput() const {
  if (FCollected.empty()) return {};
  if (rtl::IsValidUtf8(FCollected)) return FCollected;
  // The detour through UTF-16 replaces invalid bytes with U+FFFD, so callers receive valid UTF-8.
  // FCollected keeps the raw bytes, and a character cut in half by a read comes out right once its
  // rest has arrived.
  return rtl::Utf16ToUtf8(rtl::Utf8ToUtf16(FCollected));
}

TSignToolResult TSignToolProcess::ResultInfo() const {
  TSignToolResult result;
  result.ExitCode = FExitCode;
  result.Output = CurrentOutput();
  result.CommandLine = MaskCommandLine(FCommandLine);
  result.TimedOut = FTimedOut;
  result.Cancelled = FCancelled;
  result.ErrorMessage = FErrorMessage;
  result.Diagnostic = LastFarquillLine(result.Output);
  // Exit code 0 alone is not enough: the run must also be over, with no time-out, cancellation or
  // message of the plug-in's own. During a run Success is false.
  result.Success = !FRunning && !FTimedOut && !FCancelled && FErrorMessage.empty() && FExitCode == 0;
  return result;
}

}  // namespace zant::inkseal

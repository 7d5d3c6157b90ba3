// Running tms.exe: start, the read loop, time limit, cancel and decoding.
#include "Zant.SmartSetup.Cli.h"

#include <mutex>

#include "Zant.SmartSetup.Servers.h"
#include "rtl/Clock.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Errors.h"
#include "win/Paths.h"
#include "win/Process.h"

namespace zant::smartsetup {

namespace {

// Runs tms.exe as a child process and collects its output. Run checks for a pending cancel and for
// unusable arguments, starts the child, reads its pipe until it ends or is stopped, and drains
// what is left. Raw bytes gather in one buffer: complete lines are decoded and handed out as they
// arrive, and the whole buffer is decoded again for Output. Cancel talks to Run through one atomic
// flag, while the log sink is shared by all runners under a mutex.
constexpr size_t kReadPiece = 16384;
constexpr uint32_t kIdleWaitMs = 40;
constexpr const char* kReplacement = "\xEF\xBF\xBD";

std::mutex GSinkLock;
TTmsLineProc GSink;

// Returns a copy, so the sink is called after the lock is released and may itself call
// SetTmsLogSink.
TTmsLineProc CurrentSink() {
  std::lock_guard<std::mutex> lock(GSinkLock);
  return GSink;
}

// Characters up to the blank, CR included, go from the end.
std::string TrimLineEnd(std::string_view s) {
  // Bytes are compared as unsigned below, so UTF-8 bytes from 0x80 up are not taken for blanks;
  // "ok \r" becomes "ok".
  size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= 32) --n;
  return std::string(s.substr(0, n));
}

class TTmsCli : public rtl::TInterfacedObject<ITmsCli> {
 public:
  explicit TTmsCli(const std::string& AFolder) {
    std::string folder = rtl::Trim(AFolder);
    // An empty folder stays empty, which ExePath and CheckFolder test for. The loop below leaves a
    // lone "/" alone.
    if (!folder.empty()) folder = win::ToNativePath(folder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    FFolder = folder;
  }

  std::string GetFolder() override { return FFolder; }
  std::string ExePath() override { return FFolder.empty() ? "tms.exe" : rtl::CombinePath(FFolder, "tms.exe"); }
  TTmsResult Run(const TTmsArgs& AArgs, uint32_t ATimeoutMs, const TTmsLineProc& AOnLine) override;
  TTmsResult ListInstalled() override { return Run({"list", "-json", "-detailed"}, 0, nullptr); }
  TTmsResult ListRemote() override { return Run({"list-remote", "-json"}, 0, nullptr); }
  // CheckFolder's message states this limit as 30 seconds; change both together.
  TTmsResult Info() override { return Run({"info"}, 30000, nullptr); }
  bool CheckFolder(std::string& AMessage) override;
  void Cancel() override { FCancelRequested.store(1); }

 private:
  std::string FFolder;
  std::atomic<int32_t> FCancelRequested{0};
};

// Hands the decoded text's lines to AOnLine: each up to an LF, right-trimmed, empty ones too.
void SplitLines(const std::string& AText, const TTmsLineProc& AOnLine) {
  // Text after the last LF is not delivered: "a\r\n\nb" gives "a" and "". Run passes text that
  // ends in an LF and handles the remainder itself.
  size_t start = 0;
  for (size_t lf = AText.find('\n'); lf != std::string::npos; lf = AText.find('\n', start)) {
    AOnLine(TrimLineEnd(std::string_view(AText).substr(start, lf - start)));
    start = lf + 1;
  }
}

TTmsResult TTmsCli::Run(const TTmsArgs& AArgs, uint32_t ATimeoutMs, const TTmsLineProc& AOnLine) {
  TTmsResult result;
  const std::string display = TmsDisplayLine(AArgs);
  // Comes before the checks, so the sink also hears of runs that are then cancelled or refused.
  if (TTmsLineProc sink = CurrentSink()) sink(display);
  // A request made while no run went on was meant for this one: the owner may have asked between deciding
  // to run the step and this point.
  if (FCancelRequested.exchange(0) != 0) {
    result.Cancelled = true;
    return result;
  }

  for (const std::string& arg : AArgs)
    if (arg.find('"') != std::string::npos) {
      result.Output = rtl::Format(
          "An argument contains a double quote and cannot be passed to tms.exe unchanged: %s", display);
      return result;
    }
  const std::string exe = ExePath();
  if (!rtl::FileExists(exe)) {
    result.Output = rtl::Format("tms.exe not found: %s", exe);
    return result;
  }

  win::TProcessStartInfo info;
  info.WorkingDirectory = FFolder;
  info.StdInput = win::TStdStream::Inherit;
  info.StdOutput = win::TStdStream::Pipe;
  info.StdError = win::TStdStream::ToOutput;
  win::TChildProcess child;
  bool started = false;
  try {
    // The full path: a bare "tms.exe" means the one in the current folder, never one found on PATH.
    info.CommandLine = BuildTmsCommandLine(rtl::ExpandFileName(exe), AArgs);
    started = child.Start(info);
  } catch (const rtl::Exception&) {
    win::SetLastError(win::ERROR_INVALID_PARAMETER);  // a path no command line can carry
  }
  if (!started) {
    result.Output = rtl::Format("CreateProcess failed (%d): %s", static_cast<int>(win::GetLastError()), display);
    return result;
  }

  std::string bytes;
  size_t consumed = 0;
  const uint64_t startTick = rtl::Clock::TickCount64();
  // consumed is the offset of the first byte not yet handed out. With "ab\ncd" the line "ab" goes
  // out and consumed becomes 3; a following "e\n" completes "cde" and moves it to 7. Cutting at an
  // LF cannot split a character, since that byte does not occur inside a multi-byte UTF-8
  // sequence.
  auto take = [&](std::string& piece) {
    bytes += piece;
    if (!AOnLine) return;
    const size_t lf = bytes.rfind('\n');
    // The second test covers a piece without an LF: rfind then finds one that was already handled.
    if (lf == std::string::npos || lf < consumed) return;
    // DecodeTmsOutput overwrites its flag, so each call gets a local one and the result's flag is
    // only ever raised.
    bool flawed = false;
    const std::string text = DecodeTmsOutput(bytes.substr(consumed, lf + 1 - consumed), flawed);
    if (flawed) result.EncodingFlawed = true;
    consumed = lf + 1;
    SplitLines(text, AOnLine);
  };
  std::string piece;
  for (;;) {
    piece.clear();
    if (child.BytesAvailable(win::TOutputStream::StdOutput) > 0 ||
        !child.AtEnd(win::TOutputStream::StdOutput)) {
      // A read also notices the end of the pipe, so the waits below do not wake for it again and again.
      if (child.Read(win::TOutputStream::StdOutput, piece, kReadPiece) > 0) {
        take(piece);
        continue;
      }
    }
    const win::TWaitResult wait = child.WaitFor(kIdleWaitMs, true);
    if (wait == win::TWaitResult::Exited) {
      // The child can exit with output still in the pipe; go back and read it first.
      if (child.BytesAvailable(win::TOutputStream::StdOutput) > 0) continue;
      break;
    }
    if (wait == win::TWaitResult::OutputReady) continue;
    // Taking the request with exchange uses it up, so it does not also cancel the next run.
    if (FCancelRequested.exchange(0) != 0) {
      child.Terminate(1);
      result.Cancelled = true;
      break;
    }
    if (ATimeoutMs != 0 && rtl::Clock::TickCount64() - startTick > ATimeoutMs) {
      child.Terminate(1);
      result.TimedOut = true;
      break;
    }
  }
  // What a process that has ended still left in the pipe.
  piece.clear();
  // Also runs after a cancel or timeout, so Output keeps what was printed before the stop.
  while (child.Read(win::TOutputStream::StdOutput, piece, kReadPiece) > 0) {
    take(piece);
    piece.clear();
  }
  const win::DWORD code = child.ExitCode();
  // ExitCode stays -1 if the process has not ended yet, as may be the case just after Terminate.
  if (code != win::STILL_ACTIVE) result.ExitCode = static_cast<int32_t>(code);

  bool flawed = false;
  result.Output = DecodeTmsOutput(bytes, flawed);
  if (flawed) result.EncodingFlawed = true;
  // A last line without an LF. Output that ends in an LF leaves consumed equal to the size, so no
  // extra empty line is sent.
  if (AOnLine && consumed < bytes.size()) {
    bool lastFlawed = false;
    const std::string last = DecodeTmsOutput(bytes.substr(consumed), lastFlawed);
    if (lastFlawed) result.EncodingFlawed = true;
    AOnLine(TrimLineEnd(last));
  }
  return result;
}

bool TTmsCli::CheckFolder(std::string& AMessage) {
  AMessage.clear();
  if (FFolder.empty()) {
    AMessage = "No TMS Smart Setup folder configured.";
    return false;
  }
  if (!rtl::DirectoryExists(FFolder)) {
    AMessage = rtl::Format("Folder does not exist: %s", FFolder);
    return false;
  }
  const TTmsResult info = Info();
  // Tested first, because a stopped run may have printed part of its output, which would otherwise
  // become the message.
  if (info.TimedOut) {
    AMessage = rtl::Format("tms info did not finish within %d seconds and was stopped.", 30);
    return false;
  }
  AMessage = rtl::Trim(info.Output);
  // A failure that printed nothing still gets a message, with the exit code.
  if (!info.Succeeded() && AMessage.empty()) AMessage = rtl::Format("tms info failed (exit code %d).", info.ExitCode);
  return info.Succeeded();
}

}  // namespace

rtl::IntfPtr<ITmsCli> CreateTmsCli(const std::string& AFolder) { return new TTmsCli(AFolder); }

void SetTmsLogSink(TTmsLineProc ASink) {
  std::lock_guard<std::mutex> lock(GSinkLock);
  GSink = std::move(ASink);
}

std::string DecodeTmsOutput(const std::string& ABytes, bool& AFlawed) {
  // Valid input passes unchanged; other input goes through UTF-16 and back, which puts U+FFFD in
  // place of the ill-formed parts.
  std::string text = rtl::IsValidUtf8(ABytes) ? ABytes : rtl::Utf16ToUtf8(rtl::Utf8ToUtf16(ABytes));
  AFlawed = text.find(kReplacement) != std::string::npos;
  return text;
}

}  // namespace zant::smartsetup

// signtool.exe: finding it, checking before a run that the chosen signing source has what it needs, building
// the exact command line, masking its secrets for display, and running it as a hidden child with its output,
// a time-out and cancellation. The same runner also runs the signing server's console tool.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Zant.Inkseal.Settings.h"
#include "rtl/Clock.h"

namespace win {
class TChildProcess;
}

namespace zant::inkseal {

// What to sign.
struct TSignTarget {
  std::string FileName;     // full path
  std::string Description;  // signtool /d
  std::string Url;          // signtool /du
  std::string RunName;      // usually the project's name; only the signing-server metadata uses it
};

// A built command.
struct TSignCommand {
  std::string CommandLine;                    // signtool's path first
  std::vector<std::string> RemovedVariables;  // environment variables the child must not inherit
  std::vector<std::string> TempFiles;         // made for this run, deleted after it
  // Deletes every listed file that exists; a deletion that fails is ignored.
  void DeleteTempFiles() const;
};

// The outcome of one run.
struct TSignToolResult {
  bool Success = false;
  int32_t ExitCode = -1;    // -1 when none was obtained
  std::string Output;       // standard output and standard error, as written
  std::string CommandLine;  // masked
  bool TimedOut = false;
  bool Cancelled = false;
  std::string ErrorMessage;  // the plug-in's own message: start failure, time-out, cancellation
  std::string Diagnostic;    // the output's last "Farquill:" line
};

// signtool.exe: a configured path that exists, else the newest Windows Kits 10 (then 8.1) bin folder's x64 (then
// x86) signtool, the App Certification Kit's, then the PATH's; "" when there is none. A path holding a double
// quote cannot be started from a command line and is passed over.
std::string FindSignTool(const std::string& AConfiguredPath);
// Everything that must hold before a signing run: the settings, signtool, and what the source needs (the
// certificate in the store and valid, the files, the signing server's client and login).
bool CheckSigningReady(const TInksealSettings& ASettings, std::string& AError);
// The signing command for the target. A failure deletes the temporary files made so far.
bool BuildSignCommand(const TInksealSettings& ASettings, const TSignTarget& ATarget, TSignCommand& ACommand,
                      std::string& AError);
// "signtool verify /pa <file>".
bool BuildVerifyCommand(const TInksealSettings& ASettings, const std::string& AFileName, std::string& ACommandLine,
                        std::string& AError);
// The command line with the key-container password (between "[{{" and "}}]") and the file password (after
// " /p ") replaced by "***"; for everything that is shown or logged.
std::string MaskCommandLine(const std::string& ACommandLine);
// One argument quoted by the rules Windows splits command lines with; every value is quoted.
std::string QuoteArg(const std::string& AValue);
std::string QuoteArgTrimmed(const std::string& AValue);
// A program for x86-64: a PE file for AMD64, or (this platform's own programs) an ELF file for x86-64.
bool IsX64Executable(const std::string& AFileName);

// Runs one child at a time: Start, then Poll from a timer until it answers false (or Cancel), then ResultInfo.
// Main thread; Poll never blocks.
class TSignToolProcess {
 public:
  explicit TSignToolProcess(const std::string& AToolName);
  // Cancels a running child.
  virtual ~TSignToolProcess();
  TSignToolProcess(const TSignToolProcess&) = delete;
  TSignToolProcess& operator=(const TSignToolProcess&) = delete;

  // Starts the command line (hidden, standard input from the null device, both outputs into one pipe) with a
  // time limit (below 1 second: 180 seconds) and without the named environment variables. False with the
  // message in ResultInfo when it cannot start.
  bool Start(const std::string& ACommandLine, int32_t ATimeoutSeconds, const std::vector<std::string>& ARemovedVariables);
  // Reads what the child wrote; true while it runs. Ends the child when the time limit has passed.
  bool Poll();
  void Cancel();
  // The output read so far (the console's code page is UTF-8 here; bytes that are not become U+FFFD).
  std::string CurrentOutput() const;
  TSignToolResult ResultInfo() const;
  bool Running() const { return FRunning; }
  // Blocks until the child has ended, reading its output meanwhile (for callers that may block; the dialogs
  // poll). Time limits are not applied.
  void WaitForExit();

 private:
  void ReadAvailable();
  void Finish();
  void Kill();

  std::string FToolName;
  std::unique_ptr<win::TChildProcess> FChild;
  std::string FCollected;
  rtl::Clock::SteadyTime FStarted;
  uint32_t FTimeoutMs = 0;
  bool FRunning = false;
  bool FTimedOut = false;
  bool FCancelled = false;
  std::string FCommandLine;
  int32_t FExitCode = -1;
  std::string FErrorMessage;
};

}  // namespace zant::inkseal

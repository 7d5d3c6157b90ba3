// The runner of tms.exe, TMS Smart Setup's command-line installer: one hidden child per run, standard output
// and error on one pipe decoded as UTF-8, lines streamed while it runs, a time limit and a cancel request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/Interface.h"

namespace zant::smartsetup {

using TTmsArgs = std::vector<std::string>;
// Receives one line (or one logged command line); may be empty.
using TTmsLineProc = std::function<void(const std::string& ALine)>;

// The result of every run.
struct TTmsResult {
  // -1 until the finished process's exit code was read; stays -1 when it never started.
  int32_t ExitCode = -1;
  // The whole captured output decoded as UTF-8, untrimmed; the error message when nothing was started.
  std::string Output;
  bool TimedOut = false;
  bool Cancelled = false;
  // Some bytes were not valid UTF-8 and became U+FFFD.
  bool EncodingFlawed = false;
  bool Succeeded() const { return ExitCode == 0 && !TimedOut && !Cancelled; }
};

struct ITmsCli : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{5A1B9E44-3C07-4D2E-9F61-2B8C7D0E5A13}");
  virtual std::string GetFolder() = 0;
  // The folder combined with "tms.exe"; the bare file name for an empty folder.
  virtual std::string ExePath() = 0;
  // Runs tms.exe with the arguments on the calling thread until it ends; ATimeoutMs 0 is no limit. Never
  // raises for a failed start: every failure is a result (see TTmsResult).
  virtual TTmsResult Run(const TTmsArgs& AArgs, uint32_t ATimeoutMs, const TTmsLineProc& AOnLine) = 0;
  virtual TTmsResult ListInstalled() = 0;  // "list -json -detailed", no limit
  virtual TTmsResult ListRemote() = 0;     // "list-remote -json", no limit
  virtual TTmsResult Info() = 0;           // "info", 30 s
  // Whether the folder holds a working tms.exe; AMessage says why not, or what "tms info" printed.
  virtual bool CheckFolder(std::string& AMessage) = 0;
  // Stops the running process at its next idle poll, or the next run before it starts when none is running;
  // a request counts once. Any thread.
  virtual void Cancel() = 0;
};

// A new runner for the folder (trimmed, Windows-style paths made native, no trailing delimiter).
rtl::IntfPtr<ITmsCli> CreateTmsCli(const std::string& AFolder);

// Every run announces its display line (TmsDisplayLine) to this sink first, on the running thread. Main
// thread, while no run is going on; an empty sink clears it.
void SetTmsLogSink(TTmsLineProc ASink);

// Bytes as UTF-8 with every ill-formed sequence replaced by U+FFFD; AFlawed is set when the text holds U+FFFD.
std::string DecodeTmsOutput(const std::string& ABytes, bool& AFlawed);

}  // namespace zant::smartsetup

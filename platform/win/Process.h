// Child processes: started from a Windows command line, with pipes, time limits and termination of the group.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "win/Errors.h"
#include "win/Types.h"

ZANT_PLATFORM_BEGIN
namespace win {

inline constexpr DWORD STILL_ACTIVE = 259;

// Where a standard stream of the child goes.
enum class TStdStream {
  Pipe,      // a pipe this side reads (stdout, stderr)
  Inherit,   // this process's own stream
  Null,      // the null device (the default for standard input)
  ToOutput,  // standard error only: the same pipe or target as standard output, interleaved
};

struct TProcessStartInfo {
  // The whole command line, split by the Windows rules; the first argument is the program (a path, or a name
  // searched on PATH).
  std::string CommandLine;
  std::string WorkingDirectory;  // empty: this process's current folder
  // The environment is this process's, less RemovedVariables (names ignoring case, as Windows does), with
  // SetVariables added or replacing the variables of the same name ignoring case.
  std::vector<std::string> RemovedVariables;
  std::vector<std::pair<std::string, std::string>> SetVariables;
  TStdStream StdInput = TStdStream::Null;
  TStdStream StdOutput = TStdStream::Pipe;
  TStdStream StdError = TStdStream::Pipe;
};

enum class TOutputStream { StdOutput, StdError };

// The result of waiting for a child.
enum class TWaitResult {
  Exited,       // the process has ended
  OutputReady,  // WaitFor(…, wakeOnOutput) saw bytes (or the end of a pipe) to read
  TimedOut,     // the time limit ran out first
};

// One child process in its own process group. Not copyable; one thread uses it at a time. Destroying a
// TChildProcess whose child still runs terminates the child's group, so no child outlives its owner unnoticed.
// Time limits run on rtl::Clock (a manual clock in tests moves them).
class TChildProcess {
 public:
  TChildProcess() = default;
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Starts the child. FALSE with the last error when the command line is empty (ERROR_INVALID_PARAMETER), the
  // program is missing (ERROR_FILE_NOT_FOUND), cannot be run (ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT), the
  // working folder is missing (ERROR_DIRECTORY) or this object already ran a child (ERROR_INVALID_HANDLE).
  BOOL Start(const TProcessStartInfo& info);

  bool Started() const { return FPid > 0; }
  pid_t ProcessId() const { return FPid; }

  // Bytes waiting in a piped stream now (PeekNamedPipe's answer); 0 for streams that are not piped.
  size_t BytesAvailable(TOutputStream stream) const;
  // Appends at most maxBytes waiting bytes of a piped stream to out without blocking; returns how many.
  size_t Read(TOutputStream stream, std::string& out, size_t maxBytes = 65536);
  // True when a piped stream has reached its end (every writer closed it) and nothing is left to read.
  bool AtEnd(TOutputStream stream) const;

  // Waits until the child ends or timeoutMs (INFINITE_WAIT: no limit) runs out; with wakeOnOutput also until a
  // piped stream has bytes or reaches its end. Returns Exited at once for a child that has already ended.
  TWaitResult WaitFor(DWORD timeoutMs, bool wakeOnOutput = false);
  // Whether the child is still running (reaps it without waiting when it has ended).
  bool Running();
  // STILL_ACTIVE while running; the exit status once ended; for a child ended by a signal the code given to
  // Terminate, else 128 plus the signal number.
  DWORD ExitCode();
  // Kills the child's whole process group and waits for the child; ExitCode then gives exitCode.
  // FALSE with ERROR_INVALID_HANDLE when no child was started; TRUE (doing nothing) when it had already ended.
  BOOL Terminate(DWORD exitCode);

 private:
  struct TPipe {
    int Fd = -1;
    bool Eof = false;
  };
  TPipe& PipeOf(TOutputStream stream) { return stream == TOutputStream::StdOutput ? FOut : FErr; }
  const TPipe& PipeOf(TOutputStream stream) const { return stream == TOutputStream::StdOutput ? FOut : FErr; }
  bool Reap(bool block);
  void ClosePipes();

  pid_t FPid = -1;
  int FPidFd = -1;
  bool FExited = false;
  int FStatus = 0;
  bool FTerminated = false;
  DWORD FTerminateCode = 0;
  TPipe FOut, FErr;
};

struct TProcessCapture {
  bool Started = false;  // false: the child could not be started, ErrorCode and ErrorMessage say why
  DWORD ErrorCode = ERROR_SUCCESS;
  std::string ErrorMessage;
  std::string Output;       // standard output as bytes (with MergeErrorOutput also standard error)
  std::string ErrorOutput;  // standard error, empty with MergeErrorOutput
  DWORD ExitCode = STILL_ACTIVE;
  bool TimedOut = false;  // the time limit ran out and the child's group was terminated (exit code 0xFFFFFFFF)
};

struct TCaptureOptions {
  std::string WorkingDirectory;
  bool MergeErrorOutput = true;  // standard error interleaved into Output, as one pipe would give it
  std::vector<std::string> RemovedVariables;
  std::vector<std::pair<std::string, std::string>> SetVariables;
};

// Runs a command line to its end, reading both streams as they come (a child writing much on both never
// blocks), with a time limit in milliseconds (INFINITE_WAIT: none). The output is kept as it was written.
TProcessCapture RunProcessCapture(const std::string& commandLine, DWORD timeoutMs,
                                  const TCaptureOptions& options = {});

}  // namespace win
ZANT_PLATFORM_END

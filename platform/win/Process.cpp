// Child processes over posix_spawn, with non-blocking pipes and waits on a pidfd.
#include "win/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "rtl/Clock.h"
#include "rtl/Strings.h"
#include "win/CommandLine.h"

// Starts a child with posix_spawn, reads its output through non-blocking pipes and waits for exit,
// output or a time limit in one poll call. Start fills in the pid, pidfd and read ends; Reap calls
// waitpid and keeps the status, and Running, ExitCode, WaitFor and Terminate ask it whether the
// child has ended. Time limits follow rtl::Clock, so a manually driven clock can end a wait.
// RunProcessCapture ties these together: read, check for exit, wait, and repeat until the child
// ends or time runs out.
extern char** environ;

namespace win {
namespace {

using std::chrono::milliseconds;

// Everything this side of the pipes and the process that must be closed again if the start fails.
struct TFds {
  int OutRead = -1, OutWrite = -1, ErrRead = -1, ErrWrite = -1;
  // After a good start just the write ends are left to close here. They must go, because a read
  // end reports end of file only when no writer is left.
  ~TFds() {
    for (int fd : {OutRead, OutWrite, ErrRead, ErrWrite})
      if (fd >= 0) ::close(fd);
  }
};

bool MakePipe(int& readEnd, int& writeEnd) {
  int fds[2];
  // Both ends are close-on-exec, so they do not leak into other programs. Non-blocking mode is set
  // on the read end alone; the child gets an ordinary blocking pipe.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd = fds[0];
  writeEnd = fds[1];
  ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK);
  return true;
}

std::string VariableName(const char* entry) {
  std::string_view text(entry);
  size_t eq = text.find('=', 1);  // a name may start with "=" on Windows
  return std::string(text.substr(0, eq));
}

std::vector<std::string> BuildEnvironment(const TProcessStartInfo& info) {
  // Names compare ignoring case, so setting "Path" also drops an inherited "PATH". A name both
  // removed and set ends up set, as the set ones are appended afterwards.
  auto dropped = [&](const std::string& name) {
    for (const auto& removed : info.RemovedVariables)
      if (rtl::SameText(removed, name)) return true;
    for (const auto& [setName, value] : info.SetVariables)
      if (rtl::SameText(setName, name)) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry)
    if (!dropped(VariableName(*entry))) env.emplace_back(*entry);
  for (const auto& [name, value] : info.SetVariables) env.push_back(name + "=" + value);
  return env;
}

DWORD SpawnError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD: return ERROR_BAD_EXE_FORMAT;
    default: return WinErrorFromErrno(error);
  }
}

// Queues what the child does to one of its standard streams and returns 0 or an error number.
// ToOutput copies whatever stream 1 is at that moment, so the action for 1 must be queued before.
int OpenTarget(posix_spawn_file_actions_t& actions, int fd, TStdStream stream, int pipeWrite) {
  switch (stream) {
    case TStdStream::Inherit: return 0;
    case TStdStream::Null:
      return posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    case TStdStream::Pipe: return posix_spawn_file_actions_adddup2(&actions, pipeWrite, fd);
    case TStdStream::ToOutput: return posix_spawn_file_actions_adddup2(&actions, 1, fd);
  }
  return EINVAL;
}

// A wake-up from the manual clock, so a wait notices time moved.
class TClockWake {
 public:
  TClockWake() {
    FFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FFd >= 0) {
      int fd = FFd;
      FId = rtl::Clock::AddWakeup([fd] {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
      });
    }
  }
  ~TClockWake() {
    if (FFd >= 0) {
      // Unregistered first: a wake-up after the close would write to a descriptor number that may
      // have been reused.
      rtl::Clock::RemoveWakeup(FId);
      ::close(FFd);
    }
  }
  int Fd() const { return FFd; }
  void Drain() {
    uint64_t value;
    [[maybe_unused]] ssize_t n = ::read(FFd, &value, sizeof value);
  }

 private:
  int FFd = -1;
  uint64_t FId = 0;
};

}  // namespace

TChildProcess::~TChildProcess() {
  // A child still running is killed with this object. Reap comes first because a reaped pid may
  // already belong to another process; the negative pid addresses the group Start created, taking
  // along descendants still in it.
  if (FPid > 0 && !Reap(false)) {
    ::kill(-FPid, SIGKILL);
    ::kill(FPid, SIGKILL);
    Reap(true);
  }
  ClosePipes();
  if (FPidFd >= 0) ::close(FPidFd);
}

void TChildProcess::ClosePipes() {
  for (TPipe* pipe : {&FOut, &FErr}) {
    if (pipe->Fd >= 0) ::close(pipe->Fd);
    pipe->Fd = -1;
  }
}

BOOL TChildProcess::Start(const TProcessStartInfo& info) {
  // FPid stays set after the child ends, so an object serves for one process.
  if (FPid > 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::vector<std::string> args = CommandLineToArgv(info.CommandLine);
  if (args.empty() || args[0].empty() || info.StdOutput == TStdStream::ToOutput ||
      info.StdInput == TStdStream::ToOutput || info.StdInput == TStdStream::Pipe) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Checked ahead of the spawn, whose ENOENT would not tell a missing folder from a missing
  // program.
  if (!info.WorkingDirectory.empty()) {
    struct stat st;
    if (::stat(info.WorkingDirectory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastErrorWithDetail(ERROR_DIRECTORY, "working folder not found: " + info.WorkingDirectory);
      return FALSE;
    }
  }
  const std::string& program = args[0];
  bool searched = program.find('/') == std::string::npos;
  if (!searched) {
    struct stat st;
    if (::stat(program.c_str(), &st) != 0) {
      SetLastErrorWithDetail(ERROR_FILE_NOT_FOUND, "program not found: " + program);
      return FALSE;
    }
    if (S_ISDIR(st.st_mode)) {
      SetLastErrorWithDetail(ERROR_ACCESS_DENIED, "program is a folder: " + program);
      return FALSE;
    }
  }

  TFds fds;
  if ((info.StdOutput == TStdStream::Pipe && !MakePipe(fds.OutRead, fds.OutWrite)) ||
      (info.StdError == TStdStream::Pipe && !MakePipe(fds.ErrRead, fds.ErrWrite))) {
    SetLastErrorFromErrno(errno, "cannot create a pipe");
    return FALSE;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // File actions run in the child in the order queued: streams first, 2 after 1 because it may
  // copy it, and closing from 3 up last, since the pipe ends copied by dup2 normally lie there.
  // The first failing step leaves rc set and skips the rest.
  int rc = OpenTarget(actions, 0, info.StdInput, -1);
  if (rc == 0) rc = OpenTarget(actions, 1, info.StdOutput, fds.OutWrite);
  if (rc == 0) rc = OpenTarget(actions, 2, info.StdError, fds.ErrWrite);
  if (rc == 0 && !info.WorkingDirectory.empty())
    rc = posix_spawn_file_actions_addchdir_np(&actions, info.WorkingDirectory.c_str());
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // only what Windows would inherit
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec and the signal mask is inherited, so both are reset;
  // otherwise a child could, for instance, miss SIGTERM.
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&defaults, sig);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 means a new group numbered like the child's pid, which lets Terminate signal it as
  // -FPid.
  if (rc == 0) rc = posix_spawnattr_setpgroup(&attr, 0);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &defaults);

  std::vector<std::string> env = BuildEnvironment(info);
  // These arrays point into args and env, which must not change until the spawn has returned.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  if (rc == 0) {
    rc = searched ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data())
                  : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    SetLastErrorWithDetail(SpawnError(rc), "cannot start " + program + ": " + std::strerror(rc));
    return FALSE;
  }

  FPid = pid;
  FPidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // -1 on kernels without it: waits then poll in steps
  FOut.Fd = fds.OutRead;
  FErr.Fd = fds.ErrRead;
  fds.OutRead = fds.ErrRead = -1;  // kept; the write ends close with fds
  return TRUE;
}

// True once the end of the child is on record. waitpid yields the status once per child, so it is
// stored and later calls return early; with WNOHANG a running child gives 0 and changes nothing.
bool TChildProcess::Reap(bool block) {
  if (FExited) return true;
  if (FPid <= 0) return false;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(FPid, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == FPid) {
    FExited = true;
    FStatus = status;
  } else if (r < 0) {
    FExited = true;  // reaped elsewhere (SIGCHLD ignored): the status is lost
    FStatus = -1;
  }
  return FExited;
}

size_t TChildProcess::BytesAvailable(TOutputStream stream) const {
  const TPipe& pipe = PipeOf(stream);
  int count = 0;
  if (pipe.Fd < 0 || ::ioctl(pipe.Fd, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<size_t>(count);
}

size_t TChildProcess::Read(TOutputStream stream, std::string& out, size_t maxBytes) {
  TPipe& pipe = PipeOf(stream);
  size_t total = 0;
  char buffer[65536];
  while (pipe.Fd >= 0 && !pipe.Eof && total < maxBytes) {
    // Limits the last chunk: with maxBytes 100000 and plenty waiting, a first 65536 can be
    // followed by at most 34464.
    ssize_t n = ::read(pipe.Fd, buffer, std::min(sizeof buffer, maxBytes - total));
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      total += static_cast<size_t>(n);
    } else if (n == 0) {
      pipe.Eof = true;
    } else if (errno != EINTR) {
      // EAGAIN means empty for now with a writer still open, so the stream is not at its end.
      if (errno != EAGAIN) pipe.Eof = true;
      break;
    }
  }
  return total;
}

bool TChildProcess::AtEnd(TOutputStream stream) const {
  const TPipe& pipe = PipeOf(stream);
  return pipe.Fd < 0 || pipe.Eof;
}

TWaitResult TChildProcess::WaitFor(DWORD timeoutMs, bool wakeOnOutput) {
  if (FPid <= 0 || Reap(false)) return TWaitResult::Exited;
  bool limited = timeoutMs != INFINITE_WAIT;
  rtl::Clock::SteadyTime deadline = rtl::Clock::Steady() + milliseconds(limited ? timeoutMs : 0);
  // Registered before the loop reads the clock, so a move between that reading and poll leaves the
  // eventfd readable and is not missed.
  TClockWake wake;
  while (true) {
    if (Reap(false)) return TWaitResult::Exited;
    rtl::Clock::SteadyTime now = rtl::Clock::Steady();
    if (limited && now >= deadline) return TWaitResult::TimedOut;

    pollfd fds[4];
    nfds_t count = 0;
    int pidSlot = -1, wakeSlot = -1;
    if (FPidFd >= 0) {
      pidSlot = static_cast<int>(count);
      fds[count++] = {FPidFd, POLLIN, 0};
    }
    if (wake.Fd() >= 0) {
      wakeSlot = static_cast<int>(count);
      fds[count++] = {wake.Fd(), POLLIN, 0};
    }
    nfds_t firstPipe = count;
    if (wakeOnOutput) {
      for (TPipe* pipe : {&FOut, &FErr})
        if (pipe->Fd >= 0 && !pipe->Eof) fds[count++] = {pipe->Fd, POLLIN, 0};
    }
    int timeout = -1;
    // A manual clock does not follow real time, so no timeout is derived from it and the wake-up
    // ends the poll. Otherwise the rest is rounded up: 0.4 ms becomes 1, where 0 would make the
    // loop spin.
    if (limited && !rtl::Clock::IsManual()) {
      auto left = std::chrono::ceil<milliseconds>(deadline - now).count();
      timeout = static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    if (FPidFd < 0 && (timeout < 0 || timeout > 10)) timeout = 10;  // no pidfd: look again for the exit
    int ready = ::poll(fds, count, timeout);
    if (ready < 0 && errno != EINTR) return Reap(false) ? TWaitResult::Exited : TWaitResult::TimedOut;
    if (ready <= 0) continue;
    if (wakeSlot >= 0 && fds[wakeSlot].revents) wake.Drain();
    // A readable pidfd means the child has ended, so the blocking Reap returns promptly. Exit is
    // reported ahead of output, so callers still have to read what is left.
    if (pidSlot >= 0 && fds[pidSlot].revents && Reap(true)) return TWaitResult::Exited;
    // End of file also sets revents, so a finished pipe keeps giving OutputReady until Read has
    // marked it Eof.
    for (nfds_t i = firstPipe; i < count; ++i)
      if (fds[i].revents) return TWaitResult::OutputReady;
  }
}

bool TChildProcess::Running() { return FPid > 0 && !Reap(false); }

DWORD TChildProcess::ExitCode() {
  if (FPid <= 0 || !Reap(false)) return STILL_ACTIVE;
  if (FStatus == -1) return 0xFFFFFFFFu;
  if (WIFEXITED(FStatus)) return static_cast<DWORD>(WEXITSTATUS(FStatus));
  // The code given to Terminate counts only if a signal ended the child; one that exited by itself
  // just before keeps its own. Without Terminate the result is 128 plus the signal number, so
  // SIGKILL (9) from elsewhere gives 137.
  if (WIFSIGNALED(FStatus)) return FTerminated ? FTerminateCode : 128u + static_cast<DWORD>(WTERMSIG(FStatus));
  return 0xFFFFFFFFu;
}

BOOL TChildProcess::Terminate(DWORD exitCode) {
  if (FPid <= 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (Reap(false)) return TRUE;
  FTerminated = true;
  FTerminateCode = exitCode;
  ::kill(-FPid, SIGKILL);
  ::kill(FPid, SIGKILL);
  Reap(true);
  return TRUE;
}

TProcessCapture RunProcessCapture(const std::string& commandLine, DWORD timeoutMs, const TCaptureOptions& options) {
  TProcessCapture result;
  TProcessStartInfo info;
  info.CommandLine = commandLine;
  info.WorkingDirectory = options.WorkingDirectory;
  info.RemovedVariables = options.RemovedVariables;
  info.SetVariables = options.SetVariables;
  info.StdError = options.MergeErrorOutput ? TStdStream::ToOutput : TStdStream::Pipe;
  TChildProcess child;
  if (!child.Start(info)) {
    result.ErrorCode = GetLastError();
    result.ErrorMessage = SysErrorMessage(result.ErrorCode);
    return result;
  }
  result.Started = true;
  bool limited = timeoutMs != INFINITE_WAIT;
  rtl::Clock::SteadyTime deadline = rtl::Clock::Steady() + milliseconds(limited ? timeoutMs : 0);
  auto readOnce = [&] {
    return child.Read(TOutputStream::StdOutput, result.Output) +
           child.Read(TOutputStream::StdError, result.ErrorOutput);
  };
  auto expired = [&] { return limited && rtl::Clock::Steady() >= deadline; };
  auto drain = [&] {
    // The child has ended, so what it wrote is all in the pipes; a descendant still writing cannot hold us
    // past the time limit.
    while (readOnce() > 0 && !expired()) {
    }
  };
  while (true) {
    // Read before each wait: a child blocked on a full pipe could not go on to exit.
    readOnce();
    if (!child.Running()) {
      drain();
      break;
    }
    DWORD wait = INFINITE_WAIT;
    if (limited) {
      auto left = std::chrono::ceil<milliseconds>(deadline - rtl::Clock::Steady()).count();
      if (left <= 0) {
        child.Terminate(0xFFFFFFFFu);
        result.TimedOut = true;
        // One pass only, since a descendant may hold the pipe open and keep writing.
        readOnce();
        break;
      }
      // Capped one below INFINITE_WAIT, so a long limit is not taken for no limit.
      wait = static_cast<DWORD>(std::min<long long>(left, INFINITE_WAIT - 1));
    }
    child.WaitFor(wait, true);
  }
  result.ExitCode = child.ExitCode();
  return result;
}

}  // namespace win

// A throw-away PostgreSQL server for the driver tests.
#include "PgServer.h"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace zant::test {

namespace {

namespace fs = std::filesystem;

// Picks the bin folder of the highest installed major version among those holding both initdb and
// pg_ctl. Returns an empty string when there is none, which the constructor reports as Missing().
std::string FindServerBin() {
  std::vector<fs::path> found;
  std::error_code ec;
  // With the error_code overload a missing folder gives an empty range instead of an exception.
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
    if (fs::exists(e.path() / "bin" / "initdb") && fs::exists(e.path() / "bin" / "pg_ctl")) found.push_back(e.path() / "bin");
  if (found.empty()) return {};
  // Folder names are compared as numbers, since in text order "9" would sort after "15".
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    return std::stoi(a.parent_path().filename().string()) < std::stoi(b.parent_path().filename().string());
  });
  return found.back().string();
}

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// socket is closed before returning, so another process may take the port before the server does;
// the constructor's retry loop covers that. Returns 0 on failure.
int FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

}  // namespace

// Runs one server program to its end and returns its exit code, or -1 when a signal ended it. Both
// output streams go to run.log, which is truncated on each call and read after waitpid. Code 126
// means the child could not be set up, 127 that execv failed.
int TPgServer::Run(const std::string& program, const std::vector<std::string>& args, std::string& output) {
  std::string log = FDir / "run.log";
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    // Groups must change before the user: once setuid has given up root, the process may no longer
    // change them.
    if (FUid >= 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(FGid) != 0 || ::setuid(FUid) != 0) ::_exit(126);
    }
    if (::chdir(FDir.Path().c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    std::string path = FBin + "/" + program;
    argv.push_back(path.data());
    // execv wants writable char pointers, so the copy supplies buffers that live until the program
    // is replaced.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::ifstream in(log);
  output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TPgServer::TPgServer() {
  FBin = FindServerBin();
  if (FBin.empty()) {
    FMissing = true;
    FError = "the PostgreSQL server programs (initdb, pg_ctl) are not installed";
    return;
  }
  if (::geteuid() == 0) {
    passwd* pw = ::getpwnam("postgres");
    if (!pw) {
      FError = "running as root, and there is no user \"postgres\" to run the server as";
      return;
    }
    // FUid stays -1 for an ordinary user, and then Run switches no user.
    FUid = static_cast<int>(pw->pw_uid);
    FGid = static_cast<int>(pw->pw_gid);
    if (::chown(FDir.Path().c_str(), FUid, FGid) != 0) {
      FError = "cannot hand the server folder to the user \"postgres\"";
      return;
    }
  }
  FData = FDir / "data";
  FSocketDir = FDir.Path();
  std::string pwFile = FDir / "pw";
  {
    // The temporary stream closes at the end of this statement, so the password is on disk before
    // initdb reads it.
    std::ofstream(pwFile) << Password() << "\n";
    if (FUid >= 0 && ::chown(pwFile.c_str(), FUid, FGid) != 0) {
      FError = "cannot hand the password file to the user \"postgres\"";
      return;
    }
  }
  std::string out;
  if (Run("initdb", {"-D", FData, "-U", User(), "--pwfile=" + pwFile, "--auth-local=trust",
                     "--auth-host=scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync"},
          out) != 0) {
    FError = "initdb failed: " + out;
    return;
  }
  // Each attempt takes a new port. FError may keep the text of an earlier failed attempt after a
  // later success, so Ok() decides.
  for (int attempt = 0; attempt < 5 && !FOk; ++attempt) {
    FPort = FreePort();
    std::string opts = "-k " + FSocketDir + " -p " + std::to_string(FPort) +
                       " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=20 -c shared_buffers=16MB";
    if (Run("pg_ctl", {"-D", FData, "-l", FDir / "server.log", "-w", "-t", "60", "-o", opts, "start"}, out) == 0) {
      FOk = FStarted = true;
    } else {
      std::ifstream in(FDir / "server.log");
      std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      FError = "pg_ctl start failed: " + out + log;
    }
  }
}

// Waits for the server to stop before the FDir member is destroyed, because members go after this
// body.
TPgServer::~TPgServer() {
  if (!FStarted) return;
  std::string out;
  Run("pg_ctl", {"-D", FData, "-m", "immediate", "-w", "stop"}, out);
}

}  // namespace zant::test

// Throw-away database servers for the driver tests.
#include "DbServers.h"

#include "ZantPorts.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <vector>

namespace zant::test {

namespace {

namespace fs = std::filesystem;

// Looks for version folders such as /usr/lib/postgresql/16 and returns the bin path of the highest
// one holding both initdb and pg_ctl. The error_code form of the iterator makes an absent folder
// yield an empty result instead of an exception.
std::string FindServerBin() {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
    if (fs::exists(e.path() / "bin" / "initdb") && fs::exists(e.path() / "bin" / "pg_ctl")) found.push_back(e.path() / "bin");
  if (found.empty()) return {};
  // Versions compare as numbers, since as text "9" would sort after "16". The parent of
  // ".../16/bin" is the folder named by the version.
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    return std::stoi(a.parent_path().filename().string()) < std::stoi(b.parent_path().filename().string());
  });
  return found.back().string();
}

// Runs program with args, output to log; waits for it unless background is set (then returns its pid).
int RunProgram(const std::string& path, const std::vector<std::string>& args, const std::string& log,
               const std::string& dir, bool background, pid_t* pidOut = nullptr) {
  // The result is the program's exit code, with 126 when the child cannot enter dir, 127 when
  // execv fails and -1 when a signal ended the program.
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    int devnull = ::open("/dev/null", O_RDONLY);
    // Standard input reads from /dev/null, so a program that asks a question gets end of file
    // instead of hanging the tests.
    if (devnull >= 0) ::dup2(devnull, 0);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    // execv takes pointers to mutable characters, so the arguments are copied first; the copies
    // must stay alive until execv replaces the process.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    std::string p = path;
    argv.push_back(p.data());
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  // A background child is not reaped here, so the caller must wait for the pid. The 0 only says
  // that the call returned: a failed execv shows up later as a child that ended with 127.
  if (background) {
    if (pidOut) *pidOut = pid;
    return 0;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A completed TCP connect to loopback is the whole test; nothing is sent, and the socket is closed
// at once.
bool CanConnect(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Starts run one at a time, machine-wide, whichever program starts them: a port one start found free is bound
// before the next start looks for one, so no start takes another's server for its own.
class TStartLock {
 public:
  TStartLock() {
    const std::string path = (fs::temp_directory_path() / "zant-db-servers.lock").string();
    // O_CLOEXEC matters because a forked child shares the lock through its inherited descriptor.
    // Without it, a server started in the background would hold the lock for as long as it runs.
    FFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A lock file created by another user may not be writable here. flock also works on a
    // read-only descriptor, so reading rights are enough.
    if (FFd < 0) FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (FFd >= 0)
      while (::flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~TStartLock() {
    // Closing the descriptor releases the lock; the file itself stays for the next start.
    if (FFd >= 0) ::close(FFd);
  }
  TStartLock(const TStartLock&) = delete;
  TStartLock& operator=(const TStartLock&) = delete;

 private:
  int FFd = -1;
};

}  // namespace

// Runs one program from FBin to its end, as the user FUid when that is set, and hands back its
// combined output and exit code. Each call overwrites run.log.
int TPgServer::Run(const std::string& program, const std::vector<std::string>& args, std::string& output) {
  std::string log = FDir / "run.log";
  pid_t pid = ::fork();
  if (pid == 0) {
    // The log is opened before the user changes, so the program writes through the inherited
    // descriptor whatever rights its new user has on the file.
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    if (FUid >= 0) {
      // The order is essential: groups and group id can only be changed while still root, so
      // setuid comes last. Any failure ends the child rather than running the program with the
      // wrong identity.
      if (::setgroups(0, nullptr) != 0 || ::setgid(FGid) != 0 || ::setuid(FUid) != 0) ::_exit(126);
    }
    if (::chdir(FDir.Path().c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    std::string path = FBin + "/" + program;
    argv.push_back(path.data());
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
  // Held until the constructor returns, by which time the server has bound its port or the start
  // has failed.
  TStartLock lock;
  FBin = FindServerBin();
  if (FBin.empty()) {
    FMissing = true;
    FError = "the PostgreSQL server programs (initdb, pg_ctl) are not installed";
    return;
  }
  // Only root needs the change of user. Otherwise FUid stays -1, and both Run and the password
  // file step skip it.
  if (::geteuid() == 0) {
    passwd* pw = ::getpwnam("postgres");
    if (!pw) {
      FError = "running as root, and there is no user \"postgres\" to run the server as";
      return;
    }
    FUid = static_cast<int>(pw->pw_uid);
    FGid = static_cast<int>(pw->pw_gid);
    // initdb creates the data folder inside this one as "postgres", so that user must own it.
    if (::chown(FDir.Path().c_str(), FUid, FGid) != 0) {
      FError = "cannot hand the server folder to the user \"postgres\"";
      return;
    }
  }
  FData = FDir / "data";
  FSocketDir = FDir.Path();
  std::string pwFile = FDir / "pw";
  {
    // The temporary stream is destroyed at the end of this statement, so the password is on file
    // before the chown and before initdb reads it.
    std::ofstream(pwFile) << Password() << "\n";
    if (FUid >= 0 && ::chown(pwFile.c_str(), FUid, FGid) != 0) {
      FError = "cannot hand the password file to the user \"postgres\"";
      return;
    }
  }
  std::string out;
  // Local sockets need no password while TCP demands one, so tests can cover both ways in. Syncing
  // is skipped because the data is thrown away.
  if (Run("initdb", {"-D", FData, "-U", User(), "--pwfile=" + pwFile, "--auth-local=trust",
                     "--auth-host=scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync"},
          out) != 0) {
    FError = "initdb failed: " + out;
    return;
  }
  // Another program can take the port between FreePort and the server's bind, so each of up to
  // five attempts picks a new one.
  for (int attempt = 0; attempt < 5 && !FOk; ++attempt) {
    FPort = FreePort();
    std::string opts = "-k " + FSocketDir + " -p " + std::to_string(FPort) +
                       " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=20 -c shared_buffers=16MB";
    // With -w, pg_ctl returns 0 only once the server is ready, waiting up to 60 seconds, so no
    // separate polling is needed.
    if (Run("pg_ctl", {"-D", FData, "-l", FDir / "server.log", "-w", "-t", "60", "-o", opts, "start"}, out) == 0) {
      FOk = FStarted = true;
    } else {
      std::ifstream in(FDir / "server.log");
      std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      FError = "pg_ctl start failed: " + out + log;
    }
  }
}

TPgServer::~TPgServer() {
  if (!FStarted) return;
  std::string out;
  // Immediate mode skips the shutdown checkpoint, as the data is not kept. It runs in the
  // destructor body, while the FDir member still exists.
  Run("pg_ctl", {"-D", FData, "-m", "immediate", "-w", "stop"}, out);
}

}  // namespace zant::test

namespace zant::test {

TMariaDbServer::TMariaDbServer() {
  TStartLock lock;
  const std::string server = "/usr/sbin/mariadbd", install = "/usr/bin/mariadb-install-db";
  if (::access(server.c_str(), X_OK) != 0 || ::access(install.c_str(), X_OK) != 0) {
    FMissing = true;
    FError = "the MariaDB server programs (mariadbd, mariadb-install-db) are not installed";
    return;
  }
  std::string data = FDir / "data", log = FDir / "install.log", tmp = FDir / "tmp";
  // A server clears the temporary files of its tmpdir at start, so a shared /tmp lets one server's start
  // delete the tables another server is creating.
  std::filesystem::create_directories(tmp);
  std::vector<std::string> asUser;
  // mariadbd refuses to run as root unless the user is named explicitly, so the option goes to
  // both the install program and the server.
  if (::geteuid() == 0) asUser.push_back("--user=root");
  // The server programs accept --no-defaults only as the first argument; it keeps the machine's
  // own configuration files out of the test.
  std::vector<std::string> args = {"--no-defaults", "--datadir=" + data, "--auth-root-authentication-method=normal",
                                   "--skip-test-db", "--skip-name-resolve", "--tmpdir=" + tmp};
  args.insert(args.end(), asUser.begin(), asUser.end());
  if (RunProgram(install, args, log, FDir.Path(), false) != 0) {
    FError = "mariadb-install-db failed: " + ReadAll(log);
    return;
  }
  std::string init = FDir / "init.sql";
  // The server runs this file while starting. With name resolution off, clients are matched by
  // address, hence the account at 127.0.0.1.
  std::ofstream(init) << "CREATE USER IF NOT EXISTS '" << User() << "'@'127.0.0.1' IDENTIFIED BY '" << Password()
                      << "';\nGRANT ALL ON *.* TO '" << User() << "'@'127.0.0.1' WITH GRANT OPTION;\n";
  FPort = FreePort();
  args = {"--no-defaults", "--datadir=" + data, "--socket=" + (FDir / "s.sock"), "--port=" + std::to_string(FPort),
          "--bind-address=127.0.0.1", "--skip-name-resolve", "--init-file=" + init, "--innodb-buffer-pool-size=16M",
          "--innodb-log-file-size=8M", "--pid-file=" + (FDir / "s.pid"), "--log-error=" + (FDir / "server.log"),
          "--tmpdir=" + tmp};
  args.insert(args.end(), asUser.begin(), asUser.end());
  RunProgram(server, args, FDir / "server.out", FDir.Path(), true, &FPid);
  // Ready once it accepts connections; bounded, and a server that ended is not waited for.
  for (int i = 0; i < 1200 && !FOk; ++i) {
    int status = 0;
    // WNOHANG makes this a poll: it returns FPid only once the server has ended, and that call
    // also reaps it.
    if (::waitpid(FPid, &status, WNOHANG) == FPid) {
      // The reaped pid may be reused by another process, so it is cleared to keep the destructor
      // from signalling it.
      FPid = -1;
      FError = "mariadbd ended: " + ReadAll(FDir / "server.log");
      return;
    }
    if (CanConnect(FPort)) FOk = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // After 1200 polls 50 ms apart, about 60 seconds, the start counts as failed. FPid stays set, so
  // the destructor still stops the process.
  if (!FOk) FError = "mariadbd did not accept connections: " + ReadAll(FDir / "server.log");
}

TMariaDbServer::~TMariaDbServer() {
  // kill with -1 would signal every process this user may signal, so an unset pid must not get
  // past this line.
  if (FPid <= 0) return;
  ::kill(FPid, SIGTERM);
  int status = 0;
  // SIGTERM gets 400 polls of 25 ms, about 10 seconds, for an orderly stop. After that SIGKILL
  // ends the server, and the blocking waitpid reaps it so no zombie remains.
  for (int i = 0; i < 400; ++i) {
    if (::waitpid(FPid, &status, WNOHANG) == FPid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ::kill(FPid, SIGKILL);
  ::waitpid(FPid, &status, 0);
}

}  // namespace zant::test

// Throw-away database servers in temporary folders, started with the server programs of the machine.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "ZantTest.h"

namespace zant::test {

// PostgreSQL (Debian's postgresql package) on a Unix socket and a free loopback port. As root the programs run as
// the user "postgres", since the server refuses to run as root.
class TPgServer {
 public:
  // Starts the server; Ok() is false with Error() saying why (Missing() when the programs are not installed).
  TPgServer();
  ~TPgServer();
  TPgServer(const TPgServer&) = delete;
  TPgServer& operator=(const TPgServer&) = delete;

  bool Ok() const { return FOk; }
  bool Missing() const { return FMissing; }
  const std::string& Error() const { return FError; }
  // The socket folder (a Server value that makes libpq use the socket), the TCP port, the superuser.
  const std::string& SocketDir() const { return FSocketDir; }
  int Port() const { return FPort; }
  std::string User() const { return "zant"; }
  // The superuser's password for TCP connections (sockets trust the user).
  std::string Password() const { return "s3cret-pw"; }

 private:
  int Run(const std::string& program, const std::vector<std::string>& args, std::string& output);
  TTempDir FDir{"zant-pg"};
  std::string FBin, FData, FSocketDir;
  int FPort = 0;
  bool FOk = false, FMissing = false, FStarted = false;
  std::string FError;
  int FUid = -1, FGid = -1;
};

// MariaDB (Debian's mariadb-server-core) on a free loopback port, with the user User() allowed from 127.0.0.1.
class TMariaDbServer {
 public:
  TMariaDbServer();
  ~TMariaDbServer();
  TMariaDbServer(const TMariaDbServer&) = delete;
  TMariaDbServer& operator=(const TMariaDbServer&) = delete;

  bool Ok() const { return FOk; }
  bool Missing() const { return FMissing; }
  const std::string& Error() const { return FError; }
  int Port() const { return FPort; }
  std::string User() const { return "zant"; }
  std::string Password() const { return "s3cret-pw"; }

 private:
  TTempDir FDir{"zant-mdb"};
  int FPort = 0;
  pid_t FPid = -1;
  bool FOk = false, FMissing = false;
  std::string FError;
};

// One PostgreSQL and one MariaDB server for all tests of a fixture derived from ABase, started before its first
// test and stopped after its last.
template <class ABase>
class TWithDbServers : public ABase {
 protected:
  static void SetUpTestSuite() {
    Pg = new TPgServer;
    Maria = new TMariaDbServer;
  }
  static void TearDownTestSuite() {
    delete Pg;
    delete Maria;
    Pg = nullptr;
    Maria = nullptr;
  }
  static inline TPgServer* Pg = nullptr;
  static inline TMariaDbServer* Maria = nullptr;
};

}  // namespace zant::test

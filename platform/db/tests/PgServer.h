// A throw-away PostgreSQL server in a temporary folder, on a Unix socket and a free loopback port, started with
// the server programs of the machine (Debian's postgresql package). As root the programs run as the user
// "postgres", since the server refuses to run as root.
#pragma once

#include <string>

#include "ZantTest.h"

namespace zant::test {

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

}  // namespace zant::test

// The throw-away PostgreSQL and MariaDB servers of the database tests, for tests that are no C++ programs: starts
// both, writes one JSON line with what a client needs to reach them, and keeps them until its standard input
// closes (or it is told to end), then stops them.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "DbServers.h"
#include "rtl/Json.h"

namespace {

volatile sig_atomic_t gEnd = 0;
void OnSignal(int) { gEnd = 1; }

template <class TServer>
rtl::TJson Describe(const TServer& AServer) {
  return {{"ok", AServer.Ok()},     {"missing", AServer.Missing()}, {"error", AServer.Error()},
          {"port", AServer.Port()}, {"user", AServer.User()},       {"password", AServer.Password()}};
}

}  // namespace

int main() {
  struct sigaction action {};
  action.sa_handler = OnSignal;  // no SA_RESTART: the read below ends
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  zant::test::TPgServer pg;
  zant::test::TMariaDbServer maria;
  rtl::TJson pgJson = Describe(pg);
  pgJson["socketDir"] = pg.SocketDir();
  std::cout << rtl::JsonToString(rtl::TJson{{"pg", pgJson}, {"maria", Describe(maria)}}) << std::endl;
  char buffer[256];
  while (!gEnd) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  return 0;
}

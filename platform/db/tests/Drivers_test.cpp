// The driver manager, driver links and client-library loading; the drivers whose servers are not here, as far
// as their client libraries go without one.
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ZantPorts.h"
#include "db/Comp.Client.h"
#include "db/Phys.h"

namespace {

using namespace db;

using zant::test::FreePort;

// The handle is closed at once, so only the answer is kept: whether the dynamic linker finds the
// library and, with RTLD_NOW, resolves all its symbols. The tests below use it to choose between
// skipping and running, or between two expected messages.
bool Loadable(const char* lib) {
  void* h = ::dlopen(lib, RTLD_NOW | RTLD_LOCAL);
  if (h) ::dlclose(h);
  return h != nullptr;
}

// The link of a driver id, as the connector makes them.
std::unique_ptr<TFDPhysDriverLink> LinkFor(const std::string& id) {
  // Ids are compared exactly here, case included, and an id that matches none of these lines gets
  // the ODBC link. A new driver therefore needs its own line, or a test would set the path of the
  // wrong driver.
  if (id == "MySQL") return std::make_unique<TFDPhysMySQLDriverLink>();
  if (id == "PG") return std::make_unique<TFDPhysPgDriverLink>();
  if (id == "MSSQL") return std::make_unique<TFDPhysMSSQLDriverLink>();
  if (id == "SQLite") return std::make_unique<TFDPhysSQLiteDriverLink>();
  if (id == "IB") return std::make_unique<TFDPhysIBDriverLink>();
  if (id == "FB") return std::make_unique<TFDPhysFBDriverLink>();
  return std::make_unique<TFDPhysODBCDriverLink>();
}

// Turns a failed open into its message, so a test can compare text without its own try block. Only
// EFDException is caught; another exception type leaves the function and fails the calling test.
std::string OpenError(const std::string& params) {
  TFDConnection c;
  c.Params().SetText(params);
  try {
    c.Open();
  } catch (const EFDException& e) {
    EXPECT_FALSE(c.Connected());
    return e.Message();
  }
  // This text begins with none of the expected prefixes, so an open that unexpectedly succeeds
  // fails the caller's comparison and shows why.
  return "<connected>";
}

TEST(FDManager, CarriesTheSevenDriversSortedIgnoringCase) {
  EXPECT_EQ(FDManager().DriverNames(), (std::vector<std::string>{"FB", "IB", "MSSQL", "MySQL", "ODBC", "PG", "SQLite"}));
  rtl::TStringList list;
  // GetDriverNames has to replace what the list holds: if it appended, the comma text would begin
  // with "stale".
  list.Add("stale");
  FDManager().GetDriverNames(list);
  EXPECT_EQ(list.CommaText(), "FB,IB,MSSQL,MySQL,ODBC,PG,SQLite");
}

TEST(FDManager, UnknownOrMissingDriverIsRefusedNamingTheKnownOnes) {
  // An id no driver has, no DriverID at all, and an id of blanks alone must all end in the same
  // error code and list of known drivers.
  for (const char* params : {"DriverID=Oracle", "Server=x", "DriverID=  "}) {
    TFDConnection c;
    c.Params().SetText(params);
    try {
      c.Open();
      ADD_FAILURE() << params;
    } catch (const EFDException& e) {
      EXPECT_EQ(e.FDCode(), er_FD_UnknownDriver);
      EXPECT_NE(e.Message().find("is not defined. Known drivers: FB, IB, MSSQL, MySQL, ODBC, PG, SQLite"),
                std::string::npos)
          << e.Message();
    }
  }
  // Ids ignore case and blanks.
  TFDConnection c;
  // Unlike the opens in the loop, this one has to succeed, so it needs a loadable SQLite client
  // library; it names no Database.
  c.Params().SetText("DriverID= sqlite ");
  c.Open();
  EXPECT_TRUE(c.Connected());
}

TEST(TFDPhysDriverLink, TheLastPathSetHoldsUntilItsLinkIsFreed) {
  // The path is kept per driver for the whole process, not per link. The test starts by checking
  // that none is set, so a PG link left alive elsewhere would make it fail here.
  EXPECT_EQ(DriverVendorLib("PG"), "");
  auto first = std::make_unique<TFDPhysPgDriverLink>();
  first->SetVendorLib("/opt/a/libpq.so.5");
  auto second = std::make_unique<TFDPhysPgDriverLink>();
  second->SetVendorLib("/opt/b/libpq.so.5");
  // Asked for as "pg" though the links belong to "PG": the lookup ignores case.
  EXPECT_EQ(DriverVendorLib("pg"), "/opt/b/libpq.so.5");
  first.reset();  // not the one in force
  EXPECT_EQ(DriverVendorLib("PG"), "/opt/b/libpq.so.5");
  // The first link is already gone, so freeing the second leaves no path at all; the path of a
  // freed link must not come back.
  second.reset();
  EXPECT_EQ(DriverVendorLib("PG"), "");
  // The default names are a list apart from the path a link sets, and an unknown driver id gives
  // an empty list, not an exception.
  EXPECT_EQ(DriverDefaultVendorLibs("PG"), (std::vector<std::string>{"libpq.so.5"}));
  EXPECT_TRUE(DriverDefaultVendorLibs("Oracle").empty());
}

// A client library that is not there is the driver's cannot-load error, for every driver.
TEST(VendorLib, AMissingLibraryIsTheDriversCannotLoadError) {
  for (const std::string id : {"SQLite", "PG", "MySQL", "ODBC", "MSSQL", "FB", "IB"}) {
    auto link = LinkFor(id);
    // The id is part of the path, so each message can be tied to its driver. The link lives until
    // the end of the round: its path is in force during Open and withdrawn before the next
    // driver's turn.
    link->SetVendorLib("/nonexistent/libclient-" + id + ".so");
    TFDConnection c;
    c.Params().SetText("DriverID=" + id + "\nServer=127.0.0.1\nDatabase=x");
    try {
      c.Open();
      // ADD_FAILURE notes the failure and goes on, so one driver that fails does not hide the
      // others; FAIL would leave the test.
      ADD_FAILURE() << id;
    } catch (const EFDDBEngineException& e) {
      // This handler stands first so that an engine error counts as a failure: with no client
      // library loaded, there is nothing that could have reported one.
      ADD_FAILURE() << id << ": " << e.Message();
    } catch (const EFDException& e) {
      EXPECT_EQ(e.FDCode(), er_FD_CannotLoadVendorLib) << id;
      std::string head = "[FireDAC][Phys][" + id + "]-314. Cannot load vendor library [/nonexistent/libclient-" + id + ".so]";
      // With a start position of 0, rfind tries only the beginning, so a result of 0 means "starts
      // with". The tests use this form wherever a message prefix matters.
      EXPECT_EQ(e.Message().rfind(head, 0), 0u) << e.Message();
      EXPECT_NE(e.Message().find("No such file or directory"), std::string::npos) << e.Message();
    }
  }
}

TEST(VendorLib, ALibraryWithoutTheDriversEntryPointsIsRefused) {
  TFDPhysPgDriverLink link;
  // The SQLite library loads but does not export PQconnectdbParams, so this reaches the check of
  // entry points that follows a successful load. The message has to name the missing function.
  link.SetVendorLib("libsqlite3.so.0");
  std::string msg = OpenError("DriverID=PG");
  EXPECT_NE(msg.find("[FireDAC][Phys][PG]-314. Cannot load vendor library [libsqlite3.so.0]: entry point "
                     "PQconnectdbParams is missing"),
            std::string::npos)
      << msg;
}

TEST(Firebird, WithoutItsClientLibraryTheDefaultNamesAreReported) {
  if (Loadable("libfbclient.so.2")) {
    // A client is installed: it must report the missing local database as the server's error.
    std::string msg = OpenError("DriverID=FB\nDatabase=/nonexistent/none.fdb\nUser_Name=SYSDBA\nLoginTimeout=2");
    // The blank after "[FB]" matters: a load failure reads "[FB]-314." and would not match, so
    // this accepts only errors raised once the client is loaded.
    EXPECT_EQ(msg.rfind("[FireDAC][Phys][FB] ", 0), 0u) << msg;
    return;
  }
  std::string msg = OpenError("DriverID=FB\nServer=127.0.0.1\nDatabase=/x.fdb");
  EXPECT_EQ(msg.rfind("[FireDAC][Phys][FB]-314. Cannot load vendor library [libfbclient.so.2]: ", 0), 0u) << msg;
  // IB has two default names, and the message lists them in the order given here, separated by a
  // comma.
  msg = OpenError("DriverID=IB\nDatabase=/x.gdb");
  EXPECT_EQ(msg.rfind("[FireDAC][Phys][IB]-314. Cannot load vendor library [libgds.so.0, libfbclient.so.2]: ", 0), 0u)
      << msg;
}

TEST(MySQL, AServerThatIsNotThereIsTheClientsConnectError) {
  if (!Loadable("libmariadb.so.3")) GTEST_SKIP() << "the MariaDB client library is not installed";
  TFDConnection c;
  // The port must have no listener, or the client would get past the connect step this test is
  // about. The id is written "mysql", yet the message below must carry the driver's own spelling,
  // "MySQL".
  c.Params().SetText("DriverID=mysql\nServer=127.0.0.1\nPort=" + std::to_string(FreePort()) +
                     "\nUser_Name=u\nPassword=secret\nLoginTimeout=5\nCharacterSet=utf8mb4\nDatabase=shop");
  try {
    c.Open();
    FAIL();
  } catch (const EFDDBEngineException& e) {
    EXPECT_EQ(e.Kind(), ekServerGone) << e.Message();
    // 2002 and 2003 are both connect failures of the client library, so either is accepted.
    EXPECT_TRUE(e.ErrorCode() == 2002 || e.ErrorCode() == 2003) << e.ErrorCode();
    EXPECT_EQ(e.Message().rfind("[FireDAC][Phys][MySQL] Can't connect to", 0), 0u) << e.Message();
    // The password is among the parameters of the failed open, and must not turn up in an error
    // text that may be shown or logged.
    EXPECT_EQ(e.Message().find("secret"), std::string::npos);
  }
  EXPECT_FALSE(c.Connected());
}

TEST(ODBC, TheDriverManagerWithoutDriversReportsWhatIsMissing) {
  if (!Loadable("libodbc.so.2")) GTEST_SKIP() << "the ODBC driver manager is not installed";
  // Message is the expected beginning of the text and State the whole SQLSTATE. The last case
  // shows that MSSQL goes through the ODBC driver manager too, while its errors keep the MSSQL
  // prefix.
  struct TCase {
    const char* Params;
    const char* Message;
    const char* State;
  } cases[] = {
      {"DriverID=ODBC\nDataSource=nosuch_dsn\nUser_Name=u\nPassword=p",
       "[FireDAC][Phys][ODBC] [unixODBC][Driver Manager]Data source name not found", "IM002"},
      // A value cannot add attributes: the braces keep "};DSN={y" inside the database name.
      {"DriverID=ODBC\nODBCDriver=No Such Driver\nDatabase=x};DSN={y",
       "[FireDAC][Phys][ODBC] [unixODBC][Driver Manager]Can't open lib 'No Such Driver'", "01000"},
      {"DriverID=MSSQL\nServer=127.0.0.1\nPort=1433\nDatabase=shop\nODBCDriver=No Such SQL Server Driver",
       "[FireDAC][Phys][MSSQL] [unixODBC][Driver Manager]Can't open lib 'No Such SQL Server Driver'", "01000"},
  };
  for (const auto& tc : cases) {
    TFDConnection c;
    c.Params().SetText(tc.Params);
    try {
      c.Open();
      ADD_FAILURE() << tc.Params;
    } catch (const EFDDBEngineException& e) {
      EXPECT_EQ(e.Message().rfind(tc.Message, 0), 0u) << e.Message();
      EXPECT_EQ(e.SQLState(), tc.State) << e.Message();
    }
  }
}

// Connections are opened from several threads at once (the dialog's test and the tools) while a link changes the
// driver's library.
TEST(VendorLib, ConnectionsOpenFromSeveralThreadsWhileTheLibraryPathChanges) {
  // The workers only count their failures, and the total is checked once after all threads have
  // ended.
  std::atomic<int> failures{0};
  std::atomic<bool> stop{false};
  std::thread switcher([&] {
    for (int i = 0; i < 200 && !stop; ++i) {
      // A new link each round means the path is both set and withdrawn while the workers open
      // connections.
      TFDPhysSQLiteDriverLink link;
      link.SetVendorLib(i % 2 ? "libsqlite3.so.0" : "");
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        try {
          // Each round has its own connection, so the threads share only the driver's state: 4
          // threads with 25 rounds make 100 opens.
          TFDConnection c;
          c.Params().SetText("DriverID=SQLite");
          c.Open();
          if (c.ExecSQLScalar("SELECT 40 + 2").AsLargeInt() != 42) ++failures;
        } catch (...) {
          // An exception that leaves a thread's function ends the whole process through
          // std::terminate, so everything is caught and counted.
          ++failures;
        }
      }
    });
  // The workers are joined before stop is set, so the switcher can run beside them until its 200
  // rounds are used up. Both joins must come before the end of the test, because the threads hold
  // references to its locals.
  for (auto& w : workers) w.join();
  stop = true;
  switcher.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace

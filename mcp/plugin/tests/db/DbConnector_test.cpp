// The database connector: the parameters a definition turns into, the drivers and client libraries, and the
// connection test against a SQLite file and against PostgreSQL and MariaDB servers started for the tests.
#include <gtest/gtest.h>

#include "DbServers.h"
#include "McpHostStub.h"
#include "Zant.MCP.Db.Connector.h"
#include "ZantTest.h"
#include "ide/TestIde.h"

namespace zant::mcp {
namespace {

// A connection definition is turned into "name=value" parameters together with a database name,
// its client library is applied to the driver, and a test connection reports the outcome.
// DbConnectionParams only builds the list; OpenDbConnection raises on bad input, while
// TestDbConnection puts the failure into its result. The chosen library is kept per driver and
// outlives the definition, so a test that sets one has to release the driver links. The
// definitions made here have no port, library or extra parameters until a test adds them.
TDbConnection Conn(const std::string& ADriver, TDbScope AScope = dsSystem) {
  TDbConnection c;
  c.Name = "c";
  c.DriverId = ADriver;
  c.Server = "db.local";
  c.UserName = "u";
  c.Password = "pw";
  c.Scope = AScope;
  return c;
}

TEST(DbConnector, ParametersInTheirOrderWithDefaultsAndOverrides) {
  struct TCase {
    const char* What;
    TDbConnection Def;
    const char* Database;
    std::vector<std::string> Params;
  };
  TDbConnection mysql = Conn("mysql");
  mysql.Port = 3306;
  // CharacterSet takes the place of the default UTF8 and must not appear twice. ReadTimeout has no
  // default and is added at the end, while LoginTimeout=5 stays because nothing overrides it.
  mysql.Params = {"CharacterSet=latin1", "ReadTimeout=9"};
  std::vector<TCase> cases = {
      {"port 0, no database", Conn("PG"), "",
       {"DriverID=PG", "Server=db.local", "User_Name=u", "Password=pw", "LoginTimeout=5", "CharacterSet=UTF8"}},
      {"mysql in lower case, a param replaces the character set", mysql, " shop ",
       {"DriverID=mysql", "Server=db.local", "Port=3306", "User_Name=u", "Password=pw", "LoginTimeout=5",
        "Database=shop", "CharacterSet=latin1", "ReadTimeout=9"}},
      {"MSSQL has no character set", Conn("MSSQL"), "",
       {"DriverID=MSSQL", "Server=db.local", "User_Name=u", "Password=pw", "LoginTimeout=5"}},
  };
  // Whole lists are compared, so order counts. Port 0 and an empty database give no entry at all,
  // " shop " is trimmed, and the driver id keeps the case it was given in.
  for (const TCase& c : cases) EXPECT_EQ(DbConnectionParams(c.Def, c.Database), c.Params) << c.What;
}

TEST(DbConnector, ProjectContentNeverChoosesALibraryOrFile) {
  ide::TestIde ide;
  test::THostStub host;
  TDbConnection c = Conn("ODBC", dsProject);
  c.Name = "cloned";
  c.VendorLib = "/tmp/evil.so";
  // The library field and two of the parameters share one word in their paths, so a single search
  // shows whether any of them got through. DataSource names no file and has to survive the filter.
  c.Params = {"VendorLib=/tmp/evil.so", "ODBCDriver=/tmp/evil-odbc.so", "ODBCDriver2=x", "DataSource=shop"};
  const std::vector<std::string> params = DbConnectionParams(c, "");
  EXPECT_EQ(std::count_if(params.begin(), params.end(), [](const std::string& p) { return p.find("evil") != std::string::npos; }), 0);
  EXPECT_NE(std::find(params.begin(), params.end(), "DataSource=shop"), params.end());
  ApplyVendorLib(c);
  // The library field is handled apart from the parameters: ApplyVendorLib logs a warning and
  // leaves the driver without a library.
  EXPECT_EQ(db::DriverVendorLib("ODBC"), "");
  const auto log = host.Main().Log();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "[MCP] [Warning] DB: connection \"cloned\" (Project scope): VendorLib \"/tmp/evil.so\" is ignored - "
                      "client libraries are chosen only in the System scope."),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "[MCP] [Warning] DB: connection \"cloned\" (Project scope): parameter \"ODBCDriver\" is ignored - "
                      "parameters that name libraries or files are taken only from the System scope."),
            log.end());
  // The user's own scope may.
  c.Scope = dsSystem;
  EXPECT_NE(DbConnectionParams(c, "")[5], "");
  // The same definition gives two entries more once its scope is System, so the filter depends on
  // the scope and not on the values.
  EXPECT_EQ(DbConnectionParams(c, "").size(), params.size() + 2);
}

TEST(DbConnector, DriversLinksAndTheLibraryOfADriver) {
  const std::vector<std::string> drivers = AvailableDrivers();
  for (const char* id : {"MySQL", "PG", "MSSQL", "SQLite", "IB", "FB", "ODBC"}) EXPECT_TRUE(IsDriverAvailable(id)) << id;
  EXPECT_TRUE(IsDriverAvailable("sqlite"));
  // The order ignores case, as CompareText does; a plain string comparison would sort upper case
  // before lower case.
  EXPECT_TRUE(std::is_sorted(drivers.begin(), drivers.end(), [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; }));
  EXPECT_EQ(DriverLinkFor("fb")->DriverID(), "FB");
  EXPECT_EQ(DriverLinkFor("Oracle"), nullptr);
  EXPECT_EQ(DefaultCharacterSet("ib"), "UTF8");
  // An empty result means that no CharacterSet parameter is written for the driver.
  EXPECT_EQ(DefaultCharacterSet("SQLite"), "");

  // "PG" and "pg" are one driver, so both definitions set the same library and the later call
  // wins.
  TDbConnection a = Conn("PG"), b = Conn("pg");
  a.VendorLib = "/opt/a/libpq.so";
  b.VendorLib = "/opt/b/libpq.so";
  ApplyVendorLib(a);
  ApplyVendorLib(b);
  EXPECT_EQ(db::DriverVendorLib("PG"), "/opt/b/libpq.so");  // the last one holds for the driver
  b.VendorLib = "";
  // An empty library means "leave as is" and not "back to the default". Only releasing the driver
  // links resets it, as the last check shows.
  ApplyVendorLib(b);
  EXPECT_EQ(db::DriverVendorLib("PG"), "/opt/b/libpq.so");
  // Back to the default libraries for the tests that follow.
  ReleaseDriverLinks();
  EXPECT_EQ(db::DriverVendorLib("PG"), "");
}

TEST(DbConnector, OpenAndTestRefuseWhatCannotConnect) {
  EXPECT_EQ(zant::test::MessageOf<rtl::Exception>([] { OpenDbConnection(nullptr, ""); }), "No connection definition given.");
  TDbConnection oracle = Conn("Oracle");
  // An unknown driver is reported in the result and no exception leaves the call, unlike
  // OpenDbConnection above.
  const TDbTestResult r = TestDbConnection(&oracle, "");
  EXPECT_FALSE(r.Success);
  // Only the start is compared, because the list of drivers that follows depends on the build.
  EXPECT_EQ(r.ErrorText.rfind("Driver \"Oracle\" is not available in this build. Available: ", 0), 0u) << r.ErrorText;
  EXPECT_NE(r.ErrorText.find("SQLite"), std::string::npos);
  EXPECT_FALSE(TestDbConnection(nullptr, "").Success);
}

TEST(DbConnector, TestsASqliteFile) {
  zant::test::TTempDir dir;
  TDbConnection c = Conn("SQLite");
  // The file does not exist yet: testing the connection creates it. The server, user and password
  // that Conn fills in do not get in the way.
  const TDbTestResult r = TestDbConnection(&c, dir / "shop.db");
  EXPECT_TRUE(r.Success) << r.ErrorText;
  EXPECT_EQ(r.ServerInfo, "");  // SQLite knows no VERSION()
  EXPECT_TRUE(rtl::FileExists(dir / "shop.db"));
}

using DbServersTest = zant::test::TWithDbServers<::testing::Test>;

TEST_F(DbServersTest, PostgreSql) {
  // A server that is not installed skips the test, while one that is there but did not start fails
  // it in the next line.
  if (Pg->Missing()) GTEST_SKIP() << Pg->Error();
  ASSERT_TRUE(Pg->Ok()) << Pg->Error();
  TDbConnection c = Conn("PG");
  c.Server = "127.0.0.1";
  c.Port = Pg->Port();
  c.UserName = Pg->User();
  c.Password = Pg->Password();
  TDbTestResult r = TestDbConnection(&c, "postgres");
  EXPECT_TRUE(r.Success) << r.ErrorText;
  EXPECT_NE(r.ServerInfo.find("PostgreSQL"), std::string::npos) << r.ServerInfo;
  c.Password = "wrong";
  r = TestDbConnection(&c, "");
  EXPECT_FALSE(r.Success);
  // The server words this message, so the test asks only that there is one.
  EXPECT_FALSE(r.ErrorText.empty());
}

TEST_F(DbServersTest, MariaDb) {
  if (Maria->Missing()) GTEST_SKIP() << Maria->Error();
  ASSERT_TRUE(Maria->Ok()) << Maria->Error();
  // MariaDB is reached through the MySQL driver, and no database has to be named for the test to
  // connect. Only the version text tells the two servers apart.
  TDbConnection c = Conn("MySQL");
  c.Server = "127.0.0.1";
  c.Port = Maria->Port();
  c.UserName = Maria->User();
  c.Password = Maria->Password();
  const TDbTestResult r = TestDbConnection(&c, "");
  EXPECT_TRUE(r.Success) << r.ErrorText;
  EXPECT_NE(r.ServerInfo.find("MariaDB"), std::string::npos) << r.ServerInfo;
}

}  // namespace
}  // namespace zant::mcp

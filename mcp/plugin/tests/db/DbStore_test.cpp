// The database connection store: scopes and shadowing, the scope files as written and read, rollback when a
// file cannot be written, protected passwords, and the scope paths from the IDE's open project and group.
#include <gtest/gtest.h>

#include <filesystem>

#include "McpHostStub.h"
#include "Zant.MCP.Db.Store.h"
#include "ZantTest.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"

namespace zant::mcp {
namespace {

// Scope files are written into a temporary folder, loaded into the store, changed through it and
// read back as text. The store is static: its list, its three paths and its change callback carry
// over from one test to the next, so the fixture sets the paths up front and clears everything at
// the end. Setting paths loads nothing, so a test writes its files first and then calls
// LoadScopesForTests. The last test works without the fixture because it needs the paths taken
// from the IDE.
class DbStore : public ::testing::Test {
 protected:
  DbStore() {
    // FEnv is declared after FDir and so is destroyed first: the variable is restored before the
    // folder it points to goes away.
    FEnv.Set("APPDATA", FDir / "AppData");
    rtl::ForceDirectories(FDir / "proj");
    UsePaths(true, true);
  }
  ~DbStore() override {
    // The callback has to go before the reload below, because a load calls it and the counter it
    // captured has died with the test body. Loading with empty paths then empties the list.
    TDbStore::SetOnDbStoreChanged(nullptr);
    TDbStore::SetScopePathsForTests("", "", "");
    TDbStore::LoadScopesForTests();
  }
  void UsePaths(bool AGroup, bool AProject) {
    // An empty path makes a scope unavailable, as when no group or project is open.
    TDbStore::SetScopePathsForTests(System(), AGroup ? Group() : "", AProject ? Project() : "");
  }
  std::string System() { return FDir / "AppData/db.json"; }
  std::string Group() { return FDir / "proj/Group.db.json"; }
  std::string Project() { return FDir / "proj/App.db.json"; }
  static void WriteFile(const std::string& APath, const std::string& AText) {
    // The folder for the System file does not exist at the start; the constructor creates only
    // "proj".
    rtl::ForceDirectories(rtl::ExtractFileDir(APath));
    rtl::WriteFileAtomic(APath, AText);
  }
  static std::string Conns(const std::vector<std::string>& AItems) {
    std::string text = R"({"version":1,"connections":[)";
    // Items are inserted as raw JSON text, so a test can leave out members or give them odd
    // values.
    for (size_t i = 0; i < AItems.size(); ++i) text += (i ? "," : "") + AItems[i];
    return text + "]}";
  }
  static TDbConnection Named(const std::string& AName, const std::string& AId = {}) {
    TDbConnection c;
    if (!AId.empty()) c.Id = AId;
    c.Name = AName;
    c.Server = "db.local";
    return c;
  }
  static std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    // A row reads like " shop |Group|shadowed". The name is shown exactly as stored, blanks
    // included.
    for (const auto& c : TDbStore::Snapshot())
      rows.push_back(c->Name + "|" + TDbConnection::ScopeName(c->Scope) + (c->Shadowed ? "|shadowed" : ""));
    return rows;
  }

  zant::test::TTempDir FDir;
  zant::test::TEnvironmentScope FEnv;
};

TEST_F(DbStore, NarrowerScopesShadowWiderOnesAndFindByNameTakesTheNarrowest) {
  WriteFile(System(), Conns({R"({"id":"s1","name":"Shop","enabled":true,"driverId":"PG"})",
                             R"({"id":"s2","name":"logs","enabled":true})"}));
  WriteFile(Group(), Conns({R"({"id":"g1","name":" shop ","enabled":false})"}));
  WriteFile(Project(), Conns({R"({"id":"p1","name":"SHOP","enabled":true})", R"({"id":"p2","name":"Dup"})",
                              R"({"id":"p3","name":"dup"})"}));
  int changes = 0;
  TDbStore::SetOnDbStoreChanged([&] { ++changes; });
  TDbStore::LoadScopesForTests();
  EXPECT_EQ(changes, 1);
  // Rows go from the widest scope to the narrowest and by name without regard to case within a
  // scope; "Dup" and "dup" count as equal and keep their file order. "SHOP" in the project shadows
  // both wider entries, because blanks and case do not count there either.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"logs|System", "Shop|System|shadowed", " shop |Group|shadowed", "Dup|Project",
                                              "dup|Project", "SHOP|Project"}));
  EXPECT_EQ(TDbStore::FindByName("  shop")->Id, "p1");
  EXPECT_EQ(TDbStore::FindByName("DUP")->Id, "p2");  // same scope: the first in file order
  EXPECT_EQ(TDbStore::FindByName("   "), nullptr);
  // The last argument is the id to leave out. Without p2 there is still p3 with this name, so the
  // answer is true.
  EXPECT_TRUE(TDbStore::NameExists(" dup ", dsProject, "p2"));
  // Ids ignore case too, so "P1" leaves out the only match in the project. The other two shops do
  // not count, because only the given scope is searched.
  EXPECT_FALSE(TDbStore::NameExists("shop", dsProject, "P1"));
  EXPECT_FALSE(TDbStore::NameExists("logs", dsGroup, ""));

  TDbStore::Delete("p1");
  EXPECT_EQ(changes, 2);
  // The group's entry is disabled and is found all the same: FindByName goes by scope and not by
  // Enabled.
  EXPECT_EQ(TDbStore::FindByName("shop")->Id, "g1");
  TDbStore::Delete("G1");
  EXPECT_EQ(TDbStore::FindByName("shop")->Id, "s1");
  TDbStore::Delete("nothing");
  // The load and the two real deletes make three. An unknown id changes nothing and must not raise
  // the callback.
  EXPECT_EQ(changes, 3);
}

TEST_F(DbStore, ReadsEveryMemberAndWritesTheFileInItsForm) {
  // Reading forgives wrong types instead of rejecting the file: "yes" is not a JSON boolean and
  // gives false, and the port "5" in quotes gives 0. The item "skip" is no object and is passed
  // over, which leaves two connections.
  WriteFile(Project(), R"({"connections":[{"name":"A","enabled":"yes","driverId":"SQLite","server":"s","port":"5",)"
                       R"("user":"u","vendorLib":"/lib/x.so","params":{"Timeout":30,"Empty":"","Mode":"ro"},)"
                       R"("databases":[" main ","","MAIN","other",7]},{"name":"B","port":3306,"enabled":true},"skip"]})");
  TDbStore::LoadScopesForTests();
  TDbConnectionList list = TDbStore::Snapshot();
  ASSERT_EQ(list.size(), 2u);
  const TDbConnection a = *list[0];
  EXPECT_EQ(a.Id.size(), 38u);  // a new GUID with braces: the file had none
  EXPECT_FALSE(a.Enabled);
  EXPECT_EQ(a.Port, 0);
  // The number 30 becomes text and the empty parameter is dropped.
  EXPECT_EQ(a.Params, (std::vector<std::string>{"Timeout=30", "Mode=ro"}));
  // Names are trimmed, empty ones dropped and repeats removed without regard to case: " main "
  // stays as "main", "MAIN" goes, and the number 7 becomes "7".
  EXPECT_EQ(a.Databases, (std::vector<std::string>{"main", "other", "7"}));
  EXPECT_EQ(list[1]->Port, 3306);
  TDbStore::LoadScopesForTests();
  list = TDbStore::Snapshot();
  EXPECT_NE(list[0]->Id, a.Id);  // no stored id: a new one at every reload

  TDbStore::SetEnabled(list[1]->Id, true);  // unchanged: nothing written
  // The file still starts with "connections". A write would have put "version" first.
  EXPECT_EQ(rtl::ReadFileText(Project()).rfind(R"({"connections")", 0), 0u);
  TDbConnection b = *list[1];
  // An entry without a name cannot become a JSON member and is dropped. The other is split at its
  // first "=", so the value is "v=w".
  b.Params = {"=dropped", "Key=v=w"};
  TDbStore::Save(&b, dsProject);
  const std::string text = rtl::ReadFileText(Project());
  EXPECT_TRUE(text.ends_with("}\r\n"));
  // Position 1 is right after the opening brace, which fixes the CRLF line ends and the indent of
  // two spaces.
  EXPECT_EQ(text.find("\r\n  \"version\": 1,"), 1u);
  const rtl::TJson saved = rtl::JsonParse(text);
  // Saving B writes its whole scope, so A is in the file as well and now has a stored id.
  EXPECT_EQ(saved["connections"].size(), 2u);
  EXPECT_EQ(rtl::JsonToString(saved["connections"][1]),
            R"({"id":")" + b.Id + R"(","name":"B","enabled":true,"driverId":"","server":"","port":3306,"user":"",)"
            R"("password":"","vendorLib":"","params":{"Key":"v=w"},"databases":[]})");
  std::vector<std::string> keys;
  for (const auto& [k, v] : saved["connections"][0].items()) keys.push_back(k);
  // The order of the members is part of the file's form, so the keys are compared as a list.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "enabled", "driverId", "server", "port", "user", "password",
                                            "vendorLib", "params", "databases"}));
}

TEST_F(DbStore, FailedWritesLeaveListAndFilesAsTheyWere) {
  WriteFile(System(), Conns({R"({"id":"s1","name":"A","enabled":true})"}));
  WriteFile(Group(), "{ broken");
  TDbStore::LoadScopesForTests();
  EXPECT_TRUE(TDbStore::ScopeUnreadable(dsGroup));
  EXPECT_FALSE(TDbStore::ScopeUnreadable(dsSystem));

  struct TCase {
    const char* What;
    std::function<void()> Action;
    std::string Message;
  };
  TDbConnection fresh = Named("New");
  // A copy, so renaming it does not touch the store's list until it is saved.
  TDbConnection moved = *TDbStore::FindById("s1");
  moved.Name = "Moved";
  // Only the paths change, without a reload: the project becomes unavailable while the loaded list
  // and the unreadable mark of the group stay.
  UsePaths(true, false);
  const std::vector<TCase> cases = {
      {"new into the unreadable group", [&] { TDbStore::Save(&fresh, dsGroup); },
       "File \"" + Group() + "\" could not be read and will not be overwritten. Fix or remove it first."},
      {"new into the missing project", [&] { TDbStore::Save(&fresh, dsProject); },
       "Scope \"Project\" is not available (no matching project or group is open)."},
      {"moved into the unreadable group", [&] { TDbStore::Save(&moved, dsGroup); },
       "File \"" + Group() + "\" could not be read and will not be overwritten. Fix or remove it first."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(zant::test::MessageOf<rtl::Exception>(c.Action), c.Message);
    // "A" must keep both its name and its scope: a refused move may neither rename it nor take it
    // out of the System list.
    EXPECT_EQ(Rows(), std::vector<std::string>{"A|System"});
    EXPECT_EQ(rtl::ReadFileText(Group()), "{ broken");
  }
  // A file that holds no JSON object counts as unreadable too.
  WriteFile(Project(), "[]");
  UsePaths(true, true);
  TDbStore::LoadScopesForTests();
  EXPECT_TRUE(TDbStore::ScopeUnreadable(dsProject));
  EXPECT_NE(zant::test::MessageOf<rtl::Exception>([&] { TDbStore::Save(&fresh, dsProject); }).find("could not be read"),
            std::string::npos);
  EXPECT_EQ(rtl::ReadFileText(Project()), "[]");

  // A scope file that cannot be written: the delete is undone.
  WriteFile(Project(), Conns({R"({"id":"p1","name":"P","enabled":true})"}));
  TDbStore::LoadScopesForTests();
  // With this hook each atomic write fails. It has to be removed again before the test ends,
  // because it holds for the whole process.
  rtl::SetAtomicWriteFailHookForTests([](const std::string&) { return false; });
  EXPECT_NE(zant::test::MessageOf<rtl::Exception>([] { TDbStore::Delete("p1"); }), "<no exception>");
  // The list is changed back when the write fails, so p1 is still there and still enabled below.
  EXPECT_NE(zant::test::MessageOf<rtl::Exception>([] { TDbStore::SetEnabled("p1", false); }), "<no exception>");
  rtl::SetAtomicWriteFailHookForTests(nullptr);
  ASSERT_NE(TDbStore::FindById("p1"), nullptr);
  EXPECT_TRUE(TDbStore::FindById("p1")->Enabled);
}

TEST_F(DbStore, PasswordsAreStoredOnlyProtected) {
  WriteFile(System(), Conns({R"({"id":"s1","name":"A","enabled":true,"password":"clear-pw"})",
                             R"({"id":"s2","name":"B","enabled":true,"password":"dpapi:AAAAnot-ours"})"}));
  TDbStore::LoadScopesForTests();
  EXPECT_EQ(TDbStore::FindById("s1")->Password, "clear-pw");
  // A value with the prefix that cannot be decrypted reads as an empty password and does not stop
  // the load.
  EXPECT_EQ(TDbStore::FindById("s2")->Password, "");
  // Changing s1 writes the whole System file, so this one call tests both the protection of its
  // clear text and what becomes of s2.
  TDbStore::SetEnabled("s1", false);
  const std::string text = rtl::ReadFileText(System());
  EXPECT_EQ(text.find("clear-pw"), std::string::npos);
  const rtl::TJson saved = rtl::JsonParse(text);
  const std::string stored = saved["connections"][0]["password"];
  EXPECT_EQ(stored.rfind(kProtectedPasswordPrefix, 0), 0u);
  // Another user's protected password is kept as it was, not replaced by an empty one.
  EXPECT_EQ(saved["connections"][1]["password"], "dpapi:AAAAnot-ours");
  TDbStore::LoadScopesForTests();
  // The stored form has to lead back to the same password after a reload.
  EXPECT_EQ(TDbStore::FindById("s1")->Password, "clear-pw");
}

TEST(DbStoreScopes, PathsComeFromTheOpenGroupAndItsActiveProject) {
  zant::test::TTempDir dir;
  zant::test::TEnvironmentScope env;
  env.Set("APPDATA", dir / "AppData");
  ide::TestIde ide;
  test::THostStub host;
  // With nothing open only the System path can be found, and it comes from the APPDATA value set
  // above.
  TDbStore::ResolveScopePaths();
  EXPECT_EQ(TDbStore::ScopeFilePath(dsSystem), dir / "AppData/Valdrik Systems/ZANT Delphi Tools/db.json");
  EXPECT_FALSE(TDbStore::ScopeAvailable(dsGroup));
  EXPECT_FALSE(TDbStore::ScopeAvailable(dsProject));
  // The examples are copied so that the IDE opens the group in the temporary folder and not in the
  // source tree.
  std::filesystem::copy(ZANT_EXAMPLES, dir / "ex", std::filesystem::copy_options::recursive);
  ASSERT_TRUE(ide.Projects().OpenFile(dir / "ex/ZantDemoGroup.groupproj"));
  TDbStore::ResolveScopePaths();
  // The scope file lies beside the group file and swaps its extension: ZantDemoGroup.groupproj
  // gives ZantDemoGroup.db.json. The project's file follows the same pattern in the project's own
  // folder.
  EXPECT_EQ(TDbStore::ScopeFilePath(dsGroup), dir / "ex/ZantDemoGroup.db.json");
  EXPECT_EQ(TDbStore::ScopeFilePath(dsProject), dir / "ex/App/ZantDemo.db.json");
  // The paths are static and would otherwise still point into the temporary folder after it is
  // gone.
  TDbStore::SetScopePathsForTests("", "", "");
}

}  // namespace
}  // namespace zant::mcp

// The database connection definitions the database tools address by name, from three scope files: "db.json" in
// the user's settings folder (System), "<group>.db.json" beside the open project group (Group) and
// "<project>.db.json" beside the active project (Project). A narrower scope's entry shadows a same-named wider one.
// Passwords are kept in the files only in protected form.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Json.h"

namespace zant::mcp {

enum class TDbScope : int32_t { dsSystem = 0, dsGroup = 1, dsProject = 2 };
using enum TDbScope;

class TDbConnection {
 public:
  TDbConnection();  // a new GUID, enabled, driver "MySQL"
  std::string Id;
  std::string Name;
  bool Enabled = true;
  std::string DriverId;
  std::string Server;
  int32_t Port = 0;  // 0 or less: the driver's default
  std::string UserName;
  std::string Password;  // in the clear, in memory only
  std::string VendorLib;
  std::vector<std::string> Params;     // "key=value"
  std::vector<std::string> Databases;  // the names the tools may open
  TDbScope Scope = dsSystem;
  bool Shadowed = false;
  // A protected password of the file that this user cannot unprotect (another user's): written back unchanged
  // while Password stays empty, so it is not lost.
  std::string KeptProtectedPassword;

  void Assign(const TDbConnection* ASource);
  std::unique_ptr<TDbConnection> Clone() const;
  void LoadFromJson(const rtl::TJson& AJson);
  // Raises when a password cannot be protected (it is never written in the clear).
  rtl::TJson ToJson() const;
  static std::string ScopeName(TDbScope AScope);
};

using TDbConnectionList = std::vector<std::unique_ptr<TDbConnection>>;

// The marker in front of a protected password in a scope file.
inline constexpr const char* kProtectedPasswordPrefix = "dpapi:";
std::string ProtectDbPassword(const std::string& APassword);
// The password of a stored value: unprotected with the marker, as it is without; ARecovered false when a
// protected value cannot be unprotected (the result is then empty).
std::string UnprotectDbPassword(const std::string& AStored, bool& ARecovered);

// Class-level state for the whole plug-in; every connection handed out is a clone the caller owns. Any thread
// (the lock guards everything); ResolveScopePaths and Reload ask the IDE and run on the main thread.
class TDbStore {
 public:
  static void ResolveScopePaths();
  static std::string ScopeFilePath(TDbScope AScope);
  static bool ScopeAvailable(TDbScope AScope);
  static bool ScopeUnreadable(TDbScope AScope);
  static void Reload();
  // Sorted by scope (System first), then name ignoring case.
  static TDbConnectionList Snapshot();
  static std::unique_ptr<TDbConnection> FindById(const std::string& AId);
  // The entry the tools mean by that name: the first one not shadowed whose trimmed name matches, ignoring case.
  static std::unique_ptr<TDbConnection> FindByName(const std::string& AName);
  static bool NameExists(const std::string& AName, TDbScope AScope, const std::string& AExceptId);
  // Save, Delete and SetEnabled write the scope files and raise with the reason when they cannot; the list is
  // then as it was.
  static void Save(const TDbConnection* AConn, TDbScope AScope);
  static void Delete(const std::string& AId);
  static void SetEnabled(const std::string& AId, bool AEnabled);
  // Called after every change and reload, outside the lock, on the changing thread.
  static void SetOnDbStoreChanged(std::function<void()> ACallback);
  // Tests: scope paths set directly (ResolveScopePaths overrides them).
  static void SetScopePathsForTests(const std::string& ASystem, const std::string& AGroup, const std::string& AProject);
  static void LoadScopesForTests();
};

}  // namespace zant::mcp

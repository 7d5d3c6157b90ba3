// The database connection store: loading, shadowing, lookups and writing the scope files with rollback.
#include "Zant.MCP.Db.Store.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "Zant.MCP.Config.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.Plugin.Base.h"
#include "ZantLib.Crypto.DPAPI.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Guid.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::mcp {
namespace {

// Holds the connection definitions of all three scopes in one list in memory and writes a scope's
// whole file back after a change. Reload finds the paths, loads System, Group and Project in that
// order and marks the entries that a narrower scope covers. Save, Delete and SetEnabled change the
// list first, then write the affected files, and undo the change in memory when a write raises.
// The state is one object behind one lock, and the helpers that touch the list expect the caller
// to hold it. Callers get clones, and the change callback runs after the lock is released.
struct TStoreState {
  std::recursive_mutex Lock;
  std::array<std::string, 3> Paths;
  std::array<bool, 3> Unreadable{};
  TDbConnectionList List;
  std::function<void()> OnChanged;
};

TStoreState& S() {
  static TStoreState state;
  return state;
}

// Turns a scope into an index of Paths and Unreadable, so the enum values 0 to 2 must match the
// order in which Paths is filled.
size_t Ix(TDbScope AScope) { return static_cast<size_t>(AScope); }

bool SameName(const std::string& A, const std::string& B) { return rtl::SameText(rtl::Trim(A), rtl::Trim(B)); }

// Must run after every change of names or scopes. The test is strictly "narrower than", so two
// entries of the same scope never shadow each other. With "crm" in all three scopes, the System
// and Group entries are shadowed and the Project entry is not.
void Recompute() {
  for (auto& c : S().List) {
    c->Shadowed = false;
    for (auto& other : S().List)
      if (other->Scope > c->Scope && SameName(other->Name, c->Name)) {
        c->Shadowed = true;
        break;
      }
  }
}

// The callback is copied under the lock and called without it, so it can take its time or call the
// store again without blocking other threads.
void NotifyChanged() {
  std::function<void()> callback;
  {
    std::lock_guard guard(S().Lock);
    callback = S().OnChanged;
  }
  if (callback) callback();
}

void LoadScope(TDbScope AScope) {
  TStoreState& s = S();
  // Cleared first, so that a file repaired since the last load becomes writable again. A missing
  // file is not unreadable: the scope is empty and WriteScope creates the file.
  s.Unreadable[Ix(AScope)] = false;
  const std::string& path = s.Paths[Ix(AScope)];
  if (path.empty() || !rtl::FileExists(path)) return;
  std::string text;
  try {
    text = rtl::ReadFileText(path);
  } catch (const std::exception& e) {
    s.Unreadable[Ix(AScope)] = true;
    plugin::PluginLogError("DbStore: cannot read " + path + " - " + e.what());
    return;
  }
  rtl::TJson root;
  if (!rtl::JsonTryParse(text, root) || !root.is_object()) {
    s.Unreadable[Ix(AScope)] = true;
    plugin::PluginLogError("DbStore: not a JSON object, scope ignored - " + path);
    return;
  }
  const auto it = root.find("connections");
  // An object without a "connections" array counts as an empty scope, not as an unreadable one.
  if (it == root.end() || !it->is_array()) return;
  for (const rtl::TJson& item : *it) {
    if (!item.is_object()) continue;
    auto c = std::make_unique<TDbConnection>();
    c->LoadFromJson(item);
    // The scope is not stored in the file; it follows from which file the entry came from.
    c->Scope = AScope;
    s.List.push_back(std::move(c));
  }
}

// With the lock held.
void WriteScope(TDbScope AScope) {
  // Builds the file anew from the list. Scope is the only filter, so shadowed and disabled entries
  // are kept. Both refusals and ToJson, which raises when a password cannot be protected, come
  // before the file is touched.
  TStoreState& s = S();
  const std::string& path = s.Paths[Ix(AScope)];
  if (path.empty())
    throw rtl::Exception("Scope \"" + TDbConnection::ScopeName(AScope) +
                         "\" is not available (no matching project or group is open).");
  // An unreadable scope has none of its file's entries in the list, so writing it would replace
  // them with nothing.
  if (s.Unreadable[Ix(AScope)])
    throw rtl::Exception("File \"" + path + "\" could not be read and will not be overwritten. Fix or remove it first.");
  rtl::TJson connections = rtl::TJson::array();
  for (auto& c : s.List)
    if (c->Scope == AScope) connections.push_back(c->ToJson());
  rtl::TJson root = rtl::TJson::object();
  root["version"] = 1;
  root["connections"] = std::move(connections);
  rtl::ForceDirectories(rtl::ExtractFileDir(path));
  rtl::WriteFileAtomic(path, rtl::StringReplace(rtl::JsonToString(root, true), "\n", "\r\n", rtl::rfReplaceAll) + "\r\n");
}

std::string ModuleScopePath(const std::string& AFileName) {
  // Gives an empty path, which makes the scope unavailable, unless the name starts with "/" and
  // its directory exists. "/work/shop.dproj" becomes "/work/shop.db.json". The blank test comes
  // first because front() needs a non-empty string.
  if (rtl::Trim(AFileName).empty() || AFileName.front() != '/') return {};
  const std::string dir = rtl::ExtractFileDir(AFileName);
  if (!rtl::DirectoryExists(dir)) return {};
  return rtl::CombinePath(dir, rtl::ChangeFileExt(rtl::ExtractFileName(AFileName), "") + ".db.json");
}

// The pointer leads into the store's own list: use it only while the lock is held and clone before
// handing it out. When an id occurs twice, the first loaded wins.
TDbConnection* FindRaw(const std::string& AId) {
  for (auto& c : S().List)
    if (rtl::SameText(c->Id, AId)) return c.get();
  return nullptr;
}

}  // namespace

// ---- TDbConnection ------------------------------------------------------------------------------------------

TDbConnection::TDbConnection() : Id(rtl::GUIDToString(rtl::CreateGUID())), DriverId("MySQL") {}

// Copies every field, including Id, Scope and Shadowed, so a caller that wants another scope must
// set it afterwards, as Save does.
void TDbConnection::Assign(const TDbConnection* ASource) {
  if (ASource && ASource != this) *this = *ASource;
}

std::unique_ptr<TDbConnection> TDbConnection::Clone() const { return std::make_unique<TDbConnection>(*this); }

std::string TDbConnection::ScopeName(TDbScope AScope) {
  switch (AScope) {
    case dsSystem: return "System";
    case dsGroup: return "Group";
    case dsProject: return "Project";
  }
  return {};
}

// A missing or wrongly typed value becomes empty, zero or false instead of raising, so one bad
// field does not cost the rest of the entry. That also replaces the constructor's defaults:
// without "enabled" the entry is disabled, without "driverId" the driver is empty.
void TDbConnection::LoadFromJson(const rtl::TJson& AJson) {
  auto str = [&](const char* key) {
    const auto it = AJson.find(key);
    return it != AJson.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // A blank id keeps the GUID from the constructor. It reaches the file only when the scope is
  // next written; until then each reload gives the entry a new one.
  if (const std::string id = str("id"); !rtl::Trim(id).empty()) Id = id;
  Name = str("name");
  const auto enabled = AJson.find("enabled");
  Enabled = enabled != AJson.end() && enabled->is_boolean() && enabled->get<bool>();
  DriverId = str("driverId");
  Server = str("server");
  const auto port = AJson.find("port");
  Port = port != AJson.end() && port->is_number_integer() ? port->get<int32_t>() : 0;
  UserName = str("user");
  bool recovered = true;
  const std::string stored = str("password");
  Password = UnprotectDbPassword(stored, recovered);
  // Only a value that could not be unprotected is kept, for ToJson to write back as it was.
  KeptProtectedPassword = recovered ? std::string() : stored;
  VendorLib = str("vendorLib");
  Params.clear();
  if (const auto params = AJson.find("params"); params != AJson.end() && params->is_object())
    for (const auto& [key, value] : params->items()) {
      // Numbers and booleans are taken as their JSON text, so a value of 30 under "timeout"
      // becomes "timeout=30". Empty values are dropped.
      const std::string text = value.is_string() ? value.get<std::string>() : rtl::JsonToString(value);
      if (!text.empty()) Params.push_back(key + "=" + text);
    }
  Databases.clear();
  if (const auto dbs = AJson.find("databases"); dbs != AJson.end() && dbs->is_array())
    for (const rtl::TJson& d : *dbs) {
      const std::string name = rtl::Trim(d.is_string() ? d.get<std::string>() : rtl::JsonToString(d));
      if (name.empty()) continue;
      // Names that differ only in case count as one and the first spelling stays: "Shop" and "
      // shop " give just "Shop".
      if (std::none_of(Databases.begin(), Databases.end(), [&](const std::string& n) { return rtl::SameText(n, name); }))
        Databases.push_back(name);
    }
}

rtl::TJson TDbConnection::ToJson() const {
  rtl::TJson j = rtl::TJson::object();
  j["id"] = Id;
  j["name"] = Name;
  j["enabled"] = Enabled;
  j["driverId"] = DriverId;
  j["server"] = Server;
  j["port"] = Port;
  j["user"] = UserName;
  // A password in memory wins over the kept one, so entering a new password replaces a value this
  // user could not unprotect.
  if (Password.empty())
    j["password"] = KeptProtectedPassword;
  else
    j["password"] = ProtectDbPassword(Password);
  j["vendorLib"] = VendorLib;
  rtl::TJson params = rtl::TJson::object();
  for (const std::string& line : Params) {
    // Splits at the first "=" only, so "a=b=c" gives key "a" and value "b=c". A line without "="
    // is a key with an empty value, and a line starting with "=" is skipped.
    const size_t eq = line.find('=');
    const std::string key = line.substr(0, eq);
    if (key.empty()) continue;
    params[key] = eq == std::string::npos ? std::string() : line.substr(eq + 1);
  }
  j["params"] = std::move(params);
  j["databases"] = Databases;
  return j;
}

std::string ProtectDbPassword(const std::string& APassword) {
  if (APassword.empty()) return {};
  const std::string blob = lib::ProtectString(APassword, "Zant MCP database password", lib::dsCurrentUser);
  // Raising here stops WriteScope before it reaches the file, and the caller then rolls its change
  // back.
  if (blob.empty()) throw rtl::Exception("The password could not be protected for this user; nothing was written.");
  return kProtectedPasswordPrefix + blob;
}

std::string UnprotectDbPassword(const std::string& AStored, bool& ARecovered) {
  ARecovered = true;
  // A value without the marker is taken as clear text and counts as recovered. It lands in
  // Password, so the next write of its scope stores it protected.
  if (!AStored.starts_with(kProtectedPasswordPrefix)) return AStored;
  std::string plain = lib::UnprotectString(AStored.substr(std::char_traits<char>::length(kProtectedPasswordPrefix)));
  // An empty result can only mean failure, because ProtectDbPassword never puts the marker on an
  // empty password.
  ARecovered = !plain.empty();
  return plain;
}

// ---- TDbStore -----------------------------------------------------------------------------------------------

void TDbStore::ResolveScopePaths() {
  const std::string system = rtl::CombinePath(UserSettingsDir(), "db.json");
  std::string group, project;
  try {
    // The IDE is asked without the lock; only storing the result takes it. The first project group
    // among the modules counts, and the project is that group's active one, or the IDE's active
    // project when no group is open.
    if (auto services = plugin::IDEService<ota::IOTAModuleServices>()) {
      rtl::IntfPtr<ota::IOTAProjectGroup> found;
      for (int i = 0; i < services->GetModuleCount() && !found; ++i)
        if (rtl::IntfPtr<ota::IOTAModule> m = services->GetModule(i))
          rtl::Supports<ota::IOTAProjectGroup>(m.get(), found);
      if (found) {
        group = ModuleScopePath(found->GetFileName());
        if (rtl::IntfPtr<ota::IOTAProject> active = found->GetActiveProject())
          project = ModuleScopePath(active->GetFileName());
      } else if (rtl::IntfPtr<ota::IOTAProject> active = services->GetActiveProject()) {
        project = ModuleScopePath(active->GetFileName());
      }
    }
  } catch (const std::exception& e) {
    plugin::PluginLogError(std::string("DbStore: cannot resolve scope paths - ") + e.what());
    // After an error only the System scope stays available, rather than a half resolved set.
    group.clear();
    project.clear();
  }
  std::lock_guard guard(S().Lock);
  S().Paths = {system, group, project};
}

std::string TDbStore::ScopeFilePath(TDbScope AScope) {
  std::lock_guard guard(S().Lock);
  // The range check also catches negative values, which turn into very large indexes.
  return Ix(AScope) < 3 ? S().Paths[Ix(AScope)] : std::string();
}

bool TDbStore::ScopeAvailable(TDbScope AScope) { return !ScopeFilePath(AScope).empty(); }

bool TDbStore::ScopeUnreadable(TDbScope AScope) {
  std::lock_guard guard(S().Lock);
  return Ix(AScope) < 3 && S().Unreadable[Ix(AScope)];
}

void TDbStore::Reload() {
  ResolveScopePaths();
  LoadScopesForTests();
}

void TDbStore::LoadScopesForTests() {
  {
    // Clearing, loading and marking happen under one lock, so no other thread sees a half filled
    // list. Reload uses this too, after it has resolved the paths.
    std::lock_guard guard(S().Lock);
    S().List.clear();
    for (TDbScope scope : {dsSystem, dsGroup, dsProject}) LoadScope(scope);
    Recompute();
  }
  NotifyChanged();
}

void TDbStore::SetScopePathsForTests(const std::string& ASystem, const std::string& AGroup, const std::string& AProject) {
  std::lock_guard guard(S().Lock);
  S().Paths = {ASystem, AGroup, AProject};
}

TDbConnectionList TDbStore::Snapshot() {
  TDbConnectionList list;
  {
    std::lock_guard guard(S().Lock);
    for (auto& c : S().List) list.push_back(c->Clone());
  }
  // Sorting needs no lock, as the list holds only clones by now. Being stable, it keeps the stored
  // order of names that differ only in case.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    if (a->Scope != b->Scope) return a->Scope < b->Scope;
    return rtl::CompareText(a->Name, b->Name) < 0;
  });
  return list;
}

std::unique_ptr<TDbConnection> TDbStore::FindById(const std::string& AId) {
  std::lock_guard guard(S().Lock);
  TDbConnection* c = FindRaw(AId);
  return c ? c->Clone() : nullptr;
}

std::unique_ptr<TDbConnection> TDbStore::FindByName(const std::string& AName) {
  if (rtl::Trim(AName).empty()) return nullptr;
  std::lock_guard guard(S().Lock);
  // Enabled is not checked, so a disabled entry is returned as well and still covers a wider one
  // of the same name.
  for (auto& c : S().List)
    if (!c->Shadowed && SameName(c->Name, AName)) return c->Clone();
  return nullptr;
}

bool TDbStore::NameExists(const std::string& AName, TDbScope AScope, const std::string& AExceptId) {
  std::lock_guard guard(S().Lock);
  // Looks in one scope only, since the same name in another scope is legal and means shadowing.
  // AExceptId leaves out the entry being edited.
  for (auto& c : S().List)
    if (c->Scope == AScope && !rtl::SameText(c->Id, AExceptId) && SameName(c->Name, AName)) return true;
  return false;
}

void TDbStore::Save(const TDbConnection* AConn, TDbScope AScope) {
  if (!AConn) return;
  {
    std::lock_guard guard(S().Lock);
    // The id decides between changing and adding. A new entry takes over the id of AConn through
    // Assign.
    TDbConnection* stored = FindRaw(AConn->Id);
    std::unique_ptr<TDbConnection> before;
    TDbScope oldScope = AScope;
    const bool isNew = stored == nullptr;
    if (stored) {
      before = stored->Clone();
      oldScope = stored->Scope;
    } else {
      S().List.push_back(std::make_unique<TDbConnection>());
      stored = S().List.back().get();
    }
    stored->Assign(AConn);
    stored->Scope = AScope;
    try {
      // The target scope is written before the old one, so while an entry moves there is no moment
      // at which neither file holds it.
      WriteScope(AScope);
      if (oldScope != AScope) WriteScope(oldScope);
    } catch (...) {
      if (isNew)
        std::erase_if(S().List, [&](const auto& c) { return c.get() == stored; });
      else
        stored->Assign(before.get());
      throw;
    }
    Recompute();
  }
  NotifyChanged();
}

void TDbStore::Delete(const std::string& AId) {
  {
    std::lock_guard guard(S().Lock);
    TDbConnectionList removed;
    std::array<bool, 3> scopes{};
    auto& list = S().List;
    // Removes every entry with this id, in whichever scopes it occurs, and notes which files need
    // writing. Going backwards keeps the indexes still to be visited valid after an erase.
    for (size_t i = list.size(); i-- > 0;)
      if (rtl::SameText(list[i]->Id, AId)) {
        scopes[Ix(list[i]->Scope)] = true;
        removed.push_back(std::move(list[i]));
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      }
    if (removed.empty()) return;
    try {
      for (TDbScope scope : {dsSystem, dsGroup, dsProject})
        if (scopes[Ix(scope)]) WriteScope(scope);
    } catch (...) {
      for (auto& c : removed) list.push_back(std::move(c));
      throw;
    }
    Recompute();
  }
  NotifyChanged();
}

void TDbStore::SetEnabled(const std::string& AId, bool AEnabled) {
  {
    std::lock_guard guard(S().Lock);
    TDbConnection* c = FindRaw(AId);
    // An unknown id or an unchanged state neither writes a file nor notifies. Shadowing does not
    // depend on Enabled, so no Recompute is needed afterwards.
    if (!c || c->Enabled == AEnabled) return;
    c->Enabled = AEnabled;
    try {
      WriteScope(c->Scope);
    } catch (...) {
      c->Enabled = !AEnabled;
      throw;
    }
  }
  NotifyChanged();
}

void TDbStore::SetOnDbStoreChanged(std::function<void()> ACallback) {
  std::lock_guard guard(S().Lock);
  // There is a single slot: a new callback replaces the previous one, and an empty one ends the
  // notifications.
  S().OnChanged = std::move(ACallback);
}

}  // namespace zant::mcp

// The registry stand-in over one JSON file per root, changed under a lock file and rewritten atomically.
#include "win/Registry.h"

#include <algorithm>
#include <cstdio>

#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"
#include "win/Environment.h"
#include "win/Modules.h"
#include "win/detail/FileLock.h"

namespace win {
namespace {

using rtl::TJson;

// A root's file: {"values": {name: {"type": "REG_SZ", "data": ...}}, "keys": {name: <key>}}, both members
// optional at every level.
constexpr const char* kString = "REG_SZ";
constexpr const char* kExpandString = "REG_EXPAND_SZ";
constexpr const char* kInteger = "REG_DWORD";
constexpr const char* kBinary = "REG_BINARY";

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// Mutate reports its own failures through here under the name its caller gave, so when CreateKey
// or DeleteKey cannot write the file, the message quotes the key path.
[[noreturn]] void SetDataFailed(const std::string& name, const std::string& why = {}) {
  throw ERegistryException("Failed to set data for " + Quoted(name) + (why.empty() ? "" : ": " + why));
}

bool IsHex(const std::string& s) {
  return s.size() % 2 == 0 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// FindDamage applies this to each value of a file, so code working on a loaded tree reads type and
// data without testing them again.
bool IsValue(const TJson& v) {
  if (!v.is_object() || !v.contains("type") || !v.contains("data") || !v["type"].is_string()) return false;
  const std::string type = v["type"];
  const TJson& data = v["data"];
  if (type == kString || type == kExpandString) return data.is_string();
  // The range joins those of int32_t and uint32_t, so a file may spell the same 32 bits as -1 or
  // as 4294967295; 4294967296 counts as damage.
  if (type == kInteger)
    return data.is_number_integer() && data.get<int64_t>() >= INT32_MIN && data.get<int64_t>() <= int64_t(UINT32_MAX);
  if (type == kBinary) return data.is_string() && IsHex(data.get<std::string>());
  return false;
}

// The place in the file where it first breaks the format, empty when the whole tree is sound.
std::string FindDamage(const TJson& key, const std::string& path) {
  if (!key.is_object()) return path + ": not a key";
  if (key.contains("values")) {
    if (!key["values"].is_object()) return path + ": values are not an object";
    for (const auto& [name, value] : key["values"].items())
      if (!IsValue(value)) return path + ": value " + Quoted(name) + " is malformed";
  }
  if (key.contains("keys")) {
    if (!key["keys"].is_object()) return path + ": sub-keys are not an object";
    for (const auto& [name, sub] : key["keys"].items()) {
      std::string damage = FindDamage(sub, path + "\\" + name);
      if (!damage.empty()) return damage;
    }
  }
  return {};
}

// The lock is taken on a neighbour of the data file, as the data file is rewritten on each change
// and may not exist before the first one.
std::string LockFileName(const std::string& file) { return file + ".lock"; }

// A missing file reads as an empty root, so nothing has to be set up before the first write. The
// file is parsed anew on each call, which is how changes by other processes become visible.
// Callers that only read take no lock and rely on the atomic rewrite.
TJson LoadHive(const std::string& file) {
  if (!rtl::FileExists(file)) return TJson::object();
  TJson root;
  try {
    root = rtl::JsonParse(rtl::ReadFileBytes(file));
  } catch (const rtl::EJsonError& e) {
    throw ERegistryException("The registry file " + file + " is damaged: " + e.Message());
  } catch (const rtl::Exception& e) {
    throw ERegistryException("The registry file " + file + " cannot be read: " + e.Message());
  }
  std::string damage = FindDamage(root, "");
  if (!damage.empty()) throw ERegistryException("The registry file " + file + " is damaged: key " + damage);
  return root;
}

// Runs change on the root's content under the lock and rewrites the file when change reports a change.
template <class TChange>
void Mutate(HKEY rootKey, const std::string& valueName, TChange change) {
  std::string file = RegistryFileName(rootKey);
  std::string folder = file.substr(0, file.rfind('/'));
  // The lock file lives in this folder too, so the folder has to exist before the lock is taken.
  if (!rtl::ForceDirectories(folder)) SetDataFailed(valueName, "cannot create the folder " + folder);
  // Held until the function returns, over load, change and write together. If the load came first,
  // two writers could start from the same content and the later one would drop the earlier one's
  // change.
  detail::TFileLock lock(LockFileName(file));
  TJson root = LoadHive(file);
  if (!change(root)) return;
  std::string text;
  try {
    // dump throws on text that is not UTF-8. Building the whole text before the write keeps such a
    // failure away from the file.
    text = root.dump(2);
  } catch (const nlohmann::json::exception&) {
    SetDataFailed(valueName, "the text is not valid UTF-8");
  }
  try {
    rtl::WriteFileAtomic(file, text + "\n");
  } catch (const rtl::Exception& e) {
    SetDataFailed(valueName, e.Message());
  }
}

// Scans the members because a direct JSON lookup would respect case. storedName is left alone when
// nothing matches, which WriteValue relies on. The returned pointer refers into node and lasts no
// longer than its tree.
TJson* FindMember(TJson& node, const char* group, const std::string& name, std::string* storedName = nullptr) {
  auto it = node.find(group);
  if (it == node.end()) return nullptr;
  for (auto& [key, value] : it->items()) {
    if (rtl::SameText(key, name)) {
      if (storedName) *storedName = key;
      return &value;
    }
  }
  return nullptr;
}

// The key at path; with create, missing keys are added. canonical receives the stored names.
TJson* Navigate(TJson& root, const std::vector<std::string>& path, bool create,
                std::vector<std::string>* canonical = nullptr, bool* created = nullptr) {
  // An empty path yields the root itself. With Software stored, the path software, New and create
  // set, the walk enters Software, adds New and leaves Software, New in canonical. created is not
  // reset here, so the caller starts it at false.
  TJson* node = &root;
  if (canonical) canonical->clear();
  for (const auto& name : path) {
    std::string stored;
    TJson* child = FindMember(*node, "keys", name, &stored);
    if (!child) {
      if (!create) return nullptr;
      child = &((*node)["keys"][name] = TJson::object());
      stored = name;
      if (created) *created = true;
    }
    if (canonical) canonical->push_back(stored);
    node = child;
  }
  return node;
}

std::vector<std::string> SplitKey(const std::string& key) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string::npos) end = key.size();
    if (end > start) parts.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string ToHex(std::string_view data) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : data) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

std::string FromHex(const std::string& hex) {
  // Setting bit 0x20 lowers the case of a letter: F is 0x46, becomes 0x66, and minus 'a' plus 10
  // gives 15. Other characters are not detected here; IsValue refuses them on loading.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string data;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) data.push_back(static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  return data;
}

}  // namespace

std::string RegistryFileName(HKEY root) {
  switch (root) {
    case HKEY_CURRENT_USER:
      return GetKnownFolderPath(TKnownFolder::RoamingAppData) + "/.zant-registry/HKEY_CURRENT_USER.json";
    case HKEY_LOCAL_MACHINE:
      return GetKnownFolderPath(TKnownFolder::ProgramData) + "/.zant-registry/HKEY_LOCAL_MACHINE.json";
    default: {
      char text[16];
      std::snprintf(text, sizeof text, "%08X", root);
      throw ERegistryException(std::string("Unsupported registry root 0x") + text);
    }
  }
}

TRegistry::TRegistry(DWORD access) : FAccess(access) {}

// The current path belongs to the old root, so it is dropped first. An unsupported root is not
// noticed here but raises at the next call that needs its file.
void TRegistry::SetRootKey(HKEY root) {
  CloseKey();
  FRootKey = root;
}

std::string TRegistry::CurrentPath() const {
  std::string path;
  for (const auto& name : FCurrent) path += (path.empty() ? "" : "\\") + name;
  return path;
}

// With Software current, A\B resolves to Software, A, B, while \A resolves to A alone. An empty
// key is the current key itself. Nothing is looked up, so the result may name a missing key.
std::vector<std::string> TRegistry::Resolve(const std::string& key) const {
  std::vector<std::string> path = key.empty() || key.front() != '\\' ? FCurrent : std::vector<std::string>{};
  for (auto& part : SplitKey(key)) path.push_back(std::move(part));
  return path;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  std::vector<std::string> path = Resolve(key), canonical;
  TJson root = LoadHive(RegistryFileName(FRootKey));
  bool found = Navigate(root, path, false, &canonical) != nullptr;
  // The first lookup holds no lock, so another process may create the key in between. Navigate
  // then finds it in the fresh tree inside Mutate, nothing is rewritten and the open still
  // succeeds.
  if (!found) {
    if (!canCreate || !(FAccess & KEY_CREATE_SUB_KEY)) return false;
    Mutate(FRootKey, key, [&](TJson& data) {
      bool created = false;
      Navigate(data, path, true, &canonical, &created);
      return created;
    });
  }
  // Assigned only after success, so a failed or throwing open leaves the previous key current.
  // Keeping the stored names gives CurrentPath the original case.
  FCurrent = canonical;
  FOpen = true;
  // KEY_READ lacks the KEY_SET_VALUE bit and so opens for reading only; KEY_WRITE and
  // KEY_ALL_ACCESS contain it.
  FReadOnly = !(FAccess & KEY_SET_VALUE);
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  std::vector<std::string> path = Resolve(key), canonical;
  TJson root = LoadHive(RegistryFileName(FRootKey));
  if (!Navigate(root, path, false, &canonical)) return false;
  FCurrent = canonical;
  FOpen = true;
  FReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  FCurrent.clear();
  FOpen = false;
  FReadOnly = false;
}

bool TRegistry::CreateKey(const std::string& key) {
  if (!(FAccess & KEY_CREATE_SUB_KEY)) return false;
  std::vector<std::string> path = Resolve(key);
  // The current key stays as it is. For a key that already exists nothing is rewritten and the
  // result is still true.
  Mutate(FRootKey, key, [&](TJson& data) {
    bool created = false;
    Navigate(data, path, true, nullptr, &created);
    return created;
  });
  return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
  std::vector<std::string> path = Resolve(key);
  // An empty path is the root, which cannot be deleted. An empty key argument means the current
  // key, which can; writes to it then raise until another key is opened.
  if (path.empty() || !(FAccess & KEY_SET_VALUE) || FReadOnly) return false;
  bool deleted = false;
  Mutate(FRootKey, key, [&](TJson& data) {
    // Erasing has to happen in the parent's keys object and by the exact stored name, since JSON
    // members respect case.
    std::vector<std::string> parentPath(path.begin(), path.end() - 1);
    TJson* parent = Navigate(data, parentPath, false);
    std::string stored;
    if (!parent || !FindMember(*parent, "keys", path.back(), &stored)) return false;
    (*parent)["keys"].erase(stored);
    deleted = true;
    return true;
  });
  return deleted;
}

bool TRegistry::KeyExists(const std::string& key) {
  TJson root = LoadHive(RegistryFileName(FRootKey));
  return Navigate(root, Resolve(key), false) != nullptr;
}

bool TRegistry::HasSubKeys() { return !GetKeyNames().empty(); }

std::vector<std::string> TRegistry::GetKeyNames() {
  TJson root = LoadHive(RegistryFileName(FRootKey));
  std::vector<std::string> names;
  TJson* node = Navigate(root, FCurrent, false);
  if (node && node->contains("keys"))
    for (const auto& [name, sub] : (*node)["keys"].items()) names.push_back(name);
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; });
  return names;
}

std::vector<std::string> TRegistry::GetValueNames() {
  TJson root = LoadHive(RegistryFileName(FRootKey));
  std::vector<std::string> names;
  TJson* node = Navigate(root, FCurrent, false);
  if (node && node->contains("values"))
    for (const auto& [name, value] : (*node)["values"].items()) names.push_back(name);
  return names;
}

namespace {

// The stored value of name in the current key, copied out; null when it or the key is missing.
TJson ReadValue(HKEY rootKey, const std::vector<std::string>& current, const std::string& name) {
  // The value is copied out because root ends with this call. Null can stand for missing, as
  // FindDamage refuses a stored value that is not an object.
  TJson root = LoadHive(RegistryFileName(rootKey));
  TJson* node = Navigate(root, current, false);
  if (!node) return nullptr;
  TJson* value = FindMember(*node, "values", name);
  return value ? *value : TJson(nullptr);
}

}  // namespace

bool TRegistry::ValueExists(const std::string& name) { return !ReadValue(FRootKey, FCurrent, name).is_null(); }

bool TRegistry::DeleteValue(const std::string& name) {
  if (FReadOnly || !(FAccess & KEY_SET_VALUE)) return false;
  bool deleted = false;
  Mutate(FRootKey, name, [&](TJson& data) {
    TJson* node = Navigate(data, FCurrent, false);
    std::string stored;
    if (!node || !FindMember(*node, "values", name, &stored)) return false;
    (*node)["values"].erase(stored);
    deleted = true;
    return true;
  });
  return deleted;
}

TRegDataType TRegistry::GetDataType(const std::string& name) {
  TJson value = ReadValue(FRootKey, FCurrent, name);
  if (value.is_null()) return TRegDataType::rdUnknown;
  const std::string type = value["type"];
  if (type == kString) return TRegDataType::rdString;
  if (type == kExpandString) return TRegDataType::rdExpandString;
  if (type == kInteger) return TRegDataType::rdInteger;
  return TRegDataType::rdBinary;
}

int TRegistry::GetDataSize(const std::string& name) {
  TJson value = ReadValue(FRootKey, FCurrent, name);
  if (value.is_null()) return -1;
  const std::string type = value["type"];
  if (type == kInteger) return 4;
  if (type == kBinary) return static_cast<int>(value["data"].get<std::string>().size() / 2);
  // One more unit for the terminator, two bytes each: abc gives (3 + 1) * 2 = 8 and an empty
  // string gives 2.
  return static_cast<int>((rtl::Utf16Length(value["data"].get<std::string>()) + 1) * 2);
}

std::string TRegistry::ReadString(const std::string& name) {
  TJson value = ReadValue(FRootKey, FCurrent, name);
  if (value.is_null()) return {};
  const std::string type = value["type"];
  if (type != kString && type != kExpandString) throw ERegistryException("Invalid data type for " + Quoted(name));
  return value["data"];
}

int32_t TRegistry::ReadInteger(const std::string& name) {
  TJson value = ReadValue(FRootKey, FCurrent, name);
  if (value.is_null()) throw ERegistryException("Failed to get data for " + Quoted(name));
  if (value["type"] != kInteger) throw ERegistryException("Invalid data type for " + Quoted(name));
  // Going through uint32_t keeps the low 32 bits for both accepted spellings: 4294967295 becomes
  // -1, and -1 stays -1.
  return static_cast<int32_t>(static_cast<uint32_t>(value["data"].get<int64_t>()));
}

bool TRegistry::ReadBool(const std::string& name) { return ReadInteger(name) != 0; }

std::string TRegistry::ReadBinaryData(const std::string& name) {
  TJson value = ReadValue(FRootKey, FCurrent, name);
  if (value.is_null()) throw ERegistryException("Failed to get data for " + Quoted(name));
  if (value["type"] != kBinary) throw ERegistryException("Invalid data type for " + Quoted(name));
  return FromHex(value["data"]);
}

void TRegistry::WriteValue(const std::string& name, const char* type, const std::string& text, int64_t number) {
  if (FReadOnly || !(FAccess & KEY_SET_VALUE)) SetDataFailed(name, "the key is open for reading only");
  Mutate(FRootKey, name, [&](TJson& data) {
    TJson* node = Navigate(data, FCurrent, false);
    // A key deleted by another process is not created again; the exception leaves Mutate before
    // the write.
    if (!node) SetDataFailed(name, "the key " + CurrentPath() + " no longer exists");
    // Starts as the caller's spelling and is replaced when the value exists: writing path over
    // Path updates Path instead of adding a second value.
    std::string stored = name;
    FindMember(*node, "values", name, &stored);
    TJson value = TJson::object();
    value["type"] = type;
    if (std::string_view(type) == kInteger) value["data"] = number;
    else value["data"] = text;
    (*node)["values"][stored] = std::move(value);
    return true;
  });
}

void TRegistry::WriteString(const std::string& name, const std::string& value) { WriteValue(name, kString, value, 0); }
void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
  WriteValue(name, kExpandString, value, 0);
}
void TRegistry::WriteInteger(const std::string& name, int32_t value) { WriteValue(name, kInteger, {}, value); }
void TRegistry::WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }
// Stored as hex because JSON text has to be UTF-8, which arbitrary bytes need not be.
void TRegistry::WriteBinaryData(const std::string& name, std::string_view data) {
  WriteValue(name, kBinary, ToHex(data), 0);
}

std::string GetLocaleOverride(const std::string& appName) {
  // The name may be a full path: value names are not split at separators the way key paths are.
  std::string name = appName.empty() ? GetModuleFileName(nullptr) : appName;
  static const std::pair<HKEY, const char*> kKeys[] = {
      {HKEY_CURRENT_USER, "Software\\Embarcadero\\Locales"}, {HKEY_LOCAL_MACHINE, "Software\\Embarcadero\\Locales"},
      {HKEY_CURRENT_USER, "Software\\CodeGear\\Locales"},   {HKEY_LOCAL_MACHINE, "Software\\CodeGear\\Locales"},
      {HKEY_CURRENT_USER, "Software\\Borland\\Locales"},    {HKEY_CURRENT_USER, "Software\\Borland\\Delphi\\Locales"}};
  // One try encloses the whole loop, so a damaged file for one root ends the search, even if a
  // later key could have answered.
  try {
    for (const auto& [root, key] : kKeys) {
      TRegistry reg(KEY_READ);
      reg.SetRootKey(root);
      if (!reg.OpenKeyReadOnly(key)) continue;
      // Only the first key that exists counts, as in the run time.
      if (reg.GetDataType(name) == TRegDataType::rdString) return reg.ReadString(name);
      // The empty name is the key's default value. Both lookups accept REG_SZ only, so a
      // REG_EXPAND_SZ value is passed over.
      if (reg.GetDataType("") == TRegDataType::rdString) return reg.ReadString("");
      return {};
    }
  } catch (const rtl::Exception&) {
    // A damaged registry file counts as no override.
  }
  return {};
}

}  // namespace win

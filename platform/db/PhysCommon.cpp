// What every driver shares: the driver table, client-library loading, error texts, the parameter scanner and
// the metadata layouts.
#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "db/Phys.h"
#include "db/detail/Phys.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace db {

namespace {

// The library path in force for one driver. Owner is compared by address and never followed; it
// records which link stored the path, so that another link's destructor leaves the entry alone.
struct TVendorSetting {
  std::string Path;
  const TFDPhysDriverLink* Owner = nullptr;
};

// Guards the map in Settings(). Both are function-local statics, built on first use, so a link
// that is itself a global object can call SetVendorLib before this unit's other statics are
// initialised.
std::mutex& SettingsLock() {
  static std::mutex m;
  return m;
}

// Keyed by the upper-cased driver id, so "MySQL" and "mysql" share one entry. Hold SettingsLock()
// while touching the map or an iterator into it.
std::map<std::string, TVendorSetting>& Settings() {
  static std::map<std::string, TVendorSetting> s;
  return s;
}

}  // namespace

TFDPhysDriverLink::TFDPhysDriverLink(std::string driverId) : FDriverId(std::move(driverId)) {}

// If link A sets a path and link B then sets another for the same driver, destroying A changes
// nothing, while destroying B erases the entry. A's earlier path does not come back, because the
// map holds one entry per driver.
TFDPhysDriverLink::~TFDPhysDriverLink() {
  std::lock_guard<std::mutex> guard(SettingsLock());
  auto it = Settings().find(rtl::UpperCase(FDriverId));
  if (it != Settings().end() && it->second.Owner == this) Settings().erase(it);
}

// An empty path still creates an entry owned by this link; LoadVendorLib reads it as "use the
// defaults". Connections already open keep the library they loaded, since the setting is read when
// a library is loaded.
void TFDPhysDriverLink::SetVendorLib(const std::string& path) {
  FVendorLib = path;
  std::lock_guard<std::mutex> guard(SettingsLock());
  Settings()[rtl::UpperCase(FDriverId)] = TVendorSetting{path, this};
}

// Returns a copy made under the lock, so the caller can go on using it while another thread
// changes the setting.
std::string DriverVendorLib(const std::string& driverId) {
  std::lock_guard<std::mutex> guard(SettingsLock());
  auto it = Settings().find(rtl::UpperCase(driverId));
  return it == Settings().end() ? std::string() : it->second.Path;
}

std::vector<std::string> DriverDefaultVendorLibs(const std::string& driverId) {
  const detail::TDriverEntry* d = detail::FindDriver(driverId);
  return d ? d->DefaultLibs : std::vector<std::string>{};
}

void TFDManager::GetDriverNames(rtl::TStrings& list) const {
  list.Clear();
  for (const auto& n : DriverNames()) list.Add(n);
}

// The driver table is in registration order; this sorts a copy of its ids without regard to case,
// giving FB, IB, MSSQL, MySQL, ODBC, PG, SQLite.
std::vector<std::string> TFDManager::DriverNames() const {
  std::vector<std::string> names;
  for (const auto& d : detail::Drivers()) names.push_back(d.Id);
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return rtl::CompareText(a, b) < 0; });
  return names;
}

TFDManager& FDManager() {
  static TFDManager m;
  return m;
}

}  // namespace db

namespace db::detail {

IPhysCursor::~IPhysCursor() = default;
IPhysConnection::~IPhysConnection() = default;

// Rows are moved out, so each can be read once and the cursor cannot be rewound. After the last
// row it returns false and leaves the caller's row untouched.
bool TRowsCursor::Fetch(std::vector<TDbValue>& row) {
  if (FNext >= FRows.size()) return false;
  row = std::move(FRows[FNext++]);
  return true;
}

// Each entry joins a driver id to the library names tried in order and the function that opens a
// connection. The vector is const and static, so the pointers that FindDriver hands out stay valid
// until program exit.
const std::vector<TDriverEntry>& Drivers() {
  static const std::vector<TDriverEntry> drivers = {
      {"SQLite", {"libsqlite3.so.0"}, ConnectSQLite},
      {"PG", {"libpq.so.5"}, ConnectPG},
      {"MySQL", {"libmariadb.so.3"}, ConnectMySQL},
      {"ODBC", {"libodbc.so.2"}, ConnectODBC},
      {"MSSQL", {"libodbc.so.2"}, ConnectMSSQL},
      {"FB", {"libfbclient.so.2"}, ConnectFB},
      {"IB", {"libgds.so.0", "libfbclient.so.2"}, ConnectIB},
  };
  return drivers;
}

// Ignores case and surrounding blanks. The result points into the static table and must not be
// freed; it is null for an unknown id.
const TDriverEntry* FindDriver(std::string_view id) {
  std::string trimmed = rtl::Trim(id);
  for (const auto& d : Drivers())
    if (rtl::SameText(d.Id, trimmed)) return &d;
  return nullptr;
}

// For errors the database engine reported. Trailing whitespace is cut from the text, which is
// passed on both bare and behind a prefix such as "[FireDAC][Phys][FB] ".
void RaiseEngineError(const std::string& driverId, TFDCommandExceptionKind kind, int code, const std::string& sqlState,
                      const std::string& text) {
  std::string t = rtl::TrimRight(text);
  throw EFDDBEngineException(kind, code, sqlState, t, "[FireDAC][Phys][" + driverId + "] " + t);
}

// For errors raised by this layer itself. The message carries the code after the prefix, as in
// "[FireDAC][Phys][PG]-CODE. text"; an empty driver id gives the "[Comp]" prefix instead.
void RaiseLayerError(const std::string& driverId, int code, const std::string& text) {
  std::string where = driverId.empty() ? "[FireDAC][Comp]" : "[FireDAC][Phys][" + driverId + "]";
  throw EFDException(code, rtl::Format("%s-%d. %s", where, code, text));
}

// Searches from the end, so the last of several lines with the same name wins. The split is at the
// first "=", so "Password=a=b" yields "a=b". The name is trimmed but the value is returned as
// written, and a line with an empty value yields "" rather than def.
std::string TConnectParams::Get(std::string_view name, std::string_view def) const {
  for (int i = FParams.Count() - 1; i >= 0; --i) {
    std::string line = FParams[i];
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (rtl::SameText(rtl::Trim(std::string_view(line).substr(0, eq)), name)) return line.substr(eq + 1);
  }
  return std::string(def);
}

bool TConnectParams::Has(std::string_view name) const {
  for (int i = 0; i < FParams.Count(); ++i) {
    std::string line = FParams[i];
    size_t eq = line.find('=');
    if (eq != std::string::npos && rtl::SameText(rtl::Trim(std::string_view(line).substr(0, eq)), name)) return true;
  }
  return false;
}

// A missing, empty or non-numeric value gives def; v is read only when the conversion succeeded.
int TConnectParams::GetInt(std::string_view name, int def) const {
  int v;
  return rtl::TryStrToInt(rtl::Trim(Get(name)), v) ? v : def;
}

namespace {

// The process-wide record of loaded libraries. Lock covers both containers; Libs finds a library
// again by key, while Keep holds the strong references that stop those weak pointers from
// expiring.
struct TLoaded {
  std::mutex Lock;
  std::map<std::string, std::weak_ptr<TVendorLib>> Libs;
  // Libraries stay loaded once a connection used them: a client library that set up process-wide state
  // (threads, handlers) must not be unloaded under it.
  std::vector<std::shared_ptr<TVendorLib>> Keep;
  // When the layer itself goes, this bookkeeping goes with it; the libraries stay loaded to the end.
  ~TLoaded() {
    for (auto& lib : Keep) lib->KeepLoaded();
  }
};

TLoaded& Loaded() {
  static TLoaded l;
  return l;
}

}  // namespace

// The handle may be null here, and then there is nothing to close.
TVendorLib::~TVendorLib() {
  if (FHandle) ::dlclose(FHandle);
}

void* TVendorLib::OptionalSymbol(const char* name) const { return ::dlsym(FHandle, name); }

// Raises on a missing entry point, where OptionalSymbol returns null and leaves the decision to
// the caller.
void* TVendorLib::Symbol(const char* name) const {
  void* p = ::dlsym(FHandle, name);
  if (!p)
    RaiseLayerError(FDriverId, er_FD_CannotLoadVendorLib,
                    rtl::Format("Cannot load vendor library [%s]: entry point %s is missing", FName, name));
  return p;
}

// A configured path replaces the defaults entirely; there is no fallback to them if it fails to
// load. Otherwise the names are tried in order and the first that opens is returned. The setting
// is read before loaded.Lock is taken, so the two locks are never held together here.
std::shared_ptr<TVendorLib> LoadVendorLib(const std::string& driverId, const std::vector<std::string>& defaults) {
  std::string configured = rtl::Trim(DriverVendorLib(driverId));
  std::vector<std::string> names = configured.empty() ? defaults : std::vector<std::string>{configured};
  TLoaded& loaded = Loaded();
  std::lock_guard<std::mutex> guard(loaded.Lock);
  std::string errors;
  for (const auto& name : names) {
    // Per driver, so that errors about a library's entry points name the driver that needs them.
    std::string key = rtl::UpperCase(driverId) + "|" + name;
    auto it = loaded.Libs.find(key);
    if (it != loaded.Libs.end())
      if (auto lib = it->second.lock()) return lib;
    ::dlerror();
    // RTLD_NOW makes unresolved references fail here, where they can be reported, instead of at a
    // later call. RTLD_LOCAL keeps the library's symbols from resolving references in libraries
    // loaded afterwards. The dlerror call before it clears any stale message.
    void* h = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char* e = ::dlerror();
      // The reasons of all failed names are collected, since the error raised at the end has to
      // explain each attempt and not just the last.
      if (!errors.empty()) errors += "; ";
      errors += e ? e : name + ": cannot be loaded";
      continue;
    }
    auto lib = std::make_shared<TVendorLib>(h, name, driverId);
    loaded.Libs[key] = lib;
    loaded.Keep.push_back(lib);
    return lib;
  }
  std::string list;
  for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
  RaiseLayerError(driverId, er_FD_CannotLoadVendorLib,
                  rtl::Format("Cannot load vendor library [%s]: %s. Hint: install the client library or set the "
                              "driver's VendorLib to its path.",
                              list, errors));
}

namespace {

// Bytes from 0x80 up count as name characters, so a UTF-8 name is never split in the middle of a
// character.
bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }

}  // namespace

// Digits and "$" may continue a name but not start one, which is why ":1" is not taken as a
// parameter.
bool IsNameByte(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '$'; }

// Copies the statement while replacing each :name by the dialect's marker; quoted text and
// comments pass through unchanged. For "SELECT :a, :b, :A", Names becomes a, b and Occurrences
// becomes 0, 1, 0. The text ends up with ?, ?, ? or $1, $2, $3 or ?1, ?2, ?1, depending on the
// marker style.
TParsedSql ParseParams(std::string_view sql, const TSqlDialect& dialect) {
  TParsedSql out;
  out.Text.reserve(sql.size());
  size_t i = 0, n = sql.size();
  // Copies from the opening quote through the closing one. With backslash escapes on, a backslash
  // and the byte after it are copied as a pair, so \' does not end the string. An unterminated
  // string runs to the end of the statement.
  auto copyQuoted = [&](char q, bool backslash) {
    out.Text += sql[i++];
    while (i < n) {
      char c = sql[i];
      if (backslash && c == '\\' && i + 1 < n) {
        out.Text += sql.substr(i, 2);
        i += 2;
        continue;
      }
      out.Text += c;
      ++i;
      if (c == q) {
        if (i < n && sql[i] == q) {  // doubled quote stays inside
          out.Text += sql[i++];
          continue;
        }
        return;
      }
    }
  };
  auto copyUpTo = [&](size_t e) {
    out.Text += sql.substr(i, e - i);
    i = e;
  };
  while (i < n) {
    char c = sql[i];
    // A quote or "$" right behind a name continues the name, as the server reads it: E'...' is a string with
    // backslash escapes, a$b$ a name.
    const bool afterName = i > 0 && IsNameByte(sql[i - 1]);
    if (c == '\'' || c == '"' || (c == '`' && dialect.Backquotes)) {
      // The E must stand alone to be a prefix: in "E'a\'b'" it switches escapes on, while in
      // "NAME'x'" it is the last letter of a name and does not.
      const bool escapeString = c == '\'' && dialect.DollarQuotes && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                                (i == 1 || !IsNameByte(sql[i - 2]));
      copyQuoted(c, (dialect.BackslashEscapes && c != '`') || escapeString);
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-' &&
               (!dialect.DashNeedsBlank || i + 2 >= n || IsBlankOrControl(sql[i + 2]))) {
      size_t e = sql.find_first_of("\r\n", i);
      copyUpTo(e == std::string_view::npos ? n : e);
    } else if (c == '#' && dialect.HashComments) {
      size_t e = sql.find_first_of("\r\n", i);
      copyUpTo(e == std::string_view::npos ? n : e);
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t e = i + 2;
      for (int level = 1; e < n && level > 0;) {
        if (dialect.DollarQuotes && sql[e] == '/' && e + 1 < n && sql[e + 1] == '*') {
          ++level;
          e += 2;
        } else if (sql[e] == '*' && e + 1 < n && sql[e + 1] == '/') {
          --level;
          e += 2;
        } else {
          ++e;
        }
      }
      copyUpTo(std::min(e, n));
    } else if (c == '$' && dialect.DollarQuotes && !afterName) {
      // $tag$ ... $tag$ (tag empty or a name without "$"); a "$1" is no quote.
      size_t j = i + 1;
      if (j < n && IsNameStart(sql[j]))
        while (j < n && IsNameByte(sql[j]) && sql[j] != '$') ++j;
      // "$$" gives the tag "$$" and "$fn$" the tag "$fn$"; the search for the same tag then finds
      // the end. For "$1" the digit cannot start a tag, so the "$" is copied alone.
      if (j < n && sql[j] == '$') {
        std::string_view tag = sql.substr(i, j - i + 1);
        size_t e = sql.find(tag, j + 1);
        copyUpTo(e == std::string_view::npos ? n : e + tag.size());
      } else {
        out.Text += c;
        ++i;
      }
    } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
      // Both colons are consumed together. Otherwise the second colon of "x::int" would be seen on
      // its own and "int" would become a parameter.
      out.Text += "::";
      i += 2;
    } else if (c == ':' && i + 1 < n && IsNameStart(sql[i + 1]) && !afterName) {
      size_t j = i + 1;
      while (j < n && IsNameByte(sql[j])) ++j;
      std::string name(sql.substr(i + 1, j - i - 1));
      int index = -1;
      for (size_t k = 0; k < out.Names.size(); ++k)
        if (rtl::SameText(out.Names[k], name)) index = static_cast<int>(k);
      if (index < 0) {
        index = static_cast<int>(out.Names.size());
        out.Names.push_back(name);
      }
      // One entry per marker in the text, pointing into Names. Positional and NumberedDollar
      // markers need one value per occurrence, whereas NumberedQuestion repeats the number of the
      // name.
      out.Occurrences.push_back(index);
      switch (dialect.Markers) {
        case TMarkerStyle::Positional: out.Text += '?'; break;
        case TMarkerStyle::NumberedDollar: out.Text += "$" + std::to_string(out.Occurrences.size()); break;
        case TMarkerStyle::NumberedQuestion: out.Text += "?" + std::to_string(index + 1); break;
      }
      i = j;
    } else {
      out.Text += c;
      ++i;
    }
  }
  return out;
}

// The column order is a contract: drivers deliver their catalogue rows by position, and MetaCursor
// matches values to these columns by index. Changing an entry means changing each driver's query
// too.
std::vector<TColumnDesc> MetaColumns(TFDPhysMetaInfoKind kind) {
  auto s = [](const char* n) { return TColumnDesc{n, ftWideString, 0}; };
  auto i = [](const char* n) { return TColumnDesc{n, ftInteger, 0}; };
  auto b = [](const char* n) { return TColumnDesc{n, ftBoolean, 0}; };
  switch (kind) {
    case mkCatalogs: return {s("CATALOG_NAME")};
    case mkSchemas: return {s("CATALOG_NAME"), s("SCHEMA_NAME")};
    case mkTables: return {s("CATALOG_NAME"), s("SCHEMA_NAME"), s("TABLE_NAME"), s("TABLE_TYPE")};
    case mkTableFields:
      return {s("CATALOG_NAME"), s("SCHEMA_NAME"), s("TABLE_NAME"),      s("COLUMN_NAME"),
              i("COLUMN_POSITION"), s("COLUMN_TYPENAME"), b("COLUMN_NULLABLE"), s("COLUMN_DEFAULT")};
    case mkIndexes:
      return {s("CATALOG_NAME"), s("SCHEMA_NAME"), s("TABLE_NAME"),     s("INDEX_NAME"),
              s("INDEX_TYPE"),   s("COLUMN_NAME"), i("COLUMN_POSITION")};
    case mkForeignKeys:
      return {s("CATALOG_NAME"),     s("SCHEMA_NAME"),     s("TABLE_NAME"),       s("FKEY_NAME"),
              s("COLUMN_NAME"),      i("COLUMN_POSITION"), s("PKEY_SCHEMA_NAME"), s("PKEY_TABLE_NAME"),
              s("PKEY_COLUMN_NAME"), s("UPDATE_RULE"),     s("DELETE_RULE")};
    case mkNone: break;
  }
  return {};
}

// Fits raw catalogue rows to the layout. Short rows are padded and long ones cut to the column
// count, then values are converted to the column type. In a boolean column, "YES" and "NO" are
// recognised in any case; other values go through AsBoolean.
std::unique_ptr<IPhysCursor> MetaCursor(TFDPhysMetaInfoKind kind, std::vector<std::vector<TDbValue>> rows) {
  std::vector<TColumnDesc> cols = MetaColumns(kind);
  for (auto& row : rows) {
    row.resize(cols.size());
    for (size_t i = 0; i < cols.size(); ++i) {
      TDbValue& v = row[i];
      if (v.IsNull()) continue;
      try {
        if (cols[i].Type == ftBoolean && v.Kind() != TDbValue::vkBoolean) {
          std::string t = rtl::Trim(v.AsString());
          v = TDbValue::Boolean(rtl::SameText(t, "YES") || (!rtl::SameText(t, "NO") && v.AsBoolean()));
        } else if (cols[i].Type == ftInteger && v.Kind() != TDbValue::vkInteger) {
          v = TDbValue::Integer(v.AsLargeInt());
        }
      } catch (const EDatabaseError&) {
        // an answer the layout does not foresee is reported as the catalogue gave it
      }
    }
  }
  return std::make_unique<TRowsCursor>(std::move(cols), std::move(rows));
}

bool ParseDate(std::string_view s, TSQLTimeStamp& ts) { return TryParseSQLTimeStamp(s, ts); }

// Fractions are printed as three digits, so they count milliseconds: 5 becomes ".005". Types other
// than ftDate and ftTime get the full date and time.
std::string FormatTimeStamp(const TSQLTimeStamp& ts, TFieldType type) {
  char buf[64];
  if (type == ftDate) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", ts.Year, ts.Month, ts.Day);
  } else if (type == ftTime) {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", ts.Hour, ts.Minute, ts.Second, ts.Fractions);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", ts.Year, ts.Month, ts.Day, ts.Hour,
                  ts.Minute, ts.Second, ts.Fractions);
  }
  return buf;
}

}  // namespace db::detail

// The registry stand-in: a TRegistry over one JSON file per root, keys and values with the registry's rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Exception.h"
#include "win/Types.h"

ZANT_PLATFORM_BEGIN
namespace win {

RTL_EXCEPTION(ERegistryException, rtl::Exception);

using HKEY = uint32_t;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr DWORD KEY_WOW64_64KEY = 0x0100;  // accepted; there is one view
inline constexpr DWORD KEY_WOW64_32KEY = 0x0200;
inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_WRITE = 0x20006;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// The file that holds a root: HKEY_CURRENT_USER in <APPDATA>/.zant-registry/HKEY_CURRENT_USER.json,
// HKEY_LOCAL_MACHINE in <PROGRAMDATA>/.zant-registry/HKEY_LOCAL_MACHINE.json. Raises ERegistryException for
// other roots.
std::string RegistryFileName(HKEY root);

// Works like Delphi's TRegistry. Key paths use "\" (a leading "\" starts from the root, else from the current
// key); key and value names compare ignoring case and keep the case they were created with. Sub-keys are listed
// in name order ignoring case, values in the order they were first written. Every change is one locked
// read-modify-write of the root's file, rewritten atomically, so concurrent writers in any process never lose
// each other's changes and a crash leaves the old file. A damaged file is never overwritten: every call on it
// raises ERegistryException naming the file.
class TRegistry {
 public:
  explicit TRegistry(DWORD access = KEY_ALL_ACCESS);

  HKEY RootKey() const { return FRootKey; }
  void SetRootKey(HKEY root);  // closes the current key
  DWORD Access() const { return FAccess; }
  void SetAccess(DWORD access) { FAccess = access; }
  // The current key's path below the root, without a leading "\"; empty at the root.
  std::string CurrentPath() const;

  // Makes key current; with canCreate the missing keys on its path are created (false when Access does not
  // allow it). False when it does not exist.
  bool OpenKey(const std::string& key, bool canCreate);
  // Makes an existing key current for reading only (writes then raise).
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  bool CreateKey(const std::string& key);
  // Deletes key and everything below it; false when it does not exist.
  bool DeleteKey(const std::string& key);
  bool KeyExists(const std::string& key);
  bool HasSubKeys();
  std::vector<std::string> GetKeyNames();
  std::vector<std::string> GetValueNames();

  bool ValueExists(const std::string& name);
  bool DeleteValue(const std::string& name);
  TRegDataType GetDataType(const std::string& name);
  // Size in bytes as Windows counts it (UTF-16 with terminator for strings, 4 for integers); -1 when missing.
  int GetDataSize(const std::string& name);

  // Reading a missing string gives ""; reading a value of another type raises ERegistryException
  // "Invalid data type for 'name'"; reading a missing integer or binary value raises
  // "Failed to get data for 'name'". Writing on a read-only key or a key deleted meanwhile raises
  // "Failed to set data for 'name'".
  std::string ReadString(const std::string& name);
  void WriteString(const std::string& name, const std::string& value);
  void WriteExpandString(const std::string& name, const std::string& value);
  int32_t ReadInteger(const std::string& name);
  void WriteInteger(const std::string& name, int32_t value);
  bool ReadBool(const std::string& name);
  void WriteBool(const std::string& name, bool value);
  std::string ReadBinaryData(const std::string& name);
  void WriteBinaryData(const std::string& name, std::string_view data);

 private:
  std::vector<std::string> Resolve(const std::string& key) const;
  void WriteValue(const std::string& name, const char* type, const std::string& text, int64_t number);

  HKEY FRootKey = HKEY_CURRENT_USER;
  DWORD FAccess;
  bool FOpen = false;
  bool FReadOnly = false;
  std::vector<std::string> FCurrent;  // the current key's names as stored
};

// The locale override the Delphi run time reads for a program: in the first of the keys
// HKCU\Software\Embarcadero\Locales, HKLM\Software\Embarcadero\Locales, HKCU\Software\CodeGear\Locales,
// HKLM\Software\CodeGear\Locales, HKCU\Software\Borland\Locales and HKCU\Software\Borland\Delphi\Locales that
// exists, the string value named after the program's file (appName, or the running program's full path when
// empty), else that key's default value. Empty when nothing is set or the registry cannot be read.
std::string GetLocaleOverride(const std::string& appName);

}  // namespace win
ZANT_PLATFORM_END

// The credential store (CredWrite/CredRead/CredDelete/CredEnumerate): generic credentials in one protected file.
#pragma once

#include <string>

#include "win/Errors.h"
#include "win/Types.h"

ZANT_PLATFORM_BEGIN
namespace win {

inline constexpr DWORD CRED_TYPE_GENERIC = 1;
inline constexpr DWORD CRED_PERSIST_SESSION = 1;
inline constexpr DWORD CRED_PERSIST_LOCAL_MACHINE = 2;
inline constexpr DWORD CRED_PERSIST_ENTERPRISE = 3;
inline constexpr DWORD CRED_PRESERVE_CREDENTIAL_BLOB = 0x1;
inline constexpr DWORD CRED_MAX_CREDENTIAL_BLOB_SIZE = 5 * 512;

// Texts are UTF-8. Credentials handed out are single blocks freed with CredFree.
struct CREDENTIAL {
  DWORD Flags = 0;
  DWORD Type = CRED_TYPE_GENERIC;
  char* TargetName = nullptr;
  char* Comment = nullptr;
  FILETIME LastWritten;
  DWORD CredentialBlobSize = 0;
  BYTE* CredentialBlob = nullptr;
  DWORD Persist = CRED_PERSIST_LOCAL_MACHINE;
  DWORD AttributeCount = 0;  // attributes are not kept: a credential with any is refused
  void* Attributes = nullptr;
  char* TargetAlias = nullptr;
  char* UserName = nullptr;
};
using PCREDENTIAL = CREDENTIAL*;

// The store: <APPDATA>/.zant-keys/credentials.dat, encrypted as a whole with CryptProtectData's user key and
// rewritten atomically under a lock file. Every persistence kind is kept in the file.
std::string CredentialStoreFileName();

// Creates or replaces the credential of that target name (ignoring case) and type. FALSE with the last error:
// ERROR_INVALID_PARAMETER (no target name, a blob over CRED_MAX_CREDENTIAL_BLOB_SIZE), ERROR_NOT_SUPPORTED
// (a type other than generic, attributes), ERROR_NOT_FOUND (CRED_PRESERVE_CREDENTIAL_BLOB without an old
// credential), or the errors of reading and writing the store (ERROR_INVALID_DATA, NTE_BAD_KEY_STATE,
// ERROR_ACCESS_DENIED ...; a store that cannot be read is never overwritten).
BOOL CredWrite(const CREDENTIAL* credential, DWORD flags);
// FALSE with ERROR_NOT_FOUND when there is no such credential, or with the store's errors.
BOOL CredRead(const char* targetName, DWORD type, DWORD flags, PCREDENTIAL* credential);
BOOL CredDelete(const char* targetName, DWORD type, DWORD flags);
// The credentials whose target name matches filter ("prefix*" or an exact name, ignoring case; nullptr: all),
// in the order they were first written. FALSE with ERROR_NOT_FOUND when none matches.
BOOL CredEnumerate(const char* filter, DWORD flags, DWORD* count, PCREDENTIAL** credentials);
// Frees what CredRead and CredEnumerate returned, wiping the secrets in it.
void CredFree(void* buffer);

}  // namespace win
ZANT_PLATFORM_END

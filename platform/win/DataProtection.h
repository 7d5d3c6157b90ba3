// Data protection for the current user (CryptProtectData/CryptUnprotectData) with AES-256-GCM and a per-user key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "win/Errors.h"
#include "win/Types.h"

ZANT_PLATFORM_BEGIN
namespace win {

struct DATA_BLOB {
  DWORD cbData = 0;
  BYTE* pbData = nullptr;
};

inline constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;
inline constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x4;
inline constexpr UINT LMEM_FIXED = 0x0;
inline constexpr UINT LMEM_ZEROINIT = 0x40;

// Memory handed out by the stand-in's functions (protected data, descriptions, credentials). LocalFree
// overwrites the block with zeros before releasing it, since it often held a secret; it returns nullptr.
void* LocalAlloc(UINT flags, size_t bytes);
void* LocalFree(void* memory);

// The per-user key: <APPDATA>/.zant-keys/dpapi.key (folder mode 0700, file mode 0600), 32 random bytes made on
// first use. A key file that is not a regular file owned by the user, that group or others may read or write,
// or that is damaged is refused, and nothing is protected or unprotected with it.
std::string DataProtectionKeyFileName();

// Encrypts dataIn under the user's key; the description (UTF-8, may be nullptr) travels with the blob, and
// optionalEntropy must be given again to unprotect. dataOut->pbData is allocated with LocalAlloc (the caller
// frees it with LocalFree). FALSE with the last error on failure: ERROR_INVALID_PARAMETER (no input or output),
// ERROR_NOT_SUPPORTED (CRYPTPROTECT_LOCAL_MACHINE: there is no machine key), ERROR_ACCESS_DENIED (the key
// file is refused or cannot be made; SysErrorMessage says why).
BOOL CryptProtectData(const DATA_BLOB* dataIn, const char* dataDescr, const DATA_BLOB* optionalEntropy,
                      void* reserved, void* promptStruct, DWORD flags, DATA_BLOB* dataOut);
// Decrypts a blob made by CryptProtectData. *dataDescr (when asked for) receives the description, allocated
// with LocalAlloc. A blob protected under another key fails with NTE_BAD_KEY_STATE; a damaged blob, one that
// is no protected data, or a different entropy fail with ERROR_INVALID_DATA; nothing is ever returned then.
BOOL CryptUnprotectData(const DATA_BLOB* dataIn, char** dataDescr, const DATA_BLOB* optionalEntropy,
                        void* reserved, void* promptStruct, DWORD flags, DATA_BLOB* dataOut);

// The same over byte strings. Raise rtl::EOSError with the Windows code and its text on failure.
std::string ProtectBytes(std::string_view plain, std::string_view description = {}, std::string_view entropy = {});
std::string UnprotectBytes(std::string_view blob, std::string* description = nullptr, std::string_view entropy = {});

}  // namespace win
ZANT_PLATFORM_END

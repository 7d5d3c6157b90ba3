// Sign tokens as generic credentials of the user's credential store.
#include "Farquill.TokenStore.h"

#include <string.h>

#include "Zant.Inkseal.CodeSignServer.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "win/Credentials.h"
#include "win/Environment.h"

namespace zant::inkseal {

// Keeps one sign token per server address in the Windows credential store. Storing, checking and
// deleting all build the entry name here, so they meet at the same entry for the same address.
// Checking and deleting turn a missing entry into false, while other failures are thrown with the
// entry name and the system's error code. Buffers that held a token here are zeroed before they
// are released.
std::string SignTokenTarget(const std::string& AServerUrl) { return "ZantSealhouse:" + TrimServerUrl(AServerUrl); }

bool SignTokenExists(const std::string& AServerUrl) {
  const std::string target = SignTokenTarget(AServerUrl);
  win::PCREDENTIAL credential = nullptr;
  if (!win::CredRead(target.c_str(), win::CRED_TYPE_GENERIC, 0, &credential)) {
    // Read straight after the failed call, since later system calls may replace the thread's last
    // error.
    const win::DWORD error = win::GetLastError();
    if (error == win::ERROR_NOT_FOUND) return false;
    throw ETokenStoreError::CreateFor(
        rtl::Format("The Windows Credential Manager entry %s cannot be read: %s", target, win::SysErrorMessage(error)),
        target, error);
  }
  // An entry can exist with an empty blob; it still counts as present, there is just nothing to
  // wipe.
  if (credential->CredentialBlob && credential->CredentialBlobSize)
    ::explicit_bzero(credential->CredentialBlob, credential->CredentialBlobSize);
  win::CredFree(credential);
  return true;
}

void StoreSignToken(const std::string& AServerUrl, const std::string& AToken) {
  const std::string target = SignTokenTarget(AServerUrl);
  std::u16string wide = rtl::Utf8ToUtf16(AToken);
  std::string blob;
  // Reserving the full size keeps push_back from reallocating, which would leave partial copies of
  // the token in freed memory.
  blob.reserve(wide.size() * 2);
  // Each UTF-16 unit is written low byte first, without a terminator: U+20AC becomes AC 20.
  for (char16_t c : wide) {
    blob.push_back(static_cast<char>(c & 0xFF));
    blob.push_back(static_cast<char>(c >> 8));
  }
  ::explicit_bzero(wide.data(), wide.size() * sizeof(char16_t));
  std::string user = "token";
  win::CREDENTIAL credential;
  credential.Type = win::CRED_TYPE_GENERIC;
  credential.TargetName = const_cast<char*>(target.c_str());
  credential.CredentialBlobSize = static_cast<win::DWORD>(blob.size());
  credential.CredentialBlob = reinterpret_cast<win::BYTE*>(blob.data());
  credential.Persist = win::CRED_PERSIST_LOCAL_MACHINE;
  credential.UserName = user.data();
  const bool stored = win::CredWrite(&credential, 0);
  // Taken before the wipe and the message formatting, which could disturb the last error.
  const win::DWORD error = stored ? win::ERROR_SUCCESS : win::GetLastError();
  // Done ahead of the throw, so the blob is wiped whether or not the write succeeded.
  WipeString(blob);
  if (!stored)
    throw ETokenStoreError::CreateFor(rtl::Format("The sign token cannot be stored in the Windows Credential Manager "
                                                  "as %s: %s",
                                                  target, win::SysErrorMessage(error)),
                                      target, error);
}

bool DeleteSignToken(const std::string& AServerUrl) {
  const std::string target = SignTokenTarget(AServerUrl);
  if (win::CredDelete(target.c_str(), win::CRED_TYPE_GENERIC, 0)) return true;
  const win::DWORD error = win::GetLastError();
  if (error == win::ERROR_NOT_FOUND) return false;
  throw ETokenStoreError::CreateFor(
      rtl::Format("The Windows Credential Manager entry %s cannot be deleted: %s", target, win::SysErrorMessage(error)),
      target, error);
}

void WipeString(std::string& AText) {
  // Must come before clear(), after which size() is 0; explicit_bzero is not optimised away as a
  // plain memset could be.
  if (!AText.empty()) ::explicit_bzero(AText.data(), AText.size());
  AText.clear();
}

bool EnvironmentTokenSet() {
  std::string value;
  const bool found = win::FindEnvironmentVariable(kSealhouseTokenVariable, value);
  WipeString(value);
  return found;
}

}  // namespace zant::inkseal

// Sign tokens of the signing server in the user's credential store, under the entry name that the server's
// client library, its console tool and build scripts use as well.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/Exception.h"

namespace zant::inkseal {

// A credential-store call failed for another reason than "not found".
class ETokenStoreError : public rtl::Exception {
 public:
  static ETokenStoreError CreateFor(const std::string& AMessage, const std::string& ATarget, uint32_t AErrorCode) {
    return ETokenStoreError(AMessage, ATarget, AErrorCode);
  }
  const char* ClassName() const noexcept override { return "ETokenStoreError"; }
  const std::string& Target() const { return FTarget; }
  uint32_t ErrorCode() const { return FErrorCode; }

 private:
  ETokenStoreError(const std::string& AMessage, const std::string& ATarget, uint32_t AErrorCode)
      : rtl::Exception(AMessage), FTarget(ATarget), FErrorCode(AErrorCode) {}
  std::string FTarget;
  uint32_t FErrorCode;
};

// The variable through which build servers hand a token to the client library.
inline constexpr const char* kSealhouseTokenVariable = "ZANT_SEALHOUSE_TOKEN";

// "ZantSealhouse:" and the address trimmed, without trailing "/" (otherwise exactly as typed).
std::string SignTokenTarget(const std::string& AServerUrl);
// Whether the store holds a token for the address; ETokenStoreError when the store cannot be read. The
// token's bytes are wiped before they are released; the value is never used.
bool SignTokenExists(const std::string& AServerUrl);
// Creates or replaces the address's token; ETokenStoreError on failure.
void StoreSignToken(const std::string& AServerUrl, const std::string& AToken);
// True when a token was deleted, false when there was none; ETokenStoreError on any other failure.
bool DeleteSignToken(const std::string& AServerUrl);
// Overwrites the characters of AText with zeros, then empties it.
void WipeString(std::string& AText);
// Whether ZANT_SEALHOUSE_TOKEN is set in this process (also when empty).
bool EnvironmentTokenSet();

}  // namespace zant::inkseal

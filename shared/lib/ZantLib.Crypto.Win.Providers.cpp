// Providers and key containers through CryptoAPI.
#include "ZantLib.Crypto.Win.Providers.h"

#include <cstring>

#include "rtl/Strings.h"
#include "win/Crypt.h"

namespace zant::lib {

// Lists the installed cryptographic providers and the names of their key containers through
// CryptoAPI. ListKeyContainers ties the parts together: FindProviderType looks the name up in the
// list from EnumCryptoProviders, and the type found is what EnumKeyContainers needs to open the
// provider.
std::string TZantCryptoProvider::DisplayName() const {
  std::string type;
  switch (ProviderType) {
    case 1: type = "RSA Full"; break;
    case 2: type = "RSA Signature"; break;
    case 3: type = "DSS"; break;
    case 12: type = "RSA SChannel"; break;
    case 13: type = "DSS Diffie-Hellman"; break;
    case 24: type = "RSA AES"; break;
    default: type = "Type " + std::to_string(ProviderType); break;
  }
  return Name + " (" + type + ")";
}

std::vector<TZantCryptoProvider> EnumCryptoProviders() {
  std::vector<TZantCryptoProvider> providers;
  for (win::DWORD index = 0;; ++index) {
    win::DWORD type = 0, size = 0;
    // The first call yields the size for this index, and its failure ends the list.
    if (!win::CryptEnumProviders(index, nullptr, 0, &type, nullptr, &size)) break;
    std::string name(size, '\0');
    if (!win::CryptEnumProviders(index, nullptr, 0, &type, name.data(), &size)) break;
    // Going through c_str drops the terminator counted in size.
    name = rtl::Trim(std::string(name.c_str()));
    if (!name.empty()) providers.push_back({name, type});
  }
  return providers;
}

bool FindProviderType(const std::string& AName, uint32_t& AType) {
  // Set before the search, so the caller has a usable type even when the result is false.
  AType = 1;
  for (const auto& provider : EnumCryptoProviders()) {
    if (rtl::SameText(provider.Name, AName)) {
      AType = provider.ProviderType;
      return true;
    }
  }
  return false;
}

std::vector<std::string> EnumKeyContainers(const std::string& AProviderName, uint32_t AProviderType, bool AMachine) {
  std::vector<std::string> containers;
  win::HCRYPTPROV provider = 0;
  // Opens the provider without naming a key container, so none has to exist.
  win::DWORD flags = win::CRYPT_VERIFYCONTEXT;
  if (AMachine) flags |= win::CRYPT_MACHINE_KEYSET;
  if (!win::CryptAcquireContext(&provider, nullptr, AProviderName.c_str(), AProviderType, flags)) return containers;
  win::DWORD enumFlag = win::CRYPT_FIRST;
  for (;;) {
    win::DWORD size = 0;
    if (!win::CryptGetProvParam(provider, win::PP_ENUMCONTAINERS, nullptr, &size, enumFlag) || size == 0) break;
    // The spare zero byte guarantees a terminated name.
    std::vector<win::BYTE> buffer(size + 1, 0);
    if (!win::CryptGetProvParam(provider, win::PP_ENUMCONTAINERS, buffer.data(), &size, enumFlag)) break;
    std::string name(reinterpret_cast<const char*>(buffer.data()));
    if (!name.empty()) containers.push_back(name);
    // Both calls of a round share one flag; staying with CRYPT_FIRST would return the first
    // container forever.
    enumFlag = win::CRYPT_NEXT;
  }
  win::CryptReleaseContext(provider, 0);
  return containers;
}

std::vector<std::string> ListKeyContainers(const std::string& AProviderName, bool AMachine) {
  if (rtl::Trim(AProviderName).empty()) return {};
  uint32_t type = 1;
  // The result is ignored on purpose: an unknown name is tried with type 1.
  FindProviderType(AProviderName, type);
  return EnumKeyContainers(AProviderName, type, AMachine);
}

}  // namespace zant::lib

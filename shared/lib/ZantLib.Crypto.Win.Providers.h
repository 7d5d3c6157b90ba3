// The installed cryptographic service providers and their key containers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zant::lib {

struct TZantCryptoProvider {
  std::string Name;  // trimmed, never empty
  uint32_t ProviderType = 0;
  // Name + " (" + the type's name + ")": "RSA Full", "RSA Signature", "DSS", "RSA SChannel",
  // "DSS Diffie-Hellman", "RSA AES", or "Type <n>" for any other.
  std::string DisplayName() const;
};

// Every installed provider with a non-blank name, in the system's order.
std::vector<TZantCryptoProvider> EnumCryptoProviders();
// The type of the provider of that name (ignoring case); false and 1 (RSA Full) when there is none.
bool FindProviderType(const std::string& AName, uint32_t& AType);
// The provider's key containers (of the machine key set with AMachine); empty when it cannot be opened.
std::vector<std::string> EnumKeyContainers(const std::string& AProviderName, uint32_t AProviderType, bool AMachine);
// Empty for a blank name, else EnumKeyContainers with the provider's type.
std::vector<std::string> ListKeyContainers(const std::string& AProviderName, bool AMachine);

}  // namespace zant::lib

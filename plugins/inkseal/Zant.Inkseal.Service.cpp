// The signing services object.
#include "Zant.Inkseal.Service.h"

#include "Zant.Inkseal.ProjectConfig.h"
#include "Zant.Inkseal.Signer.h"

namespace zant::inkseal {

// Hands each call to the free function of the same name and returns its result, holding no state
// of its own. The inkseal:: prefix is essential: inside a member the bare name would find the
// member itself and recurse without end.
bool TInksealService::CanSign(std::string& AReason) { return inkseal::CanSign(AReason); }

TCodeSignOutcome TInksealService::SignFile(const std::string& AFilePath, const std::string& ADescription,
                                           const std::string& AUrl) {
  return inkseal::SignFile(AFilePath, ADescription, AUrl);
}

TCodeSignOutcome TInksealService::SignFileUnattended(const std::string& AFilePath, const std::string& ADescription,
                                                     const std::string& AUrl, std::string& AReason) {
  return inkseal::SignFileUnattended(AFilePath, ADescription, AUrl, AReason);
}

std::string TInksealService::GetProjectConfig(const std::string& AProject) { return inkseal::GetProjectConfig(AProject); }

std::string TInksealService::SetProjectConfig(const std::string& AProject, const std::string& AChanges) {
  return inkseal::SetProjectConfig(AProject, AChanges);
}

// The new object goes straight into the interface pointer that the caller receives; separate calls
// give separate objects.
rtl::IntfPtr<IInksealService> CreateInksealService() { return new TInksealService(); }

}  // namespace zant::inkseal

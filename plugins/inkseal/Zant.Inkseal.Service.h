// The one object through which the suite reaches the code-signing plug-in: readiness, interactive and
// unattended signing of a file, and project settings as JSON. Its operations forward unchanged.
#pragma once

#include "Zant.Inkseal.Intf.h"

namespace zant::inkseal {

class TInksealService : public rtl::TInterfacedObject<IInksealProjectConfig, IInksealUnattended, IInksealService> {
 public:
  bool CanSign(std::string& AReason) override;
  TCodeSignOutcome SignFile(const std::string& AFilePath, const std::string& ADescription, const std::string& AUrl) override;
  TCodeSignOutcome SignFileUnattended(const std::string& AFilePath, const std::string& ADescription, const std::string& AUrl,
                                      std::string& AReason) override;
  std::string GetProjectConfig(const std::string& AProject) override;
  std::string SetProjectConfig(const std::string& AProject, const std::string& AChanges) override;
};

// A new service object as the interface the plug-in registers with the host.
rtl::IntfPtr<IInksealService> CreateInksealService();

}  // namespace zant::inkseal

// The implementation of IForgeplanService: everything is read from the IDE and the project files at each call;
// the only state calls share is the build manager window's run.
#pragma once

#include <string>
#include <vector>

#include "Zant.Forgeplan.Intf.h"
#include "Zant.Forgeplan.SettingsStore.h"
#include "rtl/Exception.h"

namespace zant::forgeplan {

// Refuses a call with detail messages; it never leaves the service.
class EServiceRefused : public rtl::Exception {
 public:
  EServiceRefused(std::string AMessage, std::vector<std::string> AErrors = {})
      : rtl::Exception(std::move(AMessage)), FErrors(std::move(AErrors)) {}
  const char* ClassName() const noexcept override { return "EServiceRefused"; }
  const std::vector<std::string>& Errors() const { return FErrors; }

 private:
  std::vector<std::string> FErrors;
};

rtl::IntfPtr<IForgeplanService> CreateForgeplanService();

}  // namespace zant::forgeplan

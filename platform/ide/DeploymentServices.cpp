// Default SDKs and connection profiles per platform.
#include "ide/DeploymentServices.h"

#include <map>
#include <string>

#include "rtl/Strings.h"
#include "toolsapi/ToolsAPI.h"

namespace ide {
namespace {

// One default name per platform, the platform's letter case ignored.
class TDefaultsPerPlatform {
 public:
  std::string Get(const std::string& platform) const {
    // The key is trimmed and folded just as Set does it, so a default set for " Win32 " is found
    // under "win32".
    auto it = FNames.find(rtl::LowerCase(rtl::Trim(platform)));
    return it == FNames.end() ? std::string() : it->second;
  }
  void Set(const std::string& platform, const std::string& name) {
    const std::string key = rtl::LowerCase(rtl::Trim(platform));
    // A blank name takes the entry out instead of storing an empty one, so Get answers "" again,
    // as for a platform that was never set. Erasing a key that is not there does nothing.
    if (rtl::Trim(name).empty()) FNames.erase(key);
    else FNames[key] = rtl::Trim(name);
  }

 private:
  std::map<std::string, std::string> FNames;
};

class TPlatformSDKServices : public rtl::TInterfacedObject<ota::IOTAPlatformSDKServices> {
 public:
  std::string GetDefaultForPlatform(const std::string& platform) override { return FDefaults.Get(platform); }
  void SetDefaultForPlatform(const std::string& platform, const std::string& sdkName) override {
    FDefaults.Set(platform, sdkName);
  }

 private:
  // Belongs to this object alone. TRemoteProfileServices has a table of its own, so an SDK and a
  // profile set for the same platform do not overwrite each other.
  TDefaultsPerPlatform FDefaults;
};

class TRemoteProfileServices : public rtl::TInterfacedObject<ota::IOTARemoteProfileServices> {
 public:
  std::string GetDefaultForPlatform(const std::string& platform) override { return FDefaults.Get(platform); }
  void SetDefaultForPlatform(const std::string& platform, const std::string& profileName) override {
    FDefaults.Set(platform, profileName);
  }

 private:
  TDefaultsPerPlatform FDefaults;
};

}  // namespace

rtl::IntfPtr<rtl::IInterface> NewPlatformSDKServices() {
  return static_cast<ota::IOTAPlatformSDKServices*>(new TPlatformSDKServices());
}

rtl::IntfPtr<rtl::IInterface> NewRemoteProfileServices() {
  return static_cast<ota::IOTARemoteProfileServices*>(new TRemoteProfileServices());
}

}  // namespace ide

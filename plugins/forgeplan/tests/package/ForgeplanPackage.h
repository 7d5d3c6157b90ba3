// The build manager's tests through the real host package: the satellite and the framework's probe in
// "Plugins/", the fixture projects copied into the test's folder, and the service as other satellites see it.
#pragma once

#include <dlfcn.h>

#include <filesystem>

#include "Zant.Forgeplan.Intf.h"
#include "ZantSatelliteTest.h"
#include "ide/Builder.h"
#include "rtl/Json.h"

namespace forgeplanpkg {

using Lines = std::vector<std::string>;
using rtl::IntfPtr;
using zant::forgeplan::IForgeplanService;

template <class T>
IntfPtr<T> IdeService() {
  IntfPtr<T> s;
  rtl::Supports(ota::BorlandIDEServices, s);
  return s;
}

class TForgeplanPackage : public zant::test::TSatelliteTest {
 protected:
  TForgeplanPackage() {
    std::filesystem::copy(std::string(ZANT_FORGEPLAN_FIXTURES) + "/projects", FDir / "projects",
                          std::filesystem::copy_options::recursive);
    FIde.Projects().Builder().SetShowProgress(false);
  }
  void InstallForgeplan() { Install({ZANT_FORGEPLAN_PLUGIN, ZANT_FRAMEWORK_PROBE}); }
  void Start() {
    InstallForgeplan();
    ASSERT_TRUE(Load());
  }
  std::string Path(const std::string& rel) const { return FDir / ("projects/" + rel); }
  void OpenGroup() { ASSERT_TRUE(IdeService<ota::IOTAActionServices>()->OpenProject(Path("Group.groupproj"), false)); }

  // What the host answers the probe for I (the probe must be loaded).
  template <class I>
  IntfPtr<I> HostService() {
    IntfPtr<I> result;
    void* probe = dlopen(PluginFile("Zant_FrameworkProbe.dll").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!probe) return result;
    using TProbe = void (*)(const rtl::TGUID*, IntfPtr<rtl::IInterface>*);
    if (auto ask = reinterpret_cast<TProbe>(dlsym(probe, "ProbeHostInterface"))) {
      IntfPtr<rtl::IInterface> answer;
      ask(&I::IID, &answer);
      rtl::Supports(answer, result);
    }
    dlclose(probe);  // the host keeps it loaded
    return result;
  }
  IntfPtr<IForgeplanService> Forgeplan() { return HostService<IForgeplanService>(); }
  static rtl::TJson Json(const std::string& text) { return rtl::JsonParse(text); }

  // The component of that name anywhere below root, or nullptr.
  static vcl::TComponent* FindNamed(vcl::TComponent* root, const std::string& name) {
    if (!root) return nullptr;
    if (vcl::TComponent* found = root->FindComponent(name)) return found;
    for (int i = 0; i < root->ComponentCount(); ++i)
      if (vcl::TComponent* found = FindNamed(root->Components(i), name)) return found;
    return nullptr;
  }
  template <class T>
  static T* Find(vcl::TComponent* root, const std::string& name) {
    return dynamic_cast<T*>(FindNamed(root, name));
  }
  vcl::TCustomForm* Window() { return FIde.Ide().FindDockHost("ValdrikSystems.Forgeplan.Window"); }
};

}  // namespace forgeplanpkg

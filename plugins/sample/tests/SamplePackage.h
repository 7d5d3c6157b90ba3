// The sample's tests: the host package with the sample and the probe in "Plugins/", and ways to reach the
// host's services through the probe.
#pragma once

#include <dlfcn.h>

#include "Zant.Plugin.Contracts.h"
#include "Zant.Plugin.EventBus.h"
#include "Zant.Sample.Contracts.h"
#include "ZantSatelliteTest.h"

namespace sampletest {

using Lines = std::vector<std::string>;

class TSamplePackage : public zant::test::TSatelliteTest {
 protected:
  void InstallBoth() { Install({ZANT_SAMPLE_PLUGIN, ZANT_FRAMEWORK_PROBE}); }

  // What the host answers the probe for I (the probe must be loaded).
  template <class I>
  rtl::IntfPtr<I> HostService() {
    rtl::IntfPtr<I> result;
    void* probe = dlopen(PluginFile("Zant_FrameworkProbe.dll").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!probe) return result;
    using TProbe = void (*)(const rtl::TGUID*, rtl::IntfPtr<rtl::IInterface>*);
    if (auto ask = reinterpret_cast<TProbe>(dlsym(probe, "ProbeHostInterface"))) {
      rtl::IntfPtr<rtl::IInterface> answer;
      ask(&I::IID, &answer);
      rtl::Supports(answer, result);
    }
    dlclose(probe);  // the host keeps it loaded
    return result;
  }

  // Starts (true) or stops the probe's listener on the bus (the probe must be loaded).
  void ProbeListen(bool AOn) {
    void* probe = dlopen(PluginFile("Zant_FrameworkProbe.dll").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(probe, nullptr);
    using TListen = void (*)(int);
    if (auto listen = reinterpret_cast<TListen>(dlsym(probe, "ProbeListen"))) listen(AOn ? 1 : 0);
    dlclose(probe);
  }

  // The component of that name anywhere below root (owned components, recursively), or nullptr.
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
};

}  // namespace sampletest

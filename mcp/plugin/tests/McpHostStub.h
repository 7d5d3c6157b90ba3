// A host for the MCP core's tests without the host package: the interfaces it answers by GUID (the IDE's services,
// a recording IZantMainFunctions, whatever a test adds) handed to the plug-in's InitPlugin.
#pragma once

#include <vector>

#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.Plugin.Base.h"
#include "ZantRecordingHost.h"
#include "rtl/Interface.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::mcp::test {

class THostStub : public vcl::TObject {
 public:
  THostStub() {
    Add(ota::BorlandIDEServices);
    Add(static_cast<plugin::IZantMainFunctions*>(FMain.get()));
    InitPlugin(plugin::TGetInterface::Bind<&THostStub::Answer>(this));
    plugin::SetPluginName("MCP");
  }
  ~THostStub() override {
    InitPlugin(plugin::TGetInterface());
    plugin::ClearIDEServices();
  }
  THostStub(const THostStub&) = delete;
  THostStub& operator=(const THostStub&) = delete;

  void Add(rtl::IInterface* AIntf) { FIntfs.emplace_back(AIntf); }
  void RemoveLast() { FIntfs.pop_back(); }
  zant::test::TRecordingMainFunctions& Main() { return *FMain; }

  rtl::IntfPtr<rtl::IInterface> Answer(const rtl::TGUID& AGuid) {
    for (const auto& i : FIntfs) {
      void* out = nullptr;
      if (i && i->QueryInterface(AGuid, &out) == rtl::S_OK && out)
        return rtl::IntfPtr<rtl::IInterface>::Attach(static_cast<rtl::IInterface*>(out));
    }
    return nullptr;
  }

 private:
  rtl::IntfPtr<zant::test::TRecordingMainFunctions> FMain{new zant::test::TRecordingMainFunctions};
  std::vector<rtl::IntfPtr<rtl::IInterface>> FIntfs;
};

}  // namespace zant::mcp::test

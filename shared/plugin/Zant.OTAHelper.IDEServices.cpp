// The module's own reference to the IDE services object.
#include "Zant.OTAHelper.IDEServices.h"

#include "toolsapi/ToolsAPI.h"

namespace zant::plugin {
namespace {

// A plain pointer with its reference taken by hand: it must not depend on the order in which the module's
// static objects are destroyed.
bool GSet = false;
rtl::IInterface* GServices = nullptr;

}  // namespace

rtl::IInterface* IDEServices() { return GSet ? GServices : ota::BorlandIDEServices; }

void SetIDEServices(const rtl::IntfPtr<rtl::IInterface>& AServices) {
  rtl::IInterface* next = AServices.get();
  if (next) next->AddRef();
  rtl::IInterface* old = GServices;
  GServices = next;
  GSet = true;
  if (old) old->Release();
}

void ClearIDEServices() {
  rtl::IInterface* old = GServices;
  GServices = nullptr;
  GSet = false;
  if (old) old->Release();
}

}  // namespace zant::plugin

// The host's functions for satellites.
#include "Zant.Main.MainFunctions.h"

#include "Zant.Main.Logging.h"
#include "Zant.Main.PluginInterfaceRegistry.h"

namespace zant::host {

// Forgets an item as soon as it is freed, so the functions never touch a menu item that the wizard freed.
class TZantMainFunctions::TMenuWatch : public vcl::TComponent {
 public:
  // Either item may be null and is then not watched. The watcher has no owner component, so its
  // lifetime is that of FWatch alone.
  TMenuWatch(vcl::TMenuItem* root, vcl::TMenuItem* insertBefore)
      : vcl::TComponent(nullptr), FRootMenu(root), FInsertBefore(insertBefore) {
    if (FRootMenu) FRootMenu->FreeNotification(this);
    if (FInsertBefore) FInsertBefore->FreeNotification(this);
  }
  void Notification(vcl::TComponent* component, vcl::TOperation operation) override {
    vcl::TComponent::Notification(component, operation);
    if (operation != vcl::opRemove) return;
    // The two checks are independent: freeing the insertion mark alone leaves the root usable, and
    // later items go to the end.
    if (component == FRootMenu) FRootMenu = nullptr;
    if (component == FInsertBefore) FInsertBefore = nullptr;
  }
  vcl::TMenuItem* FRootMenu;
  vcl::TMenuItem* FInsertBefore;
};

TZantMainFunctions::TZantMainFunctions(vcl::TMenuItem* ARootMenu, vcl::TMenuItem* AInsertBefore)
    : FWatch(std::make_unique<TMenuWatch>(ARootMenu, AInsertBefore)) {}

TZantMainFunctions::~TZantMainFunctions() = default;

vcl::TMenuItem* TZantMainFunctions::AddMenuItem(const std::string& ACaption) {
  vcl::TMenuItem* root = FWatch->FRootMenu;
  if (!root) return nullptr;
  auto* item = new vcl::TMenuItem(root);  // freed with the suite menu at the latest
  try {
    item->SetCaption(ACaption);
    // The position is looked up on each call because every insertion moves the mark. With the mark
    // at index 3, the new item takes 3 and the mark becomes 4, so successive items stand in call
    // order. An index of -1 means append.
    const int index = FWatch->FInsertBefore ? root->IndexOf(FWatch->FInsertBefore) : -1;
    if (index >= 0) root->Insert(index, item);
    else root->Add(item);
  } catch (const std::exception& e) {
    // Frees the half-prepared item, so a failure leaves nothing behind in the menu; the caller
    // sees only nullptr and the log has the reason.
    item->Free();
    host::LogError("Zant", std::string("AddMenuItem failed: ") + e.what());
    return nullptr;
  }
  return item;
}

void TZantMainFunctions::RegisterInterface(const rtl::IntfPtr<rtl::IInterface>& AIntf) {
  // Without a registry the call is silently dropped, so a satellite may call this at any stage of
  // the host's life.
  if (PluginInterfaceRegistry) PluginInterfaceRegistry->Add(AIntf);
}

void TZantMainFunctions::UnregisterInterface(const rtl::IntfPtr<rtl::IInterface>& AIntf) {
  if (PluginInterfaceRegistry) PluginInterfaceRegistry->Remove(AIntf);
}

void TZantMainFunctions::LogDebug(const std::string& ASource, const std::string& AMessage) {
  // The qualifier is needed here and in the three methods below: a plain LogDebug would name this
  // member and call itself without end.
  host::LogDebug(ASource, AMessage);
}
void TZantMainFunctions::LogInfo(const std::string& ASource, const std::string& AMessage) {
  host::LogInfo(ASource, AMessage);
}
void TZantMainFunctions::LogWarning(const std::string& ASource, const std::string& AMessage) {
  host::LogWarning(ASource, AMessage);
}
void TZantMainFunctions::LogError(const std::string& ASource, const std::string& AMessage) {
  host::LogError(ASource, AMessage);
}

}  // namespace zant::host

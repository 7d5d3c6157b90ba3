// Tests of the host's functions for satellites: where new menu items go, and that nothing touches the suite
// menu's items once they are freed.
#include "Zant.Main.MainFunctions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Zant.Main.PluginInterfaceRegistry.h"

namespace zant::host {
namespace {

using Lines = std::vector<std::string>;

// A small suite menu with the functions object under test. Root owns both items, so freeing it
// frees them too. Functions is released after the destructor body, so it outlives the menu and
// must cope with freed items.
struct TSuiteMenu {
  TSuiteMenu() {
    Root = new vcl::TMenuItem(nullptr);
    Separator = new vcl::TMenuItem(Root);
    Separator->SetCaption("-");
    Root->Add(Separator);
    About = new vcl::TMenuItem(Root);
    About->SetCaption("About Zant...");
    Root->Add(About);
    Functions = rtl::IntfPtr<plugin::IZantMainFunctions>(new TZantMainFunctions(Root, Separator));
  }
  // Also runs after a test has freed Root itself; the pointer is nil then and nothing happens.
  ~TSuiteMenu() { vcl::FreeAndNil(Root); }
  // Reads through Root, so it may be called only while the menu exists.
  Lines Captions() const {
    Lines captions;
    for (int i = 0; i < Root->Count(); ++i) captions.push_back(Root->Items(i)->Caption());
    return captions;
  }
  vcl::TMenuItem* Root;
  vcl::TMenuItem* Separator;
  vcl::TMenuItem* About;
  rtl::IntfPtr<plugin::IZantMainFunctions> Functions;
};

TEST(TZantMainFunctions, ItemsGoAboveTheSeparatorInTheOrderAdded) {
  TSuiteMenu menu;
  // Each item goes in at the separator's current place: "First" at 0 pushes it to 1, where
  // "Second" follows.
  vcl::TMenuItem* first = menu.Functions->AddMenuItem("First");
  menu.Functions->AddMenuItem("Second");
  EXPECT_EQ(menu.Captions(), (Lines{"First", "Second", "-", "About Zant..."}));
  EXPECT_EQ(first->Owner(), menu.Root) << "freed with the suite menu at the latest";
  // Freeing the item also takes it out of the menu, so Root does not free it a second time.
  first->Free();  // a satellite may free its own item
  EXPECT_EQ(menu.Captions(), (Lines{"Second", "-", "About Zant..."}));
}

TEST(TZantMainFunctions, WithoutTheSeparatorInTheMenuItemsAreAppended) {
  TSuiteMenu menu;
  // Remove only detaches the separator. It is still alive but has no place in the menu, so the new
  // item goes to the end.
  menu.Root->Remove(menu.Separator);
  menu.Functions->AddMenuItem("Taken out");
  EXPECT_EQ(menu.Captions(), (Lines{"About Zant...", "Taken out"}));
  // Back in the menu first, so that the next step covers a separator freed while in use.
  // FreeAndNil clears only the fixture's pointer, not the one handed to Functions.
  menu.Root->Insert(0, menu.Separator);
  vcl::FreeAndNil(menu.Separator);
  menu.Functions->AddMenuItem("Freed");
  EXPECT_EQ(menu.Captions(), (Lines{"About Zant...", "Taken out", "Freed"}));
}

TEST(TZantMainFunctions, AfterTheSuiteMenuIsFreedNewItemsAreNil) {
  TSuiteMenu menu;
  menu.Functions->AddMenuItem("Kept by a satellite");
  // As the wizard's destruction does: the About item, the separator, then the root.
  vcl::FreeAndNil(menu.About);
  vcl::FreeAndNil(menu.Separator);
  // Frees the satellite's item as well, since Root owns it.
  vcl::FreeAndNil(menu.Root);
  EXPECT_EQ(menu.Functions->AddMenuItem("Too late"), nullptr);
}

TEST(TZantMainFunctions, InterfacesGoToTheGlobalRegistryWhileItExists) {
  TSuiteMenu menu;
  // The same reference serves for adding and removing, because the registry compares pointers.
  rtl::IntfPtr<rtl::IInterface> service(static_cast<plugin::IZantMainFunctions*>(menu.Functions.get()));
  menu.Functions->RegisterInterface(service);  // no registry: nothing happens
  InitializePluginInterfaceRegistry();
  menu.Functions->RegisterInterface(service);
  EXPECT_EQ(PluginInterfaceRegistry->GetMyInterface(plugin::IZantMainFunctions::IID).get(), service.get());
  menu.Functions->UnregisterInterface(service);
  EXPECT_FALSE(PluginInterfaceRegistry->GetMyInterface(plugin::IZantMainFunctions::IID));
  // The registry is global, so it is taken down here to keep it out of other tests. The call after
  // it must again do nothing.
  FinalizePluginInterfaceRegistry();
  menu.Functions->UnregisterInterface(service);
}

}  // namespace
}  // namespace zant::host

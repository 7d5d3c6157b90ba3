// The in-process IDE harness for tests.
#include "ide/TestIde.h"

#include "ide/Modules.h"

namespace ide {
namespace {
// Runs a whole IDE inside the test's process, claiming the calling thread as main thread before
// the IDE exists. Teardown closes projects, then modules, while the packages are still loaded.
vcl::TMenuItem* FindIn(vcl::TMenuItem* parent, const std::string& name) {
  for (int i = 0; i < parent->Count(); ++i) {
    vcl::TMenuItem* item = parent->Items(i);
    if (item->Name() == name) return item;
    // Depth first: an item's submenu is searched before its next sibling, so the first match in
    // menu order wins.
    if (vcl::TMenuItem* found = FindIn(item, name)) return found;
  }
  return nullptr;
}
}  // namespace

TestIde::TestIde(TIdeOptions options) {
  rtl::MainLoop::SetMainThread();
  FIde = std::make_unique<TIde>(std::move(options));
}

TestIde::~TestIde() {
  FIde->Projects().CloseAll(true);
  FIde->Modules().CloseAll();
  FIde->Packages().UnloadAll();
  FIde.reset();
  rtl::MainLoop::ProcessMessages();
}

vcl::TMenuItem* TestIde::FindMenuItem(const std::string& name) const {
  return FindIn(FIde->MainMenu()->Items(), name);
}

std::vector<std::string> TestIde::TopMenuCaptions() const {
  std::vector<std::string> captions;
  vcl::TMenuItem* root = FIde->MainMenu()->Items();
  for (int i = 0; i < root->Count(); ++i) captions.push_back(root->Items(i)->Caption());
  return captions;
}

}  // namespace ide

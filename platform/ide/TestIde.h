// ide::TestIde: the headless IDE inside a test, on the test's thread, torn down in order.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ide/Ide.h"
#include "ide/Modules.h"
#include "ide/Packages.h"
#include "ide/Projects.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace ide {

class TestIde {
 public:
  explicit TestIde(TIdeOptions options = {});
  // Unloads the packages (last first), then frees the IDE and runs what they left queued.
  ~TestIde();
  TestIde(const TestIde&) = delete;
  TestIde& operator=(const TestIde&) = delete;

  TIde& Ide() { return *FIde; }
  TModuleManager& Modules() { return FIde->Modules(); }
  TProjectManager& Projects() { return FIde->Projects(); }
  bool LoadPackage(const std::string& fileName) { return FIde->Packages().Load(fileName); }
  bool UnloadPackage(const std::string& fileName) { return FIde->Packages().Unload(fileName); }

  // ---- the loop ----
  bool Pump() { return rtl::MainLoop::ProcessMessages(); }
  // Pumps until condition holds; false when the hang guard ran out.
  bool PumpUntil(const std::function<bool()>& condition) { return rtl::MainLoop::PumpUntil(condition); }

  // ---- menus: the item with that component name anywhere under the main menu, or nullptr ----
  vcl::TMenuItem* FindMenuItem(const std::string& name) const;
  // Captions of the main menu's top-level items, in order.
  std::vector<std::string> TopMenuCaptions() const;

  // ---- messages, theme, language ----
  std::vector<std::string> MessageLines(const std::string& group = "") const { return FIde->MessageLines(group); }
  void SetDarkTheme(bool dark) { FIde->SetDarkTheme(dark); }
  void SetLanguage(const std::string& lang) { FIde->SetUILanguage(lang == "de" ? "de-DE,en-US" : "en-US"); }

  // ---- dialogs: answers modal windows while the scope lives ----
  std::unique_ptr<vcl::TDialogDriverScope> AnswerDialogs(vcl::TModalHandler handler) {
    return std::make_unique<vcl::TDialogDriverScope>(std::move(handler));
  }

 private:
  std::unique_ptr<TIde> FIde;
};

}  // namespace ide
ZANT_PLATFORM_END

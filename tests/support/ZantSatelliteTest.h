// The fixture of satellite tests: a folder laid out as the IDE sees it (the host package and the chosen
// satellites in "Plugins/"), the headless IDE that loads it, and ways to reach what the satellites show.
// The test program names the host package with ZANT_HOST_PACKAGE and links zant_ide.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ZantTest.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "vcl/Dialogs.h"
#include "vcl/Menus.h"

namespace zant::test {

class TSatelliteTest : public ::testing::Test {
 protected:
  using Lines = std::vector<std::string>;

  TSatelliteTest() {
    FEnv.Set("APPDATA", FDir / "AppData");
    FEnv.Set("PROGRAMDATA", FDir / "ProgramData");
    std::filesystem::create_symlink(ZANT_HOST_PACKAGE, PackageFile());
  }
  void TearDown() override {
    Unload();
    void* still = dlopen(PackageFile().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "the package stayed loaded: the next test would see its state";
    if (still) dlclose(still);
  }

  // Satellite files (full paths) into Plugins/, under their own names.
  void Install(const Lines& satellites) {
    rtl::ForceDirectories(FDir / "Plugins");
    for (const auto& file : satellites)
      std::filesystem::create_symlink(file, PluginFile(std::filesystem::path(file).filename().string()));
  }
  bool Load() {
    const bool loaded = FIde.LoadPackage(PackageFile());
    FIde.Pump();
    return loaded;
  }
  void Unload() {
    FIde.UnloadPackage(PackageFile());
    FIde.Pump();
  }
  // Runs action and answers every message box it shows with OK; the boxes' texts in order.
  Lines Boxes(const std::function<void()>& action) {
    Lines texts;
    auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
      if (auto* box = dynamic_cast<vcl::TMessageForm*>(&form)) texts.push_back(box->Message());
      vcl::ClickButton(form, "OK");
    });
    action();
    return texts;
  }

  std::string PackageFile() const { return FDir / "Zant_Corehub.bpl"; }
  std::string PluginFile(const std::string& name) const { return FDir / ("Plugins/" + name); }

  // The "Zant" group's lines without their time stamps ("[hh:nn:ss.zzz] ").
  Lines ZantLines() {
    FIde.Pump();
    Lines lines;
    for (const auto& line : FIde.MessageLines("Zant")) lines.push_back(line.size() > 15 ? line.substr(15) : line);
    return lines;
  }
  bool Logged(const std::string& line) {
    const Lines lines = ZantLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  vcl::TMenuItem* ZantMenu() {
    vcl::TMenuItem* root = FIde.Ide().MainMenu()->Items();
    for (int i = 0; i < root->Count(); ++i)
      if (root->Items(i)->Caption() == "Zant") return root->Items(i);
    return nullptr;
  }
  // The item of the suite menu with that caption, or nullptr.
  vcl::TMenuItem* ZantMenuItem(const std::string& caption) {
    vcl::TMenuItem* menu = ZantMenu();
    for (int i = 0; menu && i < menu->Count(); ++i)
      if (menu->Items(i)->Caption() == caption) return menu->Items(i);
    return nullptr;
  }
  // Clicks it; false when there is none.
  bool ClickZantMenu(const std::string& caption) {
    vcl::TMenuItem* item = ZantMenuItem(caption);
    if (!item) return false;
    item->Click();
    FIde.Pump();
    return true;
  }

  TTempDir FDir{"satellite"};
  TEnvironmentScope FEnv;
  ide::TestIde FIde;
};

}  // namespace zant::test

// The fixture of the package tests: a folder laid out as the IDE would see it (the host package, chosen test
// satellites in "Plugins/", perhaps an About library), the headless IDE that loads it, and ways to reach the
// host through what it registers.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestService.h"
#include "Zant.Plugin.Contracts.h"
#include "Zant.Plugin.EventBus.h"
#include "ZantTest.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"
#include "win/Modules.h"

namespace hosttest {

using Lines = std::vector<std::string>;

enum class TAboutLibrary { None, Recording, WithoutExport };

class THostPackage : public ::testing::Test {
 protected:
  THostPackage() {
    FEnv.Set("APPDATA", FDir / "AppData");
    FEnv.Set("PROGRAMDATA", FDir / "ProgramData");
    FEnv.Set("ZANT_TEST_JOURNAL", JournalFile());
    FEnv.Set("ZANT_TEST_ABOUT_RECORD", AboutRecordFile());
    Link(ZANT_HOST_PACKAGE, PackageFile());
  }

  void TearDown() override {
    Unload();
    void* still = dlopen(PackageFile().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "the package stayed loaded: the next test would see its state";
    if (still) dlclose(still);
  }

  // Satellites by file name ("Zant_TestAlpha.dll" ...) into Plugins/; none at all leaves the folder out.
  void Install(const std::vector<std::string>& satellites, TAboutLibrary about = TAboutLibrary::None) {
    rtl::ForceDirectories(FDir / "Plugins");
    for (const auto& name : satellites) Link(std::string(ZANT_HOST_FIXTURES) + "/satellites/" + name, PluginFile(name));
    if (about == TAboutLibrary::Recording) Link(std::string(ZANT_HOST_FIXTURES) + "/velmora/Velmora.dll", FDir / "Velmora.dll");
    if (about == TAboutLibrary::WithoutExport)
      Link(std::string(ZANT_HOST_FIXTURES) + "/velmora-noexport/Velmora.dll", FDir / "Velmora.dll");
  }

  bool Load() {
    bool loaded = FIde.LoadPackage(PackageFile());
    FIde.Pump();
    return loaded;
  }
  void Unload() {
    FIde.UnloadPackage(PackageFile());
    FIde.Pump();
  }

  std::string PackageFile() const { return FDir / "Zant_Corehub.bpl"; }
  std::string PluginFile(const std::string& name) const { return FDir / ("Plugins/" + name); }
  std::string JournalFile() const { return FDir / "journal.txt"; }
  std::string AboutRecordFile() const { return FDir / "about.json"; }

  Lines Journal() const {
    if (!rtl::FileExists(JournalFile())) return {};
    Lines lines = rtl::SplitString(rtl::TrimRight(rtl::ReadFileText(JournalFile())), "\n");
    return lines;
  }
  void ClearJournal() const { rtl::DeleteFile(JournalFile()); }

  // The look-up function the host gave the satellite Alpha (which must be loaded).
  zant::plugin::TGetInterface Host() {
    zant::plugin::TGetInterface result;
    win::HMODULE alpha = win::LoadLibrary(PluginFile("Zant_TestAlpha.dll"));
    if (!alpha) return result;
    using TProbe = void (*)(zant::plugin::TGetInterface*);
    if (auto probe = reinterpret_cast<TProbe>(win::GetProcAddress(alpha, "TestGetInterface"))) probe(&result);
    win::FreeLibrary(alpha);  // the host keeps it loaded
    return result;
  }
  template <class I>
  rtl::IntfPtr<I> Service() {
    rtl::IntfPtr<I> result;
    zant::plugin::TGetInterface host = Host();
    if (host.Assigned()) rtl::Supports<I>(host(I::IID), result);
    return result;
  }

  // The "Zant" group's lines without their time stamps ("[hh:nn:ss.zzz] ").
  Lines ZantLines() const {
    Lines lines;
    for (const auto& line : FIde.MessageLines("Zant")) lines.push_back(line.size() > 15 ? line.substr(15) : line);
    return lines;
  }

  vcl::TMenuItem* ZantMenu() {
    vcl::TMenuItem* root = FIde.Ide().MainMenu()->Items();
    for (int i = 0; i < root->Count(); ++i)
      if (root->Items(i)->Caption() == "Zant") return root->Items(i);
    return nullptr;
  }
  static Lines Captions(vcl::TMenuItem* item) {
    Lines captions;
    for (int i = 0; item && i < item->Count(); ++i) captions.push_back(item->Items(i)->Caption());
    return captions;
  }

  zant::test::TTempDir FDir{"host-package"};
  zant::test::TEnvironmentScope FEnv;
  ide::TestIde FIde;

 private:
  static void Link(const std::string& target, const std::string& link) {
    std::filesystem::create_symlink(target, link);
  }
};

}  // namespace hosttest

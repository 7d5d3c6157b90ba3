// What the front end's tests share: a Smart Setup folder whose tms.exe is the fake program, answering each
// command from a script of its own and recording how it was started, and a host made of the real interface
// registry with recording main functions around the headless IDE.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Zant.Main.PluginInterfaceRegistry.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.OTAHelper.UILanguage.h"
#include "Zant.Plugin.Base.h"
#include "ZantRecordingHost.h"
#include "ZantTest.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "vcl/Dialogs.h"
#include "vcl/Menus.h"

namespace smartsetuptest {

using Lines = std::vector<std::string>;

// A Smart Setup folder with the fake tms.exe.
class TFakeTms {
 public:
  explicit TFakeTms(const std::string& AFolder) : FFolder(AFolder) {
    rtl::ForceDirectories(FFolder);
    std::filesystem::create_symlink(ZANT_FAKEPROG, Exe());
  }
  const std::string& Folder() const { return FFolder; }
  std::string Exe() const { return FFolder + "/tms.exe"; }
  // The script for runs whose first argument is ACommand (fakeprog's script language).
  void Script(const std::string& ACommand, const std::string& AScript) const { Write(Exe() + "." + ACommand + ".script", AScript); }
  // The script for every other run.
  void DefaultScript(const std::string& AScript) const { Write(Exe() + ".script", AScript); }
  // Prints AText (as it is, in one write) and ends with AExit.
  void Answer(const std::string& ACommand, const std::string& AText, int AExit = 0) const {
    Script(ACommand, "out " + Escape(AText) + "\nexit " + std::to_string(AExit) + "\n");
  }
  // The arguments of every start so far, in order.
  std::vector<Lines> Runs() const {
    std::vector<Lines> runs;
    const std::string path = Exe() + ".record.json";
    if (!rtl::FileExists(path)) return runs;
    for (const auto& entry : rtl::JsonLoadFile(path)) runs.push_back(entry["arguments"].get<Lines>());
    return runs;
  }
  std::string LastWorkingDirectory() const {
    const rtl::TJson all = rtl::JsonLoadFile(Exe() + ".record.json");
    return all.back()["workingDirectory"].get<std::string>();
  }
  static std::string Escape(const std::string& AText) {
    std::string out;
    for (char c : AText) {
      if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else if (c == '\\') out += "\\\\";
      else if (c == ' ') out += "\\s";
      else out += c;
    }
    return out;
  }

 private:
  static void Write(const std::string& APath, const std::string& AText) {
    std::ofstream out(APath, std::ios::binary | std::ios::trunc);
    out << AText;
  }
  std::string FFolder;
};

// The host's functions as the satellite sees them: log lines as "[source] [level] message", menu items in a
// menu of their own.
class TRecordingMain : public zant::test::TRecordingMainFunctions {
 public:
  TRecordingMain() : FMenu(new vcl::TMainMenu(nullptr)) {}
  ~TRecordingMain() override { FMenu->Free(); }
  vcl::TMenuItem* AddMenuItem(const std::string& ACaption) override {
    auto* item = new vcl::TMenuItem(FMenu);
    item->SetCaption(ACaption);
    FMenu->Items()->Add(item);
    return item;
  }
  void ClearLog() { Clear(); }
  vcl::TMenuItem* Items() const { return FMenu->Items(); }

 private:
  vcl::TMainMenu* FMenu;
};

// A user's folders in a temporary place, the headless IDE, and the satellite framework bound to a host of
// the real registry with recording main functions (the plug-in name "SmartSetup", so log lines read as the
// satellite's). The plug-in class is the test's to set and start.
class TSmartSetupTest : public ::testing::Test {
 protected:
  TSmartSetupTest() {
    FEnv.Set("APPDATA", FDir / "AppData");
    FEnv.Set("PROGRAMDATA", FDir / "ProgramData");
    FRegistry.Add(ota::BorlandIDEServices);
    FRegistry.Add(static_cast<zant::plugin::IZantMainFunctions*>(FMain.get()));
    InitPlugin(FRegistry.GetInterfaceFunc());
    zant::plugin::SetPluginName("SmartSetup");
  }
  ~TSmartSetupTest() override {
    ::Shutdown();
    zant::plugin::PluginClass = nullptr;
    InitPlugin(zant::plugin::TGetInterface());
    zant::plugin::ClearIDEServices();
    zant::plugin::SetGermanUI(false);
    zant::plugin::ResetUILanguageForTests();
  }

  Lines Log() { return FMain->Log(); }
  bool Logged(const std::string& ALine) {
    const Lines log = Log();
    return std::find(log.begin(), log.end(), ALine) != log.end();
  }
  // Runs action and answers every message box with the button named AButton; the boxes' texts in order.
  Lines Boxes(const std::function<void()>& AAction, const std::string& AButton = "OK") {
    Lines texts;
    vcl::TDialogDriverScope answer([&](vcl::TCustomForm& form) {
      if (auto* box = dynamic_cast<vcl::TMessageForm*>(&form)) texts.push_back(box->Message());
      vcl::ClickButton(form, AButton);
    });
    AAction();
    return texts;
  }
  // Pumps the main loop until the condition holds (a hang guard, never a timing device).
  bool PumpUntil(const std::function<bool()>& ACondition) { return FIde.PumpUntil(ACondition); }

  zant::test::TTempDir FDir{"smartsetup"};
  zant::test::TEnvironmentScope FEnv;
  ide::TestIde FIde;
  zant::host::TPluginInterfaceRegistry FRegistry;
  rtl::IntfPtr<TRecordingMain> FMain{new TRecordingMain};
};

}  // namespace smartsetuptest

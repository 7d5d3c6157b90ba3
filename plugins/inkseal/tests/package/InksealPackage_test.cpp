// The code-signing satellite loaded by the real host package into the headless IDE: what it adds and takes
// away again, its service found through the host, its menu commands, and signing after a build.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "Zant.Inkseal.Intf.h"
#include "ZantSatelliteTest.h"
#include "ide/Builder.h"
#include "ide/Projects.h"
#include "rtl/Clock.h"
#include "rtl/Json.h"
#include "rtl/MainLoop.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"
#include "vcl/StdCtrls.h"

namespace {

using Lines = std::vector<std::string>;
using namespace zant::inkseal;

// Loads the plugin into a simulated IDE and checks it from outside, through its menu, log, dialogs
// and the interfaces the host hands out. The fixture redirects the environment into the test
// folder; ConfigureSigning puts a fake signtool and settings there, and OpenSigningGroup opens a
// copied project group. Answer has to be installed before a step that opens a dialog, as it plays
// the user and records what the progress dialog showed. The tests then compare those records, the
// log and the arguments the fake tool wrote down.
template <class T>
T* Named(vcl::TComponent& root, const std::string& name) {
  return dynamic_cast<T*>(root.FindComponent(name));
}

class InksealPackage : public zant::test::TSatelliteTest {
 protected:
  InksealPackage() {
    FEnv.Set("TEMP", FDir / "Temp");
    // A token set on the machine running the tests must not influence them.
    FEnv.Clear("ZANT_SEALHOUSE_TOKEN");
    rtl::ForceDirectories(FDir / "Temp");
    Install({ZANT_INKSEAL_PLUGIN, ZANT_FRAMEWORK_PROBE});
  }

  // What the host answers the probe for I.
  template <class I>
  rtl::IntfPtr<I> HostService() {
    rtl::IntfPtr<I> result;
    // RTLD_NOLOAD only finds a library that is already loaded, so without a loaded probe the
    // result stays empty. A found handle still counts as a reference, which dlclose gives back.
    void* probe = dlopen(PluginFile("Zant_FrameworkProbe.dll").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!probe) return result;
    using TProbe = void (*)(const rtl::TGUID*, rtl::IntfPtr<rtl::IInterface>*);
    if (auto ask = reinterpret_cast<TProbe>(dlsym(probe, "ProbeHostInterface"))) {
      // Declared in the inner block, so this reference is released before dlclose.
      rtl::IntfPtr<rtl::IInterface> answer;
      ask(&I::IID, &answer);
      rtl::Supports(answer, result);
    }
    dlclose(probe);
    return result;
  }

  // A machine that can sign with the certificate-file source; the fake signtool's path.
  std::string ConfigureSigning() {
    const std::string tool = FDir / "sdk/signtool.exe";
    rtl::ForceDirectories(FDir / "sdk");
    // The fake program is reached under the name signtool.exe. Its script lies next to it, and the
    // tests read its record from the same place.
    std::filesystem::create_symlink(ZANT_FAKEPROG, tool);
    rtl::WriteFileAtomic(tool + ".script", "out Successfully signed\\n\n");
    rtl::ForceDirectories(FDir / "certs");
    rtl::WriteFileAtomic(FDir / "certs/code.pfx", "");
    // With verification off, one signing means one start of the tool, which
    // SignsAfterASuccessfulBuild counts. The long timeout suits the test clock, which Answer moves
    // 100 ms per round: 3600 seconds last 36,000 rounds, at least 18 seconds of real time.
    rtl::TJson settings = {{"provider", "certificateFile"}, {"signToolPath", tool}, {"tokenCertFile", FDir / "certs/code.pfx"},
                           {"verifyAfterSign", false}, {"timeoutSeconds", 3600}};
    rtl::ForceDirectories(FDir / "AppData/Valdrik Systems/ZANT Delphi Tools");
    rtl::JsonSaveFile(FDir / "AppData/Valdrik Systems/ZANT Delphi Tools/inkseal.json", settings);
    return tool;
  }

  std::string OpenSigningGroup() {
    // Works on a copy, so build output never lands in the fixture folder.
    std::filesystem::copy(ZANT_INKSEAL_FIXTURES "/Signing", FDir / "Signing", std::filesystem::copy_options::recursive);
    rtl::IntfPtr<ota::IOTAActionServices> actions;
    // EXPECT is used because ASSERT cannot leave a function that returns a value; the null test in
    // the next line covers a missing service.
    EXPECT_TRUE(rtl::Supports(ota::BorlandIDEServices, actions));
    EXPECT_TRUE(actions && actions->OpenProject(FDir / "Signing/Signing.groupproj", false));
    FIde.Pump();
    return FDir / "Signing";
  }

  // Answers the satellite's dialogs: the progress dialog is let to run until it closes (a failed one is
  // closed with its button); other forms go to others.
  void Answer(std::function<void(vcl::TCustomForm&)> others = {}) {
    // The scope is kept in a member, so the answers stay active after this method returns.
    FAnswer = FIde.AnswerDialogs([this, others](vcl::TCustomForm& form) {
      if (std::string(form.ClassName()) != "TfrmInksealProgress") {
        if (others) others(form);
        return;
      }
      ++FProgressDialogs;
      FProgressCaption = form.Caption();
      auto* close = Named<vcl::TButton>(form, "btnCancel");
      // Ends when the dialog closes itself, when its button turns into "Close" after a failure, or
      // when the guard runs out, so a hanging dialog cannot block the test run for good.
      for (int guard = 0; guard < 200000 && form.ModalResult() == vcl::mrNone; ++guard) {
        rtl::MainLoop::ProcessMessages();
        if (close && close->Caption() == "Close") break;
        // The tool is a real process and needs real time, while the code under test follows the
        // manual clock; each round therefore sleeps a little and moves that clock on.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        rtl::Clock::Advance(std::chrono::milliseconds(100));
      }
      // Read before the button is clicked, while the dialog still shows its last step.
      FProgressStep = Named<vcl::TLabel>(form, "lblStep")->Caption();
      if (form.ModalResult() == vcl::mrNone && close) close->Click();
    });
  }

  rtl::TManualClockScope FClock;
  std::unique_ptr<vcl::TDialogDriverScope> FAnswer;
  int FProgressDialogs = 0;
  std::string FProgressCaption, FProgressStep;
};

Lines Captions(vcl::TMenuItem* menu) {
  // A missing menu gives an empty list, so the tests fail on a comparison and not on a null
  // pointer.
  Lines captions;
  for (int i = 0; menu && i < menu->Count(); ++i) captions.push_back(menu->Items(i)->Caption());
  return captions;
}

TEST_F(InksealPackage, StartsAndStopsWithEverythingItAdded) {
  EXPECT_TRUE(Boxes([&] { ASSERT_TRUE(Load()); }).empty());
  EXPECT_TRUE(Logged("[Inkseal] [Info] Inkseal active - signs registered projects after a successful build."));
  const Lines menu = Captions(ZantMenu());
  auto at = std::find(menu.begin(), menu.end(), "Code signing for this project...");
  ASSERT_NE(at, menu.end());
  // Makes sure that two more entries follow before at[1] and at[2] are read.
  ASSERT_LE(at + 3, menu.end());
  EXPECT_EQ(at[1], "Sign the active project now");
  EXPECT_EQ(at[2], "Sign file...");
  EXPECT_NE(std::find(FIde.Ide().OptionsPagePaths().begin(), FIde.Ide().OptionsPagePaths().end(), "Zant.Inkseal"),
            FIde.Ide().OptionsPagePaths().end());
  // No project: the project commands wait for one; opening one switches them on.
  EXPECT_FALSE(ZantMenuItem("Code signing for this project...")->Enabled());
  EXPECT_FALSE(ZantMenuItem("Sign the active project now")->Enabled());
  EXPECT_TRUE(ZantMenuItem("Sign file...")->Enabled());
  OpenSigningGroup();
  EXPECT_TRUE(ZantMenuItem("Code signing for this project...")->Enabled());
  EXPECT_TRUE(ZantMenuItem("Sign the active project now")->Enabled());

  // One object behind all three interfaces, found by identity through the host.
  rtl::IntfPtr<IInksealService> service = HostService<IInksealService>();
  ASSERT_TRUE(service);
  rtl::IntfPtr<IInksealUnattended> unattended;
  rtl::IntfPtr<IInksealProjectConfig> config;
  ASSERT_TRUE(rtl::Supports(service, unattended));
  ASSERT_TRUE(rtl::Supports(service, config));
  EXPECT_TRUE(HostService<IInksealProjectConfig>());
  std::string reason;
  // Nothing is configured yet; ConfigureSigning runs only after the unload below.
  EXPECT_FALSE(service->CanSign(reason));
  const rtl::TJson answer = rtl::JsonParse(config->GetProjectConfig("Tool"));
  EXPECT_EQ(answer["description"], "Signing Tool");
  // The references must be gone before Unload, or they would be released into a library that is no
  // longer there.
  service = nullptr;
  unattended = nullptr;
  config = nullptr;

  EXPECT_TRUE(Boxes([&] { Unload(); }).empty());
  EXPECT_EQ(ZantMenu(), nullptr);
  EXPECT_TRUE(FIde.Ide().OptionsPagePaths().empty());
  // The notifiers went with it: a build and a project switch afterwards reach nothing of the satellite.
  FIde.Projects().Builder().SetShowProgress(false);
  // Signing is made possible only now, so a notifier left behind would have all it needs to open a
  // progress dialog. The count of 0 at the end shows that none did.
  ConfigureSigning();
  Answer();
  rtl::IntfPtr<ota::IOTAModuleServices> modules;
  ASSERT_TRUE(rtl::Supports(ota::BorlandIDEServices, modules));
  ASSERT_TRUE(modules->GetActiveProject()->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  FIde.Projects().SetActive(FIde.Projects().FindProject(FDir / "Signing/Apps/Viewer/Viewer.dproj"));
  EXPECT_EQ(FProgressDialogs, 0);
}

TEST_F(InksealPackage, SignsAfterASuccessfulBuild) {
  const std::string tool = ConfigureSigning();
  ASSERT_TRUE(Load());
  OpenSigningGroup();
  // Turns off the builder's own progress display for this build; the dialog counted below is the
  // plugin's.
  FIde.Projects().Builder().SetShowProgress(false);
  Answer();
  rtl::IntfPtr<ota::IOTAModuleServices> modules;
  ASSERT_TRUE(rtl::Supports(ota::BorlandIDEServices, modules));
  ASSERT_TRUE(modules->GetActiveProject()->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  EXPECT_EQ(FProgressDialogs, 1);
  EXPECT_EQ(FProgressCaption, "Code signing - Tool");
  const std::string target = FDir / "Signing/Tool/Win32/Release/Tool.exe";
  EXPECT_TRUE(Logged("[Inkseal] [Info] Tool: signing " + target));
  EXPECT_TRUE(Logged("[Inkseal] [Info] Tool: file signed."));
  const rtl::TJson starts = rtl::JsonLoadFile(tool + ".record.json");
  // The record holds one entry for each start of the fake tool, and the file to sign is the last
  // argument.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["arguments"].back(), target);
}

TEST_F(InksealPackage, MenuCommands) {
  const std::string tool = ConfigureSigning();
  ASSERT_TRUE(Load());
  OpenSigningGroup();
  const std::string other = FDir / "other/Setup.msi";
  rtl::ForceDirectories(FDir / "other");
  rtl::WriteFileAtomic(other, "");
  std::string project;
  Answer([&](vcl::TCustomForm& form) {
    const std::string cls = form.ClassName();
    if (cls == "TfrmInksealProjectOptions") {
      project = Named<vcl::TLabel>(form, "lblProject")->Caption();
      Named<vcl::TButton>(form, "btnCancel")->Click();
    } else if (cls == "TfrmInksealSignFile") {
      // The blanks around the path check the trimming: the last argument below has to be the path
      // without them.
      Named<vcl::TEdit>(form, "edtFile")->SetText(" " + other + " ");
      Named<vcl::TEdit>(form, "edtDescription")->SetText("Setup");
      Named<vcl::TButton>(form, "btnOK")->Click();
    }
  });
  ASSERT_TRUE(ClickZantMenu("Code signing for this project..."));
  EXPECT_EQ(project, "Tool.dproj");

  // Signing now needs no build and no listed configuration, but an output.
  ASSERT_TRUE(ClickZantMenu("Sign the active project now"));
  // No build has run in this test, so the output is missing. The command must log that and stop
  // before it opens a progress dialog.
  EXPECT_TRUE(Logged("[Inkseal] [Error] Tool: target file not found: " + FDir / "Signing/Tool/Win32/Release/Tool.exe"));
  EXPECT_EQ(FProgressDialogs, 0);

  ASSERT_TRUE(ClickZantMenu("Sign file..."));
  EXPECT_EQ(FProgressDialogs, 1);
  EXPECT_EQ(FProgressCaption, "Code signing - Setup.msi");
  EXPECT_TRUE(Logged("[Inkseal] [Info] Setup.msi: file signed."));
  const rtl::TJson args = rtl::JsonLoadFile(tool + ".record.json")[0]["arguments"];
  // The arguments end with /d, "Setup" and the file. Nothing stands between the description and
  // the file, which shows that the empty address was not passed on.
  EXPECT_EQ(args[args.size() - 3], "/d");
  EXPECT_EQ(args[args.size() - 2], "Setup");
  EXPECT_EQ(args.back(), other);
}

TEST_F(InksealPackage, MissingIdeServicesOnlyLeaveTheirPartOut) {
  // Both services are switched off before loading, as the plugin looks for them while it starts.
  // Only the options page may be lost; the menu and the service have to work.
  FIde.Ide().SetServiceEnabled(ota::INTAEnvironmentOptionsServices::IID, false);
  FIde.Ide().SetServiceEnabled(ota::IOTACompileServices::IID, false);
  EXPECT_TRUE(Boxes([&] { ASSERT_TRUE(Load()); }).empty());
  EXPECT_TRUE(Logged("[Inkseal] [Error] Could not register the options page - the IDE options service was not reachable."));
  EXPECT_TRUE(FIde.Ide().OptionsPagePaths().empty());
  EXPECT_NE(ZantMenuItem("Sign file..."), nullptr);
  EXPECT_TRUE(HostService<IInksealService>());
  EXPECT_TRUE(Boxes([&] { Unload(); }).empty());
}

TEST_F(InksealPackage, GermanMenu) {
  // Set before loading, so the menu entries are created in this language.
  FIde.SetLanguage("de");
  ASSERT_TRUE(Load());
  EXPECT_NE(ZantMenuItem("Code-Signierung fuer dieses Projekt..."), nullptr);
  EXPECT_NE(ZantMenuItem("Aktives Projekt jetzt signieren"), nullptr);
  EXPECT_NE(ZantMenuItem("Datei signieren..."), nullptr);
}

}  // namespace

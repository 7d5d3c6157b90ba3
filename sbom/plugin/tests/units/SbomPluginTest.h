// What the SBOM plug-in's unit tests share: a host made of the real interface registry with recording main
// functions, the headless IDE with the test's own folders, the plug-in's log routed to that host, the fixture
// projects and helpers for dialogs and pictures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "SBOM.CompileNotifier.h"
#include "SBOM.Validation.h"
#include "SBOM.DLLClient.h"
#include "Tools.Config.h"
#include "Tools.LOG.h"
#include "Zant.Main.PluginInterfaceRegistry.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.Plugin.Base.h"
#include "ZantPictures.h"
#include "ZantRecordingHost.h"
#include "ZantTest.h"
#include "Zant.OTAHelper.h"
#include "Tools.global.h"
#include "ide/Builder.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"
#include "vcl/Graphics.h"

namespace sbomplugintest {

using Lines = std::vector<std::string>;

inline std::string Joined(const Lines& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

using zant::test::TRecordingMainFunctions;

// The text of the first element of that name in an XML text ("" for an empty one), "<missing>" when there is none.
inline std::string ElementText(const std::string& xml, const std::string& name) {
  for (const std::string& empty : {"<" + name + "/>", "<" + name + " />"})
    if (xml.find(empty) != std::string::npos) return "";
  const size_t at = xml.find("<" + name + ">");
  if (at == std::string::npos) return "<missing>";
  const size_t start = at + name.size() + 2;
  return xml.substr(start, xml.find("</" + name + ">", start) - start);
}

class TSbomPluginTest : public ::testing::Test {
 protected:
  TSbomPluginTest() {
    FEnv.Set("APPDATA", FDir / "AppData");
    FEnv.Set("PROGRAMDATA", FDir / "ProgramData");
    FEnv.Set("TEMP", FDir / "Temp");
    FEnv.Clear("BDS");
    rtl::ForceDirectories(FDir / "Temp");
    FRegistry.Add(ota::BorlandIDEServices);
    FRegistry.Add(static_cast<zant::plugin::IZantMainFunctions*>(FMain.get()));
    InitPlugin(FRegistry.GetInterfaceFunc());
    zant::plugin::SetPluginName("SBOM");
    zant::sbom::SetLogCallback(&zant::sbom::HostLogCallback);
    zant::sbom::FreeSbomConfig();
    FIde.Projects().Builder().SetShowProgress(false);
  }
  ~TSbomPluginTest() override {
    zant::sbom::FreeSBOMEngine();
    zant::sbom::TSBOMCompileNotifier::CancelQueuedOpens();
    zant::sbom::SetLogCallback(nullptr);
    zant::sbom::FreeSbomConfig();
    ::Shutdown();
    InitPlugin(zant::plugin::TGetInterface());
    zant::plugin::ClearIDEServices();
    FIde.Pump();
  }

  static std::string Fixture(const std::string& name) { return std::string(ZANT_SBOMPLUGIN_FIXTURES) + "/" + name; }
  // A fixture folder copied into the test folder; its copy's path.
  std::string CopyFixture(const std::string& name, const std::string& to = "") {
    const std::string target = FDir / (to.empty() ? name : to);
    rtl::ForceDirectories(rtl::ExtractFileDir(target));
    std::filesystem::copy(Fixture(name), target, std::filesystem::copy_options::recursive);
    return target;
  }
  // The per-user folders of the SBOM tools, filled from the fixtures.
  std::string VirtualSbomDir() { return FDir / "AppData/Valdrik Systems/ZANT SBOM/VirtualSBOM"; }
  std::string ExternalModulesDir() { return FDir / "AppData/Valdrik Systems/ZANT SBOM/ExternalModules"; }

  // Opens a fixture project's copy in the IDE.
  rtl::IntfPtr<ota::IOTAProject> OpenProject(const std::string& folder, const std::string& file) {
    const std::string dir = CopyFixture(folder);
    EXPECT_TRUE(FIde.Projects().OpenProject(dir + "/" + file, false));
    FIde.Pump();
    rtl::IntfPtr<ota::IOTAModuleServices> modules = zant::plugin::IDEService<ota::IOTAModuleServices>();
    return modules ? modules->GetActiveProject() : nullptr;
  }

  Lines Log() { return FMain->Log(); }
  // The "[SBOM] [Info] " lines without that prefix.
  Lines InfoLines() {
    Lines lines;
    for (const std::string& line : FMain->Log())
      if (line.rfind("[SBOM] [Info] ", 0) == 0) lines.push_back(line.substr(14));
    return lines;
  }
  bool Logged(const std::string& text) {
    const Lines lines = InfoLines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  bool LoggedPart(const std::string& part) {
    for (const std::string& line : InfoLines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // Runs action and answers each dialog with answer(form); the texts of the message boxes in order.
  Lines Dialogs(const std::function<void()>& action, const std::function<void(vcl::TCustomForm&)>& answer) {
    Lines texts;
    auto scope = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
      if (auto* box = dynamic_cast<vcl::TMessageForm*>(&form)) texts.push_back(box->Message());
      answer(form);
    });
    action();
    return texts;
  }

  // Paints a control into a PNG of the test output folder; its path.
  static std::string Render(vcl::TWinControl* control, const std::string& name) {
    return zant::test::RenderPicture(control, name);
  }

  zant::test::TTempDir FDir{"sbomplugin"};
  zant::test::TEnvironmentScope FEnv;
  ide::TestIde FIde;
  zant::host::TPluginInterfaceRegistry FRegistry;
  rtl::IntfPtr<TRecordingMainFunctions> FMain{new TRecordingMainFunctions};
};

// The validator's errors for the document, one "rule at location: message" line each; empty when it passes.
inline std::string ValidationErrors(const rtl::TJson& document) {
  zant::sbom::TSBOMValidationResult result;
  zant::sbom::ValidateCdx(result, &document);
  std::string errors;
  for (const zant::sbom::TSBOMFinding& f : result.Findings)
    if (f.Severity == zant::sbom::fsError) errors += f.RuleId + " at " + f.Location + ": " + f.Message + "\n";
  return errors;
}

template <class T>
T* Named(vcl::TComponent& root, const std::string& name) {
  return dynamic_cast<T*>(root.FindComponent(name));
}

}  // namespace sbomplugintest

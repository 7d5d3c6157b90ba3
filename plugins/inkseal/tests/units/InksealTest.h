// What the code-signing units' tests share: a user profile in a temporary folder (settings, registry, keys,
// credentials, certificate stores, temporary files), a host whose log is recorded, the headless IDE, and a
// stand-in signtool.exe made of the fake program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Zant.Main.PluginInterfaceRegistry.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "ZantCertificates.h"
#include "ZantTest.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"
#include "win/Registry.h"

namespace inksealtest {

using Lines = std::vector<std::string>;

// The host's functions as the satellite sees them; log lines as "[source] [level] message".
class TRecordingMainFunctions : public rtl::TInterfacedObject<zant::plugin::IZantMainFunctions> {
 public:
  vcl::TMenuItem* AddMenuItem(const std::string&) override { return nullptr; }
  void RegisterInterface(const rtl::IntfPtr<rtl::IInterface>&) override {}
  void UnregisterInterface(const rtl::IntfPtr<rtl::IInterface>&) override {}
  void LogDebug(const std::string& s, const std::string& m) override { Add(s, "Debug", m); }
  void LogInfo(const std::string& s, const std::string& m) override { Add(s, "Info", m); }
  void LogWarning(const std::string& s, const std::string& m) override { Add(s, "Warning", m); }
  void LogError(const std::string& s, const std::string& m) override { Add(s, "Error", m); }
  Lines Log;

 private:
  void Add(const std::string& s, const std::string& level, const std::string& m) {
    Log.push_back("[" + s + "] [" + level + "] " + m);
  }
};

class TInksealTest : public ::testing::Test {
 protected:
  TInksealTest() {
    FEnv.Set("APPDATA", FDir / "AppData");
    FEnv.Set("PROGRAMDATA", FDir / "ProgramData");
    FEnv.Set("TEMP", FDir / "Temp");
    FEnv.Clear("ZANT_SEALHOUSE_TOKEN");
    FEnv.Clear("ProgramFiles(x86)");
    FEnv.Clear("ProgramFiles");
    FEnv.Set("PATH", "/usr/bin:/bin");
    rtl::ForceDirectories(FDir / "Temp");
    FRegistry.Add(ota::BorlandIDEServices);
    FRegistry.Add(static_cast<zant::plugin::IZantMainFunctions*>(FMain.get()));
    InitPlugin(FRegistry.GetInterfaceFunc());
    zant::plugin::SetPluginName("Inkseal");
  }
  ~TInksealTest() override {
    ::Shutdown();
    InitPlugin(zant::plugin::TGetInterface());
    zant::plugin::ClearIDEServices();
    zant::plugin::SetGermanUI(false);
  }

  const Lines& Log() const { return FMain->Log; }
  void ClearLog() { FMain->Log.clear(); }

  // A stand-in signtool.exe (the fake program under that name) in dir, answering with the script's lines.
  std::string FakeTool(const std::string& dir, const std::string& script, const std::string& name = "signtool.exe") {
    rtl::ForceDirectories(dir);
    const std::string path = dir + "/" + name;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::create_symlink(ZANT_FAKEPROG, path);
    rtl::WriteFileAtomic(path + ".script", script);
    return path;
  }
  // The starts the fake program recorded as <path>.record.json.
  static rtl::TJson Starts(const std::string& toolPath) {
    const std::string record = toolPath + ".record.json";
    return rtl::FileExists(record) ? rtl::JsonLoadFile(record) : rtl::TJson::array();
  }
  // An empty file (made with its folders).
  std::string Touch(const std::string& path, const std::string& content = {}) {
    rtl::ForceDirectories(rtl::ExtractFileDir(path));
    rtl::WriteFileAtomic(path, content);
    return path;
  }
  // The Buildhost's registry values (absent ones are left out).
  void InstallBuildhost(const std::string& farquill, const std::string& installDir, const std::string& version = "2.4.1") {
    win::TRegistry reg;
    reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("Software\\Valdrik Systems\\Zant Sealhouse", true));
    if (!farquill.empty()) reg.WriteString("FarquillDll", farquill);
    if (!installDir.empty()) reg.WriteString("InstallDir", installDir);
    if (!version.empty()) reg.WriteString("Version", version);
  }
  // The fixture group copied into the test's folder and opened in the IDE; the group's folder.
  std::string OpenSigningGroup() {
    std::filesystem::copy(ZANT_INKSEAL_FIXTURES "/Signing", FDir / "Signing", std::filesystem::copy_options::recursive);
    rtl::IntfPtr<ota::IOTAActionServices> actions;
    EXPECT_TRUE(rtl::Supports(ota::BorlandIDEServices, actions));
    EXPECT_TRUE(actions && actions->OpenProject(FDir / "Signing/Signing.groupproj", false));
    return FDir / "Signing";
  }
  // The open project of that file.
  rtl::IntfPtr<ota::IOTAProject> Project(const std::string& file) {
    rtl::IntfPtr<ota::IOTAModuleServices> modules;
    rtl::Supports(ota::BorlandIDEServices, modules);
    rtl::IntfPtr<ota::IOTAProject> project;
    if (modules) rtl::Supports(modules->FindModule(file), project);
    return project;
  }

  // The files in the temporary folder.
  Lines TempFiles() const {
    Lines names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(FDir / "Temp", ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  zant::test::TTempDir FDir{"inkseal"};
  zant::test::TEnvironmentScope FEnv;
  ide::TestIde FIde;
  zant::host::TPluginInterfaceRegistry FRegistry;
  rtl::IntfPtr<TRecordingMainFunctions> FMain{new TRecordingMainFunctions};
};

}  // namespace inksealtest

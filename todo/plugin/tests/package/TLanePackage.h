// The satellite's package tests: the host package with the todo satellite and the framework probe in
// "Plugins/", the project "App" open in the headless IDE, the service as the host answers it, and the Kanban
// stand-in's call log.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <fstream>

#include "Zant.Plugin.Contracts.h"
#include "Zant.Plugin.EventBus.h"
#include "Zant.TLane.Intf.h"
#include "ZantSatelliteTest.h"
#include "rtl/Clock.h"
#include "rtl/Json.h"

namespace tlanepackage {

using Lines = std::vector<std::string>;

class TTLanePackage : public zant::test::TSatelliteTest {
 protected:
  TTLanePackage() {
    FEnv.Set("ZANT_FAKE_KANBAN_LOG", FDir / "kanban.log");
    OpenProject("App");
  }
  // Copies a fixture project into the test folder and opens it (it becomes the active one).
  std::string OpenProject(const std::string& name) {
    rtl::ForceDirectories(FDir / name);
    for (const char* ext : {".dproj", ".dpr"})
      std::filesystem::copy_file(std::string(ZANT_TLANE_FIXTURES) + "/" + name + "/" + name + ext,
                                 FDir / (name + "/" + name + ext), std::filesystem::copy_options::overwrite_existing);
    const std::string file = FDir / (name + "/" + name + ".dproj");
    EXPECT_TRUE(FIde.Projects().OpenProject(file, false));
    return file;
  }
  void InstallSatellite(const char* kanban = nullptr) {
    Lines files = {ZANT_TLANE_PLUGIN, ZANT_FRAMEWORK_PROBE};
    if (kanban) files.push_back(kanban);
    Install(files);
  }

  // What the host answers for I (the probe must be loaded).
  template <class I>
  rtl::IntfPtr<I> HostService() {
    rtl::IntfPtr<I> result;
    void* probe = dlopen(PluginFile("Zant_FrameworkProbe.dll").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!probe) return result;
    using TProbe = void (*)(const rtl::TGUID*, rtl::IntfPtr<rtl::IInterface>*);
    if (auto ask = reinterpret_cast<TProbe>(dlsym(probe, "ProbeHostInterface"))) {
      rtl::IntfPtr<rtl::IInterface> answer;
      ask(&I::IID, &answer);
      rtl::Supports(answer, result);
    }
    dlclose(probe);
    return result;
  }
  rtl::IntfPtr<zant::tlane::ITLaneService> Service() { return HostService<zant::tlane::ITLaneService>(); }

  // The Kanban stand-in's calls so far.
  Lines KanbanLog() const {
    Lines lines;
    std::ifstream in(FDir / "kanban.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Calls an export of the loaded Kanban stand-in; false when it is not loaded.
  bool KanbanCall(const char* name, const char16_t* argument = nullptr) {
    void* board = dlopen(PluginFile("Zant_TLaneKanban.dll").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!board) return false;
    bool called = false;
    if (argument) {
      if (auto call = reinterpret_cast<void (*)(const char16_t*)>(dlsym(board, name))) {
        call(argument);
        called = true;
      }
    } else if (auto call = reinterpret_cast<void (*)()>(dlsym(board, name))) {
      call();
      called = true;
    }
    dlclose(board);
    return called;
  }
  bool KanbanLoaded() {
    void* board = dlopen(PluginFile("Zant_TLaneKanban.dll").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (board) dlclose(board);
    return board != nullptr;
  }
  // The component of that name anywhere below root (owned components, recursively), or nullptr.
  static vcl::TComponent* FindNamed(vcl::TComponent* root, const std::string& name) {
    if (!root) return nullptr;
    if (vcl::TComponent* found = root->FindComponent(name)) return found;
    for (int i = 0; i < root->ComponentCount(); ++i)
      if (vcl::TComponent* found = FindNamed(root->Components(i), name)) return found;
    return nullptr;
  }
  template <class T>
  static T* Find(vcl::TComponent* root, const std::string& name) {
    return dynamic_cast<T*>(FindNamed(root, name));
  }
  static size_t Count(const Lines& lines, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.rfind(prefix, 0) == 0;
    }));
  }

  rtl::TManualClockScope FClock;
};

}  // namespace tlanepackage

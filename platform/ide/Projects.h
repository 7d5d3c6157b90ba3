// The headless IDE's projects and project group: opening and closing them, the active project, configurations,
// platforms and options over the project files, the project's file list and its main source, and the module,
// action and project-file storage services over projects and files together.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ide/ProjectFile.h"
#include "rtl/Platform.h"
#include "toolsapi/ToolsAPI.h"

ZANT_PLATFORM_BEGIN
namespace ide {

class TIde;
class TModule;
class TModuleManager;
class TProjectManager;
class TBuilder;

class TProject : public rtl::TInterfacedObject<ota::IOTAProject, ota::IOTAProjectPlatforms> {
 public:
  TProject(TProjectManager& manager, std::unique_ptr<TProjectFile> file);
  ~TProject() override;

  // IOTAModule
  int AddNotifier(const rtl::IntfPtr<ota::IOTAModuleNotifier>& notifier) override;
  void RemoveNotifier(int index) override;
  bool CloseModule(bool forceClosed) override;
  std::string GetFileName() override { return FFile->FileName(); }
  // The main source's editor, when it is open.
  int GetModuleFileCount() override;
  rtl::IntfPtr<ota::IOTAEditor> GetModuleFileEditor(int index) override;
  void MarkModified() override;
  // Reads the project file again: forced always, otherwise only when it changed on disk and holds no unsaved
  // change.
  void Refresh(bool forceRefresh) override;
  // Writes the project file (when modified or forced) and the main source's changes.
  bool Save(bool changeName, bool forceSave) override;
  // Brings the main source's editor to the front.
  void Show() override;
  // IOTAProject
  std::string GetPersonality() override { return FFile->Personality(); }
  rtl::TGUID GetProjectGUID() override;
  rtl::IntfPtr<ota::IOTAProjectOptions> GetProjectOptions() override;
  rtl::IntfPtr<ota::IOTAProjectBuilder> GetProjectBuilder() override;
  std::string GetCurrentConfiguration() override { return FFile->ActiveConfigName(); }
  int GetModuleCount() override;
  rtl::IntfPtr<ota::IOTAModuleInfo> GetModule(int index) override;
  void GetCompleteFileList(rtl::TStrings& files) override;
  void AddFile(const std::string& fileName, bool isUnitOrForm) override;
  void AddFileWithParent(const std::string& fileName, bool isUnitOrForm, const std::string& parent) override;
  void RemoveFile(const std::string& fileName) override;
  bool Rename(const std::string& oldFileName, const std::string& newFileName) override;
  // IOTAProjectPlatforms (GetCurrentPlatform serves IOTAProject too)
  void AddPlatform(const std::string& platform) override;
  std::string GetCurrentPlatform() override { return FFile->ActivePlatform(); }
  void SetCurrentPlatform(const std::string& platform) override;
  bool GetEnabled(const std::string& platform) override;
  void SetEnabled(const std::string& platform, bool enabled) override;
  std::vector<std::string> GetEnabledPlatforms() override;
  std::vector<std::string> GetPlatforms() override;
  std::vector<std::string> GetSupportedPlatforms() override { return FFile->SupportedPlatforms(); }

  // ---- the IDE's side ----
  TProjectManager& Manager() const { return FManager; }
  TProjectFile& File() const { return *FFile; }
  const std::string& FileName() const { return FFile->FileName(); }
  bool Closed() const { return FClosed; }
  bool Modified() const { return FModified; }
  // The project file changed in memory: modified, the module notifiers told.
  void Changed();
  // Raises EInvalidOperation once the project is closed.
  void CheckOpen() const;
  // The open module of the main source, nullptr when it is not open.
  TModule* SourceModule() const;
  // Makes the configuration active (its node for the current platform made when missing).
  void ActivateConfiguration(const std::string& key);
  // The full path of the file a build writes for the active configuration and platform.
  std::string TargetFile() const;
  // Closed: the notifiers are told it is gone.
  void Detach();
  void SetDiskTime(std::chrono::system_clock::time_point t) { FDiskTime = t; }

 private:
  void AddProjectFile(const std::string& fileName, bool isUnitOrForm, const std::string& parent);
  // Runs edit on the main source's text (opening it when it is not open) and writes the result back as one undo
  // step; nothing when the project has no main source.
  template <class F>
  void EditSource(F&& edit);
  template <class F>
  void EachNotifier(const char* what, F&& f);
  TProjectManager& FManager;
  std::unique_ptr<TProjectFile> FFile;
  bool FModified = false;
  bool FClosed = false;
  std::map<int, rtl::IntfPtr<ota::IOTAModuleNotifier>> FNotifiers;
  int FNextNotifier = 0;
  std::chrono::system_clock::time_point FDiskTime{};
  rtl::TGUID FGuid{};
};

class TProjectGroup : public rtl::TInterfacedObject<ota::IOTAProjectGroup> {
 public:
  // An untitled group has no file on disk and is never written.
  TProjectGroup(TProjectManager& manager, std::unique_ptr<TGroupFile> file, bool untitled);
  ~TProjectGroup() override;

  // IOTAModule
  int AddNotifier(const rtl::IntfPtr<ota::IOTAModuleNotifier>& notifier) override;
  void RemoveNotifier(int index) override;
  // Closes the group with every project in it.
  bool CloseModule(bool forceClosed) override;
  std::string GetFileName() override { return FFile->FileName(); }
  int GetModuleFileCount() override { return 0; }
  rtl::IntfPtr<ota::IOTAEditor> GetModuleFileEditor(int) override { return nullptr; }
  void MarkModified() override;
  void Refresh(bool) override {}
  // Writes the group file; false for an untitled group (there is no Save As here).
  bool Save(bool changeName, bool forceSave) override;
  void Show() override {}
  // IOTAProjectGroup
  int GetProjectCount() override { return static_cast<int>(FProjects.size()); }
  rtl::IntfPtr<ota::IOTAProject> GetProject(int index) override;
  rtl::IntfPtr<ota::IOTAProject> GetActiveProject() override;
  void SetActiveProject(const rtl::IntfPtr<ota::IOTAProject>& project) override;
  void RemoveProject(const rtl::IntfPtr<ota::IOTAProject>& project) override;

  // ---- the IDE's side ----
  TGroupFile& File() const { return *FFile; }
  bool Untitled() const { return FUntitled; }
  bool Modified() const { return FModified; }
  const std::vector<rtl::IntfPtr<TProject>>& Projects() const { return FProjects; }
  bool Contains(const TProject* project) const;
  // Membership; a titled group's file follows (unless told otherwise) and the group becomes modified.
  void Add(TProject* project);
  void Remove(TProject* project, bool updateFile = true);
  void Detach();

 private:
  TProjectManager& FManager;
  std::unique_ptr<TGroupFile> FFile;
  bool FUntitled;
  bool FModified = false;
  bool FDetached = false;  // closed: the manager may be gone
  std::vector<rtl::IntfPtr<TProject>> FProjects;
  std::map<int, rtl::IntfPtr<ota::IOTAModuleNotifier>> FNotifiers;
  int FNextNotifier = 0;
};

// The open projects and the group, the active project, and the services that see projects and files together.
class TProjectManager {
 public:
  explicit TProjectManager(TIde& ide);
  ~TProjectManager();
  TProjectManager(const TProjectManager&) = delete;
  TProjectManager& operator=(const TProjectManager&) = delete;

  TIde& Ide() const { return FIde; }
  TModuleManager& Modules() const;
  TBuilder& Builder() const { return *FBuilder; }
  // The service objects this part of the IDE answers, by interface.
  std::vector<std::pair<rtl::TGUID, rtl::IInterface*>> Services() const;

  // See IOTAActionServices.OpenProject and OpenFile.
  bool OpenProject(const std::string& fileName, bool newGroup);
  bool OpenFile(const std::string& fileName);
  // Whether OpenFile hands the file to OpenProject.
  static bool IsProjectFile(const std::string& fileName);

  TProjectGroup* Group() const { return FGroup.get(); }
  TProject* Active() const { return FActive; }
  // Every open project, the group's in group order first.
  std::vector<TProject*> OpenProjects() const;
  // The open project of that file (its full path or its main source, letter case ignored).
  TProject* FindProject(const std::string& fileName) const;
  // Makes an open project the active one and tells the IDE notifiers (ofnActiveProjectChanged).
  void SetActive(TProject* project);

  // As CloseModule: force asks nothing and takes no veto. False when the project or group stays open.
  bool CloseProject(TProject* project, bool force);
  bool CloseGroup(bool force);
  // Projects, group and files.
  bool CloseAll(bool force);
  // Saves every modified file, project and group; one that raises does not stop the others and the first
  // error is raised once all were tried.
  void SaveAll();
  bool AnyModified() const;

  // ---- the module list as IOTAModuleServices shows it: the group, the projects, then the files ----
  int ModuleCount() const;
  rtl::IntfPtr<ota::IOTAModule> Module(int index) const;
  rtl::IntfPtr<ota::IOTAModule> FindModule(const std::string& fileName) const;

 private:
  friend class TProjectGroup;
  TProject* LoadProject(const std::string& path);
  bool OpenGroup(const std::string& path);
  // The neighbour of project in the group (the next one, else the one before), nullptr when there is none.
  TProject* Neighbour(const TProject* project) const;
  TIde& FIde;
  std::vector<rtl::IntfPtr<TProject>> FProjects;  // opening order
  rtl::IntfPtr<TProjectGroup> FGroup;
  TProject* FActive = nullptr;
  bool FClosingGroup = false;
  std::unique_ptr<TBuilder> FBuilder;
  rtl::IntfPtr<rtl::IInterface> FModuleServices, FActionServices, FStorageServices;
};

}  // namespace ide
ZANT_PLATFORM_END

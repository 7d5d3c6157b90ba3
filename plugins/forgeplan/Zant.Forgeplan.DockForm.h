// The build manager window: the build profiles of the active project and the group profiles of the open
// group, buttons that clean, make or build the selected profile, and the steps of the current run. It owns the
// plug-in's one build run; the service starts and reads runs through the window's class functions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Zant.Forgeplan.Plan.h"
#include "Zant.Forgeplan.Runner.h"
#include "Zant.Forgeplan.SettingsStore.h"
#include "Zant.OTAHelper.BaseFrame.h"
#include "Zant.OTAHelper.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace zant::forgeplan {

class TfrmForgeplanFrame : public plugin::TBaseFrame {
 public:
  explicit TfrmForgeplanFrame(vcl::TComponent* AOwner);
  void BeforeDestruction() override;

  vcl::TPageControl* pgcProfiles;
  vcl::TTabSheet* tsProject;
  vcl::TLabel* lblProject;
  vcl::TListView* lvProjectProfiles;
  vcl::TButton* btnProjectClean;
  vcl::TButton* btnProjectMake;
  vcl::TButton* btnProjectBuild;
  vcl::TButton* btnProjectEdit;
  vcl::TTabSheet* tsGroup;
  vcl::TLabel* lblGroup;
  vcl::TListView* lvGroupProfiles;
  vcl::TButton* btnGroupClean;
  vcl::TButton* btnGroupMake;
  vcl::TButton* btnGroupBuild;
  vcl::TButton* btnGroupEdit;
  vcl::TCheckBox* chkStopOnError;
  vcl::TButton* btnCancel;
  vcl::TButton* btnRefresh;
  vcl::TListView* lvSteps;
  vcl::TLabel* lblRunState;
  vcl::TTimer* tmrWatch;

  TBuildRun* Run() const { return FRun.get(); }
  int RunId() const { return FRunId; }
  // Starts the plan (whose ownership passes here) when no run is going and it can run; otherwise false with
  // the messages that say why.
  bool StartPlan(std::unique_ptr<TBuildPlan> APlan, bool AStopOnError, std::vector<std::string>& AMessages);
  void RequestCancel();
  // Both tabs read again.
  void Reload();

 private:
  void BuildControls();
  vcl::TButton* AddButton(vcl::TWinControl* AParent, const char* AName, const char* ACaption, const char* AHint,
                          int ALeft, vcl::TNotifyEvent AOnClick);
  void RefreshProject();
  void RefreshGroup();
  void ShowNotes(vcl::TLabel* ALabel, const std::string& AText, const std::vector<std::string>& ANotes);
  void UpdateStepRow(int AIndex);
  void UpdateRunView();
  void StartFromButtons(std::unique_ptr<TBuildPlan> APlan);
  // Clean and Build buttons give their mode; any other sender gives Make.
  TBuildMode ModeOfButton(vcl::TObject* ASender) const;

  void ProfilesSelectItem(vcl::TObject* Sender, vcl::TListItem* Item, bool Selected);
  void ProjectActionClick(vcl::TObject* Sender);
  void GroupActionClick(vcl::TObject* Sender);
  void btnProjectEditClick(vcl::TObject* Sender);
  void btnGroupEditClick(vcl::TObject* Sender);
  void btnCancelClick(vcl::TObject* Sender);
  void btnRefreshClick(vcl::TObject* Sender);
  void tmrWatchTimer(vcl::TObject* Sender);
  void RunStepStarted(TBuildRun* ARun, int AIndex);
  void RunStepFinished(TBuildRun* ARun, int AIndex);
  void RunFinished(vcl::TObject* Sender);

  std::unique_ptr<TBuildRun> FRun;
  std::unique_ptr<TSettingsStore> FStore;
  std::unique_ptr<TProjectSettings> FProjectSettings;
  std::unique_ptr<TGroupSettings> FGroupSettings;
  std::string FShownProject;
  std::string FShownGroup;
  int FRunId = 0;
};

class TfrmForgeplan : public plugin::TDockableFormBase<TfrmForgeplanFrame, TfrmForgeplan> {
 public:
  std::string GetCaption() override;
  std::string GetIdentifier() override { return "ValdrikSystems.Forgeplan.Window"; }

  // The service's view of the window; all act on the live frame.
  // Shows the window, creating it when needed; true when a frame exists afterwards.
  static bool EnsureShown();
  static void ReloadSettings();
  // The frame's run and the id of its last run; nullptr and 0 without a frame.
  static TBuildRun* CurrentRun(int& ARunId);
  static bool RunActive(int& ARunId);
  // The new run's id, or 0 with the reasons in AErrors. The plan's ownership passes here in any case.
  static int StartRun(std::unique_ptr<TBuildPlan> APlan, bool AStopOnError, std::vector<std::string>& AErrors);
  static bool CancelRun();
};

// The live frame, nullptr while the window is not open.
TfrmForgeplanFrame* ActiveForgeplanFrame();

}  // namespace zant::forgeplan

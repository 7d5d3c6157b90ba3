// The build manager window.
#include "Zant.Forgeplan.DockForm.h"

#include "Zant.CompLib.MdHint.h"
#include "Zant.Forgeplan.GroupProfilesForm.h"
#include "Zant.Forgeplan.ProjectProfilesForm.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"
#include "win/Paths.h"

namespace zant::forgeplan {
namespace {

using plugin::Loc;
using plugin::LocFmt;

// Shows the build profiles of the active project and of the open group, turns a button click into
// a build plan, and follows the steps of the run while they execute. Plans from the buttons and
// plans from the static functions of TfrmForgeplan meet in StartPlan, which alone starts the
// frame's TBuildRun. The run's events then repaint the step rows, and UpdateRunView derives the
// button states and the state line. A timer notices when another project or group becomes current.
// The static functions reach the frame through GActiveFrame, which is null while no frame is
// alive.
TfrmForgeplanFrame* GActiveFrame = nullptr;
// Run ids count from 1 over every frame while the plug-in is loaded.
int GRunCounter = 0;

// The separator goes before each item but the first, so {"a", "b"} with ", " gives "a, b" and an
// empty list gives an empty string.
std::string JoinLines(const std::vector<std::string>& AItems, const std::string& ASeparator) {
  std::string out;
  for (size_t i = 0; i < AItems.size(); ++i) out += (i ? ASeparator : "") + AItems[i];
  return out;
}

rtl::IntfPtr<ota::IOTAModuleServices> Modules() { return plugin::IDEService<ota::IOTAModuleServices>(); }

// Null both when the module service is missing and when no project is active, so callers test the
// result. The frame asks again on each use and keeps only the file name between calls.
TProject ActiveProject() {
  rtl::IntfPtr<ota::IOTAModuleServices> modules = Modules();
  return modules ? modules->GetActiveProject() : nullptr;
}

TGroup MainGroup() {
  rtl::IntfPtr<ota::IOTAModuleServices> modules = Modules();
  return modules ? modules->GetMainProjectGroup() : nullptr;
}

// Shared by the profile lists and the step list. The column pairs are caption and width; the first
// column shows an item's caption and the later ones its SubItems in the same order. With alClient
// the list takes the room its aligned siblings leave.
vcl::TListView* NewList(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName,
                        const std::vector<std::pair<const char*, int>>& AColumns) {
  auto* list = new vcl::TListView(AOwner);
  list->SetName(AName);
  list->SetParent(AParent);
  list->SetAlign(vcl::alClient);
  list->SetViewStyle(vcl::vsReport);
  list->SetRowSelect(true);
  list->SetReadOnly(true);
  for (auto& [caption, width] : AColumns) {
    vcl::TListColumn* column = list->Columns()->Add();
    column->SetCaption(caption);
    column->SetWidth(width);
  }
  return list;
}

// A bar of buttons; ATop places it among the controls aligned to the same side.
vcl::TPanel* NewBar(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName, vcl::TAlign AAlign, int ATop) {
  auto* bar = new vcl::TPanel(AOwner);
  bar->SetName(AName);
  bar->SetParent(AParent);
  // The position is set before the alignment because the VCL stacks controls of one side by their
  // position. The run bar at top 250 therefore lands below the 240 high page control.
  bar->SetBounds(0, ATop, AParent->ClientWidth(), 36);
  bar->SetAlign(AAlign);
  // Naming a VCL panel also puts the name in its caption, so it is blanked here.
  bar->SetCaption("");
  bar->SetBevelOuter(vcl::bvNone);
  bar->SetParentColor(true);
  return bar;
}

// Wraps click actions so that a std::exception ends in a message box instead of leaving the event
// handler. The rest of the action is skipped, so a plan that fails to build never reaches
// StartFromButtons.
template <class F>
void ShowErrors(F&& AAction) {
  try {
    AAction();
  } catch (const std::exception& e) {
    vcl::MessageDlg(e.what(), vcl::mtError, {vcl::mbOK});
  }
}

}  // namespace

TfrmForgeplanFrame* ActiveForgeplanFrame() { return GActiveFrame; }

// ---- the frame -------------------------------------------------------------------------------------------

TfrmForgeplanFrame::TfrmForgeplanFrame(vcl::TComponent* AOwner) : plugin::TBaseFrame(AOwner) {
  SetName("frmForgeplanFrame");
  // The store, the settings and the run are created before the controls because RefreshProject,
  // RefreshGroup and UpdateRunView use them without a null check.
  FStore = std::make_unique<TSettingsStore>();
  FProjectSettings = std::make_unique<TProjectSettings>();
  FGroupSettings = std::make_unique<TGroupSettings>();
  FRun = std::make_unique<TBuildRun>();
  // The run reports progress only through these three events; nothing in the frame polls it for
  // finished steps.
  FRun->OnStepStarted = TBuildStepEvent::Bind<&TfrmForgeplanFrame::RunStepStarted>(this);
  FRun->OnStepFinished = TBuildStepEvent::Bind<&TfrmForgeplanFrame::RunStepFinished>(this);
  FRun->OnFinished = vcl::TNotifyEvent::Bind<&TfrmForgeplanFrame::RunFinished>(this);
  BuildControls();
  pgcProfiles->SetActivePage(tsProject);
  // Translation comes before the refreshes, so that computed captions such as the project name and
  // the run state are written last.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
  RefreshProject();
  RefreshGroup();
  UpdateRunView();
  // Set as the last step, so the static functions of TfrmForgeplan cannot see a half-built frame.
  // If a second frame is created, the newest one becomes the active one.
  GActiveFrame = this;
}

void TfrmForgeplanFrame::BeforeDestruction() {
  // The comparison keeps a newer frame registered when an older one is destroyed after it.
  if (GActiveFrame == this) GActiveFrame = nullptr;
  // The timer handler calls the refresh methods, which need the store and the settings released
  // below, so it is stopped first.
  tmrWatch->SetEnabled(false);
  FRun.reset();
  lvProjectProfiles->Items()->Clear();
  lvGroupProfiles->Items()->Clear();
  // Profile rows hold raw pointers to the profiles in these settings, so the settings are released
  // only after the rows are cleared.
  FProjectSettings.reset();
  FGroupSettings.reset();
  FStore.reset();
  plugin::TBaseFrame::BeforeDestruction();
}

vcl::TButton* TfrmForgeplanFrame::AddButton(vcl::TWinControl* AParent, const char* AName, const char* ACaption,
                                            const char* AHint, int ALeft, vcl::TNotifyEvent AOnClick) {
  auto* button = new vcl::TButton(this);
  button->SetName(AName);
  button->SetParent(AParent);
  // The width depends on the length of the untranslated caption: "Edit profiles..." has 16
  // characters and gets 120, "Refresh" has 7 and gets 76. The callers' left positions rely on
  // this, e.g. 4, 84 and 164 leave gaps of 4 between narrow buttons.
  button->SetBounds(ALeft, 5, std::string(ACaption).size() > 8 ? 120 : 76, 26);
  button->SetCaption(ACaption);
  button->SetHint(AHint);
  button->OnClick = AOnClick;
  return button;
}

void TfrmForgeplanFrame::BuildControls() {
  SetWidth(780);
  SetHeight(560);
  using E = vcl::TNotifyEvent;
  pgcProfiles = new vcl::TPageControl(this);
  pgcProfiles->SetName("pgcProfiles");
  pgcProfiles->SetParent(this);
  pgcProfiles->SetAlign(vcl::alTop);
  pgcProfiles->SetHeight(240);

  // Builds one tab with its heading label and stores both in the members passed by reference. The
  // label shows hints because ShowNotes puts the note texts in its tooltip.
  auto page = [&](vcl::TTabSheet*& sheet, const char* sheetName, const char* caption, vcl::TLabel*& label,
                  const char* labelName, const char* labelText) {
    sheet = new vcl::TTabSheet(this);
    sheet->SetName(sheetName);
    sheet->SetPageControl(pgcProfiles);
    sheet->SetCaption(caption);
    label = new vcl::TLabel(this);
    label->SetName(labelName);
    label->SetParent(sheet);
    label->SetAlign(vcl::alTop);
    label->SetCaption(labelText);
    label->SetShowHint(true);
  };
  page(tsProject, "tsProject", "Current project", lblProject, "lblProject", "No project open");
  vcl::TPanel* projectBar = NewBar(this, tsProject, "pnlProjectButtons", vcl::alBottom, 200);
  lvProjectProfiles = NewList(this, tsProject, "lvProjectProfiles", {{"Profile", 160}, {"Platform / configuration", 360}});
  // The three action buttons share one handler, and ModeOfButton tells them apart by comparing the
  // sender with these members. A new action button needs an entry there, or it acts as Make.
  btnProjectClean = AddButton(projectBar, "btnProjectClean", "Clean",
                              "Delete the output of every checked platform/configuration of the selected profile", 4,
                              E::Bind<&TfrmForgeplanFrame::ProjectActionClick>(this));
  btnProjectMake = AddButton(projectBar, "btnProjectMake", "Make",
                             "Compile what changed, for every checked platform/configuration of the selected profile",
                             84, E::Bind<&TfrmForgeplanFrame::ProjectActionClick>(this));
  btnProjectBuild = AddButton(projectBar, "btnProjectBuild", "Build",
                              "Recompile everything, for every checked platform/configuration of the selected profile",
                              164, E::Bind<&TfrmForgeplanFrame::ProjectActionClick>(this));
  btnProjectEdit = AddButton(projectBar, "btnProjectEdit", "Edit profiles...",
                             "Create, rename and delete the build profiles of the active project", 260,
                             E::Bind<&TfrmForgeplanFrame::btnProjectEditClick>(this));

  page(tsGroup, "tsGroup", "Group", lblGroup, "lblGroup", "No project group open");
  vcl::TPanel* groupBar = NewBar(this, tsGroup, "pnlGroupButtons", vcl::alBottom, 200);
  lvGroupProfiles = NewList(this, tsGroup, "lvGroupProfiles", {{"Profile", 160}, {"Projects", 360}});
  btnGroupClean = AddButton(groupBar, "btnGroupClean", "Clean", "Delete the output of every project in the selected group profile",
                            4, E::Bind<&TfrmForgeplanFrame::GroupActionClick>(this));
  btnGroupMake = AddButton(groupBar, "btnGroupMake", "Make",
                           "Compile what changed, for every project in the selected group profile", 84,
                           E::Bind<&TfrmForgeplanFrame::GroupActionClick>(this));
  btnGroupBuild = AddButton(groupBar, "btnGroupBuild", "Build",
                            "Recompile everything, for every project in the selected group profile", 164,
                            E::Bind<&TfrmForgeplanFrame::GroupActionClick>(this));
  btnGroupEdit = AddButton(groupBar, "btnGroupEdit", "Edit profiles...",
                           "Create, rename and delete the group profiles and choose a project profile per project", 260,
                           E::Bind<&TfrmForgeplanFrame::btnGroupEditClick>(this));
  // Both lists report selection changes to the same handler, since the action buttons of either
  // tab are enabled only while its list has a selected row.
  lvProjectProfiles->OnSelectItem = vcl::TLVSelectItemEvent::Bind<&TfrmForgeplanFrame::ProfilesSelectItem>(this);
  lvGroupProfiles->OnSelectItem = vcl::TLVSelectItemEvent::Bind<&TfrmForgeplanFrame::ProfilesSelectItem>(this);

  vcl::TPanel* runBar = NewBar(this, this, "pnlRun", vcl::alTop, 250);
  chkStopOnError = new vcl::TCheckBox(this);
  chkStopOnError->SetName("chkStopOnError");
  chkStopOnError->SetParent(runBar);
  chkStopOnError->SetBounds(6, 9, 200, 20);
  chkStopOnError->SetCaption("Stop on first error");
  chkStopOnError->SetHint("After a failed step the remaining steps are not run");
  chkStopOnError->SetChecked(true);
  chkStopOnError->SetParentColor(true);
  btnCancel = AddButton(runBar, "btnCancel", "Cancel", "Stops the run after the step that is building now", 220,
                        E::Bind<&TfrmForgeplanFrame::btnCancelClick>(this));
  // UpdateRunView enables this button while a run is going and disables it again afterwards.
  btnCancel->SetEnabled(false);
  btnRefresh = AddButton(runBar, "btnRefresh", "Refresh",
                         "Reads the profiles of the active project and of the group again - after changes made outside "
                         "this window",
                         300, E::Bind<&TfrmForgeplanFrame::btnRefreshClick>(this));

  lblRunState = new vcl::TLabel(this);
  lblRunState->SetName("lblRunState");
  lblRunState->SetParent(this);
  lblRunState->SetAlign(vcl::alBottom);
  lblRunState->SetCaption("No run yet");
  // The column order is a contract with UpdateStepRow: the caption fills "Step" and the six
  // SubItems fill the others from left to right.
  lvSteps = NewList(this, this, "lvSteps",
                    {{"Step", 220}, {"Action", 60}, {"Status", 100}, {"Duration", 70}, {"E/W/H", 70}, {"Version", 90},
                     {"Message", 400}});

  tmrWatch = new vcl::TTimer(this);
  tmrWatch->SetName("tmrWatch");
  // In milliseconds, so a switch to another project or group shows up after about a second.
  tmrWatch->SetInterval(1000);
  tmrWatch->SetOnTimer(E::Bind<&TfrmForgeplanFrame::tmrWatchTimer>(this));
  tmrWatch->SetEnabled(true);
}

// With notes, the label tells their number and the tooltip lists them one per line, each with a
// leading dash. Three notes turn "Project: App.dproj" into "Project: App.dproj - 3 note(s), see
// tooltip".
void TfrmForgeplanFrame::ShowNotes(vcl::TLabel* ALabel, const std::string& AText, const std::vector<std::string>& ANotes) {
  if (ANotes.empty()) {
    ALabel->SetCaption(AText);
    // Clears the tooltip, which may still hold the notes of an earlier refresh.
    ALabel->SetHint("");
    return;
  }
  ALabel->SetCaption(AText + LocFmt("Dock.MessageCount", " - %d note(s), see tooltip", static_cast<int>(ANotes.size())));
  ALabel->SetHint("- " + JoinLines(ANotes, "\r\n- "));
}

// Reads the active project's profiles again and rebuilds the list, keeping the selection by
// profile name. Load and check problems end up as notes on the label, so a refresh from the timer
// opens no dialog.
void TfrmForgeplanFrame::RefreshProject() {
  vcl::TListItem* selected = lvProjectProfiles->Selected();
  // The caption is copied now because clearing the list destroys the selected item.
  const std::string remembered = selected ? selected->Caption() : std::string();
  lvProjectProfiles->Items()->BeginUpdate();
  lvProjectProfiles->Items()->Clear();
  // Cleared after the rows, whose Data pointers refer to profiles owned by these settings.
  FProjectSettings->Clear();
  TProject project = ActiveProject();
  if (!project) {
    // An empty name equals what tmrWatchTimer compares with when no project is open, so the timer
    // does not refresh again on each tick.
    FShownProject.clear();
    ShowNotes(lblProject, Loc("Dock.NoProject", "No project open"), {});
  } else {
    // Recorded before loading, so a project whose settings fail to load is not loaded again every
    // second by the timer.
    FShownProject = project->GetFileName();
    std::vector<std::string> notes;
    try {
      notes = FStore->LoadProject(project, *FProjectSettings);
      // Skipped when loading throws; the label then carries the exception text alone, and the
      // profiles read so far are still listed.
      const std::vector<std::string> checks = FStore->CheckProject(project, *FProjectSettings);
      notes.insert(notes.end(), checks.begin(), checks.end());
    } catch (const std::exception& e) {
      // A window refresh is an entry from the IDE: the problem becomes a note.
      notes.push_back(e.what());
    }
    ShowNotes(lblProject, LocFmt("Dock.ProjectCaption", "Project: %s", rtl::ExtractFileName(FShownProject)), notes);
    for (auto& profile : FProjectSettings->Profiles()) {
      vcl::TListItem* item = lvProjectProfiles->Items()->Add();
      item->SetCaption(profile->Name());
      std::vector<std::string> cells;
      // Gives a cell text such as "Win32/Debug, Win64/Release".
      for (auto& c : profile->Cells()) cells.push_back(c.Platform + "/" + c.Config);
      item->SubItems()->Add(JoinLines(cells, ", "));
      // A borrowed pointer, valid until FProjectSettings is next cleared or released.
      // ProjectActionClick reads the profile name through it.
      item->SetData(profile.get());
    }
  }
  lvProjectProfiles->Items()->EndUpdate();
  vcl::TListItems* items = lvProjectProfiles->Items();
  // The earlier profile is looked for without regard to case. If it is gone or was renamed, or
  // nothing was selected, the first row is taken; an empty list leaves no selection.
  vcl::TListItem* select = nullptr;
  for (int i = 0; i < items->Count() && !select; ++i)
    if (!remembered.empty() && rtl::SameText(items->Item(i)->Caption(), remembered)) select = items->Item(i);
  if (!select && items->Count() > 0) select = items->Item(0);
  if (select) select->SetSelected(true);
  // Called explicitly because a list that stays empty selects nothing, yet the buttons and the
  // shown project may have changed.
  UpdateRunView();
}

// Works like RefreshProject, but for the main project group: FGroupSettings owns the profiles and
// FShownGroup is the name the timer compares with.
void TfrmForgeplanFrame::RefreshGroup() {
  vcl::TListItem* selected = lvGroupProfiles->Selected();
  const std::string remembered = selected ? selected->Caption() : std::string();
  lvGroupProfiles->Items()->BeginUpdate();
  lvGroupProfiles->Items()->Clear();
  FGroupSettings->Clear();
  TGroup group = MainGroup();
  if (!group) {
    FShownGroup.clear();
    ShowNotes(lblGroup, Loc("Dock.NoGroup", "No project group open"), {});
  } else {
    // Set before the load for the same reason as in RefreshProject: a failing group is not tried
    // again on each tick.
    FShownGroup = group->GetFileName();
    std::vector<std::string> notes;
    try {
      notes = FStore->LoadGroup(group, *FGroupSettings);
      const std::vector<std::string> checks = FStore->CheckGroup(group, *FGroupSettings);
      notes.insert(notes.end(), checks.begin(), checks.end());
    } catch (const std::exception& e) {
      notes.push_back(e.what());
    }
    ShowNotes(lblGroup, LocFmt("Dock.GroupCaption", "Group: %s", rtl::ExtractFileName(FShownGroup)), notes);
    for (auto& profile : FGroupSettings->Profiles()) {
      vcl::TListItem* item = lvGroupProfiles->Items()->Add();
      item->SetCaption(profile->Name());
      std::vector<std::string> projects;
      // Each item becomes the project's bare file name with the chosen profile behind it, e.g.
      // sub/App.dproj with profile Nightly shows as "App (Nightly)".
      for (auto& i : profile->Items())
        projects.push_back(rtl::Format("%s (%s)", rtl::ChangeFileExt(rtl::ExtractFileName(win::ToNativePath(i.ProjectPath)), ""),
                                       i.ProfileName));
      item->SubItems()->Add(JoinLines(projects, ", "));
      // Borrowed from FGroupSettings; the rows must be cleared before those settings are.
      item->SetData(profile.get());
    }
  }
  lvGroupProfiles->Items()->EndUpdate();
  vcl::TListItems* items = lvGroupProfiles->Items();
  vcl::TListItem* select = nullptr;
  for (int i = 0; i < items->Count() && !select; ++i)
    if (!remembered.empty() && rtl::SameText(items->Item(i)->Caption(), remembered)) select = items->Item(i);
  if (!select && items->Count() > 0) select = items->Item(0);
  if (select) select->SetSelected(true);
  UpdateRunView();
}

void TfrmForgeplanFrame::Reload() {
  RefreshProject();
  RefreshGroup();
}

// Only file names are compared, without regard to case. Profiles changed inside the same project
// or group go unnoticed here and need Reload, which the Refresh button and ReloadSettings call.
void TfrmForgeplanFrame::tmrWatchTimer(vcl::TObject*) {
  TProject project = ActiveProject();
  if (!rtl::SameText(project ? project->GetFileName() : std::string(), FShownProject)) RefreshProject();
  TGroup group = MainGroup();
  if (!rtl::SameText(group ? group->GetFileName() : std::string(), FShownGroup)) RefreshGroup();
}

void TfrmForgeplanFrame::ProfilesSelectItem(vcl::TObject*, vcl::TListItem*, bool) { UpdateRunView(); }

TBuildMode TfrmForgeplanFrame::ModeOfButton(vcl::TObject* ASender) const {
  if (ASender == btnProjectClean || ASender == btnGroupClean) return bmClean;
  if (ASender == btnProjectBuild || ASender == btnGroupBuild) return bmBuild;
  return bmMake;
}

// Does nothing without an open project and a selected row. The profile name is copied out of the
// row, so the planner gets a name and no pointer into FProjectSettings.
void TfrmForgeplanFrame::ProjectActionClick(vcl::TObject* Sender) {
  TProject project = ActiveProject();
  vcl::TListItem* row = lvProjectProfiles->Selected();
  if (!project || !row || !row->Data()) return;
  const std::string profile = static_cast<TProjectProfile*>(row->Data())->Name();
  const TBuildMode mode = ModeOfButton(Sender);
  ShowErrors([&] {
    TBuildPlanner planner;
    StartFromButtons(planner.PlanProject(project, profile, mode));
  });
}

// The group counterpart of ProjectActionClick; its rows carry TGroupProfile pointers, so the cast
// must match what RefreshGroup stored.
void TfrmForgeplanFrame::GroupActionClick(vcl::TObject* Sender) {
  TGroup group = MainGroup();
  vcl::TListItem* row = lvGroupProfiles->Selected();
  if (!group || !row || !row->Data()) return;
  const std::string profile = static_cast<TGroupProfile*>(row->Data())->Name();
  const TBuildMode mode = ModeOfButton(Sender);
  ShowErrors([&] {
    TBuildPlanner planner;
    StartFromButtons(planner.PlanGroup(group, profile, mode));
  });
}

// Button starts take the stop-on-error choice from the check box, whereas StartRun gets it from
// its caller. A refusal is shown here in a dialog, while StartPlan itself only returns the
// messages.
void TfrmForgeplanFrame::StartFromButtons(std::unique_ptr<TBuildPlan> APlan) {
  std::vector<std::string> messages;
  if (!StartPlan(std::move(APlan), chkStopOnError->Checked(), messages))
    vcl::MessageDlg(Loc("Dock.PlanRefused", "The run cannot start:") + "\r\n" + JoinLines(messages, "\r\n"), vcl::mtWarning,
                    {vcl::mbOK});
}

bool TfrmForgeplanFrame::StartPlan(std::unique_ptr<TBuildPlan> APlan, bool AStopOnError,
                                   std::vector<std::string>& AMessages) {
  AMessages.clear();
  // Tested before anything is changed, so a refused second plan leaves the rows and the id of the
  // active run as they are.
  if (FRun->Running()) {
    AMessages.push_back(Loc("Dock.RunActive", "A build run is already active."));
    APlan.reset();
    UpdateRunView();
    return false;
  }
  if (APlan && APlan->CanRun()) {
    FRun->Start(*APlan, AStopOnError);
    // Only a started run uses up a number: after two starts with a refusal between them, the ids
    // are 1 and 2.
    FRunId = ++GRunCounter;
    lvSteps->Items()->BeginUpdate();
    lvSteps->Items()->Clear();
    // One empty row per result is added first and filled afterwards, because UpdateStepRow ignores
    // an index that has no row yet.
    for (size_t i = 0; i < FRun->Results().size(); ++i) lvSteps->Items()->Add();
    lvSteps->Items()->EndUpdate();
    for (int i = 0; i < lvSteps->Items()->Count(); ++i) UpdateStepRow(i);
    APlan.reset();
    UpdateRunView();
    return true;
  }
  // A null plan or one that gives no errors would leave the list empty, so a general message is
  // added; a false result therefore always comes with a reason.
  if (APlan) AMessages = APlan->Errors();
  if (AMessages.empty()) AMessages.push_back(Loc("Dock.PlanEmpty", "The profile has no steps."));
  APlan.reset();
  UpdateRunView();
  return false;
}

// Rewrites one row from the run's current result. Each call fills the row completely, so it can be
// repeated at any time and needs no knowledge of the earlier status.
void TfrmForgeplanFrame::UpdateStepRow(int AIndex) {
  const std::vector<TStepResult> results = FRun->Results();
  // The index must exist both in the results and in the list. A step event that arrives before
  // StartPlan has added the rows is ignored, and StartPlan fills them afterwards.
  if (AIndex < 0 || AIndex >= static_cast<int>(results.size()) || AIndex >= lvSteps->Items()->Count()) return;
  const TStepResult& r = results[static_cast<size_t>(AIndex)];
  vcl::TListItem* row = lvSteps->Items()->Item(AIndex);
  // True only for steps that ran to an end. Duration and the "unknown" count text depend on it, so
  // waiting and cancelled steps show blanks there.
  const bool built = r.Status == ssSucceeded || r.Status == ssFailed;
  std::string state;
  switch (r.Status) {
    case ssPending: state = Loc("Dock.StatusPending", "waiting"); break;
    case ssRunning: state = Loc("Dock.StatusRunning", "building..."); break;
    case ssSucceeded: state = Loc("Dock.StatusSucceeded", "OK"); break;
    case ssFailed: state = Loc("Dock.StatusFailed", "FAILED"); break;
    case ssCancelled: state = Loc("Dock.StatusCancelled", "not run"); break;
  }
  std::string counts;
  // Errors, warnings and hints in the order of the "E/W/H" column, e.g. "0/2/1" for two warnings
  // and one hint.
  if (r.Counts.Known) counts = rtl::Format("%d/%d/%d", r.Counts.Errors, r.Counts.Warnings, r.Counts.Hints);
  else if (built) counts = Loc("Dock.Unknown", "unknown");
  row->SetCaption(r.Step.Caption());
  rtl::TStrings* sub = row->SubItems();
  sub->Clear();
  sub->Add(BuildModeText(r.Step.Mode));
  sub->Add(state);
  // Milliseconds become seconds with one decimal: 12345 shows as "12.3 s". A duration of zero is
  // left blank.
  sub->Add(built && r.Cell.DurationMs > 0 ? rtl::Format("%.1f s", r.Cell.DurationMs / 1000.0) : std::string());
  sub->Add(counts);
  sub->Add(r.HasVersion ? r.Version.ToString() : std::string());
  sub->Add(r.Message);
  // Scrolls the list so that the step now building stays in view during a long run.
  if (r.Status == ssRunning) row->MakeVisible(false);
}

// Derives all button states and the state line from the run, the selections and the shown names.
// It keeps no state of its own, so call it after any change to one of these.
void TfrmForgeplanFrame::UpdateRunView() {
  const bool running = FRun->Running();
  btnCancel->SetEnabled(running);
  const bool projectRow = lvProjectProfiles->Selected() != nullptr;
  btnProjectClean->SetEnabled(!running && projectRow);
  btnProjectMake->SetEnabled(!running && projectRow);
  btnProjectBuild->SetEnabled(!running && projectRow);
  // Editing needs an open project but no selected row; otherwise the first profile of a project
  // could not be created.
  btnProjectEdit->SetEnabled(!running && !FShownProject.empty());
  const bool groupRow = lvGroupProfiles->Selected() != nullptr;
  btnGroupClean->SetEnabled(!running && groupRow);
  btnGroupMake->SetEnabled(!running && groupRow);
  btnGroupBuild->SetEnabled(!running && groupRow);
  btnGroupEdit->SetEnabled(!running && !FShownGroup.empty());
  const std::vector<TStepResult> results = FRun->Results();
  if (results.empty()) {
    lblRunState->SetCaption(Loc("Dock.NoRun", "No run yet"));
    return;
  }
  // Waiting and running steps are in none of the three counters.
  int ok = 0, failed = 0, cancelled = 0;
  for (auto& r : results) {
    if (r.Status == ssSucceeded) ++ok;
    else if (r.Status == ssFailed) ++failed;
    else if (r.Status == ssCancelled) ++cancelled;
  }
  // The current step is the number of ended steps plus one: with 2 OK and 1 failed out of 5, the
  // line reads "step 4 of 5".
  if (running)
    lblRunState->SetCaption(LocFmt("Dock.RunRunning", "%s: step %d of %d", FRun->Title(), ok + failed + 1,
                                   static_cast<int>(results.size())));
  else
    lblRunState->SetCaption(LocFmt("Dock.RunDone", "%s: %d OK, %d failed, %d not run", FRun->Title(), ok, failed, cancelled));
}

void TfrmForgeplanFrame::RunStepStarted(TBuildRun*, int AIndex) {
  UpdateStepRow(AIndex);
  UpdateRunView();
}

void TfrmForgeplanFrame::RunStepFinished(TBuildRun*, int AIndex) {
  UpdateStepRow(AIndex);
  UpdateRunView();
}

void TfrmForgeplanFrame::RunFinished(vcl::TObject*) {
  // All rows are written again, so a status that changed without a step event of its own is shown
  // too.
  for (int i = 0; i < lvSteps->Items()->Count(); ++i) UpdateStepRow(i);
  // The run may have changed version numbers and counters stored in the projects.
  Reload();
  UpdateRunView();
}

// Only asks the run to stop; the step being built is allowed to end. The caption set here lasts
// until the next UpdateRunView writes the state line again.
void TfrmForgeplanFrame::RequestCancel() {
  FRun->Cancel();
  lblRunState->SetCaption(Loc("Dock.Cancelling", "Cancelling after the current step..."));
}

void TfrmForgeplanFrame::btnCancelClick(vcl::TObject*) { RequestCancel(); }

void TfrmForgeplanFrame::btnRefreshClick(vcl::TObject*) { Reload(); }

// Edits a separate settings object loaded from the store, not the one behind the list. A cancelled
// dialog therefore changes neither the stored profiles nor the rows.
void TfrmForgeplanFrame::btnProjectEditClick(vcl::TObject*) {
  TProject project = ActiveProject();
  if (!project) return;
  ShowErrors([&] {
    TProjectSettings settings;
    FStore->LoadProject(project, settings);
    // Saved only when the dialog was confirmed. An exception from loading or editing skips the
    // save as well.
    if (EditProjectProfiles(project, settings)) FStore->SaveProject(project, settings);
  });
  RefreshProject();
  // Group profiles refer to project profiles by name, so a rename or deletion can change the notes
  // of the group tab.
  RefreshGroup();
}

// Also edits a separate copy and saves it only after OK. Only the group tab is read again, since
// the project profiles are not saved here.
void TfrmForgeplanFrame::btnGroupEditClick(vcl::TObject*) {
  TGroup group = MainGroup();
  if (!group) return;
  ShowErrors([&] {
    TGroupSettings settings;
    FStore->LoadGroup(group, settings);
    if (EditGroupProfiles(group, settings)) FStore->SaveGroup(group, settings);
  });
  RefreshGroup();
}

// ---- the dockable form and its class functions ------------------------------------------------------------

std::string TfrmForgeplan::GetCaption() { return Loc("Dock.Caption", "Forgeplan"); }

// The result comes from GActiveFrame, which the frame's constructor sets, and not from the Show
// call.
bool TfrmForgeplan::EnsureShown() {
  Show();
  return GActiveFrame != nullptr;
}

void TfrmForgeplan::ReloadSettings() {
  if (GActiveFrame) GActiveFrame->Reload();
}

// A frame that has not started a run yet gives its run object with id 0, so a non-null result does
// not mean that something was built.
TBuildRun* TfrmForgeplan::CurrentRun(int& ARunId) {
  ARunId = GActiveFrame ? GActiveFrame->RunId() : 0;
  return GActiveFrame ? GActiveFrame->Run() : nullptr;
}

bool TfrmForgeplan::RunActive(int& ARunId) {
  ARunId = 0;
  if (!GActiveFrame || !GActiveFrame->Run()->Running()) return false;
  ARunId = GActiveFrame->RunId();
  return true;
}

// Ids start at 1, so 0 can only mean failure. Without a frame the plan is dropped and the reason
// goes to AErrors; otherwise StartPlan decides and fills the messages.
int TfrmForgeplan::StartRun(std::unique_ptr<TBuildPlan> APlan, bool AStopOnError, std::vector<std::string>& AErrors) {
  AErrors.clear();
  if (!GActiveFrame) {
    APlan.reset();
    AErrors.push_back(Loc("Dock.NoWindow", "The Forgeplan window is not open."));
    return 0;
  }
  return GActiveFrame->StartPlan(std::move(APlan), AStopOnError, AErrors) ? GActiveFrame->RunId() : 0;
}

// True means that the request was passed to an active run, not that the run has already stopped.
bool TfrmForgeplan::CancelRun() {
  if (!GActiveFrame || !GActiveFrame->Run()->Running()) return false;
  GActiveFrame->RequestCancel();
  return true;
}

}  // namespace zant::forgeplan

// Build planning.
#include "Zant.Forgeplan.Plan.h"

#include <algorithm>

#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::forgeplan {
namespace {

using plugin::Loc;
using plugin::LocFmt;

// Turns a project or group profile into an ordered list of build steps, collecting problems as
// errors in the plan so that several can be shown at once. PlanProject and PlanGroup load the
// settings and hand each selected profile to PlanProfile, which checks its cells and adds a step
// with a computed version for those that pass. Only when the plan can run does NumberBuilds assign
// the build numbers. It also saves the raised counters, so planning itself can write settings,
// before any step is built.
std::string FileNameOf(const std::string& APath) { return rtl::ExtractFileName(APath); }

}  // namespace

// "C:\Src\App.dproj" with Win32 and Debug gives "App Win32/Debug".
std::string TBuildStep::Caption() const {
  return rtl::ChangeFileExt(rtl::ExtractFileName(ProjectFile), "") + " " + Platform + "/" + Config;
}

// Compares the file names as the IDE reports them, ignoring case. Gives nullptr when the module
// services or the group are absent, or when no project matches.
TProject FindOpenProject(const std::string& AFileName) {
  rtl::IntfPtr<ota::IOTAModuleServices> modules = plugin::IDEService<ota::IOTAModuleServices>();
  TGroup group = modules ? modules->GetMainProjectGroup() : nullptr;
  for (int i = 0; group && i < group->GetProjectCount(); ++i)
    if (TProject p = group->GetProject(i); p && rtl::SameText(p->GetFileName(), AFileName)) return p;
  return nullptr;
}

// One or more processes under the IDE's debugger (an ended one whose session is still open counts).
bool DebuggerActive() {
  rtl::IntfPtr<ota::IOTADebuggerServices> debugger = plugin::IDEService<ota::IOTADebuggerServices>();
  return debugger && debugger->GetProcessCount() > 0;
}

std::unique_ptr<TBuildPlan> TBuildPlanner::PlanProject(const TProject& AProject, const std::string& AProfileName,
                                                       TBuildMode AMode) {
  auto plan = std::make_unique<TBuildPlan>(AProfileName);
  // Planning goes on after this error, so problems in the profile show up in the same plan.
  if (DebuggerActive())
    plan->AddError(Loc("Plan.DebuggerActive", "A program is running under the debugger - stop it before building."));
  TProjectSettings settings;
  FStore.LoadProject(AProject, settings);
  if (TProjectProfile* profile = settings.FindProfile(AProfileName))
    PlanProfile(*plan, AProject, settings, *profile, AMode, nullptr);
  else
    plan->AddError(LocFmt("Plan.ProfileMissing", "%s has no profile \"%s\".", FileNameOf(AProject->GetFileName()), AProfileName));
  // Numbering saves counters, so it must not run for a plan that has already failed. Without group
  // settings only counters owned by the project are raised.
  if (plan->CanRun()) NumberBuilds(*plan, nullptr, nullptr);
  return plan;
}

std::unique_ptr<TBuildPlan> TBuildPlanner::PlanGroup(const TGroup& AGroup, const std::string& AProfileName,
                                                     TBuildMode AMode) {
  auto plan = std::make_unique<TBuildPlan>(AProfileName);
  if (DebuggerActive())
    plan->AddError(Loc("Plan.DebuggerActive", "A program is running under the debugger - stop it before building."));
  TGroupSettings groupSettings;
  FStore.LoadGroup(AGroup, groupSettings);
  TGroupProfile* groupProfile = groupSettings.FindProfile(AProfileName);
  if (!groupProfile) {
    plan->AddError(LocFmt("Plan.GroupProfileMissing", "The group has no profile \"%s\".", AProfileName));
  } else {
    // The items are checked first because the loop below walks the group's projects and would
    // never meet an item whose project is gone.
    for (auto& item : groupProfile->Items())
      if (!FStore.FindGroupProject(AGroup, item.ProjectPath))
        plan->AddError(LocFmt("Plan.ProjectMissing", "Project %s is not in the group.", item.ProjectPath));
    TProjectSettings scratch;
    // Steps follow the order of the projects in the group, not the order of the profile's items.
    for (int i = 0; i < AGroup->GetProjectCount(); ++i) {
      TProject project = AGroup->GetProject(i);
      if (!project) continue;
      const std::string profileName = groupProfile->ProfileFor(FStore.RelativeProjectPath(AGroup, project));
      if (profileName.empty()) continue;
      // One settings object serves the projects in turn. The steps keep copies of the values, so
      // nothing in the plan points into it.
      FStore.LoadProject(project, scratch);
      if (TProjectProfile* profile = scratch.FindProfile(profileName))
        PlanProfile(*plan, project, scratch, *profile, AMode, &groupSettings);
      else
        plan->AddError(LocFmt("Plan.ProfileMissing", "%s has no profile \"%s\".", FileNameOf(project->GetFileName()), profileName));
    }
    // Only when nothing else was reported, for example for a profile without items; otherwise a
    // more precise error already explains the missing steps.
    if (plan->Steps().empty() && plan->Errors().empty())
      plan->AddError(LocFmt("Plan.EmptyGroupProfile", "Group profile \"%s\" selects no project.", AProfileName));
  }
  // The group settings are passed on to be changed: NumberBuilds raises the counter in this object
  // and saves it.
  if (plan->CanRun()) NumberBuilds(*plan, AGroup, &groupSettings);
  return plan;
}

void TBuildPlanner::PlanProfile(TBuildPlan& APlan, const TProject& AProject, const TProjectSettings& ASettings,
                                const TProjectProfile& AProfile, TBuildMode AMode, const TGroupSettings* AGroupSettings) {
  TBuildProject project(AProject);
  const std::string fileName = FileNameOf(AProject->GetFileName());
  const std::vector<TBuildCell> cells = AProfile.Cells();
  if (cells.empty())
    APlan.AddError(LocFmt("Plan.EmptyProfile", "%s: profile \"%s\" has no cells checked.", fileName, AProfile.Name()));
  // The same lack applies to the project as a whole, so it is reported once and not for every
  // cell.
  bool nothingToCount = false;
  for (auto& cell : cells) {
    TBuildStep step{AProject->GetFileName(), cell.Platform, cell.Config, AMode, {}};
    // CheckCell returns nothing; a grown error count is how a failed cell is recognised.
    const size_t before = APlan.Errors().size();
    CheckCell(APlan, project, fileName, cell);
    bool ok = APlan.Errors().size() == before;
    std::string reason;
    // Asked only for cells that passed, since the question makes sense only for an existing
    // configuration and platform.
    if (ok && project.WouldReplaceLoadedHost(cell.Platform, cell.Config, reason)) {
      APlan.AddError(reason);
      ok = false;
    }
    // A clean step keeps the default version, whose Apply is false, so cleaning never raises a
    // counter.
    if (ok && AMode != bmClean) {
      step.Version = ComputeStepVersion(ASettings, AGroupSettings, project.NodeVersion(cell.Platform, cell.Config));
      if (!step.Version.Problem.empty() && !nothingToCount) {
        nothingToCount = true;
        APlan.AddError(LocFmt("Plan.NothingToCount",
                              "%s: the build number is to be counted, but the project has no own version and the "
                              "group does not set all four parts - there is nothing to count on.",
                              fileName));
      }
    }
    if (ok) APlan.AddStep(step);
  }
}

// Reports every problem of the cell instead of stopping at the first: a missing configuration and
// a disabled platform give two errors.
void TBuildPlanner::CheckCell(TBuildPlan& APlan, TBuildProject& AProject, const std::string& AFileName,
                              const TBuildCell& ACell) {
  const std::vector<std::string> configs = AProject.ConfigurationNames();
  if (std::none_of(configs.begin(), configs.end(), [&](auto& c) { return rtl::SameText(c, ACell.Config); })) {
    // The common base gets its own message, because the user does see that name in the project and
    // "does not exist" would mislead.
    const std::string base = AProject.BaseConfigurationName();
    if (!base.empty() && rtl::SameText(base, ACell.Config))
      APlan.AddError(LocFmt("Plan.ConfigIsBase",
                            "%s: \"%s\" is the common base of all configurations and is not built on its own.",
                            AFileName, ACell.Config));
    else
      APlan.AddError(LocFmt("Plan.ConfigMissing", "%s: configuration \"%s\" does not exist.", AFileName, ACell.Config));
  }
  std::string match;
  switch (AProject.PlatformState(ACell.Platform, match)) {
    case psDisabled:
      APlan.AddError(LocFmt("Plan.PlatformDisabled", "%s: platform \"%s\" is not enabled.", AFileName, ACell.Platform));
      break;
    case psUnsupported:
      APlan.AddError(LocFmt("Plan.PlatformUnsupported", "%s: platform \"%s\" is not supported by this project type.",
                            AFileName, ACell.Platform));
      break;
    case psEnabled: break;
  }
  // Platforms whose name starts with "Win" need neither an SDK nor a connection profile. For the
  // others a missing IDE service counts the same as a missing default.
  if (!rtl::StartsText("Win", ACell.Platform)) {
    rtl::IntfPtr<ota::IOTAPlatformSDKServices> sdks = plugin::IDEService<ota::IOTAPlatformSDKServices>();
    if (!sdks || sdks->GetDefaultForPlatform(ACell.Platform).empty())
      APlan.AddError(LocFmt("Plan.NoSdk",
                            "%s: no SDK is set up for platform \"%s\" (Tools > Options > Deployment > SDK Manager).",
                            AFileName, ACell.Platform));
    rtl::IntfPtr<ota::IOTARemoteProfileServices> profiles = plugin::IDEService<ota::IOTARemoteProfileServices>();
    if (!profiles || profiles->GetDefaultForPlatform(ACell.Platform).empty())
      APlan.AddError(LocFmt("Plan.NoProfile", "%s: no connection profile (PAServer) is set up for platform \"%s\".",
                            AFileName, ACell.Platform));
  }
}

// Works in three stages: number a copy of the steps, check that everything can be written, then
// store and save. Any error in the first two leaves the plan's steps and the saved settings as
// they were. AGroup is used only when a group counter was raised, so it may be nullptr for a
// single project.
void TBuildPlanner::NumberBuilds(TBuildPlan& APlan, const TGroup& AGroup, TGroupSettings* AGroupSettings) {
  std::vector<TBuildStep> steps = APlan.Steps();
  const size_t errorsBefore = APlan.Errors().size();
  bool groupChanged = false;
  if (AGroupSettings) {
    // 64 bits wide, so counting past the limit cannot overflow before the check below sees it.
    int64_t counter = AGroupSettings->OverrideVersion().Build;
    bool counted = false;
    for (auto& step : steps) {
      if (!step.Version.Apply || step.Version.Owner != coGroup) continue;
      // From a stored 41, three steps get 42, 42, 42 with cbPerRun and 42, 43, 44 with cbPerStep.
      // The run counts once, at its first counted step.
      if (step.Version.Count == cbPerStep || !counted) {
        ++counter;
        counted = true;
        groupChanged = true;
      }
      step.Version.Version.Build = static_cast<int32_t>(std::min<int64_t>(counter, INT32_MAX));
    }
    // 65535 itself is still allowed; the step that would get 65536 causes the error.
    if (counter > kMaxVersionPart)
      APlan.AddError(LocFmt("Plan.GroupCounterOverflow",
                            "The group build number would exceed %d, the largest value of a version part. Set a new "
                            "number in the group profile.",
                            kMaxVersionPart));
    if (counter <= kMaxVersionPart) {
      // Changes only the object in memory; it is written by SaveGroup at the end, if no error
      // turns up before that.
      TBuildVersion v = AGroupSettings->OverrideVersion();
      v.Build = static_cast<int32_t>(counter);
      AGroupSettings->SetOverrideVersion(v);
    }
  }
  // Keeps each project together with its raised settings until all targets are known to be
  // writable.
  struct TLoaded {
    TProject Project;
    std::unique_ptr<TProjectSettings> Settings;
  };
  std::vector<TLoaded> loaded;
  std::vector<std::string> handled;
  for (size_t i = 0; i < steps.size(); ++i) {
    // The reference stays valid while the inner loop writes to the steps, because the vector does
    // not grow and only build numbers change.
    const TBuildStep& first = steps[i];
    if (!first.Version.Apply || first.Version.Owner != coProject) continue;
    // Each project is counted once, at its first counting step; its later steps were numbered in
    // that same pass.
    if (std::any_of(handled.begin(), handled.end(), [&](auto& f) { return rtl::SameText(f, first.ProjectFile); })) continue;
    handled.push_back(first.ProjectFile);
    TProject project = FindOpenProject(first.ProjectFile);
    if (!project) continue;  // its steps keep their numbers and nothing is saved
    // Loaded anew because the steps carry only the resolved version, while saving needs the
    // project's complete settings.
    auto settings = std::make_unique<TProjectSettings>();
    FStore.LoadProject(project, *settings);
    int64_t counter = settings->Version().Build;
    bool counted = false;
    // Starting at i is enough: an earlier counting step of this project would have put it in the
    // handled list.
    for (size_t j = i; j < steps.size(); ++j) {
      TBuildStep& step = steps[j];
      if (!step.Version.Apply || step.Version.Owner != coProject || !rtl::SameText(step.ProjectFile, first.ProjectFile))
        continue;
      if (step.Version.Count == cbPerStep || !counted) {
        ++counter;
        counted = true;
      }
      step.Version.Version.Build = static_cast<int32_t>(std::min<int64_t>(counter, INT32_MAX));
    }
    // Stores the last number given out, so after 42, 43, 44 the next plan goes on with 45. A value
    // over the limit is not saved, as its error ends the method below.
    TBuildVersion v = settings->Version();
    v.Build = static_cast<int32_t>(std::min<int64_t>(counter, INT32_MAX));
    settings->SetVersion(v);
    if (counter > kMaxVersionPart)
      APlan.AddError(LocFmt("Plan.ProjectCounterOverflow",
                            "%s: the build number would exceed %d, the largest value of a version part. Set a new "
                            "number in the project profile.",
                            FileNameOf(first.ProjectFile), kMaxVersionPart));
    loaded.push_back({project, std::move(settings)});
  }
  // All blockers are asked for before the first save, so one target that cannot be written does
  // not leave the others with raised counters.
  if (groupChanged) {
    const std::string blocker = FStore.WriteBlocker(AGroup, AGroupSettings->CanSave(), AGroupSettings->SchemaVersion());
    if (!blocker.empty()) APlan.AddError(blocker);
  }
  for (auto& l : loaded) {
    const std::string blocker = FStore.WriteBlocker(l.Project, l.Settings->CanSave(), l.Settings->SchemaVersion());
    if (!blocker.empty()) APlan.AddError(blocker);
  }
  // Compares with the count at entry, so only errors found while numbering matter here.
  if (APlan.Errors().size() != errorsBefore) return;
  // The copy has the same steps in the same order, so the index fits.
  for (size_t i = 0; i < steps.size(); ++i) APlan.SetStep(static_cast<int>(i), steps[i]);
  // Saved before the steps run, so the numbers stay used even if a build fails afterwards. A plan
  // without counting saves nothing.
  if (groupChanged) FStore.SaveGroup(AGroup, *AGroupSettings);
  for (auto& l : loaded) FStore.SaveProject(l.Project, *l.Settings);
}

}  // namespace zant::forgeplan

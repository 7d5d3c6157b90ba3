// Build plans: the steps a project profile or a group profile stands for, each with its version, and every
// problem that stops the run, all found before anything is built. A plan free of problems has its counted
// build numbers assigned and the new counters stored in the project and group files at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Zant.Forgeplan.Model.h"
#include "Zant.Forgeplan.ProjectBuild.h"
#include "Zant.Forgeplan.SettingsStore.h"

namespace zant::forgeplan {

struct TBuildStep {
  std::string ProjectFile;  // full path as the IDE reports it
  std::string Platform;
  std::string Config;
  TBuildMode Mode = bmMake;
  TStepVersion Version;
  // "App Win64/Release".
  std::string Caption() const;
};

class TBuildPlan {
 public:
  explicit TBuildPlan(const std::string& ATitle) : FTitle(ATitle) {}
  const std::string& Title() const { return FTitle; }
  void AddStep(const TBuildStep& AStep) { FSteps.push_back(AStep); }
  void SetStep(int AIndex, const TBuildStep& AStep) { FSteps.at(static_cast<size_t>(AIndex)) = AStep; }
  void AddError(const std::string& AText) { FErrors.push_back(AText); }
  std::vector<TBuildStep> Steps() const { return FSteps; }
  std::vector<std::string> Errors() const { return FErrors; }
  // At least one step and no error.
  bool CanRun() const { return !FSteps.empty() && FErrors.empty(); }

 private:
  std::string FTitle;
  std::vector<TBuildStep> FSteps;
  std::vector<std::string> FErrors;
};

class TBuildPlanner {
 public:
  // Everything the user can fix is an error in the plan; errors of the IDE or of the store raise.
  std::unique_ptr<TBuildPlan> PlanProject(const TProject& AProject, const std::string& AProfileName, TBuildMode AMode);
  std::unique_ptr<TBuildPlan> PlanGroup(const TGroup& AGroup, const std::string& AProfileName, TBuildMode AMode);

 private:
  void PlanProfile(TBuildPlan& APlan, const TProject& AProject, const TProjectSettings& ASettings,
                   const TProjectProfile& AProfile, TBuildMode AMode, const TGroupSettings* AGroupSettings);
  void CheckCell(TBuildPlan& APlan, TBuildProject& AProject, const std::string& AFileName, const TBuildCell& ACell);
  void NumberBuilds(TBuildPlan& APlan, const TGroup& AGroup, TGroupSettings* AGroupSettings);
  TSettingsStore FStore;
};

// The open project of that file in the IDE's main project group, nullptr when there is none.
TProject FindOpenProject(const std::string& AFileName);
// True while a program runs under the IDE's debugger.
bool DebuggerActive();

}  // namespace zant::forgeplan

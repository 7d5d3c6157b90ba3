// What each change asked for in the product window runs: the action kinds, the window's command ids and the
// tms.exe steps of each kind.
#pragma once

#include <string>
#include <vector>

#include "Zant.SmartSetup.Cli.h"

namespace zant::smartsetup {

struct TActionStep {
  TTmsArgs Args;
  std::string Caption;  // TmsDisplayLine(Args)
};

enum class TSmartSetupActionKind {
  akUpdateAll, akInstall, akBuild, akBuildFull, akUpdate, akUninstall, akSbom, akSbomForce, akPin, akUnpin,
  akSnapshot, akRestoreRegister, akRestoreSkipRegister, akRestoreLatestRegister, akRestoreLatestSkipRegister,
  akDoctor
};
using enum TSmartSetupActionKind;

enum class TSmartSetupRunOutcome { roSucceeded, roFailed, roCancelled };
using enum TSmartSetupRunOutcome;

// The window's command id (1 to 18 without 3 and 4) as a kind; false for any other id.
bool ActionKindFromUiId(int AId, TSmartSetupActionKind& AKind);
// The steps of the kind for the items (product ids, or one file name); empty when the kind's precondition
// fails. With ASbomAfterBuild the install, update and build kinds get an SBOM step at the end.
std::vector<TActionStep> BuildActionSteps(TSmartSetupActionKind AKind, const std::vector<std::string>& AItems,
                                          bool ASbomAfterBuild);
// The captions of those steps joined with CR LF.
std::string ActionStepsText(TSmartSetupActionKind AKind, const std::vector<std::string>& AItems, bool ASbomAfterBuild);
// The kinds that change installed packages, after which the IDE should be restarted.
bool ActionNeedsRestart(TSmartSetupActionKind AKind);
bool ActionWritesSbom(TSmartSetupActionKind AKind, bool ASbomAfterBuild);
std::vector<std::string> SbomTargets(TSmartSetupActionKind AKind, const std::vector<std::string>& AItems);
TActionStep MakeActionStep(const TTmsArgs& AArgs);
// ABase followed by the items that are not blank, trimmed.
TTmsArgs AppendItems(const TTmsArgs& ABase, const std::vector<std::string>& AItems);
// "sbom-generate" with the items, or "*" for all, and "-force" last when asked.
TActionStep BuildSbomStep(const std::vector<std::string>& AItems, bool AForce);

}  // namespace zant::smartsetup

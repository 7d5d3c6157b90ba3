// The steps of every action kind.
#include "Zant.SmartSetup.ActionSteps.h"

#include "Zant.SmartSetup.Servers.h"
#include "rtl/Strings.h"

namespace zant::smartsetup {

// Turns a requested action into tms.exe command lines. A window command id becomes a kind,
// BuildActionSteps maps the kind and its items to argument lists, and MakeActionStep pairs each
// list with its display text. Nothing is kept between calls, and ActionStepsText builds its text
// from the same steps that a run would execute. An empty step list is how a failed precondition
// reaches the caller.
bool ActionKindFromUiId(int AId, TSmartSetupActionKind& AKind) {
  switch (AId) {
    case 1: AKind = akUpdateAll; return true;
    case 2: AKind = akInstall; return true;
    case 5: AKind = akUpdate; return true;
    case 6: AKind = akBuild; return true;
    case 7: AKind = akBuildFull; return true;
    case 8: AKind = akUninstall; return true;
    case 9: AKind = akSbom; return true;
    case 10: AKind = akSbomForce; return true;
    case 11: AKind = akPin; return true;
    case 12: AKind = akUnpin; return true;
    case 13: AKind = akSnapshot; return true;
    case 14: AKind = akRestoreRegister; return true;
    case 15: AKind = akRestoreSkipRegister; return true;
    case 16: AKind = akRestoreLatestRegister; return true;
    case 17: AKind = akRestoreLatestSkipRegister; return true;
    case 18: AKind = akDoctor; return true;
    // AKind keeps its old value here, so the caller has to test the result before using it.
    default: return false;
  }
}

TActionStep MakeActionStep(const TTmsArgs& AArgs) { return {AArgs, TmsDisplayLine(AArgs)}; }

TTmsArgs AppendItems(const TTmsArgs& ABase, const std::vector<std::string>& AItems) {
  TTmsArgs args = ABase;
  for (const std::string& item : AItems) {
    std::string trimmed = rtl::Trim(item);
    if (!trimmed.empty()) args.push_back(std::move(trimmed));
  }
  return args;
}

TActionStep BuildSbomStep(const std::vector<std::string>& AItems, bool AForce) {
  TTmsArgs args = AppendItems({"sbom-generate"}, AItems);
  // A size of 1 means that no item survived the trimming, so {" "} also ends up as "sbom-generate
  // *". The test has to come before "-force" is added, which would change the size.
  if (args.size() == 1) args.push_back("*");
  if (AForce) args.push_back("-force");
  return MakeActionStep(args);
}

std::vector<std::string> SbomTargets(TSmartSetupActionKind, const std::vector<std::string>& AItems) { return AItems; }

std::vector<TActionStep> BuildActionSteps(TSmartSetupActionKind AKind, const std::vector<std::string>& AItems,
                                          bool ASbomAfterBuild) {
  std::vector<TActionStep> steps;
  const bool anyItem = !AItems.empty();
  // Two names or a single blank one leave this false, and the snapshot and restore kinds then give
  // no steps.
  const bool oneFile = AItems.size() == 1 && !rtl::Trim(AItems[0]).empty();
  const std::string file = oneFile ? rtl::Trim(AItems[0]) : std::string();
  auto add = [&](const TTmsArgs& args) { steps.push_back(MakeActionStep(args)); };
  // Stays true for the kinds without a precondition; the others assign it in their case.
  bool held = true;
  switch (AKind) {
    case akUpdateAll:
      add({"self-update"});
      add({"update"});
      break;
    case akInstall:
      if ((held = anyItem)) add(AppendItems({"install"}, AItems));
      break;
    // An empty list is valid here and gives a bare "build".
    case akBuild: add(AppendItems({"build"}, AItems)); break;
    case akBuildFull: {
      TTmsArgs args = AppendItems({"build"}, AItems);
      args.push_back("-full");
      add(args);
      break;
    }
    case akUpdate:
      // Without this test an empty list would give a bare "update", the command that akUpdateAll
      // runs.
      if ((held = anyItem)) add(AppendItems({"update"}, AItems));
      break;
    case akUninstall:
      // Takes the first item and ignores the rest.
      if ((held = anyItem && !rtl::Trim(AItems[0]).empty())) add({"uninstall", rtl::Trim(AItems[0])});
      break;
    case akSbom: steps.push_back(BuildSbomStep(AItems, false)); break;
    case akSbomForce: steps.push_back(BuildSbomStep(AItems, true)); break;
    case akPin:
      if ((held = anyItem)) add(AppendItems({"pin"}, AItems));
      break;
    case akUnpin:
      if ((held = anyItem)) add(AppendItems({"unpin"}, AItems));
      break;
    case akSnapshot:
      if ((held = oneFile)) add({"snapshot", file});
      break;
    case akRestoreRegister:
      if ((held = oneFile)) add({"restore", file, "-auto-register"});
      break;
    case akRestoreSkipRegister:
      if ((held = oneFile)) add({"restore", file, "-skip-register"});
      break;
    case akRestoreLatestRegister:
      if ((held = oneFile)) add({"restore", file, "-auto-register", "-latest"});
      break;
    case akRestoreLatestSkipRegister:
      if ((held = oneFile)) add({"restore", file, "-skip-register", "-latest"});
      break;
    case akDoctor: add({"doctor"}); break;
    default: return {};
  }
  // Comes before the SBOM step is added, so a failed precondition cannot leave a run that consists
  // of that step alone.
  if (!held) return {};
  // For example, akBuild with {"a", " b "} gives the arguments build, a, b and then sbom-generate,
  // a, b, -force.
  if (ASbomAfterBuild && (AKind == akUpdateAll || AKind == akInstall || AKind == akBuild || AKind == akBuildFull ||
                          AKind == akUpdate))
    steps.push_back(BuildSbomStep(SbomTargets(AKind, AItems), true));
  return steps;
}

std::string ActionStepsText(TSmartSetupActionKind AKind, const std::vector<std::string>& AItems, bool ASbomAfterBuild) {
  std::string text;
  for (const TActionStep& step : BuildActionSteps(AKind, AItems, ASbomAfterBuild)) {
    if (!text.empty()) text += "\r\n";
    text += step.Caption;
  }
  return text;
}

bool ActionNeedsRestart(TSmartSetupActionKind AKind) {
  switch (AKind) {
    case akSbom:
    case akSbomForce:
    case akPin:
    case akUnpin:
    case akSnapshot:
    case akDoctor: return false;
    // A kind added to the enum counts as needing a restart until it is listed above.
    default: return true;
  }
}

bool ActionWritesSbom(TSmartSetupActionKind AKind, bool ASbomAfterBuild) {
  if (AKind == akSbom || AKind == akSbomForce) return true;
  // Depends on the enum's order: akUpdateAll is 0 and akUpdate is 4, the same five kinds that get
  // the extra step in BuildActionSteps. Keep both in step when kinds are added or moved.
  const int n = static_cast<int>(AKind);
  return ASbomAfterBuild && n >= 0 && n <= 4;
}

}  // namespace zant::smartsetup

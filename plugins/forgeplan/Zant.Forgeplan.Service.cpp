// The build manager service.
#include "Zant.Forgeplan.Service.h"

#include <functional>

#include "Zant.Forgeplan.DockForm.h"
#include "Zant.Forgeplan.Json.h"
#include "Zant.Forgeplan.Plan.h"
#include "Zant.Forgeplan.ProjectBuild.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.Plugin.EventBus.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Forms.h"
#include "vcl/Windows.h"

namespace zant::forgeplan {
namespace {

using rtl::TJson;

// Compared without regard to case and before the projects are matched, so this text always means
// the group.
constexpr const char* kGroupWord = "GROUP";

// Joins the items for use in messages: {"A", "B"} gives "A, B", and an empty list gives an empty
// string.
std::string Join(const std::vector<std::string>& AItems) {
  std::string out;
  for (auto& i : AItems) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// A template because group and project settings hold different profile types; both offer Name()
// through a pointer. The result goes into the "profiles: ..." part of a refusal, where an empty
// list would read badly.
template <class TProfiles>
std::string NamesOrNone(const TProfiles& AProfiles) {
  std::vector<std::string> names;
  for (auto& p : AProfiles) names.push_back(p->Name());
  return names.empty() ? "(none)" : Join(names);
}


// What a call's project argument resolved to. Group is set in both cases, and a null Project is
// the only mark of the group scope, so test IsGroup() before using Project.
struct TServiceTarget {
  TGroup Group;
  TProject Project;  // nullptr for the group itself
  bool IsGroup() const { return !Project; }
};

// The state words of the status answer. ssCancelled leaves the switch and becomes "notRun", which
// covers both a cancelled run and steps left over after an error.
const char* StateName(TStepStatus AStatus) {
  switch (AStatus) {
    case ssPending: return "pending";
    case ssRunning: return "running";
    case ssSucceeded: return "succeeded";
    case ssFailed: return "failed";
    case ssCancelled: break;
  }
  return "notRun";
}

// Answers each call with JSON text, where a failure is an object with an "error" key. Calls that
// change profiles follow one path: check that the IDE is idle, resolve the target, load its
// settings, edit them, save, let the window reload, then build the answer from settings read
// again. The build run itself belongs to TfrmForgeplan; this class only starts, cancels and
// reports it.
class TForgeplanService : public rtl::TInterfacedObject<IForgeplanService> {
 public:
  std::string ListBuildProfiles(const std::string& AProject) override {
    return RunOnMainThreadOnly([&] { return ListJson(ResolveTarget(AProject)); });
  }

  std::string GetBuildProfile(const std::string& AProject, const std::string& AProfile) override {
    return RunOnMainThreadOnly([&] {
      // Checked ahead of the target, so a blank profile name is reported even when no project
      // group is open.
      const std::string name = RequireText(AProfile, "profile");
      return ProfileJson(ResolveTarget(AProject), name);
    });
  }

  std::string SetBuildProfile(const std::string& AProject, const std::string& AProfile, const std::string& AData) override {
    return RunOnMainThreadOnly([&] {
      // Comes first in each call that changes something, so nothing is loaded or edited while a
      // run is active or a dialog is open.
      CheckIdle();
      const std::string name = RequireText(AProfile, "profile");
      const TServiceTarget target = ResolveTarget(AProject);
      TJson data;
      // Valid JSON of another kind, such as [] or 5, is refused as well.
      if (!rtl::JsonTryParse(AData, data) || !data.is_object()) throw EServiceRefused("data must be a JSON object.");
      TProfileJson json;
      if (target.IsGroup()) {
        TGroupSettings settings;
        FStore.LoadGroup(target.Group, settings);
        // A false result throws before SaveGroup, so rejected data leaves the stored settings as
        // they were; the collected errors go out in the "errors" list.
        if (!json.ApplyGroupProfile(data, settings, name, BuildGroupOffers(target.Group, true)))
          throw EServiceRefused(rtl::Format("Profile \"%s\" was not written.", name), json.Errors());
        FStore.SaveGroup(target.Group, settings);
      } else {
        TProjectSettings settings;
        FStore.LoadProject(target.Project, settings);
        if (!json.ApplyProjectProfile(data, settings, name, BuildProjectOffer(target.Project)))
          throw EServiceRefused(rtl::Format("Profile \"%s\" was not written.", name), json.Errors());
        FStore.SaveProject(target.Project, settings);
      }
      // Has to follow the save, since the window takes its settings from what is stored.
      TfrmForgeplan::ReloadSettings();
      // Reads the settings back instead of echoing the data, so the caller sees the stored profile
      // together with any notes on it.
      TJson answer = ProfileJson(target, name);
      answer["pendingSave"] = true;
      return answer;
    });
  }

  std::string RenameBuildProfile(const std::string& AProject, const std::string& AProfile,
                                 const std::string& ANewName) override {
    return RunOnMainThreadOnly([&] {
      CheckIdle();
      const std::string name = RequireText(AProfile, "profile");
      const std::string newName = RequireText(ANewName, "newName");
      const TServiceTarget target = ResolveTarget(AProject);
      if (target.IsGroup()) {
        TGroupSettings settings;
        FStore.LoadGroup(target.Group, settings);
        TGroupProfile* profile = settings.FindProfile(name);
        if (!profile) ProfileNotFound(target, name, NamesOrNone(settings.Profiles()));
        // Finding the same profile again is no clash, so a new name that still matches the profile
        // being renamed is accepted.
        if (TGroupProfile* other = settings.FindProfile(newName); other && other != profile)
          throw EServiceRefused(rtl::Format("A group profile named \"%s\" already exists.", other->Name()));
        profile->SetName(newName);
        FStore.SaveGroup(target.Group, settings);
      } else {
        TProjectSettings settings;
        FStore.LoadProject(target.Project, settings);
        TProjectProfile* profile = settings.FindProfile(name);
        if (!profile) ProfileNotFound(target, name, NamesOrNone(settings.Profiles()));
        if (TProjectProfile* other = settings.FindProfile(newName); other && other != profile)
          throw EServiceRefused(rtl::Format("A profile named \"%s\" already exists.", other->Name()));
        profile->SetName(newName);
        FStore.SaveProject(target.Project, settings);
      }
      TfrmForgeplan::ReloadSettings();
      // Looked up under the new name, as the old one no longer leads to this profile.
      TJson answer = ProfileJson(target, newName);
      answer["pendingSave"] = true;
      return answer;
    });
  }

  std::string RemoveBuildProfile(const std::string& AProject, const std::string& AProfile) override {
    return RunOnMainThreadOnly([&] {
      CheckIdle();
      const std::string name = RequireText(AProfile, "profile");
      const TServiceTarget target = ResolveTarget(AProject);
      std::string removed;
      if (target.IsGroup()) {
        TGroupSettings settings;
        FStore.LoadGroup(target.Group, settings);
        TGroupProfile* profile = settings.FindProfile(name);
        if (!profile) ProfileNotFound(target, name, NamesOrNone(settings.Profiles()));
        // Copied before the removal, because the pointer must not be used afterwards. It is the
        // stored name, which the answer reports in place of the caller's text.
        removed = profile->Name();
        settings.RemoveProfile(name);
        FStore.SaveGroup(target.Group, settings);
      } else {
        TProjectSettings settings;
        FStore.LoadProject(target.Project, settings);
        TProjectProfile* profile = settings.FindProfile(name);
        if (!profile) ProfileNotFound(target, name, NamesOrNone(settings.Profiles()));
        removed = profile->Name();
        settings.RemoveProfile(name);
        FStore.SaveProject(target.Project, settings);
      }
      TfrmForgeplan::ReloadSettings();
      // Answers with the remaining list; ProfileJson would refuse, since the profile is gone.
      TJson answer = ListJson(target);
      answer["removed"] = removed;
      answer["pendingSave"] = true;
      return answer;
    });
  }

  // Plans the profile and hands the plan to the window. The call does not wait for the build:
  // steps run later from the message loop, so callers follow progress through GetBuildStatus.
  std::string ExecuteBuildProfile(const std::string& AProject, const std::string& AProfile, const std::string& AMode,
                                  bool AStopOnError) override {
    return RunOnMainThreadOnly([&] {
      CheckIdle();
      // Mode, name and target are checked before the window is opened, so a bad argument has no
      // visible effect.
      const TBuildMode mode = ParseMode(AMode);
      const std::string name = RequireText(AProfile, "profile");
      const TServiceTarget target = ResolveTarget(AProject);
      if (!TfrmForgeplan::EnsureShown()) throw EServiceRefused("The Forgeplan window could not be opened.");
      TBuildPlanner planner;
      std::unique_ptr<TBuildPlan> plan =
          target.IsGroup() ? planner.PlanGroup(target.Group, name, mode) : planner.PlanProject(target.Project, name, mode);
      std::vector<std::string> errors;
      // Zero stands for "not started", with the reasons in errors; the plan has been moved away by
      // then and can't be used again here.
      if (TfrmForgeplan::StartRun(std::move(plan), AStopOnError, errors) == 0)
        throw EServiceRefused(rtl::Format("Profile \"%s\" cannot start.", name), errors);
      return StatusJson();
    });
  }

  std::string GetBuildStatus() override {
    return RunOnMainThreadOnly([&] { return StatusJson(); });
  }

  // Skips CheckIdle, which would refuse during the very run that is to be cancelled. Cancelling is
  // only a request and the step being built finishes first, so the answer may still show "running"
  // as true.
  std::string CancelBuild() override {
    return RunOnMainThreadOnly([&] {
      if (!TfrmForgeplan::CancelRun()) throw EServiceRefused("No build run is active.");
      return StatusJson();
    });
  }

  // Counts profiles to tell whether anything is set up. With one group profile and projects
  // holding 2, 0 and 3 profiles, projectProfiles is 5, projectsWithProfiles is 2 and configured is
  // true. With no group open, group is null, the counts are 0 and configured is false.
  std::string GetConfigurationState() override {
    return RunOnMainThreadOnly([&] {
      TGroup group = MainGroup();
      int groupProfiles = 0, projectProfiles = 0, projectsWithProfiles = 0;
      if (group) {
        TGroupSettings settings;
        try {
          FStore.LoadGroup(group, settings);
        } catch (const EForgeplanError&) {
          // Without the IDE's storage nothing is configured; this call reports, it never refuses.
        }
        groupProfiles = static_cast<int>(settings.Profiles().size());
        for (auto& offer : BuildGroupOffers(group, true)) {
          projectProfiles += static_cast<int>(offer.Profiles.size());
          if (!offer.Profiles.empty()) ++projectsWithProfiles;
        }
      }
      TJson answer = TJson::object();
      answer["configured"] = groupProfiles + projectProfiles > 0;
      answer["group"] = group ? TJson(group->GetFileName()) : TJson(nullptr);
      answer["groupProfiles"] = groupProfiles;
      answer["projectProfiles"] = projectProfiles;
      answer["projectsWithProfiles"] = projectsWithProfiles;
      return answer;
    });
  }

 private:
  // The frame around each public call: runs the body, turns exceptions into error objects and
  // writes the JSON text. A call from another thread is answered with an error and the body is not
  // run; it is not passed on to the main thread.
  std::string RunOnMainThreadOnly(const std::function<TJson()>& ABody) {
    TJson answer;
    if (!rtl::MainLoop::IsMainThread()) {
      answer = ErrorObject("The Forgeplan service must be called in the main thread.");
    } else {
      try {
        // The first matching handler wins, so the specific types stand first: a refusal keeps its
        // error list, the plugin's own errors give their plain message, and other exceptions get
        // their type name in front.
        answer = ABody();
      } catch (const EServiceRefused& e) {
        answer = ErrorObject(e.Message(), e.Errors());
      } catch (const EForgeplanError& e) {
        answer = ErrorObject(e.Message());
      } catch (const rtl::Exception& e) {
        answer = ErrorObject(std::string(e.ClassName()) + ": " + e.Message());
      } catch (const std::exception& e) {
        answer = ErrorObject(plugin::detail::ShortTypeName(typeid(e)) + ": " + e.what());
      } catch (...) {
        answer = ErrorObject("Exception: unknown error");
      }
    }
    try {
      return rtl::JsonToString(answer, false);
    } catch (...) {
      // A fixed text, so this last answer does not depend on the JSON writer that has just failed.
      return "{\"error\":\"The answer could not be written.\"}";
    }
  }

  // The "errors" key appears only when there are entries, so readers must treat it as optional.
  static TJson ErrorObject(const std::string& AMessage, const std::vector<std::string>& AErrors = {}) {
    TJson error = TJson::object();
    error["error"] = AMessage;
    if (!AErrors.empty()) error["errors"] = AErrors;
    return error;
  }

  // Gives nullptr both when the IDE offers no module services and when no group is open; callers
  // have to test for it.
  static TGroup MainGroup() {
    rtl::IntfPtr<ota::IOTAModuleServices> modules = plugin::IDEService<ota::IOTAModuleServices>();
    return modules ? modules->GetMainProjectGroup() : nullptr;
  }

  // Refuses while a run is active, or while the IDE is in a modal dialog or a mouse drag.
  // TBuildRun tests the same IDE condition but waits and retries, whereas a service call is turned
  // down at once and the caller has to repeat it.
  static void CheckIdle() {
    int runId = 0;
    if (TfrmForgeplan::RunActive(runId))
      throw EServiceRefused(
          rtl::Format("A build run is active (runId %d) - wait for it to finish or cancel it first.", runId));
    if ((vcl::Application && vcl::Application->ModalLevel() > 0) || vcl::GetCapture() != nullptr)
      throw EServiceRefused("The IDE is showing a modal dialog or tracking the mouse - try again once it is closed.");
  }

  // Returns the trimmed text, so "  Release " is looked up and stored as "Release"; text of blanks
  // alone is refused. AName is the parameter name shown in the message.
  static std::string RequireText(const std::string& AText, const char* AName) {
    const std::string text = rtl::Trim(AText);
    if (text.empty()) throw EServiceRefused(rtl::Format("%s is required.", AName));
    return text;
  }

  // Compares with the same words that StatusJson writes, without regard to case or outer blanks: "
  // build " gives bmBuild. Unknown text is refused and no default is assumed.
  static TBuildMode ParseMode(const std::string& AMode) {
    const std::string text = rtl::Trim(AMode);
    for (TBuildMode m : {bmClean, bmMake, bmBuild})
      if (rtl::SameText(text, BuildModeText(m))) return m;
    throw EServiceRefused(rtl::Format("mode \"%s\" is not valid (allowed: %s).", AMode, "Clean, Make, Build"));
  }

  // Turns the project argument into a target or throws a refusal the caller can act on: an
  // ambiguous name asks for the path, and an unknown one lists the paths that would match. A group
  // must be open even when a single project is meant.
  TServiceTarget ResolveTarget(const std::string& AProject) {
    const std::string text = rtl::Trim(AProject);
    if (text.empty())
      throw EServiceRefused(rtl::Format(
          "project is required: a project of the open project group, or \"%s\" for the group itself.", kGroupWord));
    TGroup group = MainGroup();
    if (!group) throw EServiceRefused("No project group is open in the IDE.");
    if (rtl::SameText(text, kGroupWord)) return {group, nullptr};
    // Matching needs only the paths, so the profiles are left out and no project settings are
    // loaded.
    const std::vector<TGroupProjectOffer> offers = BuildGroupOffers(group, false);
    int index = -1;
    switch (MatchGroupProject(text, offers, index)) {
      case gmAmbiguous:
        throw EServiceRefused(rtl::Format("Project \"%s\" is ambiguous in the project group - give its path.", text));
      case gmNotFound: {
        std::vector<std::string> paths;
        for (auto& o : offers) paths.push_back(o.Path);
        throw EServiceRefused(
            rtl::Format("Project \"%s\" is not part of the open project group (projects: %s).", text, Join(paths)));
      }
      case gmFound: break;
    }
    return {group, group->GetProject(index)};
  }

  // Describes the group's projects by relative path, file name and, on request, profile names.
  // Asking for profiles loads the settings of each project, so pass false where the paths are
  // enough. A project whose settings can't be read stays in the list with no profiles.
  std::vector<TGroupProjectOffer> BuildGroupOffers(const TGroup& AGroup, bool AWithProfiles) {
    std::vector<TGroupProjectOffer> offers;
    TProjectSettings settings;
    for (int i = 0; i < AGroup->GetProjectCount(); ++i) {
      TProject project = AGroup->GetProject(i);
      if (!project) continue;
      TGroupProjectOffer offer{FStore.RelativeProjectPath(AGroup, project), project->GetFileName(), {}};
      if (AWithProfiles) {
        try {
          FStore.LoadProject(project, settings);
          for (auto& p : settings.Profiles()) offer.Profiles.push_back(p->Name());
        } catch (const EForgeplanError&) {
          // Read problems are ignored here; the project offers no profiles then.
        }
      }
      offers.push_back(std::move(offer));
    }
    return offers;
  }

  // Collects the platforms and configurations the project has at this moment. The same offer is
  // used to check incoming data and to write the answers, so both go by one set of names.
  static TProjectOffer BuildProjectOffer(const TProject& AProject) {
    TBuildProject project(AProject);
    return {project.EnabledPlatforms(), project.ConfigurationNames(), project.BaseConfigurationName()};
  }

  // Never returns, which lets callers use the profile pointer right after their null test. The
  // names arrive as finished text because the two kinds of settings hold different profile types.
  [[noreturn]] static void ProfileNotFound(const TServiceTarget& ATarget, const std::string& AName,
                                           const std::string& ANames) {
    if (ATarget.IsGroup())
      throw EServiceRefused(rtl::Format("The project group has no profile \"%s\" (profiles: %s).", AName, ANames));
    throw EServiceRefused(rtl::Format("Project \"%s\" has no profile \"%s\" (profiles: %s).",
                                      rtl::ExtractFileName(ATarget.Project->GetFileName()), AName, ANames));
  }

  // The common start of list and profile answers. Only one of the keys "group" and "project" is
  // written, and "scope" tells which.
  static TJson Header(const TServiceTarget& ATarget) {
    TJson answer = TJson::object();
    answer["scope"] = ATarget.IsGroup() ? "group" : "project";
    if (ATarget.IsGroup()) answer["group"] = ATarget.Group->GetFileName();
    else answer["project"] = ATarget.Project->GetFileName();
    return answer;
  }

  // The settings read, then checked: the notes are the reader's messages followed by the checker's.
  std::vector<std::string> ReadProject(const TProject& AProject, TProjectSettings& ASettings) {
    std::vector<std::string> notes = FStore.LoadProject(AProject, ASettings);
    const std::vector<std::string> checks = FStore.CheckProject(AProject, ASettings);
    notes.insert(notes.end(), checks.begin(), checks.end());
    return notes;
  }
  // The group's counterpart of ReadProject, with the same order of notes. Both serve the answers
  // only; calls that change settings load them from the store directly, without the checks.
  std::vector<std::string> ReadGroup(const TGroup& AGroup, TGroupSettings& ASettings) {
    std::vector<std::string> notes = FStore.LoadGroup(AGroup, ASettings);
    const std::vector<std::string> checks = FStore.CheckGroup(AGroup, ASettings);
    notes.insert(notes.end(), checks.begin(), checks.end());
    return notes;
  }

  // Builds the list answer from freshly read settings, also after a removal. Notes report problems
  // found while reading or checking, and the list is still written beside them.
  TJson ListJson(const TServiceTarget& ATarget) {
    TJson answer = Header(ATarget);
    TProfileJson json;
    if (ATarget.IsGroup()) {
      TGroupSettings settings;
      const std::vector<std::string> notes = ReadGroup(ATarget.Group, settings);
      json.WriteGroupList(answer, settings, BuildGroupOffers(ATarget.Group, true));
      json.WriteNotes(answer, notes);
    } else {
      TProjectSettings settings;
      const std::vector<std::string> notes = ReadProject(ATarget.Project, settings);
      json.WriteProjectList(answer, settings, BuildProjectOffer(ATarget.Project));
      json.WriteNotes(answer, notes);
    }
    return answer;
  }

  // Builds the answer for one profile, also after a write or a rename, so those calls have to save
  // first. A name that isn't found throws a refusal, and "profile" carries the stored name, not
  // the text asked for.
  TJson ProfileJson(const TServiceTarget& ATarget, const std::string& AName) {
    TProfileJson json;
    if (ATarget.IsGroup()) {
      TGroupSettings settings;
      const std::vector<std::string> notes = ReadGroup(ATarget.Group, settings);
      TGroupProfile* profile = settings.FindProfile(AName);
      if (!profile) ProfileNotFound(ATarget, AName, NamesOrNone(settings.Profiles()));
      TJson answer = Header(ATarget);
      answer["profile"] = profile->Name();
      json.WriteGroupProfile(answer, settings, *profile, BuildGroupOffers(ATarget.Group, true));
      json.WriteNotes(answer, notes);
      return answer;
    }
    TProjectSettings settings;
    const std::vector<std::string> notes = ReadProject(ATarget.Project, settings);
    TProjectProfile* profile = settings.FindProfile(AName);
    if (!profile) ProfileNotFound(ATarget, AName, NamesOrNone(settings.Profiles()));
    TJson answer = Header(ATarget);
    answer["profile"] = profile->Name();
    json.WriteProjectProfile(answer, settings, *profile, BuildProjectOffer(ATarget.Project));
    json.WriteNotes(answer, notes);
    return answer;
  }

  // Describes the window's current run, which may already have ended: "running" is then false,
  // while the steps keep their results. Without a run the answer keeps its shape, with no steps
  // and a summary of zeros, but "title" and "stopOnError" are left out.
  static TJson StatusJson() {
    int runId = 0;
    TBuildRun* run = TfrmForgeplan::CurrentRun(runId);
    const bool present = run && runId > 0;
    TJson answer = TJson::object();
    answer["runId"] = runId;
    answer["running"] = present && run->Running();
    if (present) {
      answer["title"] = run->Title();
      answer["stopOnError"] = run->StopOnError();
    }
    // Indexed by the numeric value of TStepStatus, from ssPending = 0 to ssCancelled = 4. A
    // changed enum order or a new status must be carried over to the array size and the summary
    // below. One succeeded, one failed and one cancelled step give {0, 0, 1, 1, 1}.
    int counts[5] = {0, 0, 0, 0, 0};
    TJson steps = TJson::array();
    if (present) {
      // Results() returns a copy of the whole list, so it is fetched once and not per step.
      const std::vector<TStepResult> results = run->Results();
      for (size_t i = 0; i < results.size(); ++i) {
        const TStepResult& r = results[i];
        ++counts[static_cast<int>(r.Status)];
        // A step that is pending, running or cancelled has no final duration and gets null.
        const bool built = r.Status == ssSucceeded || r.Status == ssFailed;
        TJson step = TJson::object();
        step["index"] = static_cast<int>(i);
        step["caption"] = r.Step.Caption();
        step["project"] = r.Step.ProjectFile;
        step["platform"] = r.Step.Platform;
        step["config"] = r.Step.Config;
        step["mode"] = BuildModeText(r.Step.Mode);
        step["state"] = StateName(r.Status);
        step["plannedVersion"] = r.Step.Version.Apply ? TJson(r.Step.Version.Version.ToString()) : TJson(nullptr);
        step["durationMs"] = built ? TJson(r.Cell.DurationMs) : TJson(nullptr);
        // Null means the messages were not counted, while 0 means they were counted and none was
        // found; the next two keys follow the same rule.
        step["errors"] = r.Counts.Known ? TJson(r.Counts.Errors) : TJson(nullptr);
        step["warnings"] = r.Counts.Known ? TJson(r.Counts.Warnings) : TJson(nullptr);
        step["hints"] = r.Counts.Known ? TJson(r.Counts.Hints) : TJson(nullptr);
        step["fileVersion"] = r.HasVersion ? TJson(r.Version.ToString()) : TJson(nullptr);
        // Unlike the null values above, this key is missing when no target file is known.
        if (!r.Cell.TargetFile.empty()) step["targetFile"] = r.Cell.TargetFile;
        step["message"] = r.Message;
        steps.push_back(std::move(step));
      }
    }
    answer["steps"] = std::move(steps);
    TJson summary = TJson::object();
    summary["pending"] = counts[0];
    summary["running"] = counts[1];
    summary["succeeded"] = counts[2];
    summary["failed"] = counts[3];
    summary["notRun"] = counts[4];
    answer["summary"] = std::move(summary);
    return answer;
  }

  // The only data member. Settings are loaded into local objects for each call, so an edit that is
  // refused disappears with them.
  TSettingsStore FStore;
};

}  // namespace

// The object is reference counted: the returned pointer holds it, and it is freed when the last
// reference goes.
rtl::IntfPtr<IForgeplanService> CreateForgeplanService() { return new TForgeplanService(); }

}  // namespace zant::forgeplan

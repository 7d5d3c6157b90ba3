// Profile storage in project files and the checks against the open projects.
#include "Zant.Forgeplan.SettingsStore.h"

#include <algorithm>

#include "Zant.Forgeplan.ProjectBuild.h"
#include "Zant.Forgeplan.SettingsXml.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.h"
#include "ide/ProjectFile.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Paths.h"

namespace zant::forgeplan {
namespace {

using plugin::Loc;
using plugin::LocFmt;

// Moves build-profile settings between the model and the section in a project or group file, and
// compares stored profiles with what the open projects offer. Loading hands the section to a new
// TSettingsXml, whose messages go back to the caller. Both saves run through one template, which
// asks WriteBlocker first, then removes, adds or rewrites the section and marks the module
// modified. The checks only collect messages; the group check finds each item's project by path
// and loads its settings to look for the named profile. The class holds no state between calls.
rtl::IntfPtr<ota::IOTAProjectFileStorage> Storage() {
  rtl::IntfPtr<ota::IOTAProjectFileStorage> storage = plugin::IDEService<ota::IOTAProjectFileStorage>();
  if (!storage) throw EForgeplanError(Loc("Store.NoFileStorage", "The IDE does not offer project file storage."));
  return storage;
}

// Passes the same section name and the same false as Save does, so loading and saving address the
// same place; a changed argument here must change there too.
pugi::xml_node SectionOf(const rtl::IntfPtr<ota::IOTAModule>& AModule) {
  return Storage()->GetProjectStorageNode(AModule, kSectionName, false);
}

// Removes the section with the blank text before it, so the file looks as before the section was added.
void RemoveSection(pugi::xml_node ASection) {
  // The parent and the preceding sibling are fetched first, because the section's handle may not
  // be used any more once the node is removed.
  pugi::xml_node parent = ASection.parent();
  pugi::xml_node before = ASection.previous_sibling();
  if (before && before.type() == pugi::node_pcdata && rtl::Trim(before.value()).empty()) parent.remove_child(before);
  parent.remove_child(ASection);
}

// Everything that can refuse the save, the schema and the missing storage, is settled before the
// section is touched. The module is marked modified only after the change is done, and not at all
// when AWrite throws.
template <class TSettings, class TWrite>
void Save(TSettingsStore& AStore, const rtl::IntfPtr<ota::IOTAModule>& AModule, const TSettings& ASettings,
          TWrite AWrite) {
  // Asked even for empty settings, so clearing all profiles cannot delete a section that a newer
  // schema wrote.
  const std::string blocker = AStore.WriteBlocker(AModule, ASettings.CanSave(), ASettings.SchemaVersion());
  if (!blocker.empty()) throw EForgeplanError(blocker);
  rtl::IntfPtr<ota::IOTAProjectFileStorage> storage = Storage();
  pugi::xml_node section = storage->GetProjectStorageNode(AModule, kSectionName, false);
  if (ASettings.IsEmpty()) {
    // Empty settings without a stored section leave the module unmarked, so nothing needs saving.
    // The parent is tested because RemoveSection works through it.
    if (section && section.parent()) {
      RemoveSection(section);
      AModule->MarkModified();
    }
    return;
  }
  if (!section) section = storage->AddNewSection(AModule, kSectionName, false);
  if (!section)
    throw EForgeplanError(LocFmt("Store.SectionFailed", "The IDE did not create the settings section in %s.",
                                 rtl::ExtractFileName(AModule->GetFileName())));
  AWrite(section);
  AModule->MarkModified();
}

}  // namespace

// The reader clears ASettings before it fills them, so a caller may pass an object that already
// holds another project's settings.
std::vector<std::string> TSettingsStore::LoadProject(const TProject& AProject, TProjectSettings& ASettings) {
  TSettingsXml reader;
  reader.ReadProject(SectionOf(AProject), ASettings);
  return reader.Messages();
}

std::vector<std::string> TSettingsStore::LoadGroup(const TGroup& AGroup, TGroupSettings& ASettings) {
  TSettingsXml reader;
  reader.ReadGroup(SectionOf(AGroup), ASettings);
  return reader.Messages();
}

void TSettingsStore::SaveProject(const TProject& AProject, const TProjectSettings& ASettings) {
  Save(*this, AProject, ASettings, [&](pugi::xml_node section) { TSettingsXml().WriteProject(ASettings, section); });
}

void TSettingsStore::SaveGroup(const TGroup& AGroup, const TGroupSettings& ASettings) {
  Save(*this, AGroup, ASettings, [&](pugi::xml_node section) { TSettingsXml().WriteGroup(ASettings, section); });
}

// ACanSave alone decides; the schema number only fills the message, for instance "schema 2, this
// one writes 1".
std::string TSettingsStore::WriteBlocker(const rtl::IntfPtr<ota::IOTAModule>& AModule, bool ACanSave,
                                         int32_t ASchemaVersion) const {
  if (ACanSave) return "";
  return LocFmt("Store.NewerSchema",
                "The Forgeplan settings in %s were written by a newer Forgeplan (schema %d, this one writes %d) and "
                "are not overwritten.",
                rtl::ExtractFileName(AModule->GetFileName()), ASchemaVersion, kSchemaVersion);
}

// Takes the group file's folder as the base, the same folder FindGroupProject puts in front again
// when it resolves the stored path.
std::string TSettingsStore::RelativeProjectPath(const TGroup& AGroup, const TProject& AProject) const {
  return ide::IdeRelativePath(rtl::ExtractFileDir(AGroup->GetFileName()), AProject->GetFileName());
}

// With the group in C:\Work, the item "Sub\App.dproj" becomes C:\Work\Sub\App.dproj and is
// compared, ignoring letter case, with each project's full file name. Null entries of the group
// are passed over.
TProject TSettingsStore::FindGroupProject(const TGroup& AGroup, const std::string& ARelativePath) const {
  // Joined as text: a full path after the folder names nothing, as on Windows.
  const std::string full = rtl::ExpandFileName(rtl::IncludeTrailingPathDelimiter(rtl::ExtractFileDir(AGroup->GetFileName())) +
                                               win::ToNativePath(rtl::Trim(ARelativePath)));
  for (int i = 0; i < AGroup->GetProjectCount(); ++i)
    if (TProject p = AGroup->GetProject(i); p && rtl::SameText(p->GetFileName(), full)) return p;
  return nullptr;
}

std::vector<std::string> TSettingsStore::CheckProject(const TProject& AProject, const TProjectSettings& ASettings) {
  std::vector<std::string> messages;
  TBuildProject project(AProject);
  const std::vector<std::string> configs = project.ConfigurationNames();
  const std::string base = project.BaseConfigurationName();
  for (auto& profile : ASettings.Profiles()) {
    for (auto& cell : profile->Cells()) {
      // Configuration and platform are judged independently, so one cell can give two messages.
      const bool known = std::any_of(configs.begin(), configs.end(), [&](auto& c) { return rtl::SameText(c, cell.Config); });
      if (!known) {
        // The base is missing from the names that can be built, so it gets its own explanation
        // instead of "does not exist". A project without a base name always gets the plain
        // message.
        if (!base.empty() && rtl::SameText(cell.Config, base))
          messages.push_back(LocFmt("Check.ConfigIsBase",
                                    "Profile \"%s\": \"%s\" is the common base of all configurations and is not built "
                                    "on its own (cell %s/%s).",
                                    profile->Name(), cell.Config, cell.Platform, cell.Config));
        else
          messages.push_back(LocFmt("Check.ConfigMissing", "Profile \"%s\": configuration \"%s\" does not exist (cell %s/%s).",
                                    profile->Name(), cell.Config, cell.Platform, cell.Config));
      }
      std::string match;
      switch (project.PlatformState(cell.Platform, match)) {
        case psDisabled:
          messages.push_back(LocFmt("Check.PlatformDisabled",
                                    "Profile \"%s\": platform \"%s\" is not enabled in the project (cell %s/%s).",
                                    profile->Name(), cell.Platform, cell.Platform, cell.Config));
          break;
        case psUnsupported:
          messages.push_back(LocFmt("Check.PlatformUnsupported",
                                    "Profile \"%s\": the project does not support platform \"%s\" (cell %s/%s).",
                                    profile->Name(), cell.Platform, cell.Platform, cell.Config));
          break;
        case psEnabled: break;
      }
    }
  }
  return messages;
}

std::vector<std::string> TSettingsStore::CheckGroup(const TGroup& AGroup, const TGroupSettings& ASettings) {
  std::vector<std::string> messages;
  // One object serves all items, since each LoadProject starts by clearing it.
  TProjectSettings scratch;
  for (auto& profile : ASettings.Profiles()) {
    for (auto& item : profile->Items()) {
      TProject project = FindGroupProject(AGroup, item.ProjectPath);
      if (!project) {
        messages.push_back(LocFmt("Check.ProjectMissing", "Group profile \"%s\": project %s is not in the group.",
                                  profile->Name(), item.ProjectPath));
        // Without a project there are no settings to search, so the item gets this one message and
        // not a second one about its profile.
        continue;
      }
      // Loaded only to see whether the profile exists; the messages of this read are not passed
      // on.
      LoadProject(project, scratch);
      if (!scratch.FindProfile(item.ProfileName))
        messages.push_back(LocFmt("Check.ProfileMissing", "Group profile \"%s\": project %s has no profile \"%s\".",
                                  profile->Name(), item.ProjectPath, item.ProfileName));
    }
  }
  return messages;
}

}  // namespace zant::forgeplan

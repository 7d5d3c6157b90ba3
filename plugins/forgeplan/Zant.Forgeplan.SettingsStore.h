// The build-profile section of open projects and groups through the IDE's project-file storage: loading,
// saving (the IDE writes the file when it saves the module), removing an empty section, refusing to overwrite
// a newer schema, mapping group items to the group's projects, and checking stored profiles for staleness.
#pragma once

#include <string>
#include <vector>

#include "Zant.Forgeplan.Model.h"
#include "rtl/Interface.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::forgeplan {

using TProject = rtl::IntfPtr<ota::IOTAProject>;
using TGroup = rtl::IntfPtr<ota::IOTAProjectGroup>;

class TSettingsStore {
 public:
  // Fill the settings from the module's section (defaults without one) and answer the reader's messages.
  // Loading never changes the file. EForgeplanError when the IDE offers no project-file storage.
  std::vector<std::string> LoadProject(const TProject& AProject, TProjectSettings& ASettings);
  std::vector<std::string> LoadGroup(const TGroup& AGroup, TGroupSettings& ASettings);
  // Write the settings into the section (removing it when they are empty) and mark the module modified.
  // EForgeplanError for a newer schema, a missing storage or a section the IDE does not create.
  void SaveProject(const TProject& AProject, const TProjectSettings& ASettings);
  void SaveGroup(const TGroup& AGroup, const TGroupSettings& ASettings);
  // Empty when the module's section may be written, else the message that forbids it.
  std::string WriteBlocker(const rtl::IntfPtr<ota::IOTAModule>& AModule, bool ACanSave, int32_t ASchemaVersion) const;
  // The project file relative to the group file's folder, as the IDE writes paths ("Sub\App.dproj").
  std::string RelativeProjectPath(const TGroup& AGroup, const TProject& AProject) const;
  // The first project of the group, in group order, that the relative path names; nullptr for none.
  TProject FindGroupProject(const TGroup& AGroup, const std::string& ARelativePath) const;
  // Stale cells and items, one message each; nothing is changed.
  std::vector<std::string> CheckProject(const TProject& AProject, const TProjectSettings& ASettings);
  std::vector<std::string> CheckGroup(const TGroup& AGroup, const TGroupSettings& ASettings);
};

}  // namespace zant::forgeplan

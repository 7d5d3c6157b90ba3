// A project's signing settings read and changed as JSON text for automated callers: a project of the open
// project group, named by name, file name, path relative to the group or full path. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "rtl/Json.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::inkseal {

// {"project", "enabled", "description", "url", "configurations", "available": {"configs"}, "canSign", "reason"},
// or {"error": ...}.
std::string GetProjectConfig(const std::string& AProject);
// Checks every change first; with any problem nothing is written. Answers like GetProjectConfig plus
// "pendingSave": true, or {"error": ...} (with "errors" for validation problems).
std::string SetProjectConfig(const std::string& AProject, const std::string& AChanges);

// The project of the open group that the text names; nullptr with the failure text otherwise.
rtl::IntfPtr<ota::IOTAProject> ResolveGroupProject(const std::string& AProject, std::string& AFailure);
// The accepted configuration names of the JSON value joined with ";", in the order given; problems appended.
std::string ValidateConfigurations(const rtl::IntfPtr<ota::IOTAProject>& AProject, const rtl::TJson& AValue,
                                   std::vector<std::string>& AProblems);
// The name of the project's base configuration; "" when it has none.
std::string BaseConfigurationName(const rtl::IntfPtr<ota::IOTAProject>& AProject);
std::string ErrorJson(const std::string& AText);
std::string ProblemsJson(const std::vector<std::string>& AProblems);

}  // namespace zant::inkseal

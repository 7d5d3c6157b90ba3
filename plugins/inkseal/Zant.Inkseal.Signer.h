// Signing runs: one file with the machine-wide settings behind the progress dialog, logged into the IDE's
// message window, ending in one outcome. Main thread only, except CanSign.
#pragma once

#include <string>
#include <vector>

#include "Zant.Inkseal.Intf.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::inkseal {

// Signs the project's output. Not forced (after a successful compile): only when the project's settings enable
// it for the active configuration, else csoSkipped (logged at Debug for a configuration that is not listed).
// Forced (the menu command): whatever the settings say. csoFailed without a project.
TCodeSignOutcome SignProject(const rtl::IntfPtr<ota::IOTAProject>& AProject, bool AForce);
// The output file of the active configuration and platform as the IDE names it; "" when it names none.
std::string ProjectTargetFile(const rtl::IntfPtr<ota::IOTAProject>& AProject);
// The active build configuration's name; "" when there is none.
std::string ActiveConfigurationName(const rtl::IntfPtr<ota::IOTAProject>& AProject);
// Every build configuration in the IDE's order without the common base.
std::vector<std::string> BuildableConfigurations(const rtl::IntfPtr<ota::IOTAProject>& AProject);

// The file signed interactively: after a failure the dialog stays open until the user closes it.
TCodeSignOutcome SignFile(const std::string& AFileName, const std::string& ADescription, const std::string& AUrl);
// The same for an automated caller: the dialog closes by itself after a failure; AReason says what happened.
TCodeSignOutcome SignFileUnattended(const std::string& AFileName, const std::string& ADescription,
                                    const std::string& AUrl, std::string& AReason);
// The readiness of the machine-wide settings (CheckSigningReady on freshly loaded settings). Any thread.
bool CanSign(std::string& AReason);
// The run itself; ARunName begins every log line and titles the dialog.
TCodeSignOutcome SignFileCore(const std::string& ARunName, const std::string& AFileName, const std::string& ADescription,
                              const std::string& AUrl, bool ACloseOnFailure, std::string& AReason);
// Every non-blank line of the text, trimmed, behind two blanks, at Error (AError) or Info; nothing for a blank
// text.
void LogOutputLines(const std::string& AText, bool AError);

}  // namespace zant::inkseal

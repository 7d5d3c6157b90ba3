// Building one project.
#include "Zant.Forgeplan.ProjectBuild.h"

#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "ide/ProjectFile.h"
#include "rtl/Clock.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::forgeplan {
namespace {

using plugin::Loc;
using plugin::LocFmt;

// Resolves a platform and configuration name to a cell of one open project, then reads its
// version, stamps a version on it or builds it through the IDE. Resolve is the gate for all of
// these and raises EForgeplanError for a cell that cannot be used. Build makes the cell active,
// looks at the target path the IDE then reports, runs the builder and switches back on success and
// failure alike. The host-package and in-use checks come before the builder, so a refusal leaves
// the target file as it was.
std::string Join(const std::vector<std::string>& AItems) {
  std::string out;
  for (auto& i : AItems) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// bmMake leaves the switch and shares the last return with any value outside the enum, so every
// path returns a mode.
ota::TOTACompileMode CompileModeOf(TBuildMode AMode) {
  switch (AMode) {
    case bmClean: return ota::cmOTAClean;
    case bmBuild: return ota::cmOTABuild;
    case bmMake: break;
  }
  return ota::cmOTAMake;
}

// MSBuild property names ignore case, so "$(platform)" has to be replaced just like "$(Platform)".
std::string ReplaceMacro(const std::string& AText, const std::string& AMacro, const std::string& AWith) {
  return rtl::StringReplace(AText, AMacro, AWith, rtl::rfReplaceAll | rtl::rfIgnoreCase);
}

// Compares resolved paths rather than text, so a module loaded through a symbolic link is still
// recognised.
bool IsLoadedModule(const std::string& AFileName) {
  std::error_code ec;
  // The weak form accepts a path whose last parts do not exist; a path that still cannot be
  // resolved counts as not loaded.
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(AFileName, ec);
  if (ec) return false;
  struct TSearch {
    std::filesystem::path Wanted;
    bool Found = false;
  } search{wanted};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<TSearch*>(data);
        // The main program is usually listed with an empty name, which names no file to compare.
        if (!info->dlpi_name || !*info->dlpi_name) return 0;
        std::error_code e;
        // The path is resolved first and e is tested after it, because the call is what sets e.
        if (std::filesystem::weakly_canonical(info->dlpi_name, e) == s->Wanted && !e) s->Found = true;
        // A non-zero result ends the walk through the modules, so nothing after the match is
        // looked at.
        return s->Found ? 1 : 0;
      },
      &search);
  return search.Found;
}

// What the project file holds on disk. Whether a save during the build rewrote it is told by its bytes: write
// times come from a coarse clock and can stay the same across a quick save.
std::string DiskContent(const std::string& AFileName) {
  // A file that cannot be read gives the same empty text as an empty file. In Build, two failed
  // reads therefore compare equal and cause no extra save.
  try {
    return rtl::ReadFileBytes(AFileName);
  } catch (...) {
    return std::string();
  }
}

}  // namespace

const char* BuildModeText(TBuildMode AMode) {
  switch (AMode) {
    case bmClean: return "Clean";
    case bmBuild: return "Build";
    case bmMake: break;
  }
  return "Make";
}

// Trimmed, so callers can take empty() as the single sign that no path is known, whether the
// service is absent or reports only blanks.
std::string LoadedHostPackagePath() {
  rtl::IntfPtr<plugin::IZantPluginService> service = plugin::GetPluginService();
  return service ? rtl::Trim(service->GetPluginInfos().Host.FilePath) : std::string();
}

bool SameFolder(const std::string& A, const std::string& B) {
  if (rtl::Trim(A).empty() || rtl::Trim(B).empty()) return false;
  const std::string a = rtl::ExcludeTrailingPathDelimiter(rtl::ExpandFileName(A));
  const std::string b = rtl::ExcludeTrailingPathDelimiter(rtl::ExpandFileName(B));
  // The text comparison comes first because it also works for folders that do not exist yet, for
  // which stat below would fail.
  if (rtl::SameText(a, b)) return true;
  // The identity of the directory itself, which catches links and other spellings of one folder.
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  if (!S_ISDIR(sa.st_mode) || !S_ISDIR(sb.st_mode)) return false;
  // An inode number is unique only within one file system, so the device has to match as well.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool TargetInUse(const std::string& AFileName) {
  // A file that does not exist yet cannot be held by anyone, so the first build of a cell passes
  // here.
  if (!rtl::FileExists(AFileName)) return false;
  if (IsLoadedModule(AFileName)) return true;
  // Opened without O_TRUNC, so the probe leaves the content alone; O_CLOEXEC keeps the descriptor
  // out of programs started meanwhile.
  const int fd = ::open(AFileName.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;  // other failures to open do not stop the build
  bool locked = false;
  // LOCK_NB makes the call return at once instead of waiting for the holder. Only EWOULDBLOCK
  // means that somebody else has the lock; other errors count as not locked. A lock gained here is
  // given back straight away, so the answer holds for this moment only.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) locked = errno == EWOULDBLOCK;
  else ::flock(fd, LOCK_UN);
  ::close(fd);
  return locked;
}

TBuildProject::TBuildProject(const rtl::IntfPtr<ota::IOTAProject>& AProject) : FProject(AProject) {
  // FConfigs stays null when there is no project or its options offer no configurations. The name
  // queries then return nothing, while Resolve raises.
  if (rtl::IntfPtr<ota::IOTAProjectOptions> options = FProject ? FProject->GetProjectOptions() : nullptr)
    rtl::Supports(options, FConfigs);
}

std::string TBuildProject::FileName() const { return rtl::ExtractFileName(FProject->GetFileName()); }

std::vector<std::string> TBuildProject::ConfigurationNames() const {
  std::vector<std::string> names;
  if (!FConfigs) return names;
  TConfigNode base = FConfigs->GetBaseConfiguration();
  // The base configuration is recognised by its key, not its name, so another configuration is not
  // dropped for having a similar name.
  const std::string baseKey = base ? base->GetKey() : std::string();
  for (int i = 0; i < FConfigs->GetConfigurationCount(); ++i)
    if (TConfigNode c = FConfigs->GetConfiguration(i); c && !rtl::SameText(c->GetKey(), baseKey))
      names.push_back(c->GetName());
  return names;
}

std::string TBuildProject::BaseConfigurationName() const {
  TConfigNode base = FConfigs ? FConfigs->GetBaseConfiguration() : nullptr;
  return base ? base->GetName() : std::string();
}

std::vector<std::string> TBuildProject::EnabledPlatforms() const {
  rtl::IntfPtr<ota::IOTAProjectPlatforms> platforms;
  // Without the platforms interface the list is empty, and PlatformState then answers
  // psUnsupported for every name.
  if (!rtl::Supports(FProject, platforms)) return {};
  return platforms->GetEnabledPlatforms();
}

TPlatformState TBuildProject::PlatformState(const std::string& APlatform, std::string& AMatch) const {
  AMatch.clear();
  // Blanks and case are forgiven: " win64 " against an enabled "Win64" gives psEnabled with AMatch
  // "Win64". Later steps use that spelling, not the caller's.
  const std::string wanted = rtl::Trim(APlatform);
  for (auto& p : EnabledPlatforms())
    if (rtl::SameText(p, wanted)) {
      AMatch = p;
      return psEnabled;
    }
  // Reached only when the platform is not enabled, so a match among the supported ones means it is
  // merely switched off.
  rtl::IntfPtr<ota::IOTAProjectPlatforms> platforms;
  if (rtl::Supports(FProject, platforms))
    for (auto& p : platforms->GetSupportedPlatforms())
      if (rtl::SameText(p, wanted)) return psDisabled;
  return psUnsupported;
}

bool TBuildProject::IsHostPackage() const {
  // Extensions are cut off on both sides, because the project file and the package built from it
  // differ in them.
  const std::string name = rtl::ChangeFileExt(FileName(), "");
  // The fixed name counts even when the host reports no path. HostFolderCheck then refuses the
  // build instead of letting it through unchecked.
  if (rtl::SameText(name, "Zant_Corehub")) return true;
  const std::string host = LoadedHostPackagePath();
  return !host.empty() && rtl::SameText(rtl::ChangeFileExt(rtl::ExtractFileName(host), ""), name);
}

TConfigNode TBuildProject::FindConfiguration(const std::string& AName) const {
  const std::string wanted = rtl::Trim(AName);
  // The base configuration is not filtered out here as it is in ConfigurationNames. The first
  // configuration whose name matches wins.
  for (int i = 0; FConfigs && i < FConfigs->GetConfigurationCount(); ++i)
    if (TConfigNode c = FConfigs->GetConfiguration(i); c && rtl::SameText(c->GetName(), wanted)) return c;
  return nullptr;
}

// Turns the two names into the configuration node and the platform in the project's own spelling.
// The messages list the names that would have been accepted, so the user can correct the profile.
TBuildProject::TResolved TBuildProject::Resolve(const std::string& APlatform, const std::string& AConfig) const {
  if (!FConfigs)
    throw EForgeplanError(LocFmt("Build.NoConfigurations", "Project %s exposes no build configurations.", FileName()));
  TConfigNode node = FindConfiguration(AConfig);
  if (!node)
    throw EForgeplanError(LocFmt("Build.UnknownConfig", "No configuration \"%s\" in %s. Available: %s", AConfig,
                                 FileName(), Join(ConfigurationNames())));
  std::string match;
  switch (PlatformState(APlatform, match)) {
    case psDisabled:
      throw EForgeplanError(LocFmt("Build.PlatformDisabled", "Platform \"%s\" is not enabled in %s. Enabled: %s",
                                   APlatform, FileName(), Join(EnabledPlatforms())));
    case psUnsupported:
      throw EForgeplanError(LocFmt("Build.PlatformUnsupported", "Project %s does not support platform \"%s\". Enabled: %s",
                                   FileName(), APlatform, Join(EnabledPlatforms())));
    case psEnabled: break;
  }
  return {node, match};
}

TConfigChain TBuildProject::CellChain(const std::string& APlatform, const std::string& AConfig) const {
  TResolved cell = Resolve(APlatform, AConfig);
  return MSBuildChain(cell.Node, cell.Platform);
}

// True means "do not build", with the reason filled in. Anything unknown, be it the target folder
// or the host's path, counts as a conflict. AFolder is what gets compared; AShown appears only in
// the message.
bool TBuildProject::HostFolderCheck(const std::string& APlatform, const std::string& AConfig,
                                    const std::string& AFolder, const std::string& AShown, std::string& AReason) const {
  if (rtl::Trim(AFolder).empty()) {
    AReason = LocFmt("Build.HostOutputUnresolved",
                     "%s: %s/%s not built - the package output folder \"%s\" cannot be resolved, so it might be the "
                     "folder of the loaded host package.",
                     FileName(), APlatform, AConfig, AShown);
    return true;
  }
  const std::string host = LoadedHostPackagePath();
  if (host.empty()) {
    AReason = LocFmt("Build.HostNotLoaded",
                     "%s: %s/%s not built - the host does not report the path of its loaded package, so the target "
                     "might be that package.",
                     FileName(), APlatform, AConfig);
    return true;
  }
  if (SameFolder(AFolder, rtl::ExtractFileDir(host))) {
    AReason = LocFmt("Build.HostPackage",
                     "%s: %s/%s would be built into the folder of the loaded host package %s - relinking it under the "
                     "running IDE crashes the IDE. Only a configuration with its own package output folder "
                     "(DCC_BplOutput) can be built here.",
                     FileName(), APlatform, AConfig, host);
    return true;
  }
  return false;
}

bool TBuildProject::WouldReplaceLoadedHost(const std::string& APlatform, const std::string& AConfig,
                                           std::string& AReason) const {
  AReason.clear();
  // Other projects leave before Resolve, so an unusable cell raises here only for the host
  // package.
  if (!IsHostPackage()) return false;
  TResolved cell = Resolve(APlatform, AConfig);
  const std::string raw = rtl::Trim(ChainValue(MSBuildChain(cell.Node, cell.Platform), "DCC_BplOutput"));
  if (raw.empty()) {
    AReason = LocFmt("Build.HostNoOutputDir",
                     "%s: %s/%s not built - no package output folder of its own (DCC_BplOutput), so the IDE default "
                     "applies, which might be the folder of the loaded host package.",
                     FileName(), APlatform, AConfig);
    return true;
  }
  // With platform Win64 and configuration Release, "out/$(Platform)/$(Config)" becomes
  // "out/Win64/Release".
  const std::string text = ReplaceMacro(ReplaceMacro(raw, "$(Platform)", cell.Platform), "$(Config)", cell.Node->GetName());
  std::string folder;
  // Only those two macros are expanded. If another "$(" is left, the folder stays empty and
  // HostFolderCheck refuses the cell, since the real folder is unknown.
  if (!text.empty() && text.find("$(") == std::string::npos)
    folder = ide::IdeFullPath(rtl::ExtractFileDir(FProject->GetFileName()), text);
  // The raw setting is passed as the shown text, so the message quotes what stands in the project
  // options.
  return HostFolderCheck(APlatform, AConfig, folder, raw, AReason);
}

TBuildVersion TBuildProject::NodeVersion(const std::string& APlatform, const std::string& AConfig) const {
  return ChainVersion(CellChain(APlatform, AConfig));
}

void TBuildProject::ApplyVersion(const std::string& APlatform, const std::string& AConfig, const TBuildVersion& AVersion,
                                 bool ADisableIdeAutoInc) {
  const TVersionApplyResult result = ApplyChainVersion(CellChain(APlatform, AConfig), AVersion, ADisableIdeAutoInc);
  // Done before the mismatch test, so the project is marked as modified even when an error
  // follows.
  if (result.Changed) FProject->MarkModified();
  // An empty Mismatch means the version took effect; otherwise it holds the version the build
  // would use instead.
  if (result.Mismatch.empty()) return;
  std::string message =
      result.Dropped
          ? LocFmt("Build.VersionDropped",
                   "%s: %s/%s not built - version %s does not take effect there, the build would use %s. The IDE drops "
                   "a value that equals the one it inherits from the parent configuration, although MSBuild does not "
                   "apply that one to this configuration.",
                   FileName(), APlatform, AConfig, AVersion.ToString(), result.Mismatch)
          : LocFmt("Build.VersionNoNode",
                   "%s: %s/%s not built - version %s does not take effect there, the build would use %s. The "
                   "configuration has no node of its own for this platform yet (the IDE creates it when the "
                   "combination is selected), so its version block cannot be set.",
                   FileName(), APlatform, AConfig, AVersion.ToString(), result.Mismatch);
  // The user learns whether the options are back to their former values or have to be checked by
  // hand.
  message += " " + (result.Restored ? Loc("Build.VersionUnchanged", "The project options are unchanged.")
                                    : Loc("Build.VersionNotRestored",
                                          "Restoring the previous values failed - check the version in the project "
                                          "options."));
  throw EForgeplanError(message);
}

TBuildCellResult TBuildProject::Build(const std::string& APlatform, const std::string& AConfig, TBuildMode AMode) {
  TBuildCellResult result;
  // Resolved before anything is switched, so an unusable cell raises while the project is still
  // untouched.
  TResolved cell = Resolve(APlatform, AConfig);
  rtl::IntfPtr<ota::IOTAProjectBuilder> builder = FProject->GetProjectBuilder();
  if (!builder) throw EForgeplanError(LocFmt("Build.NoBuilder", "Project %s cannot be built (no project builder).", FileName()));
  rtl::IntfPtr<ota::IOTAProjectPlatforms> platforms;
  rtl::Supports(FProject, platforms);
  // Both active names are noted before the switch, as switchBack needs them to find the way back.
  const std::string activeConfig = FConfigs->GetActiveConfigurationName();
  const std::string activePlatform = FProject->GetCurrentPlatform();
  const bool switchConfig = !rtl::SameText(cell.Node->GetName(), activeConfig);
  const bool switchPlatform = !rtl::SameText(cell.Platform, activePlatform);
  const std::string projectFile = FProject->GetFileName();
  // Without a switch, a save during the build cannot write a foreign configuration or platform
  // into the file, so its content is not read at all.
  const bool recorded = (switchConfig || switchPlatform) && rtl::FileExists(projectFile);
  const std::string before = recorded ? DiskContent(projectFile) : std::string();
  bool configSwitched = false, platformSwitched = false;
  // Undoes only the switches that went through, as each flag is set after its call returns. The
  // earlier configuration is looked up by name again; if it is gone, that step is skipped. The
  // file is compared last, so that the save writes the restored state.
  auto switchBack = [&] {
    if (configSwitched)
      if (TConfigNode previous = FindConfiguration(activeConfig)) FConfigs->SetActiveConfiguration(previous);
    if (platformSwitched && platforms) platforms->SetCurrentPlatform(activePlatform);
    // A save during the build wrote the switched configuration or platform into the file: write it again.
    if (recorded && rtl::FileExists(projectFile) && DiskContent(projectFile) != before) {
      FProject->Save(false, true);
      result.Resaved = true;
    }
  };
  try {
    if (switchConfig) {
      FConfigs->SetActiveConfiguration(cell.Node);
      configSwitched = true;
    }
    if (switchPlatform && platforms) {
      platforms->SetCurrentPlatform(cell.Platform);
      platformSwitched = true;
    }
    rtl::IntfPtr<ota::IOTAProjectOptions> options = FProject->GetProjectOptions();
    // Read after the switch, because the target name depends on the active configuration and
    // platform.
    const std::string target = options->GetTargetName();
    // A second check beside WouldReplaceLoadedHost: that one judges the setting's text, this one
    // the path the IDE reports for the active cell.
    if (IsHostPackage()) {
      std::string reason;
      if (HostFolderCheck(APlatform, AConfig, rtl::ExtractFileDir(target), target, reason)) throw EForgeplanError(reason);
    }
    if (TargetInUse(target))
      throw EForgeplanError(LocFmt("Build.TargetLocked",
                                   "Target file %s is in use (for example a loaded plugin) and cannot be replaced - "
                                   "nothing was built.",
                                   target));
    const uint64_t start = rtl::Clock::TickCount64();
    result.Success = builder->BuildProject(CompileModeOf(AMode), false, true);
    result.DurationMs = static_cast<uint32_t>(rtl::Clock::TickCount64() - start);
    // These are read before switchBack, which would otherwise make them describe the previous
    // configuration and platform.
    result.Platform = FProject->GetCurrentPlatform();
    result.Configuration = FConfigs->GetActiveConfigurationName();
    result.TargetFile = options->GetTargetName();
  } catch (...) {
    // An error from switching back is swallowed here, so the throw below passes on the one that
    // ended the build.
    try {
      switchBack();
    } catch (...) {
      // The build's own error is the one to report.
    }
    throw;
  }
  // Stands outside the try block, so a failure here reaches the caller and does not run switchBack
  // a second time. It may also set Resaved, so it has to come before the return.
  switchBack();
  return result;
}

}  // namespace zant::forgeplan

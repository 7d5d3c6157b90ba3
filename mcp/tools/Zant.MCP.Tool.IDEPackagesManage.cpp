// ide_packages_manage.
#include "Zant.MCP.Tool.IDEPackagesManage.h"

#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

#include <functional>

namespace zant::mcp {

namespace {

// Installs, uninstalls, loads or unloads a design-time package in the running IDE. ManageTool
// takes the IDE lock, normalizes the parameters and runs Manage on the main thread. Manage treats
// install apart, since that needs a file on disk, whereas the other actions need an entry that
// FindInstalled can match in the IDE's list. Failures take two routes: lError for a request that
// cannot be carried out as given, and success=false with a message when the IDE was asked to
// install or change the load state and did not.
std::string WithoutExt(const std::string& AName) { return rtl::ChangeFileExt(AName, ""); }

// The installed package the text names: by full path, file name, package name, then either without extension.
rtl::IntfPtr<ota::IOTAPackageInfo> FindInstalled(const rtl::IntfPtr<ota::IOTAPackageServices210>& AServices,
                                                 const std::string& APackage) {
  const std::string f = rtl::ExtractFileName(APackage);
  // Entries for which the service returns no info are dropped here, so the tests below can
  // dereference each pointer.
  std::vector<rtl::IntfPtr<ota::IOTAPackageInfo>> infos;
  for (int i = 0; i < AServices->GetPackageCount(); ++i)
    if (auto info = AServices->GetPackageInfo(i)) infos.push_back(info);
  // SameText ignores case, and f is the text without its folder. For example, "mycomps" finds
  // C:\Bpl\MyComps.bpl through the fifth test: both sides reduce to the bare name once folder and
  // extension are gone.
  const std::function<bool(const rtl::IntfPtr<ota::IOTAPackageInfo>&)> tests[] = {
      [&](auto& p) { return rtl::SameText(p->GetFileName(), APackage); },
      [&](auto& p) { return rtl::SameText(rtl::ExtractFileName(p->GetFileName()), f); },
      [&](auto& p) { return rtl::SameText(p->GetName(), APackage); },
      [&](auto& p) { return rtl::SameText(p->GetName(), f); },
      [&](auto& p) { return rtl::SameText(WithoutExt(rtl::ExtractFileName(p->GetFileName())), WithoutExt(f)); },
      [&](auto& p) { return rtl::SameText(WithoutExt(p->GetName()), WithoutExt(f)); },
  };
  for (const auto& info : infos)
    for (const auto& test : tests)
      if (test(info)) return info;
  return nullptr;
}

// Expects an action already trimmed and in lower case, as the comparisons below are exact;
// ManageTool sees to that.
void Manage(const std::string& lAction, const std::string& lPackage, rtl::TJson& lJson, std::string& lError) {
  if (lPackage.empty()) {
    lError = "Error: parameter \"package\" required";
    return;
  }
  auto services = plugin::IDEService<ota::IOTAPackageServices210>();
  if (!services) {
    lError = "Error: IOTAPackageServices210 (install/uninstall) not available";
    return;
  }
  lJson["action"] = lAction;
  lJson["package"] = lPackage;
  if (lAction == "install") {
    // The text is used as a file path here, so a bare package name, which the other actions
    // accept, works for install only if it happens to name an existing file.
    if (!rtl::FileExists(lPackage)) {
      lError = "Error: BPL file not found: " + lPackage;
      return;
    }
    // The IDE's reason for a package that does not load is the answer's, not only its log's.
    std::string reason;
    // Stays false when InstallPackage throws, so success is right on that path without being set
    // in the handler.
    bool ok = false;
    try {
      ok = services->InstallPackage(lPackage);
    } catch (const std::exception& e) {
      reason = ExceptionText(e);
    }
    lJson["success"] = ok;
    if (!reason.empty())
      lJson["message"] = "InstallPackage failed: " + reason;
    else if (!ok)
      lJson["message"] = "InstallPackage returned False (already installed, or the package failed to load)";
    return;
  }
  // Checked before the lookup, so a mistyped action is reported as such and not as a missing
  // package.
  if (lAction != "uninstall" && lAction != "load" && lAction != "unload") {
    lError = "Error: unknown action \"" + lAction + "\" (use install | uninstall | load | unload)";
    return;
  }
  auto info = FindInstalled(services, lPackage);
  if (!info) {
    lError = "Error: package not found in installed list: " + lPackage;
    return;
  }
  // Loading is exempt because it takes nothing away; unloading or uninstalling the host would pull
  // out the code that is running this call. The test uses the resolved file name, so it holds
  // however the caller spelled the package.
  if (lAction != "load" && IsHostPackageFile(info->GetFileName())) {
    lError = "Error: refusing to " + lAction + " the host package \"" + info->GetName() +
             "\" (Zant_Corehub carries the running plugin/MCP infrastructure)";
    return;
  }
  // Tells the caller which package the loose match settled on, which may differ from the text
  // echoed in "package".
  lJson["resolvedName"] = info->GetName();
  lJson["resolvedFileName"] = info->GetFileName();
  if (lAction == "uninstall") {
    // Passes the file name from the installed entry, not the caller's text, which may be just a
    // package name.
    lJson["success"] = services->UninstallPackage(info->GetFileName());
    return;
  }
  const bool load = lAction == "load";
  std::string reason;
  try {
    info->SetLoaded(load);
  } catch (const std::exception& e) {
    reason = ExceptionText(e);
  }
  // SetLoaded returning without an exception is not taken as proof: the state is read back, and a
  // package that still reports the old state counts as a failure.
  if (!reason.empty() || info->GetLoaded() != load) {
    lJson["success"] = false;
    lJson["message"] = reason.empty() ? std::string("The IDE did not ") + (load ? "load" : "unload") + " the package"
                                      : "The package could not be loaded: " + reason;
    return;
  }
  lJson["success"] = true;
  lJson["note"] = "Load-state change applied; verify with ide_packages_with_components";
}

TMcpToolResult ManageTool(const std::string&, const std::string&) {
  // Held until the function returns, so it covers the whole main-thread step.
  TIdeLockScope lock("ide_packages_manage");
  const std::string lAction = rtl::LowerCase(rtl::Trim(GetParamStr("action")));
  const std::string lPackage = rtl::Trim(GetParamStr("package"));
  return JsonOnMainThread(
      [&](rtl::TJson& lJson, std::string& lError) { Manage(lAction, lPackage, lJson, lError); });
}

}  // namespace

void RegisterIDEPackagesManage(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_packages_manage";
  def.Description =
      "Manage your own design-time component packages (BPLs) in the running IDE: install, uninstall, unload or load "
      "them. The component-development cycle: after building a new component package, install it; to rebuild an "
      "installed one, unload it (frees the BPL file lock), build it with project_compile, then load it again. "
      "\"action\" is one of install | uninstall | load | unload; \"package\" is the full path of the .bpl for "
      "install, and the package name or full path for the others. install/uninstall change the IDE Known-Packages "
      "registry permanently; load/unload only toggle the in-memory load state (SetLoaded) without removing the "
      "package from the list. The only protected package is the host BPL Zant_Corehub (uninstall/unload refused) "
      "because it carries the running plugin/MCP infrastructure. Use ide_packages_list_installed to inspect "
      "installed packages.";
  def.Destructive = true;
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.AddParam("action", "One of: install | uninstall | load | unload", mptString, true);
  def.AddParam("package", "For install: full path to the .bpl file. For uninstall/load/unload: package name or full path.",
               mptString, true);
  def.Func = ManageTool;
}

}  // namespace zant::mcp

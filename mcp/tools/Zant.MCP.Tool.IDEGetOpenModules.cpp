// ide_get_open_modules.
#include "Zant.MCP.Tool.IDEGetOpenModules.h"

#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.OTAHelper.IDEServices.h"

namespace zant::mcp {

namespace {

// Lists the modules open in the IDE, each with a modified state of true, false or null for
// unknown. On the main thread it first fetches the IDE-wide "Save All" state, then combines it
// with each module's own editors, because editors alone do not settle the question for projects
// and groups. If a state stays unknown, a hint is added.
TMcpToolResult GetOpenModules(const std::string&, const std::string&) {
  return JsonOnMainThread([](rtl::TJson& AJson, std::string& AError) {
    auto services = plugin::IDEService<ota::IOTAModuleServices>();
    if (!services) {
      AError = "Error: IOTAModuleServices not available";
      return;
    }
    bool found = false;
    const bool saveAll = QuerySaveAllEnabled(found);
    // saveAll means something only if found is true, so an undetermined state is reported as null
    // and not as false.
    AJson["unsavedChanges"] = found ? rtl::TJson(saveAll) : rtl::TJson(nullptr);
    rtl::TJson modules = rtl::TJson::array();
    int unknown = 0;
    for (int i = 0; i < services->GetModuleCount(); ++i) {
      rtl::IntfPtr<ota::IOTAModule> m = services->GetModule(i);
      if (!m) continue;
      rtl::TJson entry{{"fileName", m->GetFileName()}, {"moduleFileCount", m->GetModuleFileCount()}};
      // As yields null for an interface the module does not support, so this picks out projects
      // and project groups.
      const bool projectLike = m.As<ota::IOTAProject>() || m.As<ota::IOTAProjectGroup>();
      // A modified editor decides at once. Otherwise an ordinary file is unmodified, and a project
      // is too if "Save All" was found disabled. What remains is a project while something is
      // unsaved or the state was not found: that one is null.
      if (ModuleHasModifiedEditor(m)) entry["modified"] = true;
      else if (!projectLike || (found && !saveAll)) entry["modified"] = false;
      else {
        entry["modified"] = nullptr;
        ++unknown;
      }
      modules.push_back(std::move(entry));
    }
    AJson["modules"] = std::move(modules);
    if (unknown >= 1)
      AJson["hint"] =
          "modified:null marks projects/groups whose state the Tools API does not expose while the IDE has unsaved "
          "changes - options or settings stored in the .dproj/.groupproj. editor_save_all saves them and names the "
          "files written.";
  });
}

}  // namespace

void RegisterIDEGetOpenModules(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_get_open_modules";
  def.Description =
      "Returns a list of all currently open modules (files) in the IDE with their file paths and modified status. "
      "unsavedChanges is the IDE's own verdict whether anything at all is unsaved (its \"Save All\" command is "
      "enabled). modified comes from the module's editors; a project or project group can also be unsaved WITHOUT "
      "a modified editor - changed options or settings stored in the .dproj/.groupproj - and the Tools API has no "
      "getter for that. Such modules report modified:null (unknown) while the IDE has unsaved changes, and false "
      "only when the IDE confirms there are none. editor_save_all saves them.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.Func = GetOpenModules;
}

}  // namespace zant::mcp

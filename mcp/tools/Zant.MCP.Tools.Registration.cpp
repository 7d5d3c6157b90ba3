// The fixed registration order of the tool units.
#include "Zant.MCP.Tools.Registration.h"

#include "Zant.MCP.Tool.EditorCloseFile.h"
#include "Zant.MCP.Tool.EditorCursorPosition.h"
#include "Zant.MCP.Tool.EditorGetSelection.h"
#include "Zant.MCP.Tool.EditorInsertText.h"
#include "Zant.MCP.Tool.EditorReplaceSelection.h"
#include "Zant.MCP.Tool.EditorSave.h"
#include "Zant.MCP.Tool.GetUnitSource.h"
#include "Zant.MCP.Tool.OpenFile.h"

namespace zant::mcp {

void RegisterAllTools(TToolRegistry& ARegistry) {
  if (ARegistry.Find("editor_get_unit_source")) return;
  RegisterGetUnitSource(ARegistry);
  RegisterOpenFile(ARegistry);
  RegisterGetSelection(ARegistry);
  RegisterGetCursor(ARegistry);
  RegisterSetCursor(ARegistry);
  RegisterInsertText(ARegistry);
  RegisterReplaceSelection(ARegistry);
  RegisterSaveCurrent(ARegistry);
  RegisterSaveAll(ARegistry);
  RegisterCloseFile(ARegistry);
}

}  // namespace zant::mcp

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
#include "Zant.MCP.Tool.IDERunApp.h"
#include "Zant.MCP.Tool.IDEStopApp.h"
#include "Zant.MCP.Tool.IDEPauseApp.h"
#include "Zant.MCP.Tool.IDEContinueApp.h"
#include "Zant.MCP.Tool.IDEStepInto.h"
#include "Zant.MCP.Tool.IDEStepOver.h"
#include "Zant.MCP.Tool.IDEStepOut.h"
#include "Zant.MCP.Tool.IDEGetBreakpoints.h"
#include "Zant.MCP.Tool.IDEAddBreakpoint.h"
#include "Zant.MCP.Tool.IDERemoveBreakpoint.h"
#include "Zant.MCP.Tool.IDERemoveAllBreakpoints.h"
#include "Zant.MCP.Tool.IDEGetEventLog.h"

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
  RegisterIDERunApp(ARegistry);
  RegisterIDEStopApp(ARegistry);
  RegisterIDEPauseApp(ARegistry);
  RegisterIDEContinueApp(ARegistry);
  RegisterIDEStepInto(ARegistry);
  RegisterIDEStepOver(ARegistry);
  RegisterIDEStepOut(ARegistry);
  RegisterIDEGetBreakpoints(ARegistry);
  RegisterIDEAddBreakpoint(ARegistry);
  RegisterIDERemoveBreakpoint(ARegistry);
  RegisterIDERemoveAllBreakpoints(ARegistry);
  RegisterIDEGetEventLog(ARegistry);
}

}  // namespace zant::mcp

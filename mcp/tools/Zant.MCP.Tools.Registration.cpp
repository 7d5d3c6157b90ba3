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
#include "Zant.MCP.Tool.DesignerSetProperty.h"
#include "Zant.MCP.Tool.DesignerAddCollectionItem.h"
#include "Zant.MCP.Tool.DesignerDeleteCollectionItem.h"
#include "Zant.MCP.Tool.DesignerSelectComponent.h"
#include "Zant.MCP.Tool.DesignerToggleView.h"
#include "Zant.MCP.Tool.DesignerGetCurrentForm.h"
#include "Zant.MCP.Tool.DesignerGetComponents.h"
#include "Zant.MCP.Tool.DesignerGetComponentProps.h"
#include "Zant.MCP.Tool.DesignerGetDfmText.h"
#include "Zant.MCP.Tool.DesignerSetDfmText.h"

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
  RegisterDesignerSetProperty(ARegistry);
  RegisterDesignerAddCollectionItem(ARegistry);
  RegisterDesignerDeleteCollectionItem(ARegistry);
  RegisterDesignerSelectComponent(ARegistry);
  RegisterDesignerToggleView(ARegistry);
  RegisterDesignerGetCurrentForm(ARegistry);
  RegisterDesignerGetComponents(ARegistry);
  RegisterDesignerGetComponentProps(ARegistry);
  RegisterDesignerGetDfmText(ARegistry);
  RegisterSetDfm(ARegistry);
  RegisterRestoreDfm(ARegistry);
}

}  // namespace zant::mcp

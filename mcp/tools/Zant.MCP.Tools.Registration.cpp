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
#include "Zant.MCP.Tool.IDEGetOpenModules.h"
#include "Zant.MCP.Tool.IDEShowMessage.h"
#include "Zant.MCP.Tool.IDEClearMessages.h"
#include "Zant.MCP.Tool.IDEGetMessages.h"
#include "Zant.MCP.Tool.IDEGetEventLog.h"
#include "Zant.MCP.Tool.IDEGetOpenWindows.h"
#include "Zant.MCP.Tool.IDEGetDialogs.h"
#include "Zant.MCP.Tool.IDEDialogClick.h"
#include "Zant.MCP.Tool.IDEShowMCPServer.h"
#include "Zant.MCP.Tool.IDEShowTodoList.h"
#include "Zant.MCP.Tool.IDEGetPlatforms.h"
#include "Zant.MCP.Tool.IDEGetLibraryPaths.h"
#include "Zant.MCP.Tool.IDEIntrospect.h"
#include "Zant.MCP.Tool.PackagesListInstalled.h"
#include "Zant.MCP.Tool.IDEPackagesGetComponents.h"
#include "Zant.MCP.Tool.IDEPackagesWithComponents.h"
#include "Zant.MCP.Tool.IDEPackagesManage.h"
#include "Zant.MCP.Tool.ToDoListAll.h"
#include "Zant.MCP.Tool.ToDoShow.h"
#include "Zant.MCP.Tool.ToDoToggleChecked.h"
#include "Zant.MCP.Tool.ToDoUpdateList.h"
#include "Zant.MCP.Tool.NotificationsSubscribe.h"
#include "Zant.MCP.Tool.NotificationsFetch.h"
#include "Zant.MCP.Tool.ServerStatus.h"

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
  RegisterIDEGetOpenModules(ARegistry);
  RegisterIDEShowMessage(ARegistry);
  RegisterIDEClearMessages(ARegistry);
  RegisterIDEGetMessages(ARegistry);
  RegisterIDEGetEventLog(ARegistry);
  RegisterIDEGetOpenWindows(ARegistry);
  RegisterIDEGetDialogs(ARegistry);
  RegisterIDEDialogClick(ARegistry);
  RegisterIDEShowMCPServer(ARegistry);
  RegisterIDEShowTodoList(ARegistry);
  RegisterIDEGetPlatforms(ARegistry);
  RegisterIDEGetLibraryPaths(ARegistry);
  RegisterIDEIntrospect(ARegistry);
  RegisterPackagesListInstalled(ARegistry);
  RegisterIDEPackagesGetComponents(ARegistry);
  RegisterIDEPackagesWithComponents(ARegistry);
  RegisterIDEPackagesManage(ARegistry);
  RegisterToDoListAll(ARegistry);
  RegisterToDoShow(ARegistry);
  RegisterToDoToggleChecked(ARegistry);
  RegisterToDoUpdateList(ARegistry);
  RegisterNotificationsSubscribe(ARegistry);
  RegisterNotificationsFetch(ARegistry);
  RegisterServerStatus(ARegistry);
}

}  // namespace zant::mcp

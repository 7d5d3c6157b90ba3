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
#include "Zant.MCP.Tool.FileSearch.h"
#include "Zant.MCP.Tool.FileRead.h"
#include "Zant.MCP.Tool.FileWrite.h"
#include "Zant.MCP.Tool.FileExists.h"
#include "Zant.MCP.Tool.FileCreateDir.h"
#include "Zant.MCP.Tool.FileMove.h"
#include "Zant.MCP.Tool.FileDelete.h"
#include "Zant.MCP.Tool.FileEncoding.h"
#include "Zant.MCP.Tool.TextSearch.h"
#include "Zant.MCP.Tool.TextReplace.h"
#include "Zant.MCP.Tool.EditorGetLineCount.h"
#include "Zant.MCP.Tool.EditorGetLinesRange.h"
#include "Zant.MCP.Tool.EditorGetVisibleRange.h"
#include "Zant.MCP.Tool.EditorGetLineState.h"
#include "Zant.MCP.Tool.EditorReplaceBlock.h"
#include "Zant.MCP.Tool.EditorInsertBlock.h"
#include "Zant.MCP.Tool.EditorDeleteBlock.h"
#include "Zant.MCP.Tool.EditorReloadFile.h"
#include "Zant.MCP.Tool.HttpRequest.h"
#include "Zant.MCP.Tool.GetProjectInfo.h"
#include "Zant.MCP.Tool.ProjectGetOptions.h"
#include "Zant.MCP.Tool.CompileProject.h"
#include "Zant.MCP.Tool.ProjectClean.h"
#include "Zant.MCP.Tool.GetBuildLog.h"
#include "Zant.MCP.Tool.ProjectConfig.h"
#include "Zant.MCP.Tool.ProjectSetOptions.h"
#include "Zant.MCP.Tool.ProjectGroup.h"
#include "Zant.MCP.Tool.ProjectFiles.h"
#include "Zant.MCP.Tool.ProjectRenameFile.h"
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
#include "Zant.MCP.Tool.TLaneAdd.h"
#include "Zant.MCP.Tool.TLaneList.h"
#include "Zant.MCP.Tool.TLaneGet.h"
#include "Zant.MCP.Tool.TLaneUpdate.h"
#include "Zant.MCP.Tool.TLaneDelete.h"
#include "Zant.MCP.Tool.TLaneClearDone.h"
#include "Zant.MCP.Tool.TLaneSetNotes.h"
#include "Zant.MCP.Tool.TLaneCheckModified.h"
#include "Zant.MCP.Tool.TLaneShow.h"
#include "Zant.MCP.Tool.TLaneGetSelected.h"
#include "Zant.MCP.Tool.TLaneMove.h"
#include "Zant.MCP.Tool.TLaneSetRelations.h"
#include "Zant.MCP.Tool.TLaneRebalance.h"
#include "Zant.MCP.Tool.Diagnostics.h"
#include "Zant.MCP.Tool.CodeIntelProbe.h"
#include "Zant.MCP.Tool.IDEGetCallStack.h"
#include "Zant.MCP.Tool.IDEGetThreads.h"
#include "Zant.MCP.Tool.IDESetCurrentThread.h"
#include "Zant.MCP.Tool.IDEEvaluate.h"
#include "Zant.MCP.Tool.IDEModifyValue.h"
#include "Zant.MCP.Tool.DbConnect.h"
#include "Zant.MCP.Tool.DbSql.h"
#include "Zant.MCP.Tool.DbSchema.h"
#include "Zant.MCP.Tool.DesignerAddComponent.h"
#include "Zant.MCP.Tool.DesignerDeleteComponent.h"
#include "Zant.MCP.Tool.DesignerSetEvent.h"
#include "Zant.MCP.Tool.DesignerClearEvent.h"
#include "Zant.MCP.Tool.DesignerScreenshot.h"
#include "Zant.MCP.Tool.BuildProfileList.h"
#include "Zant.MCP.Tool.BuildProfileGet.h"
#include "Zant.MCP.Tool.BuildProfileSet.h"
#include "Zant.MCP.Tool.BuildProfileRename.h"
#include "Zant.MCP.Tool.BuildProfileRemove.h"
#include "Zant.MCP.Tool.BuildProfileRun.h"
#include "Zant.MCP.Tool.BuildProfileStatus.h"
#include "Zant.MCP.Tool.BuildProfileCancel.h"
#include "Zant.MCP.Tool.CodeSignFile.h"
#include "Zant.MCP.Tool.InksealGetConfig.h"
#include "Zant.MCP.Tool.InksealSetConfig.h"
#include "Zant.MCP.Tool.AppGetUiTree.h"
#include "Zant.MCP.Tool.AppInput.h"
#include "Zant.MCP.Tool.AppInvoke.h"
#include "Zant.MCP.Tool.AppView.h"

namespace zant::mcp {

// Fills a registry with the plug-in's tools by calling one registration function after another.
// The functions shown in the To-Do units each take a fresh definition from ARegistry.Add() and
// fill it in place, so a call is complete before the next one adds its own. The sequence of calls
// sets the order in which clients see the tools, while the order of the includes has no effect. A
// new tool needs both its header above and a call here. The whole list runs once per registry,
// guarded by a lookup at the top.
void RegisterAllTools(TToolRegistry& ARegistry) {
  // One tool name stands for the whole set: if the registry already has it, nothing below runs.
  // The name therefore has to match one that a call below adds. If that tool were renamed without
  // changing this line, a second call would go through the full list again. A registry that got
  // this name from elsewhere would receive none of the tools.
  if (ARegistry.Find("editor_get_unit_source")) return;
  RegisterGetUnitSource(ARegistry);
  RegisterOpenFile(ARegistry);
  RegisterGetSelection(ARegistry);
  // No include is named after the cursor getter or setter alone; a unit may declare several
  // registrations, and each needs its own call. Including the header does not register anything.
  RegisterGetCursor(ARegistry);
  RegisterSetCursor(ARegistry);
  RegisterInsertText(ARegistry);
  RegisterReplaceSelection(ARegistry);
  RegisterSaveCurrent(ARegistry);
  RegisterSaveAll(ARegistry);
  // The header for closing files is the first include, yet this is the tenth call, and the tenth
  // place is what counts for the listing.
  RegisterCloseFile(ARegistry);
  // From here to the text replacement the calls follow the order of their includes, one header for
  // each call.
  RegisterFileSearch(ARegistry);
  RegisterFileRead(ARegistry);
  RegisterFileWrite(ARegistry);
  RegisterFileExists(ARegistry);
  RegisterFileCreateDir(ARegistry);
  RegisterFileMove(ARegistry);
  RegisterFileDelete(ARegistry);
  RegisterFileEncoding(ARegistry);
  RegisterTextSearch(ARegistry);
  RegisterTextReplace(ARegistry);
  RegisterEditorGetLineCount(ARegistry);
  RegisterEditorGetLinesRange(ARegistry);
  RegisterEditorGetVisibleRange(ARegistry);
  RegisterEditorGetLineState(ARegistry);
  RegisterEditorReplaceBlock(ARegistry);
  RegisterEditorInsertBlock(ARegistry);
  RegisterEditorDeleteBlock(ARegistry);
  RegisterEditorReloadFile(ARegistry);
  RegisterHttpRequest(ARegistry);
  RegisterGetProjectInfo(ARegistry);
  // Like the compiler messages two calls further down, this has no include of its own name, so its
  // declaration arrives through another header. Searching the includes for a tool's name is not
  // enough to tell whether it is registered; look for the call.
  RegisterGetProjectUnits(ARegistry);
  RegisterProjectGetOptions(ARegistry);
  RegisterGetCompilerMessages(ARegistry);
  RegisterCompileProject(ARegistry);
  RegisterProjectClean(ARegistry);
  RegisterGetBuildLog(ARegistry);
  // Five registrations for configurations and platforms follow, and none has an include of exactly
  // its own name. Dropping one of these calls still compiles and simply leaves that tool out of
  // the registry.
  RegisterGetConfig(ARegistry);
  RegisterSetConfig(ARegistry);
  RegisterSetPlatforms(ARegistry);
  RegisterAddConfig(ARegistry);
  RegisterRemoveConfig(ARegistry);
  RegisterSetOptions(ARegistry);
  // The calls for project files and for the project group are interleaved here: the file listing
  // comes first, then opening, activating and removing projects, then adding, removing and
  // renaming files. Sorting them by header would change the order clients see.
  RegisterProjectGetFiles(ARegistry);
  RegisterProjectOpen(ARegistry);
  RegisterSetActiveProject(ARegistry);
  RegisterProjectRemoveFromGroup(ARegistry);
  RegisterProjectAddFile(ARegistry);
  RegisterProjectRemoveFile(ARegistry);
  RegisterProjectRenameFile(ARegistry);
  RegisterDesignerSetProperty(ARegistry);
  RegisterDesignerAddCollectionItem(ARegistry);
  RegisterDesignerDeleteCollectionItem(ARegistry);
  RegisterDesignerSelectComponent(ARegistry);
  RegisterDesignerToggleView(ARegistry);
  RegisterDesignerGetCurrentForm(ARegistry);
  RegisterDesignerGetComponents(ARegistry);
  RegisterDesignerGetComponentProps(ARegistry);
  RegisterDesignerGetDfmText(ARegistry);
  // Setting and restoring the form text are two registrations, and both calls are needed.
  RegisterSetDfm(ARegistry);
  RegisterRestoreDfm(ARegistry);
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
  // Thirteen calls in the same order as their thirteen includes, so a missing one can be found by
  // comparing the two lists.
  RegisterTLaneAdd(ARegistry);
  RegisterTLaneList(ARegistry);
  RegisterTLaneGet(ARegistry);
  RegisterTLaneUpdate(ARegistry);
  RegisterTLaneDelete(ARegistry);
  RegisterTLaneClearDone(ARegistry);
  RegisterTLaneSetNotes(ARegistry);
  RegisterTLaneCheckModified(ARegistry);
  RegisterTLaneShow(ARegistry);
  RegisterTLaneGetSelected(ARegistry);
  RegisterTLaneMove(ARegistry);
  RegisterTLaneSetRelations(ARegistry);
  RegisterTLaneRebalance(ARegistry);
  RegisterDiagnostics(ARegistry);
  RegisterCodeIntelProbe(ARegistry);
  // Call stack, threads and evaluation stand apart from the run, step and breakpoint calls above.
  // Moving them up beside those would shift the position of the tools in between.
  RegisterIDEGetCallStack(ARegistry);
  RegisterIDEGetThreads(ARegistry);
  RegisterIDESetCurrentThread(ARegistry);
  RegisterIDEEvaluate(ARegistry);
  RegisterIDEModifyValue(ARegistry);
  RegisterDbConnect(ARegistry);
  RegisterDbSql(ARegistry);
  RegisterDbSchema(ARegistry);
  // A second group of designer tools, separate from the one that starts with setting a property. A
  // search for designer registrations has to cover both places.
  RegisterDesignerAddComponent(ARegistry);
  RegisterDesignerDeleteComponent(ARegistry);
  RegisterDesignerSetEvent(ARegistry);
  RegisterDesignerClearEvent(ARegistry);
  RegisterDesignerScreenshot(ARegistry);
  RegisterBuildProfileList(ARegistry);
  RegisterBuildProfileGet(ARegistry);
  RegisterBuildProfileSet(ARegistry);
  RegisterBuildProfileRename(ARegistry);
  RegisterBuildProfileRemove(ARegistry);
  RegisterBuildProfileRun(ARegistry);
  RegisterBuildProfileStatus(ARegistry);
  RegisterBuildProfileCancel(ARegistry);
  RegisterCodeSignFile(ARegistry);
  RegisterInksealGetConfig(ARegistry);
  RegisterInksealSetConfig(ARegistry);
  // The four calls for a running application differ in order from their includes: input and view
  // come before the UI tree and invoke, and that is how they are listed.
  RegisterAppInput(ARegistry);
  RegisterAppView(ARegistry);
  RegisterAppGetUiTree(ARegistry);
  RegisterAppInvoke(ARegistry);
}

}  // namespace zant::mcp

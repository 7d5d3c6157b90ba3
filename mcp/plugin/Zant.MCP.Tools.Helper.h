// Routines the MCP tools share: error results, projects, open files, the todo service, IDE actions, text
// encodings and line breaks, and the editor of a file open in the IDE.
#pragma once

#include <string>
#include <vector>

#include "Zant.MCP.HostContract.h"
#include "Zant.TLane.Intf.h"
#include "rtl/Interface.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::mcp {

// --- results --------------------------------------------------------------------------------------------
// {"error": AText + the known-fault hint}, error flag set.
TMcpToolResult ToolErrorResult(const std::string& AText);
// Plain text "Error: " + AText (no second prefix) + the known-fault hint, error flag set.
TMcpToolResult ErrorResultFromException(const std::string& AText);
inline TMcpToolResult ErrorTextResult(const std::string& AText) { return ErrorResultFromException(AText); }
// The hint for the form designer's access violation; empty for every other message.
std::string KnownFaultHint(const std::string& AMessage);
inline std::string KnownIdeFaultHint(const std::string& AMessage) { return KnownFaultHint(AMessage); }
// A service's JSON answer as a tool result (error flag when it has "error"); no JSON object: a tool error.
TMcpToolResult ParseServiceJson(const std::string& AServiceName, const std::string& AJson);
TMcpToolResult TodoServiceResult(const std::string& AJson);
TMcpToolResult TodoPluginMissingResult();
// The maker's download address named by TodoPluginMissingResult's hint.
void SetTodoPluginDownloadUrl(const std::string& AUrl);
TMcpToolResult ProjectContextErrorResult(const std::string& AError, const std::string& AHint,
                                         const std::string& AActiveProject, const std::string& AActiveProjectDir);

// --- projects (main thread unless said) --------------------------------------------------------------
// The projects of the open group in group order; else the active project alone; else none.
std::vector<rtl::IntfPtr<ota::IOTAProject>> GetOpenProjects();
bool ProjectMatches(const rtl::IntfPtr<ota::IOTAProject>& AProject, const std::string& AName);
// Never falls back to the active project.
rtl::IntfPtr<ota::IOTAProject> FindProject(const std::string& AName);
// The error text for a project argument that FindProject did not find.
std::string ResolveProjectParam(const std::string& AName);
inline std::string ProjectParamErrorText(const std::string& AName) { return ResolveProjectParam(AName); }
// Whether the file is the host package (its name begins with "Zant_Corehub").
bool IsHostModuleLoaded(const std::string& AFileName);
inline bool IsHostPackageFile(const std::string& AFileName) { return IsHostModuleLoaded(AFileName); }
// Any thread: the active project's folder without a trailing delimiter, or empty.
std::string GetActiveProjectDir();
// Any thread: a relative path against the active project's folder; empty and rooted paths unchanged.
std::string ResolvePathAgainstProject(const std::string& APath);
// Any thread: the todo tools' confirmation that AProjectName names the active project.
bool TryUseActiveProject(const std::string& AProjectName, TMcpToolResult& AResult);
inline bool ConfirmActiveProjectForTodos(const std::string& AProjectName, TMcpToolResult& AResult) {
  return TryUseActiveProject(AProjectName, AResult);
}

// --- open files -----------------------------------------------------------------------------------------
// Main thread: a module of that full path is open, or an open project group has it as its file.
bool IsFileOpenInIDE(const std::string& APath);
// Any thread.
bool IsFileOpenInIDESync(const std::string& APath);
// The refusal text for a file the IDE holds open, by extension and purpose (delete or write).
std::string CheckFileDeletable(const std::string& APath, bool ADelete);

// --- the todo plug-in (any thread) ----------------------------------------------------------------------
// Looked up through the host at every call; nil when the plug-in is not loaded.
rtl::IntfPtr<tlane::ITLaneService> GetTLaneService();
void ShowTodoDockForm();
// The first 16 lower-case hex digits of the SHA-256 of the text.
std::string Sha256Text(const std::string& AText);
std::string GetTodoRevision(const rtl::IntfPtr<tlane::ITLaneService>& AService, const std::string& AId);
inline std::string TodoRevisionOf(const rtl::IntfPtr<tlane::ITLaneService>& AService, const std::string& AId) {
  return GetTodoRevision(AService, AId);
}
bool CheckTodoRevision(const rtl::IntfPtr<tlane::ITLaneService>& AService, const std::string& AId,
                       const std::string& AExpectedRevision, TMcpToolResult& AResult);
// AResult with "revision" added when it is a successful JSON object and the todo has a revision.
TMcpToolResult TodoRevisionOf(const rtl::IntfPtr<tlane::ITLaneService>& AService, const std::string& AId,
                              const TMcpToolResult& AResult);
inline TMcpToolResult AttachTodoRevision(const rtl::IntfPtr<tlane::ITLaneService>& AService, const std::string& AId,
                                         const TMcpToolResult& AResult) {
  return TodoRevisionOf(AService, AId, AResult);
}

// --- IDE actions and forms (main thread) ---------------------------------------------------------------
vcl::TContainedAction* FindIdeAction(const std::string& AName);
// True when the action exists (whatever it then did).
bool ExecuteIdeAction(const std::string& AName);
// Whether "FileSaveAllCommand" is enabled after an update (the IDE holds something unsaved); never executes it.
bool ExecuteSaveAll(bool& AFound);
inline bool QuerySaveAllEnabled(bool& AFound) { return ExecuteSaveAll(AFound); }
// The first open form of exactly that class name.
vcl::TCustomForm* FindFormByClassName(const std::string& AClassName);

// --- designer objects (main thread) ----------------------------------------------------------------------
// Follows a dotted path of published object properties from AObject to a collection; the error text, empty on
// success (ACollection is then the collection).
std::string ResolvePropertyPath(vcl::TObject* AObject, const std::string& APath, vcl::TCollection*& ACollection);

// --- encodings and line breaks (any thread) ----------------------------------------------------------------
enum class TTextEncodingKind { Utf8 = 0, Utf16LE = 1, Utf16BE = 2 };
struct TEncodingChoice {
  TTextEncodingKind Encoding = TTextEncodingKind::Utf8;
  bool WithBom = false;
};
// Every CR LF, lone CR and lone LF becomes CR LF.
std::string NormalizeLineBreaks(const std::string& AText);
// The mark at the start of the file (UTF-8 and WithBom false without one); raises when it cannot be opened.
TEncodingChoice DetectBom(const std::string& APath);
// The tools' "encoding" and "bom" arguments for writing APath; raises rtl::EArgumentException for bad values
// and for UTF-16 without a mark, which the reader could not tell from UTF-8.
TEncodingChoice ParseEncodingParams(const std::string& AEncoding, const std::string& ABom, const std::string& APath,
                                    bool ACheckExisting);
std::string EncodingName(const TEncodingChoice& AChoice);
// Writes the file anew (atomically): the mark when WithBom, then the text in the encoding.
void WriteTextWithEncoding(const std::string& APath, const std::string& AText, const TEncodingChoice& AChoice);
// UTF-8 text of the file by its mark; without one the bytes are taken as UTF-8.
std::string ReadTextDetectEncoding(const std::string& APath);

// --- the editor of an open file (main thread) ------------------------------------------------------------
// The module of a file open in the IDE, found by path, by a unit of the active project or by name; else the
// error text the tools answer.
std::string GetOpenModuleOrError(const std::string& AFile, rtl::IntfPtr<ota::IOTAModule>& AModule);
std::string RejectFormFileForEditor(const std::string& AFile);
std::string GetSourceEditorOrError(const std::string& AFile, rtl::IntfPtr<ota::IOTAModule>& AModule,
                                   rtl::IntfPtr<ota::IOTASourceEditor>& AEditor, bool AShow);
std::string GetFormEditorOrError(const std::string& AFile, rtl::IntfPtr<ota::IOTAModule>& AModule,
                                 rtl::IntfPtr<ota::IOTAFormEditor>& AEditor, bool AShow);
// Whether one of the module's editors holds unsaved changes.
bool ModuleHasModifiedEditor(const rtl::IntfPtr<ota::IOTAModule>& AModule);
// Centres the current module's first edit view on the line; nothing when any piece is missing.
void CenterEditorOnLine(int32_t ALine);

}  // namespace zant::mcp

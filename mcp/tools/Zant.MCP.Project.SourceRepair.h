// Undoing the IDE's rewrite of a project source's uses (contains) clause: the text from before an add, remove or
// rename is kept, the clause rebuilt from it with only the one change and put back into the editor buffer.
// Everything outside the clause stays as the IDE left it. Main thread, right around the IDE operation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Interface.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::mcp {

using TSourceEditor = rtl::IntfPtr<ota::IOTASourceEditor>;

// The first file editor of the module that is a ".dpr"/".dpk" source editor; nil when none is open.
TSourceEditor FindProjectSourceEditor(const rtl::IntfPtr<ota::IOTAModule>& AProject);
// The same, opening the project's main source first when its editor is not open (the IDE opens it anyway when it
// rewrites the clause, and the repair needs the text from before).
TSourceEditor OpenProjectSourceEditor(const rtl::IntfPtr<ota::IOTAProject>& AProject);
// Converts the buffer to CR LF first (the count converted), then gives its whole text; empty without an editor.
std::string CaptureProjectSource(const TSourceEditor& AEditor, int32_t& AConverted);
std::string LineEndingNote(int32_t AConverted);

std::string RepairAfterAdd(const TSourceEditor& AEditor, const std::string& AAddedFile, const std::string& APrevious);
std::string RepairAfterRemove(const TSourceEditor& AEditor, const std::string& ARemovedFile,
                              const std::string& APrevious);
std::string RepairUnrelatedRewrite(const TSourceEditor& AEditor, const std::string& APrevious);
// 0 nothing to repair, 1 the previous clause written back with the entry renamed, 2 it could not be restored.
int32_t RepairAfterRename(const TSourceEditor& AEditor, const std::string& AOldFile, const std::string& ANewFile,
                          const std::string& APrevious);
// A renamed resource script: every {$R 'x.res' 'x.rc'} that names AOldFile is written for ANewFile (and its .res
// when the old one was named after the script); true when one was rewritten.
bool RenameResourceDirective(const TSourceEditor& AEditor, const std::string& AOldFile, const std::string& ANewFile);

// --- the text operations (byte positions are 0-based here) ---------------------------------------------------
namespace SourceRepair {
bool FindClauseKeyword(const std::string& AText, const std::string& AKeyword, size_t& AKeywordPos, size_t& ASemicolon);
// The clause from its keyword to its semicolon, or to the end of its last line when only blanks and a line
// comment follow the semicolon (AEnd inclusive).
bool FindClause(const std::string& AText, bool APackage, size_t& AStart, size_t& AEnd);
bool SpliceClause(const std::string& ATarget, const std::string& ASource, bool APackage, std::string& AOut);
bool InsertClauseEntry(const std::string& AText, bool APackage, const std::string& AEntry, std::string& AOut);
bool RemoveClauseEntry(const std::string& AText, bool APackage, const std::string& AUnitName, std::string& AOut);
bool RenameClauseEntry(const std::string& AText, bool APackage, const std::string& AOldUnit,
                       const std::string& ANewEntry, std::string& AOut);
// ADir: the project source's folder, against which the directive's script path is read.
bool RenameResourceDirectives(const std::string& AText, const std::string& ADir, const std::string& AOldFile,
                              const std::string& ANewFile, std::string& AOut);
std::string FindEntryLine(const std::string& AText, const std::string& AUnitName);
std::string StripClause(const std::string& AText);
}  // namespace SourceRepair

}  // namespace zant::mcp

// The headless IDE's code editor services: the gutter state of each line of an open source file, with the
// error lines of the last compile and the lines that produced code in the last successful one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ide/Builder.h"
#include "rtl/Platform.h"
#include "toolsapi/CodeEditor.h"

ZANT_PLATFORM_BEGIN
namespace ide {

class TIde;
class TProject;

// The object behind INTACodeEditorServices; one per IDE.
rtl::IntfPtr<rtl::IInterface> NewCodeEditorServices(TIde& ide);
// What a compile of the project leaves in the gutters: the lines of its error and fatal messages (every earlier
// error mark goes), and after a success the code lines of the project's sources as the editor or the disk holds
// them then. Main thread.
void NoteCompileForCodeEditor(TProject& project, const std::vector<TScriptMessage>& messages, bool succeeded);
// The lines of Delphi source that produce code: every line with a token of a routine body, of the program's
// main block or of the initialization and finalization sections (1-based, ascending).
std::vector<int> CodeLines(const std::string& text, bool wholeFile);
// The debugger's flags of a line (ota::celfBreakpoint, celfInvalidBreakpoint, celfDisabledBreakpoint,
// celfExecutionPoint); fileName is the full path. Main thread.
uint32_t DebuggerLineFlags(const std::string& fileName, int line);
// The text the compiler sees of a source: the open editor's buffer, else the file ("" when unreadable).
std::string SourceText(const std::string& path);

}  // namespace ide
ZANT_PLATFORM_END

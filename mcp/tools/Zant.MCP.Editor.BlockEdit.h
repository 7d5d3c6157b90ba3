// What the editor line and block tools share: the read of an open file's editor on the main thread, the block
// tools' locked call with its main-thread body, choosing the blocks of a call, and turning the buffer's line
// breaks into CR LF before the edit is written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Zant.MCP.Editor.Anchor.h"

namespace zant::mcp {

// On the main thread: the source editor of AFile (not brought to the front) handed to ABody; a failed look-up
// and an exception of the body are answered {"error": ...} (AJson) or as an "Error: " text.
using TEditorRead = std::function<TMcpToolResult(const rtl::IntfPtr<ota::IOTASourceEditor>& AEditor)>;
TMcpToolResult ReadSourceEditor(const std::string& AFile, bool AJson, const TEditorRead& ABody);

// The state of one block edit on the main thread, after the guarded start.
struct TBlockEdit {
  std::string SessionId;
  rtl::IntfPtr<ota::IOTAModule> Module;
  rtl::IntfPtr<ota::IOTASourceEditor> Editor;
  std::string Buffer;  // UTF-8, as read before the edit (and again after a conversion of its breaks)
};

// The block tools as a whole, on the request thread: the IDE lock under AToolName before any argument is read,
// then ACheck (argument checks; an error text ends the call, nothing touched), then on the main thread the guarded
// start of Anchor::ApplyEdit for the "file" argument and ABody. Every error is answered {"error": ...}; an
// exception of the body becomes "Error: " + its message.
using TBlockCheck = std::function<std::string()>;
using TBlockBody = std::function<TMcpToolResult(TBlockEdit& AEdit)>;
TMcpToolResult RunBlockEdit(const std::string& AToolName, const std::string& ASessionId, const TBlockCheck& ACheck,
                            const TBlockBody& ABody);

// The blocks of a call for AText: every match with AArgs.All (none is ANotFoundAll), else the one PickMatch
// chooses; false with the error text ("Error: ...").
bool ChooseBlocks(const std::string& ABuffer, const std::string& AText, const std::string& ALabel,
                  const TAnchorArgs& AArgs, const std::string& ANotFoundAll, std::vector<TAnchorMatch>& ABlocks,
                  std::string& AError);
// The match that spans the whole content (behind a byte-order mark, up to a final break).
TAnchorMatch WholeContentMatch(const std::string& ABuffer);

// The bytes a deleted block takes: its lines with the last line's break, or, for a block that ends the file
// without one, with the break before it; so no empty line stays behind. AWriterPos is where the writer stands: a
// block right behind a deleted one has lost the break before it already.
void DeletedRange(const TAnchorMatch& AMatch, int32_t AWriterPos, int32_t& AFrom, int32_t& ATo);

// Makes the buffer's line breaks CR LF before anything else is written, so a failed conversion never follows an
// applied edit: the number converted. The blocks, found in the buffer before, are moved to the same lines of the
// converted buffer, which becomes AEdit.Buffer. Raises what EnsureCRLF raises (the buffer is then unchanged).
int32_t ConvertBreaksBeforeEdit(TBlockEdit& AEdit, std::vector<TAnchorMatch>& ABlocks);

}  // namespace zant::mcp

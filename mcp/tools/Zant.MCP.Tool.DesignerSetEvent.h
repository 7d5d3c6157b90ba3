// designer_set_event: binds an event of a component to a handler method of the form class, and the helpers that
// make sure a new handler has a body in the unit. Text positions are byte offsets of the UTF-8 buffer text.
#pragma once

#include <cstddef>
#include <string>

#include "Zant.MCP.ToolRegistry.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/MethodTypes.h"

namespace zant::mcp {
void RegisterDesignerSetEvent(TToolRegistry& ARegistry);

enum THandlerBodyState { hbsNotFound, hbsNoBeginEnd, hbsEmpty, hbsInheritedOnly, hbsHasCode };

// Button1 + OnClick give Button1Click: a leading "On" (any case) of an event name longer than 2 is dropped.
std::string DefaultHandlerName(const std::string& ACompName, const std::string& AEventName);
// "procedure TForm1.Edit1KeyPress(Sender: TObject; var Key: Char)"; a function type ends in ": <result>".
std::string BuildMethodSignature(const std::string& AMethodName, const vcl::TMethodTypeData& AType);
// The byte offset of the first AWord (lower-cased like ALowerText) that starts a line (only spaces and tabs
// before it) and is not followed by a lower-case letter, digit or underscore; npos when there is none.
size_t FindDeclarationAtLineStart(const std::string& ALowerText, const std::string& AWord);
// The offset of the first byte of the line after the one APos lies in (or the end of the text).
size_t SkipPastLineEnd(const std::string& AText, size_t APos);
// The state of the implementation of AQualifiedName ("TForm1.Button1Click"); ABodyPos is the offset just after
// its "begin".
THandlerBodyState ClassifyHandlerBody(const std::string& AText, const std::string& AQualifiedName, size_t& ABodyPos);
// Main thread. Makes sure the handler's implementation in the unit has content, writing through one undoable
// writer: a placeholder line in an empty or "inherited;"-only body, a whole body before the unit's "end." when
// there is none. The note says what was done; the result is the error text, empty on success.
std::string EnsureHandlerBody(const rtl::IntfPtr<ota::IOTAModule>& AModule, const std::string& AQualifiedName,
                              const vcl::TMethodTypeData& AType, std::string& ANote);
}  // namespace zant::mcp

// Our declarations of the code editor services of the Open Tools API: the gutter state of an editor's lines.
#pragma once

#include <cstdint>
#include <string>

#include "toolsapi/ToolsAPI.h"

ZANT_PLATFORM_BEGIN
namespace ota {

// The flags of a line as the code editor's gutter shows them, as bits of INTACodeEditorLineState::GetLineFlags.
enum TCodeEditorLineFlag : uint32_t {
  celfHighlighted = 1u << 0,
  celfError = 1u << 1,
  celfExecutionPoint = 1u << 2,
  celfBreakpoint = 1u << 3,
  celfInvalidBreakpoint = 1u << 4,
  celfDisabledBreakpoint = 1u << 5,
  celfCompiled = 1u << 6,
};

// One line of a code editor.
struct INTACodeEditorLineState : IInterface {
  RTL_INTERFACE(IInterface, "{5B0C4E1A-7D2F-4C8B-9E31-6A4F0D2B7C95}");
  virtual int GetLogicalLine() = 0;
  virtual std::string GetText() = 0;  // UTF-8, without the break
  virtual bool GetIsElided() = 0;     // folded away
  virtual uint32_t GetLineFlags() = 0;
};

// What a code editor control shows.
struct INTACodeEditorState : IInterface {
  RTL_INTERFACE(IInterface, "{8E2A61F3-14B7-4D0C-A5E9-3C7B92D4F068}");
  // Nullptr for a line the buffer does not have.
  virtual IntfPtr<INTACodeEditorLineState> GetLineState(int logicalLine) = 0;
};

struct INTACodeEditorServices : IInterface {
  RTL_INTERFACE(IInterface, "{C3F7A9D2-6B1E-4F85-8D40-2E9A5C17B3F6}");
  // The code editor control that shows the edit view; nullptr when there is none (a closed file).
  virtual vcl::TWinControl* GetCodeEditor(const IntfPtr<IOTAEditView>& view) = 0;
  // The state of what that control shows; nullptr for a control that is no code editor.
  virtual IntfPtr<INTACodeEditorState> GetEditorState(vcl::TWinControl* editor) = 0;
};


}  // namespace ota
ZANT_PLATFORM_END

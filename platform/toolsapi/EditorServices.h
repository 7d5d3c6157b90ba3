// Our declarations of the editor services of the Open Tools API: the open edit buffers and the one in front.
#pragma once

#include "toolsapi/ToolsAPI.h"

ZANT_PLATFORM_BEGIN
namespace ota {

// The edit buffers open when it was made, in opening order.
struct IOTAEditBufferIterator : IInterface {
  RTL_INTERFACE(IInterface, "{8ECB33AA-D0BD-4F6B-9C84-A8B7E13D1E42}");
  virtual int GetCount() = 0;
  virtual IntfPtr<IOTAEditBuffer> GetEditBuffer(int index) = 0;  // nullptr out of range
};

struct IOTAEditorServices : IInterface {
  RTL_INTERFACE(IInterface, "{C2812BA7-C48D-4BCF-9E4F-6E9A2F0C5B31}");
  // False (iterator empty) when no source file is open.
  virtual bool GetEditBufferIterator(IntfPtr<IOTAEditBufferIterator>& iterator) = 0;
  // The buffer of the module in front and its view; nullptr when the module in front has no source.
  virtual IntfPtr<IOTAEditBuffer> GetTopBuffer() = 0;
  virtual IntfPtr<IOTAEditView> GetTopView() = 0;
};

}  // namespace ota
ZANT_PLATFORM_END

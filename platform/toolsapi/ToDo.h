// The IDE's To-Do list: the TODO and DONE comments of the open projects' sources, as the Open Tools API offers it.
#pragma once

#include <string>

#include "rtl/Interface.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace ota {

using rtl::IInterface;
using rtl::IntfPtr;

// One comment of the list. Changing its checked state rewrites the comment's keyword (TODO <-> DONE) in the
// editor buffer when the file is open in the IDE, else in the file on disk.
struct IOTAToDoItem : IInterface {
  RTL_INTERFACE(IInterface, "{3A7D2C51-8E4B-4F6A-9D21-5C0B7E4A1F93}");
  virtual std::string GetText() = 0;
  virtual int GetPriority() = 0;  // 0 when the comment names none
  virtual std::string GetCategory() = 0;
  virtual std::string GetOwner() = 0;
  virtual std::string GetModuleName() = 0;  // the full path of the file holding the comment
  virtual std::string GetKind() = 0;        // the keyword as the source spells it now: "TODO" or "DONE"
  virtual bool GetChecked() = 0;
  // Raises EInvalidOperation when the comment is no longer where the list found it (rescan first).
  virtual void SetChecked(bool checked) = 0;
  virtual bool CanEdit() = 0;
  virtual bool CanDelete() = 0;
  virtual bool CanShow() = 0;
  // Opens the file in the editor with the cursor on the comment.
  virtual void Show() = 0;
};

// The list as the last UpdateList collected it, in file order and then source order.
struct IOTAToDoServices : IInterface {
  RTL_INTERFACE(IInterface, "{B61E0F47-2D95-4C83-A1E6-7F4D92C0B835}");
  virtual int GetItemCount() = 0;
  virtual IntfPtr<IOTAToDoItem> GetItem(int index) = 0;  // nullptr out of range
  // Scans the sources again: the units of the open projects and the other source files open in the editor.
  virtual void UpdateList() = 0;
};

}  // namespace ota
ZANT_PLATFORM_END

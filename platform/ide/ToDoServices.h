// The IDE's To-Do list: the services over the TODO/DONE comments of the open sources, the comment parser, the
// list window "TToDoListWindow" and its command "ViewToDoListCommand".
#pragma once

#include <string>
#include <vector>

#include "rtl/Interface.h"
#include "rtl/Platform.h"
#include "vcl/Forms.h"

ZANT_PLATFORM_BEGIN
namespace vcl {
class TListBox;
}
namespace ide {

class TIde;

// One To-Do comment of a text.
struct TToDoComment {
  std::string Keyword;  // "TODO" or "DONE" as upper case
  size_t KeywordOffset = 0;  // byte offset of the keyword in the text
  int Line = 1;              // 1-based
  int Column = 1;            // 1-based byte column of the keyword
  int Priority = 0;
  std::string Owner;
  std::string Category;
  std::string Text;
};

// The To-Do comments of a Pascal source in order: "{ TODO ... }", "(* TODO ... *)" and "// TODO ...", the
// keyword (TODO or DONE, any case) first in the comment, then optional "-o<owner>", "-c<category>" and a
// priority number, then ":" and the text. Comments without the colon, compiler directives and text in string
// literals are not To-Dos.
std::vector<TToDoComment> ParseToDoComments(const std::string& text);

// The object behind IOTAToDoServices.
rtl::IntfPtr<rtl::IInterface> NewToDoServices(TIde& ide);
// "ViewToDoListCommand" in the IDE's action list: creates the To-Do list window (once) and shows it.
void AddToDoListCommand(TIde& ide);

// The To-Do list window: one line per item of the list as the services hold it.
class TToDoListWindow : public vcl::TForm {
 public:
  explicit TToDoListWindow(vcl::TComponent* owner);
  vcl::TListBox* Items() const { return FItems; }
  void Refresh();

 private:
  vcl::TListBox* FItems;
};

}  // namespace ide
ZANT_PLATFORM_END

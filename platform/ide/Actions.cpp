// The IDE's commands: actions of the main action list with their update and execute handlers.
#include "ide/Actions.h"

#include "ide/Ide.h"
#include "ide/Modules.h"
#include "ide/Projects.h"
#include "vcl/ActnList.h"
#include "vcl/Menus.h"

namespace ide {
namespace {

// Owns the handlers; freed with the main form like the actions.
class TIdeCommands : public vcl::TComponent {
 public:
  // The main form is the owner, so nothing else has to keep or free this object. The bound
  // handlers point to it.
  TIdeCommands(vcl::TComponent* owner, TIde& ide) : vcl::TComponent(owner), FIde(ide) {}
  // The cast relies on this handler being bound to a TAction only, as AddIdeActions does.
  void SaveAllUpdate(vcl::TObject* sender) {
    static_cast<vcl::TAction*>(sender)->SetEnabled(FIde.Projects().AnyModified());
  }
  void SaveAllExecute(vcl::TObject*) { FIde.Projects().SaveAll(); }
  void ToolsOptionsExecute(vcl::TObject*) { FIde.ShowOptionsDialog(); }
  void ViewMessagesExecute(vcl::TObject*) {
    FIde.MessageView()->Show();
    FIde.MessageView()->BringToFront();
  }

 private:
  TIde& FIde;
};

// Each action is owned by the main form; the returned pointer is only for binding handlers and
// must not be freed by the caller.
vcl::TAction* AddAction(TIde& ide, const char* name, const char* caption, const char* category) {
  auto* action = new vcl::TAction(ide.MainForm());
  action->SetName(name);
  action->SetCaption(caption);
  action->SetCategory(category);
  action->SetActionList(ide.ActionList());
  return action;
}

}  // namespace

void AddIdeActions(TIde& ide) {
  auto* commands = new TIdeCommands(ide.MainForm(), ide);
  vcl::TAction* saveAll = AddAction(ide, "FileSaveAllCommand", "Save A&ll", "File");
  saveAll->OnUpdate = vcl::TNotifyEvent::Bind<&TIdeCommands::SaveAllUpdate>(commands);
  saveAll->OnExecute = vcl::TNotifyEvent::Bind<&TIdeCommands::SaveAllExecute>(commands);
  // Starts disabled; the update handler enables it once something is modified.
  saveAll->SetEnabled(false);
  vcl::TAction* messages = AddAction(ide, "ViewMessagesCommand", "&Messages", "View");
  messages->OnExecute = vcl::TNotifyEvent::Bind<&TIdeCommands::ViewMessagesExecute>(commands);
  vcl::TAction* options = AddAction(ide, "ToolsOptionsCommand", "&Options...", "Tools");
  options->OnExecute = vcl::TNotifyEvent::Bind<&TIdeCommands::ToolsOptionsExecute>(commands);
  // Without a "&Tools" menu only the menu item is left out: the action itself is already in the
  // list. The caption is matched with its ampersand.
  if (vcl::TMenuItem* tools = ide.MainMenu()->Items()->Find("&Tools")) {
    auto* item = new vcl::TMenuItem(ide.MainForm());
    item->SetName("ToolsOptionsItem");
    item->SetAction(options);
    tools->Add(item);
  }
}

}  // namespace ide

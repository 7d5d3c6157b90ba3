// Actions and action lists: named commands with Caption, Enabled, Visible and Checked that menu items show
// and execute.
#pragma once

#include <string>
#include <vector>

#include "rtl/Platform.h"
#include "vcl/Classes.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

class TMenuItem;
class TCustomActionList;

class TBasicAction : public TComponent {
 public:
  explicit TBasicAction(TComponent* owner);
  ~TBasicAction() override;
  // Runs OnExecute; true when something handled it.
  virtual bool Execute();
  // Runs OnUpdate; true when something handled it.
  virtual bool Update();
  TNotifyEvent OnExecute;
  TNotifyEvent OnUpdate;

  // Clients (menu items) that show the action; they unregister themselves when freed.
  void RegisterClient(TMenuItem* item);
  void UnRegisterClient(TMenuItem* item);

 protected:
  void Change();

 private:
  std::vector<TMenuItem*> FClients;
};

enum class TActionListState { asNormal, asSuspended, asSuspendedEnabled };
using enum TActionListState;

class TContainedAction : public TBasicAction {
 public:
  explicit TContainedAction(TComponent* owner);
  ~TContainedAction() override;
  TCustomActionList* ActionList() const { return FActionList; }
  void SetActionList(TCustomActionList* list);
  const std::string& Category() const { return FCategory; }
  void SetCategory(const std::string& v) { FCategory = v; }
  int Index() const;
  // The list's OnExecute / OnUpdate first; a handler that sets handled stops the action's own.
  bool Execute() override;
  bool Update() override;

 private:
  friend class TCustomActionList;
  TCustomActionList* FActionList = nullptr;
  std::string FCategory;
};

class TCustomAction : public TContainedAction {
 public:
  explicit TCustomAction(TComponent* owner) : TContainedAction(owner) {}
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  bool Visible() const { return FVisible; }
  void SetVisible(bool v);
  bool Checked() const { return FChecked; }
  void SetChecked(bool v);
  bool AutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(bool v) { FAutoCheck = v; }
  int GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int v) { FGroupIndex = v; }
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& v);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int v);
  // Updates first; a disabled action (or one in a suspended list) does not run. AutoCheck toggles Checked
  // before OnExecute.
  bool Execute() override;

 private:
  std::string FCaption;
  bool FEnabled = true;
  bool FVisible = true;
  bool FChecked = false;
  bool FAutoCheck = false;
  int FGroupIndex = 0;
  std::string FHint;
  int FImageIndex = -1;
};

class TAction : public TCustomAction {
 public:
  explicit TAction(TComponent* owner) : TCustomAction(owner) {}
};

using TActionEvent = rtl::TMethodPtr<void(TBasicAction* action, bool& handled)>;

class TCustomActionList : public TComponent {
 public:
  explicit TCustomActionList(TComponent* owner);
  ~TCustomActionList() override;
  int ActionCount() const { return static_cast<int>(FActions.size()); }
  TContainedAction* Actions(int index) const;
  // The action with this name, ignoring case; nullptr when none.
  TContainedAction* FindAction(const std::string& name) const;
  TActionListState State() const { return FState; }
  void SetState(TActionListState v) { FState = v; }
  // Runs Update on every action (as the application does when idle).
  void UpdateActions();
  TActionEvent OnExecute;
  TActionEvent OnUpdate;

  // Used by TContainedAction::SetActionList.
  void AddAction(TContainedAction* action);
  void RemoveAction(TContainedAction* action);

 private:
  std::vector<TContainedAction*> FActions;
  TActionListState FState = asNormal;
};

class TActionList : public TCustomActionList {
 public:
  explicit TActionList(TComponent* owner) : TCustomActionList(owner) {}
};

}  // namespace vcl
ZANT_PLATFORM_END

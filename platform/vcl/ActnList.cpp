// Actions, their lists and the clients that show them.
#include "vcl/ActnList.h"

#include <algorithm>

#include "rtl/Strings.h"
#include "vcl/Menus.h"

namespace vcl {

// ---- TBasicAction --------------------------------------------------------------------------------------

TBasicAction::TBasicAction(TComponent* owner) : TComponent(owner) {}

TBasicAction::~TBasicAction() = default;

// The result tells whether a handler was assigned and ran, not whether its work succeeded; without
// a handler the base class does nothing and returns false.
bool TBasicAction::Execute() {
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

bool TBasicAction::Update() {
  if (!OnUpdate) return false;
  OnUpdate(this);
  return true;
}

void TBasicAction::RegisterClient(TMenuItem* item) {
  // Null and repeated registrations are dropped, so a client appears once in FClients and hears of
  // a change once.
  if (item && std::find(FClients.begin(), FClients.end(), item) == FClients.end()) FClients.push_back(item);
}

void TBasicAction::UnRegisterClient(TMenuItem* item) { std::erase(FClients, item); }

void TBasicAction::Change() {
  // A client may unregister while it is told (it may be freed by its handler).
  std::vector<TMenuItem*> clients = FClients;
  // Each pointer from the copy is looked up in the live list before it is used, so a client that
  // unregistered during the loop is skipped without being dereferenced. A client that registers
  // during the loop hears only of later changes.
  for (TMenuItem* c : clients)
    if (std::find(FClients.begin(), FClients.end(), c) != FClients.end()) c->ActionChanged();
}

// ---- TContainedAction ----------------------------------------------------------------------------------

TContainedAction::TContainedAction(TComponent* owner) : TBasicAction(owner) {}

// Leaving the list here keeps FActions from holding a pointer to a destroyed action. If the list
// was destroyed first, its destructor has already cleared FActionList and the call returns at
// once.
TContainedAction::~TContainedAction() { SetActionList(nullptr); }

void TContainedAction::SetActionList(TCustomActionList* list) {
  if (list == FActionList) return;
  // FActionList is not written here: RemoveAction and AddAction update the vector and the back
  // pointer together, so the two sides of the link agree.
  if (FActionList) FActionList->RemoveAction(this);
  if (list) list->AddAction(this);
}

int TContainedAction::Index() const {
  if (!FActionList) return -1;
  for (int i = 0; i < FActionList->ActionCount(); ++i)
    if (FActionList->Actions(i) == this) return i;
  return -1;
}

bool TContainedAction::Execute() {
  if (FActionList) {
    // Both suspended states block the list's handler and the action's own one.
    if (FActionList->State() != asNormal) return false;
    // It starts false, so a list handler that leaves it alone lets the action's own OnExecute run
    // as well.
    bool handled = false;
    if (FActionList->OnExecute) FActionList->OnExecute(this, handled);
    if (handled) return true;
  }
  return TBasicAction::Execute();
}

bool TContainedAction::Update() {
  if (FActionList) {
    if (FActionList->State() != asNormal) return false;
    bool handled = false;
    if (FActionList->OnUpdate) FActionList->OnUpdate(this, handled);
    if (handled) return true;
  }
  return TBasicAction::Update();
}

// ---- TCustomAction -------------------------------------------------------------------------------------

void TCustomAction::SetCaption(const std::string& v) {
  // The equality test spares the clients a notification when an OnUpdate handler sets the same
  // value again and again.
  if (v == FCaption) return;
  FCaption = v;
  Change();
}

void TCustomAction::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  Change();
}

void TCustomAction::SetVisible(bool v) {
  if (v == FVisible) return;
  FVisible = v;
  Change();
}

void TCustomAction::SetChecked(bool v) {
  // Checking B while A of the same group is checked sets B's flag, clears A's and notifies A's
  // clients, then notifies B's. A's clients therefore already see B checked. Unchecking touches no
  // sibling, so a group may end up with nothing checked.
  if (v == FChecked) return;
  FChecked = v;
  // Checked actions of one group exclude each other.
  if (v && FGroupIndex > 0 && ActionList())
    for (int i = 0; i < ActionList()->ActionCount(); ++i)
      if (auto* a = dynamic_cast<TCustomAction*>(ActionList()->Actions(i));
          a && a != this && a->FGroupIndex == FGroupIndex && a->FChecked) {
        // The flag is written directly: SetChecked(false) would do no more here, as the group
        // search runs only when checking.
        a->FChecked = false;
        a->Change();
      }
  Change();
}

void TCustomAction::SetHint(const std::string& v) {
  if (v == FHint) return;
  FHint = v;
  Change();
}

void TCustomAction::SetImageIndex(int v) {
  if (v == FImageIndex) return;
  FImageIndex = v;
  Change();
}

bool TCustomAction::Execute() {
  // This test comes before Update and AutoCheck, so an action in an asSuspended list changes no
  // state.
  if (ActionList() && ActionList()->State() == asSuspended) return false;
  // OnUpdate handlers may change Enabled, so they must run before FEnabled is read.
  Update();
  if (!FEnabled) return false;
  // Inside a group the action is set to checked, so executing the checked one leaves it checked;
  // outside a group the flag toggles. This happens before the handlers, which see the new value.
  if (FAutoCheck) SetChecked(FGroupIndex > 0 ? true : !FChecked);
  return TContainedAction::Execute();
}

// ---- TCustomActionList ---------------------------------------------------------------------------------

TCustomActionList::TCustomActionList(TComponent* owner) : TComponent(owner) {}

TCustomActionList::~TCustomActionList() {
  // The actions outlive the list when someone else owns them.
  std::vector<TContainedAction*> actions = FActions;
  // Without this, the destructor of a surviving action would call RemoveAction on a list that no
  // longer exists.
  for (TContainedAction* a : actions) a->FActionList = nullptr;
  FActions.clear();
}

TContainedAction* TCustomActionList::Actions(int index) const {
  if (index < 0 || index >= ActionCount())
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FActions[static_cast<size_t>(index)];
}

TContainedAction* TCustomActionList::FindAction(const std::string& name) const {
  for (TContainedAction* a : FActions)
    if (rtl::SameText(a->Name(), name)) return a;
  return nullptr;
}

void TCustomActionList::UpdateActions() {
  std::vector<TContainedAction*> actions = FActions;
  // Iterating over the copy keeps the loop valid when an OnUpdate handler adds actions to the list
  // or takes them out.
  for (TContainedAction* a : actions) a->Update();
}

void TCustomActionList::AddAction(TContainedAction* action) {
  if (!action || action->FActionList == this) return;
  // The action leaves its former list first, so it belongs to one list at a time.
  if (action->FActionList) action->FActionList->RemoveAction(action);
  FActions.push_back(action);
  action->FActionList = this;
}

void TCustomActionList::RemoveAction(TContainedAction* action) {
  // An action of another list is ignored; clearing its pointer would cut it off from a list that
  // still holds it.
  if (!action || action->FActionList != this) return;
  std::erase(FActions, action);
  action->FActionList = nullptr;
}

namespace {
const TPropertyTable& ActionTable() {
  static TPropertyTable t(
      "TCustomAction", &ComponentPropertyTable, &IsInstanceOf<TCustomAction>,
      {props::String<TCustomAction>("Caption", &TCustomAction::Caption, &TCustomAction::SetCaption),
       props::String<TCustomAction>("Category", &TCustomAction::Category, &TCustomAction::SetCategory),
       props::Boolean<TCustomAction>("Enabled", &TCustomAction::Enabled, &TCustomAction::SetEnabled),
       props::Boolean<TCustomAction>("Visible", &TCustomAction::Visible, &TCustomAction::SetVisible),
       props::Boolean<TCustomAction>("Checked", &TCustomAction::Checked, &TCustomAction::SetChecked),
       props::Boolean<TCustomAction>("AutoCheck", &TCustomAction::AutoCheck, &TCustomAction::SetAutoCheck),
       props::Integer<TCustomAction>("GroupIndex", &TCustomAction::GroupIndex, &TCustomAction::SetGroupIndex),
       props::String<TCustomAction>("Hint", &TCustomAction::Hint, &TCustomAction::SetHint),
       props::Integer<TCustomAction>("ImageIndex", &TCustomAction::ImageIndex, &TCustomAction::SetImageIndex,
                                     "TImageIndex")});
  return t;
}
// Initialising this constant builds and registers the table at load time. Otherwise the table
// would not exist until something called ActionTable, and property lookups on actions would find
// only an ancestor's table.
const bool kTables = (ActionTable(), true);
}  // namespace

}  // namespace vcl

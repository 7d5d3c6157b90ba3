// YAML paths, change propagation and the subscriptions that follow their node through the tree.
#include <algorithm>

#include "rtl/Format.h"
#include "uQxYaml.Internal.h"
#include "uQxYaml.h"

namespace zant::yaml {

// ---- subscriptions

template <class F>
bool TqxYamlNotifyList::ForEach(bool AReverse, F&& AVisit) {
  // The visits go over a copy of the items, linked into FRuns, so a callback may add, move or free
  // subscriptions meanwhile. Ones added during the run are not visited; Unlink sets removed ones
  // to null in the copy, and they are skipped.
  if (FItems.empty()) return true;
  TRun run;
  run.Items = FItems;
  run.Next = FRuns;
  FRuns = &run;
  struct TPop {
    TqxYamlNotifyList* List;
    TRun* Run;
    ~TPop() {
      // A list freed during a visit may not be touched, not even to take this run off it.
      if (!Run->ListGone) List->FRuns = Run->Next;
    }
  } pop{this, &run};
  const size_t count = run.Items.size();
  for (size_t k = 0; k < count; ++k) {
    TqxYamlNotify* item = run.Items[AReverse ? count - 1 - k : k];
    if (!item) continue;
    AVisit(item);
    if (run.ListGone) return false;
  }
  return true;
}

// Runs still under way learn that their list is gone, and the subscriptions lose the pointer their
// destructors would follow.
TqxYamlNotifyList::~TqxYamlNotifyList() {
  for (TRun* run = FRuns; run; run = run->Next) run->ListGone = true;
  for (TqxYamlNotify* item : FItems) item->FList = nullptr;
}

void TqxYamlNotifyList::Append(TqxYamlNotify* ANotify) { FItems.push_back(ANotify); }

void TqxYamlNotifyList::Unlink(TqxYamlNotify* ANotify) noexcept {
  auto it = std::find(FItems.begin(), FItems.end(), ANotify);
  if (it != FItems.end()) FItems.erase(it);
  // Nested runs each hold their own copy, so the entry is cleared in all of them.
  for (TRun* run = FRuns; run; run = run->Next)
    std::replace(run->Items.begin(), run->Items.end(), ANotify, static_cast<TqxYamlNotify*>(nullptr));
}

// The caller owns the subscription; the list keeps a bare pointer. The callback hears of the
// creation before the subscription joins the list, so if it raises, the subscription is freed
// without ever having been listed.
std::unique_ptr<TqxYamlNotify> TqxYamlNotifyList::CreateNotify(std::string APath, TqxYamlNotifyProc ANotifyProc) {
  std::unique_ptr<TqxYamlNotify> notify(new TqxYamlNotify(std::move(APath), std::move(ANotifyProc), this));
  notify->Fire(ynNotifyCreated);
  Append(notify.get());
  return notify;
}

void TqxYamlNotifyList::Fire(TqxYamlNotification Action) {
  ForEach(true, [Action](TqxYamlNotify* item) { item->Fire(Action); });
}

TqxYamlNotify::TqxYamlNotify(std::string APath, TqxYamlNotifyProc ANotifyProc, TqxYamlNotifyList* AList)
    : FPath(std::move(APath)), FNotifyProc(std::move(ANotifyProc)), FList(AList) {}

TqxYamlNotify::~TqxYamlNotify() {
  if (FList) FList->Unlink(this);
}

// Firing comes last, so that the callback is given the owner of the new list.
void TqxYamlNotify::MoveTo(TqxYamlNotifyList* AList) {
  if (FList) FList->Unlink(this);
  FList = AList;
  if (AList) AList->Append(this);
  Fire(ynNotifyMoved);
}

void TqxYamlNotify::Fire(TqxYamlNotification Action) {
  if (!FNotifyProc) return;
  // A copy: the callback may free this subscription, and with it the callable that is running.
  const TqxYamlNotifyProc proc = FNotifyProc;
  // Only a subscription whose path is used up hands over a node; one still waiting for the rest of
  // its path passes an empty record.
  if (FPath.empty() && FList)
    proc(TqxYamlRec::Create(FList->Owner()), Action);
  else
    proc(TqxYamlRec(), Action);
}

// The subscription hangs on the deepest node that exists and keeps the unresolved rest. For
// "a.b.c" where "a" is a mapping without "b", it goes to that mapping with ".b.c" left.
std::unique_ptr<TqxYamlNotify> TqxYamlBase::AddNotify(std::string_view APath, TqxYamlNotifyProc ANotifyProc) {
  std::string rest(APath);
  TqxYamlBase* node = WalkPath(rest);
  return node->NotifyList()->CreateNotify(std::move(rest), std::move(ANotifyProc));
}

void TqxYamlBase::FireNotifies(TqxYamlNotification Action) {
  if (TqxYamlNotifyList* list = FindNotifyList()) list->Fire(Action);
}

void TqxYamlBase::ReleaseNotifies() {
  TqxYamlNotifyList* list = FindNotifyList();
  if (!list || list->FItems.empty()) return;
  // Runs inside destructors: a callback that raises here cannot be let through.
  if (FParent) {
    // The subscriptions climb to the parent with the child's step put before their path, so
    // ResolvePendingNotifies can bind them again to a node at the same place.
    const std::string prefix = FParent->PathOfChild(this);
    TqxYamlNotifyList* target = FParent->NotifyList();
    list->ForEach(false, [&](TqxYamlNotify* item) {
      item->FPath.insert(0, prefix);
      try {
        item->MoveTo(target);
      } catch (...) {
      }
    });
  } else {
    // A root has no parent to take them, so they hear of the destruction. False means a callback
    // freed the list, which the lines below would still use.
    if (!list->ForEach(false, [](TqxYamlNotify* item) {
          try {
            item->Fire(ynNotifyDestroy);
          } catch (...) {
          }
        }))
      return;
  }
  for (TqxYamlNotify* item : list->FItems) item->FList = nullptr;
  list->FItems.clear();
}

// Sender and Action climb unchanged. Subscribers of the sender get the action itself, those of its
// ancestors ynSubChanged, but nothing for a deletion. A node being parsed stops the climb.
void TqxYamlBase::NotifyChange(TqxYamlBase* Sender, TqxYamlNotification Action) {
  if (Sender == this)
    FireNotifies(Action);
  else if (!FParsing && Action != ynValueDeleted)
    FireNotifies(ynSubChanged);
  if (!FParsing && FParent) FParent->NotifyChange(Sender, Action);
}

// The flag is set after the subscriptions have fired, so their callbacks still see its former
// state.
void TqxYamlColl::NotifyChange(TqxYamlBase* Sender, TqxYamlNotification Action) {
  TqxYamlBase::NotifyChange(Sender, Action);
  if (!FParsing) FModified = true;
}

void TqxYamlMap::NotifyChange(TqxYamlBase* Sender, TqxYamlNotification Action) {
  TqxYamlColl::NotifyChange(Sender, Action);
  if (!FParsing && FOnChange) {
    const TOnChange handler = FOnChange;  // the handler may replace itself
    handler(this, Sender, Action);
  }
}

void TqxYamlColl::ResolvePendingNotifies() {
  TqxYamlNotifyList* list = FindNotifyList();
  if (!list || list->FItems.empty()) return;
  list->ForEach(false, [this](TqxYamlNotify* item) {
    if (item->FPath.empty()) return;
    std::string rest = item->FPath;
    TqxYamlBase* node = WalkPath(rest);
    // Stored before the move, because MoveTo fires and Fire checks whether the path is empty.
    item->FPath = std::move(rest);
    if (node != this) item->MoveTo(node->NotifyList());
  });
}

// ---- paths

TqxYamlBase* TqxYamlBase::PathStep(std::string& APath) const {
  if (APath.empty() || APath == ".") {
    APath.clear();
    return const_cast<TqxYamlBase*>(this);
  }
  throw EqxYamlPathException("simple YAML value cannot have children", APath);
}

TqxYamlBase* TqxYamlMap::PathStep(std::string& APath) const {
  if (APath.empty() || APath == ".") {
    APath.clear();
    return const_cast<TqxYamlMap*>(this);
  }
  if (APath[0] == '[') throw EqxYamlPathException("name expected", APath);
  // With the dot added, a key starts at index 1 in either spelling. ".a[2].b" gives the key "a"
  // and leaves "[2].b".
  if (APath[0] != '.') APath.insert(APath.begin(), '.');
  const size_t end = APath.find_first_of(".[", 1);
  const std::string_view key = std::string_view(APath).substr(1, end == std::string::npos ? std::string::npos : end - 1);
  const int32_t index = IndexOf(key);
  // On a miss the path keeps the missing step, which tells WalkPath where it stopped.
  if (index < 0) return nullptr;
  if (end == std::string::npos)
    APath.clear();
  else
    APath.erase(0, end);
  return FChildren[static_cast<size_t>(index)].Node;
}

TqxYamlBase* TqxYamlSeq::PathStep(std::string& APath) const {
  if (APath.empty()) return const_cast<TqxYamlSeq*>(this);
  if (APath[0] != '[') throw EqxYamlPathException("index expected", APath);
  const size_t close = APath.find(']', 1);
  // "[2].b" gives the index 2 and leaves ".b"; without a closing bracket the index runs to the end
  // of the path.
  const std::string_view text =
      std::string_view(APath).substr(1, close == std::string::npos ? std::string::npos : close - 1);
  const int32_t index = rtl::StrToInt(text);
  TqxYamlBase* child = ChildAt(index);
  if (!child) return nullptr;
  if (close == std::string::npos)
    APath.clear();
  else
    APath.erase(0, close + 1);
  return child;
}

// Returns the last node reached and leaves the unresolved rest in APath, empty when the whole path
// was found.
TqxYamlBase* TqxYamlBase::WalkPath(std::string& APath) const {
  const TqxYamlBase* node = this;
  for (;;) {
    TqxYamlBase* found = node->PathStep(APath);
    if (APath.empty()) return found;
    if (!found) return const_cast<TqxYamlBase*>(node);
    node = found;
  }
}

// Unlike WalkPath, a missing step gives a record without a node, and the caller's path stays
// unchanged.
TqxYamlRec TqxYamlBase::GetByPath(std::string_view APath) const {
  std::string path(APath);
  const TqxYamlBase* node = this;
  for (;;) {
    TqxYamlBase* found = node->PathStep(path);
    if (path.empty() || !found) return TqxYamlRec::Create(found);
    node = found;
  }
}

void TqxYamlBase::SetByPath(std::string_view APath, TqxYamlRec AValue) {
  // Releases AValue also when the path is bad or not found.
  detail::TReleaseOnExit release{AValue};
  TqxYamlRec target = GetByPath(APath);
  if (!target.Exists()) throw EqxYamlPathException("path not found (SetByPath requires existing child)", APath);
  target.GetNode()->Assign(AValue.GetNode());
}

}  // namespace zant::yaml

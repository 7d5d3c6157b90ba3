// YAML sequences and mappings: ownership of children, access by index and key, replacing, merging, parsing into.
#include <algorithm>
#include <typeinfo>

#include "uQxYaml.Internal.h"
#include "uQxYaml.h"

namespace zant::yaml {

using detail::RaiseInvalidCast;
using detail::TReleaseOnExit;

namespace {

// Mappings this large get a key index when a key is first looked up.
constexpr size_t kIndexFrom = 16;

// Raised when replacing a child at a bad index. Reading a child there gives null instead.
[[noreturn]] void RaiseOutOfRange() { throw rtl::EArgumentOutOfRangeException("Argument out of range"); }

[[noreturn]] void RaiseListIndex(int32_t AIndex) {
  throw rtl::EStringListError("List index out of bounds (" + std::to_string(AIndex) + ")");
}

// "[i]", built by appending (GCC 12 misreports "literal" + string as an overlapping copy).
std::string Bracketed(int32_t AIndex) {
  std::string text = "[";
  text += std::to_string(AIndex);
  text += ']';
  return text;
}

bool IsCollection(const TqxYamlBase* ANode) noexcept {
  const TqxYamlType t = ANode->YamlType();
  return t == ytSeq || t == ytMap;
}

}  // namespace

// ---- TqxYamlColl

TqxYamlVariant TqxYamlColl::GetAsVariant() const {
  throw EqxYamlException("Cannot return collection object as variant");
}

std::string TqxYamlColl::GetChildName(int32_t AIndex) const { return Bracketed(AIndex); }

void TqxYamlColl::SetChildName(int32_t, const std::string&) {
  throw EqxYamlPathException("cannot set name of seq item", "");
}

TqxYamlColl* TqxYamlColl::Add(std::string_view, TqxYamlRec AValue, bool) { return Add(std::move(AValue)); }

// Checks that a node may be put here, without changing anything; callers list and link it
// afterwards. The walk from this collection to the root stops a parentless node from being placed
// in its own subtree, which would form a ring that no owner frees. Its cost grows with the depth
// of the tree.
void TqxYamlColl::Adopt(TqxYamlBase* ANode) {
  if (ANode->FParent) throw EqxYamlException("Cannot add YAML object with existing owner");
  for (const TqxYamlBase* up = this; up; up = up->FParent)
    if (up == ANode) throw EqxYamlException("Cannot add YAML object to itself or below itself");
}

// Reads YAML text into this collection. Content of the same kind hands over its children, and any
// other content becomes one new item of a sequence. The old children go before the text is read,
// so a parse that fails without AAppend leaves the collection empty. Empty text returns early,
// without a change notification.
void TqxYamlColl::Parse(std::string_view AYaml, bool AAppend) {
  if (!AAppend) Clear();
  if (AYaml.empty()) return;
  // Keeps additions silent until the whole text is in. It has to be reset on the failing path too,
  // or later additions would stay silent.
  FParsing = true;
  try {
    // Declared outside the inner block so that the parsed tree outlives both the store scope and
    // the parser.
    std::unique_ptr<TqxYamlBase> node;
    {
      detail::TStoreScope store;
      TqxYamlParseHelper helper(AYaml);
      node = helper.ParseNode(0);
    }
    if (node) {
      if (node->YamlType() == YamlType())
        TakeParsed(std::move(node));
      else if (YamlType() == ytSeq)
        Add(TqxYamlRec::Temp(node.release()));
      // a scalar or sequence read into a mapping is dropped
    }
  } catch (...) {
    FParsing = false;
    throw;
  }
  FParsing = false;
  // One notification stands for the whole parse. The modified flag is cleared after it, so a
  // freshly read collection counts as unmodified.
  Changed(ynValueChanged);
  FModified = false;
}

TqxYamlRec TqxYamlColl::GetItem(int32_t AIndex) const { return TqxYamlRec::Create(ChildAt(AIndex)); }

// Sets the child at an index. A scalar of the same class takes over the value and remains the same
// node, so pointers to it stay valid; setting 3 over 1 keeps the node. Collections and children of
// another class are replaced and freed.
void TqxYamlColl::SetItem(int32_t AIndex, TqxYamlRec AValue) {
  TqxYamlBase* child = ChildAt(AIndex);
  TqxYamlBase* node = AValue.GetNode();
  // A missing child also goes this way, because ReplaceChild raises the out-of-range error.
  if (!child || IsCollection(child) || typeid(*child) != typeid(*node)) {
    try {
      ReplaceChild(AIndex, node);
    } catch (...) {
      // A parent on the node means a tree already owns it, either this one or the one it came
      // from, so the record must let go. Without a parent the record keeps its temporary.
      if (node->FParent) AValue.TakeNode();
      throw;
    }
    AValue.TakeNode();
    return;
  }
  child->SetAsRec(std::move(AValue));
}

TqxYamlRec TqxYamlColl::FirstChild() const { return GetItem(0); }

// For an empty collection this asks for index -1, which ChildAt answers with null.
TqxYamlRec TqxYamlColl::LastChild() const { return GetItem(GetChildCount() - 1); }

TqxYamlRec TqxYamlColl::OnlyChild() const {
  if (GetChildCount() != 1) throw EqxYamlException("Exactly one child expected");
  return GetItem(0);
}

// Takes the child out and passes it to the caller, who must free it or add it elsewhere. A bad
// index gives null.
TqxYamlBase* TqxYamlColl::Remove(int32_t AIndex) {
  TqxYamlBase* child = ChildAt(AIndex);
  if (!child) return nullptr;
  DetachChild(AIndex);
  // Detaching drops just the list entry. The parent link has to be cleared as well, or Adopt would
  // refuse the node later.
  child->LinkParent(nullptr);
  return child;
}

bool TqxYamlColl::Delete(int32_t AIndex) {
  TqxYamlBase* child = ChildAt(AIndex);
  if (!child) return false;
  // Sent first, while the child is alive and still has its place and path.
  child->Changed(ynValueDeleted);
  // Freed while still listed, so its subscriptions learn their place in this collection.
  delete child;
  DetachChild(AIndex);
  Changed(ynSubChanged);
  return true;
}

// Finds the first child equal to the value. Unless AKeep is set, the temporary behind the value is
// freed on the way out. The guard does this in its destructor because comparing with a mapping
// raises, which would otherwise skip the release.
int32_t TqxYamlColl::IndexOfValue(TqxYamlRec AValue, bool AKeep) const {
  struct TRelease {
    TqxYamlRec& Rec;
    bool Keep;
    ~TRelease() {
      if (!Keep) Rec.ReleaseTemp();
    }
  } release{AValue, AKeep};
  const int32_t count = GetChildCount();
  for (int32_t i = 0; i < count; ++i)
    if (TqxYamlRec::Create(ChildAt(i)) == AValue) return i;
  return -1;
}

// Gives the first child that the predicate accepts, or an empty record if there is none.
TqxYamlRec TqxYamlColl::First(const std::function<bool(const TqxYamlRec&)>& APredicate) const {
  const int32_t count = GetChildCount();
  for (int32_t i = 0; i < count; ++i) {
    TqxYamlRec rec = TqxYamlRec::Create(ChildAt(i));
    if (APredicate(rec)) return rec;
  }
  return {};
}

// Steps back to the enclosing sequence after filling a nested collection, so building calls can be
// chained. The root gives null, and a parent of the other kind raises. EndMap does the same for
// mappings.
TqxYamlSeq* TqxYamlColl::EndSeq() const {
  if (!Parent()) return nullptr;
  auto* seq = dynamic_cast<TqxYamlSeq*>(Parent());
  if (!seq) RaiseInvalidCast();
  return seq;
}

TqxYamlMap* TqxYamlColl::EndMap() const {
  if (!Parent()) return nullptr;
  auto* map = dynamic_cast<TqxYamlMap*>(Parent());
  if (!map) RaiseInvalidCast();
  return map;
}

// The count is read anew at each step, and the index stops at the count, so further calls after
// the end keep answering false. Current is meaningful after a true result.
bool TqxYamlColl::TEnumerator::MoveNext() noexcept {
  const int32_t count = FOwner->GetChildCount();
  if (FIndex >= count) return false;
  ++FIndex;
  return FIndex < count;
}

TqxYamlPair TqxYamlColl::TEnumerator::Current() const {
  return TqxYamlPair{FIndex, FOwner->GetChildName(FIndex), TqxYamlRec::Create(FOwner->ChildAt(FIndex))};
}

TqxYamlPair TqxYamlColl::TPairIterator::operator*() const {
  return TqxYamlPair{FIndex, FOwner->GetChildName(FIndex), TqxYamlRec::Create(FOwner->ChildAt(FIndex))};
}

// The object frees itself, even if writing raises. It must come from new, have no other owner and
// not be used afterwards.
std::string TqxYamlColl::ToYamlStringAndFree() {
  std::unique_ptr<TqxYamlColl> self(this);
  return ToYamlString(0);
}

// ---- TqxYamlSeq

TqxYamlSeq::TqxYamlSeq(std::string_view AYaml) { Parse(AYaml); }

TqxYamlSeq::TqxYamlSeq(std::initializer_list<TqxYamlRec> AItems) {
  try {
    for (const TqxYamlRec& item : AItems) Add(item);
  } catch (...) {
    // The destructor does not run for a constructor that raises, so the items added so far are
    // freed here.
    Clear();
    throw;
  }
}

// The children are freed here and not in the base class, whose destructor runs when the item list
// is already gone.
TqxYamlSeq::~TqxYamlSeq() {
  // The children go with the store when everything below lives there.
  if (!FreedWithStore()) Clear();
  ReleaseNotifies();
}

TqxYamlBase* TqxYamlSeq::Clone() const {
  // Tries a direct copy of the tree first. If that gives null, the copy is made by writing flow
  // text and parsing it again.
  std::unique_ptr<TqxYamlColl> copy = TqxYamlParseHelper::CopyAsFlowReads(*this);
  if (!copy) copy = std::make_unique<TqxYamlSeq>(ToYamlFlow());
  copy->SetTag(Tag());
  return copy.release();
}

bool TqxYamlSeq::TryGet(TqxYamlSeq*& AResult) {
  AResult = this;
  return true;
}

bool TqxYamlSeq::TryGet(int32_t AIndex, TqxYamlBase*& AResult) const {
  AResult = ChildAt(AIndex);
  return AResult != nullptr;
}

// Gives null for any index outside the list, including the -1 of a failed search, so a lookup
// result can be passed in unchecked.
TqxYamlBase* TqxYamlSeq::ChildAt(int32_t AIndex) const noexcept {
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= FItems.size()) return nullptr;
  return FItems[static_cast<size_t>(AIndex)];
}

// Erases the entry without freeing or unlinking the node. The index is not checked here, so
// callers make sure of it through ChildAt.
void TqxYamlSeq::DetachChild(int32_t AIndex) { FItems.erase(FItems.begin() + AIndex); }

// The checks come before any change, so a refused node leaves the old child in place. The new node
// takes the same slot, and the other items keep their indexes.
void TqxYamlSeq::ReplaceChild(int32_t AIndex, TqxYamlBase* ANode) {
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= FItems.size()) RaiseOutOfRange();
  Adopt(ANode);
  ANode->LinkParent(this);
  delete FItems[static_cast<size_t>(AIndex)];
  FItems[static_cast<size_t>(AIndex)] = ANode;
  NotifyChange(ANode, ynValueReplaced);
}

std::string TqxYamlSeq::NameOfChild(const TqxYamlBase* ANode) const {
  return Bracketed(IndexOf(ANode));
}

TqxYamlSeq* TqxYamlSeq::Add(TqxYamlRec AValue) {
  TqxYamlBase* node = AValue.GetNode();
  // A raise here or in push_back leaves the node with the record, as TakeNode comes after both.
  // From there on the sequence owns it.
  Adopt(node);
  FItems.push_back(node);
  node->LinkParent(this);
  AValue.TakeNode();
  // Pending subscriptions are resolved once the node can be found by its index, and before the
  // addition is announced.
  ResolvePendingNotifies();
  NotifyChange(node, ynValueAdded);
  return this;
}

// A sequence has no keys, so the name is dropped. The condition is not looked at either, and the
// null result cannot be chained.
TqxYamlColl* TqxYamlSeq::Add(std::string_view, TqxYamlRec AValue, bool) {
  Add(std::move(AValue));
  ResolvePendingNotifies();
  return nullptr;
}

TqxYamlSeq* TqxYamlSeq::AddUnique(TqxYamlRec AValue) {
  // The value must survive the search, as it may be added right after.
  if (IndexOfValue(AValue, true) < 0)
    Add(std::move(AValue));
  else
    AValue.ReleaseTemp();
  return this;
}

// Returns the new child and not this sequence, so that chained calls fill the child; EndSeq leads
// back.
TqxYamlSeq* TqxYamlSeq::AddSeq() {
  auto* seq = new TqxYamlSeq;
  Add(TqxYamlRec::Temp(seq));
  return seq;
}

TqxYamlMap* TqxYamlSeq::AddMap() {
  auto* map = new TqxYamlMap;
  Add(TqxYamlRec::Temp(map));
  return map;
}

// Frees the items from last to first without announcing deletions itself, unlike Delete.
void TqxYamlSeq::Clear() {
  for (size_t i = FItems.size(); i-- > 0;) delete FItems[i];
  FItems.clear();
}

int32_t TqxYamlSeq::IndexOf(const TqxYamlBase* AElement) const {
  auto it = std::find(FItems.begin(), FItems.end(), AElement);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

// Moves the children of a parsed sequence to the end of this one. They are taken out of the source
// first, as freeing it would free them too, and their parent link is cleared because Adopt accepts
// only parentless nodes.
void TqxYamlSeq::TakeParsed(std::unique_ptr<TqxYamlBase> ANode) {
  auto* source = static_cast<TqxYamlSeq*>(ANode.get());
  TItems items = std::move(source->FItems);
  source->FItems.clear();
  for (TqxYamlBase* item : items) item->LinkParent(nullptr);
  // Marks the first item not yet handed over. If something raises, the handler frees the items
  // from here on.
  size_t next = 0;
  try {
    const TqxYamlNotifyList* list = FindNotifyList();
    if (!list || list->Count() == 0) {
      // Nobody waits for a path here, and adding while parsing notifies nobody.
      FItems.reserve(FItems.size() + items.size());
      for (; next < items.size(); ++next) {
        FItems.push_back(items[next]);
        items[next]->LinkParent(this);
      }
    } else {
      for (; next < items.size(); ++next) {
        TqxYamlBase* item = items[next];
        // The record owns the item from now on. With null left in the list, the handler cannot
        // free it a second time.
        items[next] = nullptr;
        Add(TqxYamlRec::Temp(item));
      }
    }
  } catch (...) {
    for (size_t i = next; i < items.size(); ++i) delete items[i];
    throw;
  }
}

// ---- TqxYamlMap

TqxYamlMap::TqxYamlMap(std::string_view AYaml) { Parse(AYaml); }

TqxYamlMap::~TqxYamlMap() {
  // The children go with the store when everything below lives there.
  if (!FreedWithStore()) Clear();
  ReleaseNotifies();
}

TqxYamlBase* TqxYamlMap::Clone() const {
  std::unique_ptr<TqxYamlColl> copy = TqxYamlParseHelper::CopyAsFlowReads(*this);
  if (!copy) copy = std::make_unique<TqxYamlMap>(ToYamlFlow());
  copy->SetTag(Tag());
  return copy.release();
}

bool TqxYamlMap::TryGet(TqxYamlMap*& AResult) {
  AResult = this;
  return true;
}

bool TqxYamlMap::TryGet(int32_t AIndex, TqxYamlBase*& AResult) const {
  AResult = ChildAt(AIndex);
  return AResult != nullptr;
}

bool TqxYamlMap::TryGet(std::string_view AName, TqxYamlBase*& AResult) const {
  AResult = ChildAt(IndexOf(AName));
  return AResult != nullptr;
}

TqxYamlBase* TqxYamlMap::ChildAt(int32_t AIndex) const noexcept {
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= FChildren.size()) return nullptr;
  return FChildren[static_cast<size_t>(AIndex)].Node;
}

// For a repeated key try_emplace keeps the earlier position: with a at 0 and again at 20 the index
// says 0. The linear search in IndexOf gives the same answer, so both ways of lookup agree.
void TqxYamlMap::Append(std::string_view AName, TqxYamlBase* ANode) {
  FChildren.emplace_back(AName, ANode, FChildren.get_allocator());
  if (FIndex)
    FIndex->try_emplace(std::string(std::string_view(FChildren.back().Key)), static_cast<int32_t>(FChildren.size() - 1));
}

void TqxYamlMap::DetachChild(int32_t AIndex) {
  FChildren.erase(FChildren.begin() + AIndex);
  // Later entries have moved down by one, so the stored positions are stale. The next lookup
  // rebuilds the index if the mapping is still large enough.
  DropIndex();
}

// Gives the position of the first entry with this key, or -1. Small mappings are searched in
// order; from 16 entries on a hash index is built at the first lookup. This const method can
// therefore write to the object, which matters to callers that share a mapping between threads.
int32_t TqxYamlMap::IndexOf(std::string_view AName) const {
  if (!FIndex && FChildren.size() >= kIndexFrom) {
    auto index = std::make_unique<std::unordered_map<std::string, int32_t>>();
    index->reserve(FChildren.size());
    for (size_t i = 0; i < FChildren.size(); ++i)
      index->try_emplace(std::string(std::string_view(FChildren[i].Key)), static_cast<int32_t>(i));
    FIndex = std::move(index);
    MarkVisit();  // the index is on the heap
  }
  if (FIndex) {
    auto it = FIndex->find(std::string(AName));
    return it == FIndex->end() ? -1 : it->second;
  }
  for (size_t i = 0; i < FChildren.size(); ++i)
    if (FChildren[i].Key == AName) return static_cast<int32_t>(i);
  return -1;
}

int32_t TqxYamlMap::IndexOf(const TqxYamlBase* AElement) const {
  for (size_t i = 0; i < FChildren.size(); ++i)
    if (FChildren[i].Node == AElement) return static_cast<int32_t>(i);
  return -1;
}

std::string TqxYamlMap::GetChildName(int32_t AIndex) const {
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= FChildren.size()) RaiseListIndex(AIndex);
  return std::string(std::string_view(FChildren[static_cast<size_t>(AIndex)].Key));
}

// Renames an entry in place. The same text changes nothing and notifies nobody. A name used by
// another entry is not refused; lookups then find whichever comes first.
void TqxYamlMap::SetChildName(int32_t AIndex, const std::string& AValue) {
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= FChildren.size()) RaiseListIndex(AIndex);
  TqxYamlText& key = FChildren[static_cast<size_t>(AIndex)].Key;
  if (std::string_view(key) == AValue) return;
  key.assign(AValue.data(), AValue.size());
  DropIndex();
  Changed(ynValueChanged);
}

// The key and the position stay, so the key index remains valid and is kept.
void TqxYamlMap::ReplaceChild(int32_t AIndex, TqxYamlBase* ANode) {
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= FChildren.size()) RaiseOutOfRange();
  Adopt(ANode);
  ANode->LinkParent(this);
  delete FChildren[static_cast<size_t>(AIndex)].Node;
  FChildren[static_cast<size_t>(AIndex)].Node = ANode;
  NotifyChange(ANode, ynValueReplaced);
}

std::string TqxYamlMap::NameOfChild(const TqxYamlBase* ANode) const {
  const int32_t index = IndexOf(ANode);
  return index < 0 ? std::string() : std::string(std::string_view(FChildren[static_cast<size_t>(index)].Key));
}

// Puts a dot before the key, while an item of a sequence is named by its brackets. Joined from the
// root this gives paths such as .app.list[1].
std::string TqxYamlMap::PathOfChild(const TqxYamlBase* ANode) const {
  std::string path = ".";
  path += NameOfChild(ANode);
  return path;
}

// A mapping cannot take a value without a key, so this inherited form raises.
TqxYamlColl* TqxYamlMap::Add(TqxYamlRec) { throw EAbstractError("Abstract Error"); }

// Appends without looking for the key, so adding a twice leaves two entries and lookups find the
// first. SetChild is the call that replaces.
TqxYamlMap* TqxYamlMap::Add(std::string_view AName, TqxYamlRec AValue, bool ACondition) {
  if (!ACondition) {
    // The value was made before the condition was tested, so its temporary has to be freed here.
    AValue.ReleaseTemp();
    return this;
  }
  TqxYamlBase* node = AValue.GetNode();
  Adopt(node);
  Append(AName, node);
  node->LinkParent(this);
  AValue.TakeNode();
  ResolvePendingNotifies();
  NotifyChange(node, ynValueAdded);
  return this;
}

TqxYamlSeq* TqxYamlMap::AddSeq(std::string_view AName) {
  auto* seq = new TqxYamlSeq;
  Add(AName, TqxYamlRec::Temp(seq), true);
  return seq;
}

TqxYamlMap* TqxYamlMap::AddMap(std::string_view AName) {
  auto* map = new TqxYamlMap;
  Add(AName, TqxYamlRec::Temp(map), true);
  return map;
}

// Gives the sequence under this key and creates an empty one if the key is missing. A value of
// another kind raises and is not overwritten. Map works the same way.
TqxYamlSeq* TqxYamlMap::Seq(std::string_view AName) {
  if (TqxYamlBase* child = ChildAt(IndexOf(AName))) {
    auto* seq = dynamic_cast<TqxYamlSeq*>(child);
    if (!seq) RaiseInvalidCast();
    return seq;
  }
  return AddSeq(AName);
}

TqxYamlMap* TqxYamlMap::Map(std::string_view AName) {
  if (TqxYamlBase* child = ChildAt(IndexOf(AName))) {
    auto* map = dynamic_cast<TqxYamlMap*>(child);
    if (!map) RaiseInvalidCast();
    return map;
  }
  return AddMap(AName);
}

TqxYamlMap* TqxYamlMap::AddDateTime(std::string_view AName, TqxYamlDateTime AValue, bool AUTC) {
  // Dates have no node kind of their own here; they are stored as ISO 8601 text.
  return Add(AName, TqxYamlRec::Temp(new TqxYamlStr(detail::DateTimeToIso(AValue, AUTC))), true);
}

void TqxYamlMap::Clear() {
  for (size_t i = FChildren.size(); i-- > 0;) delete FChildren[i].Node;
  FChildren.clear();
  DropIndex();
}

TqxYamlRec TqxYamlMap::GetChild(std::string_view AName) const { return TqxYamlRec::Create(ChildAt(IndexOf(AName))); }

void TqxYamlMap::SetChild(std::string_view AName, TqxYamlRec AValue) {
  const int32_t index = IndexOf(AName);
  if (index < 0)
    Add(AName, std::move(AValue), true);
  else
    SetItem(index, std::move(AValue));
}

TqxYamlBase* TqxYamlMap::Remove(std::string_view AName) {
  const int32_t index = IndexOf(AName);
  return index < 0 ? nullptr : Remove(index);
}

bool TqxYamlMap::Delete(std::string_view AName) {
  const int32_t index = IndexOf(AName);
  return index >= 0 && Delete(index);
}

// Merges another mapping into this one and frees it. New keys are appended, mappings on both sides
// are merged in depth, and all else goes through SetItem, so sequences are replaced and not
// joined. Merging {b: {d: 3}, e: 4} into {a: 1, b: {c: 2}} gives {a: 1, b: {c: 2, d: 3}, e: 4}.
TqxYamlMap* TqxYamlMap::Merge(TqxYamlMap* AMap) {
  if (!AMap) return this;
  if (AMap == this || AMap->Parent()) throw EqxYamlException("Cannot merge a YAML mapping that belongs to a tree");
  // Ownership passes here, after the check: a refused mapping still belongs to the caller.
  std::unique_ptr<TqxYamlMap> source(AMap);
  // Taken out in one go; entries are then handled in order as if detached one by one.
  TEntries entries = std::move(source->FChildren);
  source->FChildren.clear();
  source->DropIndex();
  for (TEntry& entry : entries) entry.Node->LinkParent(nullptr);
  size_t next = 0;
  try {
    for (; next < entries.size(); ++next) {
      TqxYamlBase* child = entries[next].Node;
      entries[next].Node = nullptr;
      TqxYamlRec rec = TqxYamlRec::Temp(child);
      const int32_t index = IndexOf(entries[next].Key);
      if (index < 0) {
        Add(entries[next].Key, rec, true);
        continue;
      }
      TqxYamlBase* existing = ChildAt(index);
      if (child->YamlType() == ytMap && existing->YamlType() == ytMap) {
        // The nested call frees the child, so the record must give it up first. The child lost its
        // parent above and thus passes the check at the start of Merge.
        rec.TakeNode();
        static_cast<TqxYamlMap*>(existing)->Merge(static_cast<TqxYamlMap*>(child));
        continue;
      }
      SetItem(index, rec);
    }
  } catch (...) {
    for (size_t i = next; i < entries.size(); ++i) delete entries[i].Node;
    throw;
  }
  return this;
}

// Text that holds no mapping parses to an empty one, so merging it changes nothing.
TqxYamlMap* TqxYamlMap::Merge(std::string_view AYaml) { return Merge(new TqxYamlMap(AYaml)); }

// Works like its counterpart for sequences. Keys are not compared with those already here:
// appending text with the key a to a mapping that has one leaves both, and lookups find the old
// entry. Merge is the way to overwrite.
void TqxYamlMap::TakeParsed(std::unique_ptr<TqxYamlBase> ANode) {
  auto* source = static_cast<TqxYamlMap*>(ANode.get());
  TEntries entries = std::move(source->FChildren);
  source->FChildren.clear();
  source->DropIndex();
  for (TEntry& entry : entries) entry.Node->LinkParent(nullptr);
  size_t next = 0;
  try {
    const TqxYamlNotifyList* list = FindNotifyList();
    if (!list || list->Count() == 0) {
      // Nobody waits for a path here, and adding while parsing notifies nobody.
      if (FChildren.empty() && !FIndex && FChildren.get_allocator() == entries.get_allocator()) {
        // The same memory: the list is taken over. Else Append copies each key into this node's memory, as a
        // moved key would keep the memory of the parse, which may go before this node.
        FChildren = std::move(entries);
        for (TEntry& entry : FChildren) entry.Node->LinkParent(this);
        next = entries.size();
        entries.clear();
      } else {
        FChildren.reserve(FChildren.size() + entries.size());
        for (; next < entries.size(); ++next) {
          Append(entries[next].Key, entries[next].Node);
          entries[next].Node->LinkParent(this);
        }
      }
    } else {
      for (; next < entries.size(); ++next) {
        TqxYamlBase* child = entries[next].Node;
        // As in Merge, null takes the place of a node that the record now owns, so the handler
        // below does not free it again.
        entries[next].Node = nullptr;
        Add(entries[next].Key, TqxYamlRec::Temp(child), true);
      }
    }
  } catch (...) {
    for (size_t i = next; i < entries.size(); ++i) delete entries[i].Node;
    throw;
  }
}

}  // namespace zant::yaml

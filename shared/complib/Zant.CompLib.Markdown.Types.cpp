// The Markdown document tree: the owning child list, the per-document node store and node release.
#include "Zant.CompLib.Markdown.Types.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "rtl/ChunkCache.h"
#include "rtl/Exception.h"
#include "rtl/ModuleTls.h"

namespace zant::complib {

namespace {

[[noreturn]] void RangeError() { throw rtl::EArgumentOutOfRangeException("Argument out of range"); }

using namespace rtl::chunks;

// Bump storage for one parse: its nodes, their child lists and texts. A parse makes many small nodes and
// single allocations of each, and freeing them one by one, cost more than parsing them.
//
// A node of a store is "owned inside" when its parent node is of the same store; only the others (the root
// of the parse, or a node put under a node from elsewhere) hold a reference. The store goes when the parse
// has closed it and its last referenced node is freed. While no node of the store holds anything from the
// heap or a node from elsewhere, freeing a node of the store need not visit its subtree: everything in it
// lives in the store and goes with it.
struct TNodeStore : TChunkArena {
  std::atomic<size_t> Refs{1};  // the open parse, plus each node of this store not owned inside it
  std::atomic<bool> Visit{false};
  // Child lists outgrown in this store, by capacity 4 << k, to be used again.
  std::array<void*, 30> FreeItems{};

  TMdNode** TakeItems(uint32_t capacity) {
    void*& head = FreeItems[std::countr_zero(capacity) - 2];
    if (!head) return static_cast<TMdNode**>(Allocate(capacity * sizeof(TMdNode*)));
    void* items = head;
    head = *static_cast<void**>(items);
    return static_cast<TMdNode**>(items);
  }
  void GiveItems(TMdNode** items, uint32_t capacity) {
    void*& head = FreeItems[std::countr_zero(capacity) - 2];
    *reinterpret_cast<void**>(items) = head;
    head = items;
  }
};

// In the static TLS block: the dynamic TLS of an unloaded module is read as stale ranges by the leak checker at
// exit, and it crashes.
thread_local TNodeStore* tStore ZANT_MODULE_TLS = nullptr;

void Release(TNodeStore* store) noexcept {
  if (store->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete store;
}

// Every node allocated as a block is named by the word before it: its store (nullptr: a heap block) and, in
// the lowest bit, whether it is owned inside that store.
constexpr size_t kNodeWord = sizeof(uintptr_t);
constexpr uintptr_t kOwnedInside = 1;
static_assert(alignof(TMdNode) <= kNodeWord);

uintptr_t& HeaderOf(const TMdNode* node) {
  return *reinterpret_cast<uintptr_t*>(reinterpret_cast<char*>(const_cast<TMdNode*>(node)) - kNodeWord);
}

}  // namespace

// ---- child list ---------------------------------------------------------------------------------------------

TMdNode* TMdNodeList::Items(int index) const {
  if (index < 0 || index >= Count()) RangeError();
  return FItems[index];
}

void TMdNodeList::Grow() {
  if (FCapacity >= (1u << 30)) throw std::length_error("Markdown node has too many children");
  const uint32_t capacity = FCapacity ? FCapacity * 2 : 4;
  TMdNode* owner = Owner();
  TNodeStore* store = tStore;
  if (!store || store != owner->Store()) store = nullptr;
  TMdNode** items = store ? store->TakeItems(capacity) : new TMdNode*[capacity];
  if (FCount) std::memcpy(items, FItems, FCount * sizeof(TMdNode*));
  if (owner->FFlags & TMdNode::kItemsOnHeap)
    delete[] FItems;
  else if (store && FItems)
    store->GiveItems(FItems, FCapacity);
  FItems = items;
  FCapacity = capacity;
  owner->SetFlag(TMdNode::kItemsOnHeap, !store);
  if (!store) owner->MarkVisit();
}

TMdNode* TMdNodeList::Put(size_t index, TMdNode* node) {
  if (FCount == FCapacity) Grow();
  std::memmove(FItems + index + 1, FItems + index, (FCount - index) * sizeof(TMdNode*));
  FItems[index] = node;
  ++FCount;
  TMdNode* owner = Owner();
  node->FParent = owner;
  void* ownerStore = owner->Store();
  void* nodeStore = node->Store();
  if (nodeStore && nodeStore == ownerStore) {
    uintptr_t& header = HeaderOf(node);
    if (!(header & kOwnedInside)) {
      header |= kOwnedInside;
      // Never the last reference: the owner, or the node above it that holds one, is alive.
      static_cast<TNodeStore*>(nodeStore)->Refs.fetch_sub(1, std::memory_order_acq_rel);
    }
  } else if (ownerStore) {
    owner->MarkVisit();
  }
  return node;
}

TMdNode* TMdNodeList::Add(std::unique_ptr<TMdNode> node) { return Put(FCount, node.release()); }

TMdNode* TMdNodeList::Insert(int index, std::unique_ptr<TMdNode> node) {
  if (index < 0 || index > Count()) RangeError();
  return Put(static_cast<size_t>(index), node.release());
}

void TMdNodeList::Delete(int index) {
  if (index < 0 || index >= Count()) RangeError();
  // Take it out first, so the list is consistent while the subtree is freed.
  TMdNode* gone = FItems[index];
  std::memmove(FItems + index, FItems + index + 1, (FCount - index - 1) * sizeof(TMdNode*));
  --FCount;
  delete gone;
}

int TMdNodeList::IndexOf(const TMdNode* node) const {
  for (uint32_t i = 0; i < FCount; ++i)
    if (FItems[i] == node) return static_cast<int>(i);
  return -1;
}

int TMdNodeList::Remove(TMdNode* node) {
  int index = IndexOf(node);
  if (index >= 0) Delete(index);
  return index;
}

void TMdNodeList::Clear() {
  // Emptied first, so the list is empty while the subtrees are freed.
  const uint32_t count = FCount;
  FCount = 0;
  for (uint32_t i = 0; i < count; ++i) delete FItems[i];
}

// ---- store ------------------------------------------------------------------------------------------------

TMdNodeArenaScope::TMdNodeArenaScope() : FPrevious(tStore) { tStore = new TNodeStore; }

TMdNodeArenaScope::~TMdNodeArenaScope() {
  TNodeStore* store = tStore;
  tStore = static_cast<TNodeStore*>(FPrevious);
  Release(store);
}

void* TMdNode::Store() const {
  return FFlags & kInStore ? reinterpret_cast<TNodeStore*>(HeaderOf(this) & ~kOwnedInside) : nullptr;
}

void TMdNode::MarkVisit() {
  if (void* store = Store()) static_cast<TNodeStore*>(store)->Visit.store(true, std::memory_order_relaxed);
}

void* TMdNode::FromStore(size_t bytes) {
  TNodeStore* store = tStore;
  return store && store == Store() ? store->Allocate(bytes) : nullptr;
}

char16_t* TMdNode::StoreText(size_t length) {
  return length ? static_cast<char16_t*>(tStore->Allocate(length * sizeof(char16_t))) : nullptr;
}

std::unique_ptr<TMdNode> TMdNode::NewStoredRoot(TMdNodeType aNodeType) {
  TNodeStore* store = tStore;
  char* block = static_cast<char*>(store->Allocate(kNodeWord + sizeof(TMdNode)));
  *reinterpret_cast<uintptr_t*>(block) = reinterpret_cast<uintptr_t>(store);
  store->Refs.fetch_add(1, std::memory_order_relaxed);
  auto* node = ::new (block + kNodeWord) TMdNode(aNodeType, nullptr);
  node->FFlags |= kInStore;
  return std::unique_ptr<TMdNode>(node);
}

// ---- node ---------------------------------------------------------------------------------------------------

void* TMdNode::operator new(size_t size) {
  char* block = static_cast<char*>(::operator new(size + kNodeWord));
  *reinterpret_cast<uintptr_t*>(block) = 0;
  return block + kNodeWord;
}

void TMdNode::operator delete(void* p, size_t size) noexcept {
  if (!p) return;
  char* block = static_cast<char*>(p) - kNodeWord;
  const uintptr_t header = *reinterpret_cast<uintptr_t*>(block);
  if (header == 0) {
    ::operator delete(block);
    return;
  }
  // Under AddressSanitizer a freed node is poisoned, so using it is caught as with the heap.
  ASAN_POISON_MEMORY_REGION(block, size + kNodeWord);
  if (!(header & kOwnedInside)) Release(reinterpret_cast<TNodeStore*>(header));
}

TMdNode* TMdNode::AddChild(TMdNodeType aNodeType) {
  TNodeStore* store = tStore;
  if (!store) return FChildren.Put(FChildren.FCount, new TMdNode(aNodeType, this));
  const bool inside = Store() == store;
  char* block = static_cast<char*>(store->Allocate(kNodeWord + sizeof(TMdNode)));
  *reinterpret_cast<uintptr_t*>(block) = reinterpret_cast<uintptr_t>(store) | (inside ? kOwnedInside : 0);
  if (!inside) store->Refs.fetch_add(1, std::memory_order_relaxed);
  auto* node = ::new (block + kNodeWord) TMdNode(aNodeType, this);
  node->FFlags |= kInStore;
  if (!inside) return FChildren.Put(FChildren.FCount, node);
  if (FChildren.FCount == FChildren.FCapacity) FChildren.Grow();
  FChildren.FItems[FChildren.FCount++] = node;
  return node;
}

TMdNode* TMdNode::AddTextChild(std::u16string_view aText) {
  TMdNode* node = AddChild(ntText);
  node->SetText(aText);
  return node;
}

TMdNode::TExtra& TMdNode::NewExtra() {
  if (void* p = FromStore(sizeof(TExtra))) {
    FExtra = ::new (p) TExtra;
  } else {
    FExtra = new TExtra;
    FFlags |= kExtraOnHeap;
    MarkVisit();
  }
  return *FExtra;
}

void TMdNode::Assign(TText& field, std::u16string_view value, uint16_t heapFlag) {
  // Copied before the old text goes: value may be a view of it.
  char16_t* data = nullptr;
  bool onHeap = false;
  if (!value.empty()) {
    data = static_cast<char16_t*>(FromStore(value.size() * sizeof(char16_t)));
    onHeap = data == nullptr;
    if (onHeap) data = new char16_t[value.size()];
    std::memcpy(data, value.data(), value.size() * sizeof(char16_t));
  }
  if (FFlags & heapFlag) delete[] field.Data;
  field = {data, value.size()};
  SetFlag(heapFlag, onHeap);
  if (onHeap) MarkVisit();
}

void TMdNode::FreeOwn() noexcept {
  if (FFlags & kTextOnHeap) delete[] FText.Data;
  if (FExtra) {
    if (FFlags & kURLOnHeap) delete[] FExtra->URL.Data;
    if (FFlags & kTitleOnHeap) delete[] FExtra->Title.Data;
    if (FFlags & kLanguageOnHeap) delete[] FExtra->Language.Data;
    if (FFlags & kFootnoteIdOnHeap) delete[] FExtra->FootnoteId.Data;
    if (FFlags & kExtraOnHeap) delete FExtra;
  }
  if (FFlags & kItemsOnHeap) delete[] FChildren.FItems;
}

TMdNode::~TMdNode() {
  if (FChildren.FCount) {
    auto* store = static_cast<TNodeStore*>(Store());
    if (!store || store->Visit.load(std::memory_order_relaxed)) {
      // Flatten the subtree onto a work list so that each node dies childless: no recursion, whatever the depth.
      std::vector<TMdNode*> pending;
      auto take = [&pending](TMdNode* n) {
        for (uint32_t i = 0; i < n->FChildren.FCount; ++i) {
          TMdNode* child = n->FChildren.FItems[i];
          auto* childStore = static_cast<TNodeStore*>(child->Store());
          if (child->FChildren.FCount == 0 || (childStore && !childStore->Visit.load(std::memory_order_relaxed)))
            delete child;
          else
            pending.push_back(child);
        }
        n->FChildren.FCount = 0;
      };
      // A node holding its store's reference dies before the nodes below it that were taken onto the list: the
      // store is held until the walk ends.
      std::vector<TNodeStore*> held;
      take(this);
      while (!pending.empty()) {
        TMdNode* n = pending.back();
        pending.pop_back();
        take(n);
        auto* nStore = static_cast<TNodeStore*>(n->Store());
        if (nStore && !(HeaderOf(n) & kOwnedInside)) {
          nStore->Refs.fetch_add(1, std::memory_order_relaxed);
          held.push_back(nStore);
        }
        delete n;
      }
      for (TNodeStore* s : held) Release(s);
    }
  }
  FreeOwn();
}

}  // namespace zant::complib

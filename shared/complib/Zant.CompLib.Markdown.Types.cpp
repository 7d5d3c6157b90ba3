// The Markdown document tree: the owning child list and node construction and release.
#include "Zant.CompLib.Markdown.Types.h"

#include <algorithm>
#include <atomic>

#include "rtl/Exception.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace zant::complib {

namespace {
[[noreturn]] void RangeError() { throw rtl::EArgumentOutOfRangeException("Argument out of range"); }
}  // namespace

TMdNode* TMdNodeList::Items(int index) const {
  if (index < 0 || index >= Count()) RangeError();
  return FItems[static_cast<size_t>(index)].get();
}

TMdNode* TMdNodeList::Add(std::unique_ptr<TMdNode> node) {
  node->SetParent(FOwner);
  if (FItems.empty()) FItems.reserve(4);  // skips the first growth steps most parents go through
  FItems.push_back(std::move(node));
  return FItems.back().get();
}

TMdNode* TMdNodeList::Insert(int index, std::unique_ptr<TMdNode> node) {
  if (index < 0 || index > Count()) RangeError();
  node->SetParent(FOwner);
  return FItems.insert(FItems.begin() + index, std::move(node))->get();
}

void TMdNodeList::Delete(int index) {
  if (index < 0 || index >= Count()) RangeError();
  // Take it out first, so the list is consistent while the subtree is freed.
  std::unique_ptr<TMdNode> gone = std::move(FItems[static_cast<size_t>(index)]);
  FItems.erase(FItems.begin() + index);
}

int TMdNodeList::IndexOf(const TMdNode* node) const {
  auto it = std::find_if(FItems.begin(), FItems.end(), [node](const auto& p) { return p.get() == node; });
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

int TMdNodeList::Remove(TMdNode* node) {
  int index = IndexOf(node);
  if (index >= 0) Delete(index);
  return index;
}

void TMdNodeList::Clear() {
  // Moved out whole, so the list is empty while the subtrees are freed.
  TItems gone(std::move(FItems));
  FItems.clear();
}

// ---- node storage -----------------------------------------------------------------------------------------

namespace {

struct TNodeArena;
thread_local TNodeArena* tArena = nullptr;

// Bump storage for the nodes of one parse. It is freed when its last node is freed and no parse still adds to
// it; a node's slot is not reused before that.
struct TNodeArena {
  static constexpr size_t kChunk = 64 * 1024;
  std::atomic<size_t> Live{0};
  // Blocks are taken only on the thread that opened the store, while it is open, and counted here without atomic
  // operations (a parse makes and drops many); the count moves into Live when the store closes.
  size_t OpenLive = 0;
  bool Open = true;
  std::vector<char*> Chunks;
  char* Cur = nullptr;
  size_t Left = 0;

  ~TNodeArena() {
    for (char* c : Chunks) ::operator delete(c);
  }
  void* Allocate(size_t n) {
    if (n > Left) {
      size_t size = std::max(kChunk, n);
      Cur = static_cast<char*>(::operator new(size));
      Chunks.push_back(Cur);
      Left = size;
    }
    void* p = Cur;
    Cur += n;
    Left -= n;
    ++OpenLive;
    return p;
  }
};

void ReleaseFromArena(TNodeArena* arena, void* block, size_t bytes) noexcept {
  // Under AddressSanitizer a freed slot is poisoned, so using a freed node is caught as with the heap.
  ASAN_POISON_MEMORY_REGION(block, bytes);
  if (tArena == arena) {
    --arena->OpenLive;
    return;
  }
  // Live may pass below zero (modulo) while the store is open and its own thread holds the rest of the count.
  if (arena->Live.fetch_sub(1, std::memory_order_acq_rel) == 1 && !arena->Open) delete arena;
}

// Each block starts with its arena (nullptr: a single heap allocation); 16 bytes keep the node aligned.
constexpr size_t kHeader = 16;

size_t RoundUp(size_t n) { return (n + 15) & ~size_t{15}; }

}  // namespace

void* TMdNode::operator new(size_t size) {
  TNodeArena* arena = tArena;
  size_t total = RoundUp(size + kHeader);
  char* block = static_cast<char*>(arena ? arena->Allocate(total) : ::operator new(total));
  *reinterpret_cast<TNodeArena**>(block) = arena;
  return block + kHeader;
}

void TMdNode::operator delete(void* p, size_t size) noexcept {
  if (!p) return;
  char* block = static_cast<char*>(p) - kHeader;
  TNodeArena* arena = *reinterpret_cast<TNodeArena**>(block);
  if (!arena) {
    ::operator delete(block);
    return;
  }
  ReleaseFromArena(arena, block, RoundUp(size + kHeader));
}

void* MdStoreAllocate(size_t bytes) {
  TNodeArena* arena = tArena;
  char* block = static_cast<char*>(arena ? arena->Allocate(RoundUp(bytes + kHeader)) : ::operator new(bytes + kHeader));
  *reinterpret_cast<TNodeArena**>(block) = arena;
  return block + kHeader;
}

void MdStoreRelease(void* p, size_t bytes) noexcept {
  char* block = static_cast<char*>(p) - kHeader;
  TNodeArena* arena = *reinterpret_cast<TNodeArena**>(block);
  if (!arena) return ::operator delete(block);
  ReleaseFromArena(arena, block, RoundUp(bytes + kHeader));
}

TMdNodeArenaScope::TMdNodeArenaScope() : FPrevious(tArena) { tArena = new TNodeArena; }

TMdNodeArenaScope::~TMdNodeArenaScope() {
  TNodeArena* arena = tArena;
  tArena = static_cast<TNodeArena*>(FPrevious);
  arena->Open = false;
  if (arena->Live.fetch_add(arena->OpenLive, std::memory_order_acq_rel) + arena->OpenLive == 0) delete arena;
}

// ---- node ---------------------------------------------------------------------------------------------------

TMdNode::TMdNode(TMdNodeType aNodeType, TMdNode* aParent) : FChildren(this), FParent(aParent), FNodeType(aNodeType) {}

const std::u16string& TMdNode::EmptyText() {
  static const std::u16string empty;
  return empty;
}

TMdNode::~TMdNode() {
  if (FChildren.FItems.empty()) return;
  // Flatten the subtree onto a work list so that each node dies childless: no recursion, whatever the depth.
  std::vector<TMdNode*> pending;
  auto take = [&pending](TMdNodeList::TItems& items) {
    for (auto& child : items) {
      TMdNode* node = child.release();
      if (node->FChildren.FItems.empty()) delete node;
      else pending.push_back(node);
    }
    items.clear();
  };
  take(FChildren.FItems);
  while (!pending.empty()) {
    TMdNode* node = pending.back();
    pending.pop_back();
    take(node->FChildren.FItems);
    delete node;
  }
}

TMdNode* TMdNode::AddChild(TMdNodeType aNodeType) { return FChildren.Add(std::make_unique<TMdNode>(aNodeType, this)); }

TMdNode* TMdNode::AddTextChild(std::u16string aText) {
  TMdNode* node = AddChild(ntText);
  node->SetText(std::move(aText));
  return node;
}

}  // namespace zant::complib

// The per-document node store of the YAML reader: node memory, the store's reference count and node release.
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "uQxYaml.Internal.h"
#include "rtl/ChunkCache.h"
#include "rtl/ModuleTls.h"
#include "uQxYaml.h"

namespace zant::yaml {

namespace {

using namespace rtl::chunks;

// Freed blocks of up to this many words are kept per size for reuse within the store.
constexpr size_t kReusedWords = 512;

// Bump storage for one document: its nodes, their child lists, keys and texts. Freeing a parsed tree node by node
// cost more than parsing it.
//
// A node of a store is "owned inside" when its parent is of the same store; only the others (the top of the parse,
// nodes taken out of the tree, nodes put under a node from elsewhere) hold a reference. The store goes when the
// parse has ended and its last referenced node is freed. While no node of the store holds anything from the heap
// or a node from elsewhere (Visit unset), freeing a node of the store need not visit its subtree.
struct TStore : TChunkArena {
  // A large document's store is several times its text; fresh pages for it cost a good part of the parse.
  TStore() : TChunkArena(true) {}
  std::atomic<size_t> Refs{1};  // the open parse, plus each node of this store not owned inside it
  // Changes of Refs by the thread that has the store open, folded into Refs when the parse ends.
  ptrdiff_t LocalRefs = 0;
  std::atomic<bool> Visit{false};
  // Blocks given back while the parse runs (outgrown child lists), by size in words, to be used again.
  std::array<void*, kReusedWords + 1> Reuse{};
};

thread_local TStore* tStore ZANT_MODULE_TLS = nullptr;
// The node block operator new has just taken from a store, for the constructor to recognise itself.
thread_local void* tNewInStore ZANT_MODULE_TLS = nullptr;

void AddRef(TStore* AStore) noexcept {
  if (AStore == tStore)
    ++AStore->LocalRefs;
  else
    AStore->Refs.fetch_add(1, std::memory_order_relaxed);
}

// Never the last reference while the store is open on this thread: the open parse holds one.
void Release(TStore* AStore) noexcept {
  if (AStore == tStore)
    --AStore->LocalRefs;
  else if (AStore->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete AStore;
}

// Every block is named by the word before it: its store (0: a heap block) and, for nodes, in the lowest bit,
// whether the node is owned inside that store.
constexpr size_t kHeaderWord = sizeof(uintptr_t);
constexpr uintptr_t kOwnedInside = 1;

uintptr_t& HeaderOf(const void* APointer) {
  return *reinterpret_cast<uintptr_t*>(static_cast<char*>(const_cast<void*>(APointer)) - kHeaderWord);
}

// The header of a block being freed, with ABlock its start; a heap block (header 0) is given back here.
uintptr_t HeaderOrHeapFree(void* APointer, char*& ABlock) noexcept {
  if (!APointer) return 0;
  ABlock = static_cast<char*>(APointer) - kHeaderWord;
  const uintptr_t header = *reinterpret_cast<uintptr_t*>(ABlock);
  if (header == 0) ::operator delete(ABlock);
  return header;
}

}  // namespace

namespace detail {

TStoreScope::TStoreScope() {
  if (tStore) return;
  tStore = new TStore;
  FOpened = true;
}

TStoreScope::~TStoreScope() {
  if (!FOpened) return;
  TStore* store = tStore;
  tStore = nullptr;
  store->Refs.fetch_add(static_cast<size_t>(store->LocalRefs), std::memory_order_relaxed);
  Release(store);
}

void* StoreAllocate(void* AStore, size_t ABytes) {
  auto* store = static_cast<TStore*>(AStore);
  char* block;
  if (store && store == tStore) {
    const size_t words = (kHeaderWord + ABytes + 7) / 8;
    if (words <= kReusedWords && store->Reuse[words]) {
      block = static_cast<char*>(store->Reuse[words]);
      store->Reuse[words] = *reinterpret_cast<void**>(block);
      ASAN_UNPOISON_MEMORY_REGION(block, words * 8);
    } else {
      block = static_cast<char*>(store->Allocate(words * 8));
    }
    *reinterpret_cast<uintptr_t*>(block) = reinterpret_cast<uintptr_t>(store);
  } else {
    block = static_cast<char*>(::operator new(kHeaderWord + ABytes));
    *reinterpret_cast<uintptr_t*>(block) = 0;
    if (store) store->Visit.store(true, std::memory_order_relaxed);
  }
  return block + kHeaderWord;
}

bool TakeNewInStore(const void* ANode) noexcept {
  if (tNewInStore != ANode) return false;
  tNewInStore = nullptr;
  return true;
}

void StoreDeallocate(void* APointer, size_t ABytes) noexcept {
  char* block;
  const uintptr_t header = HeaderOrHeapFree(APointer, block);
  if (header == 0) return;
  // A block of a store goes with the store; while its parse runs it can serve again.
  auto* store = reinterpret_cast<TStore*>(header);
  const size_t words = (kHeaderWord + ABytes + 7) / 8;
  if (store == tStore && words <= kReusedWords) {
    *reinterpret_cast<void**>(block) = store->Reuse[words];
    store->Reuse[words] = block;
    ASAN_POISON_MEMORY_REGION(block + sizeof(void*), words * 8 - sizeof(void*));
  }
}

}  // namespace detail

void* TqxYamlBase::operator new(size_t ASize) {
  TStore* store = tStore;
  char* block;
  if (store) {
    block = static_cast<char*>(store->Allocate(kHeaderWord + ASize));
    *reinterpret_cast<uintptr_t*>(block) = reinterpret_cast<uintptr_t>(store);
    ++store->LocalRefs;
    tNewInStore = block + kHeaderWord;
  } else {
    block = static_cast<char*>(::operator new(kHeaderWord + ASize));
    *reinterpret_cast<uintptr_t*>(block) = 0;
    tNewInStore = nullptr;
  }
  return block + kHeaderWord;
}

void TqxYamlBase::operator delete(void* APointer, size_t ASize) noexcept {
  char* block;
  const uintptr_t header = HeaderOrHeapFree(APointer, block);
  if (header == 0) return;
  // Under AddressSanitizer a freed node is poisoned, so using it is caught as with the heap.
  ASAN_POISON_MEMORY_REGION(block, ASize + kHeaderWord);
  if (!(header & kOwnedInside)) Release(reinterpret_cast<TStore*>(header));
}


void* TqxYamlBase::Store() const noexcept {
  return FInStore ? reinterpret_cast<TStore*>(HeaderOf(this) & ~kOwnedInside) : nullptr;
}

bool TqxYamlBase::FreedWithStore() const noexcept {
  auto* store = static_cast<TStore*>(Store());
  return store && !store->Visit.load(std::memory_order_relaxed);
}

void TqxYamlBase::MarkVisit() const noexcept {
  if (auto* store = static_cast<TStore*>(Store())) store->Visit.store(true, std::memory_order_relaxed);
}

void TqxYamlBase::LinkParent(TqxYamlColl* AParent) noexcept {
  FParent = AParent;
  auto* store = static_cast<TStore*>(Store());
  auto* parentStore = AParent ? static_cast<TStore*>(AParent->Store()) : nullptr;
  if (parentStore && parentStore != store) AParent->MarkVisit();
  if (!store) return;
  uintptr_t& header = HeaderOf(this);
  const bool inside = parentStore == store;
  if (inside == ((header & kOwnedInside) != 0)) return;
  if (inside) {
    header |= kOwnedInside;
    // Never the last reference: the parent, or the node above it that holds one, is alive.
    Release(store);
  } else {
    header &= ~kOwnedInside;
    AddRef(store);
  }
}

}  // namespace zant::yaml

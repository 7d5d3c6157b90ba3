// Built with AddressSanitizer by each compiler the build offers: checks that the chunk stores of the document
// parsers poison what they keep, and that the leak checker still sees what their huge chunks hold.
#include <cstdint>
#include <cstdio>
#include <thread>

#include "rtl/ChunkCache.h"

using namespace rtl::chunks;

namespace {

int Failures = 0;

void Expect(bool AOk, const char* AWhat) {
  if (!AOk) {
    std::fprintf(stderr, "FAILED: %s\n", AWhat);
    ++Failures;
  }
}

#if ZANT_ASAN
// Fills AArena until it works on a huge chunk, then keeps a heap block that only the huge chunk points to.
// Returns the slot in the huge chunk that holds the block.
int** HoldThroughHugeChunk(TChunkArena& AArena) {
  while (AArena.Huge.empty()) AArena.Allocate(kChunk / 4);
  auto** slot = static_cast<int**>(AArena.Allocate(sizeof(int*)));
  *slot = new int(7);
  return slot;
}

// The lost store lives only behind scrambled pointers, so nothing the leak checker scans points to it.
uintptr_t HiddenArena = 0;
uintptr_t HiddenSlot = 0;
constexpr uintptr_t kScramble = 0x5a5a5a5a5a5a5a5a;

__attribute__((noinline)) void LoseArena() {
  auto* arena = new TChunkArena(true);
  HiddenSlot = reinterpret_cast<uintptr_t>(HoldThroughHugeChunk(*arena)) ^ kScramble;
  HiddenArena = reinterpret_cast<uintptr_t>(arena) ^ kScramble;
}

__attribute__((noinline)) void FreeArena() {
  // The block is freed by its owner, as a tree's node destructors would.
  delete *reinterpret_cast<int**>(HiddenSlot ^ kScramble);
  delete reinterpret_cast<TChunkArena*>(HiddenArena ^ kScramble);
  HiddenArena = HiddenSlot = 0;
}
#endif

}  // namespace

int main() {
#if !ZANT_ASAN
  std::fprintf(stderr, "FAILED: built without AddressSanitizer as this compiler reports it\n");
  return 1;
#else
  // A chunk that a freed store gave back to the cache is poisoned while the cache keeps it.
  char* kept = nullptr;
  {
    TChunkArena arena;
    arena.Allocate(16);
    kept = static_cast<char*>(arena.Allocate(kChunk / 4));
    Expect(arena.Shared.size() == 1 && arena.Shared[0] == kept, "the block lies at the start of a shared chunk");
    Expect(!__asan_address_is_poisoned(kept), "a chunk in use is not poisoned");
  }
  Expect(__asan_address_is_poisoned(kept) && __asan_address_is_poisoned(kept + kChunk - 1),
         "a chunk kept by the cache is poisoned");
  Expect(TakeCachedChunk() == kept && !__asan_address_is_poisoned(kept), "a chunk taken again is usable");
  GiveBackChunks({kept});

  // What only a huge chunk points to is reachable as long as the store is.
  {
    TChunkArena arena(true);
    int** slot = HoldThroughHugeChunk(arena);
    Expect(__lsan_do_recoverable_leak_check() == 0, "a block held through a live huge chunk is no leak");
    delete *slot;
  }

  // A store nobody points to any more is reported with what it holds.
  std::fprintf(stderr, "a leak report follows on purpose:\n");
  // Lost on a thread that is gone, so no stale copy of a pointer on a live stack or in a register keeps it.
  std::thread(LoseArena).join();
  Expect(__lsan_do_recoverable_leak_check() != 0, "a lost store with huge chunks is reported as a leak");
  FreeArena();

  if (Failures == 0) std::printf("chunk stores: poisoning and leak checking active\n");
  return Failures == 0 ? 0 : 1;
#endif
}

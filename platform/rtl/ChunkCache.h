// Whole memory chunks kept between the bump stores of document parsers (the Markdown and YAML trees), and the
// bump storage on them.
//
// Memory fresh from the system costs a page fault per page, and a parse writes its store only once, so that
// would be a good part of the parse: whole chunks of freed stores are kept for the next parse, up to kKeptChunks
// of them. The first chunk of a store is small and from the heap, so a short text keeps little.
//
// Each source file that includes this header has a cache of its own (unnamed namespace): a package that holds a
// parser can be unloaded and loaded again, and what it kept must go with it, never with another module.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

#include "rtl/Sanitizer.h"

namespace rtl::chunks {
namespace {

constexpr size_t kFirstChunk = 16 * 1024;
constexpr size_t kChunk = 256 * 1024;
constexpr size_t kKeptChunks = 64;
// A store that holds as many chunks as the cache keeps holds a large document: what it needs beyond them comes in
// huge chunks, one huge page each where the system gives them (a fault per 2 MB instead of one per 4 KB), that go
// straight back to the system, so that the cache keeps no more than before.
constexpr size_t kHugeChunk = 2 * 1024 * 1024;

// Set once the cache has gone with its module: a store freed after that gives its chunks straight back.
std::atomic<bool> CacheGone{false};

struct TChunkCache {
  std::mutex Lock;
  std::vector<char*> Free;

  ~TChunkCache() {
    std::lock_guard<std::mutex> hold(Lock);
    CacheGone.store(true, std::memory_order_release);
    for (char* chunk : Free) {
      ASAN_UNPOISON_MEMORY_REGION(chunk, kChunk);
      ::operator delete(chunk);
    }
    Free.clear();
  }
};

TChunkCache* Chunks() {
  if (CacheGone.load(std::memory_order_acquire)) return nullptr;
  static TChunkCache cache;
  return &cache;
}

// A chunk of kChunk bytes the cache keeps, or null.
char* TakeCachedChunk() {
  if (TChunkCache* cache = Chunks()) {
    std::lock_guard<std::mutex> hold(cache->Lock);
    if (!cache->Free.empty()) {
      char* chunk = cache->Free.back();
      cache->Free.pop_back();
      ASAN_UNPOISON_MEMORY_REGION(chunk, kChunk);
      return chunk;
    }
  }
  return nullptr;
}

// A chunk of kChunk bytes.
char* TakeChunk() {
  if (char* chunk = TakeCachedChunk()) return chunk;
  return static_cast<char*>(::operator new(kChunk));
}

// kHugeChunk bytes aligned to their size. Under AddressSanitizer from the heap, so that the leak checker sees the
// pointers held in it.
char* NewHugeChunk() {
#if ZANT_ASAN
  return static_cast<char*>(::operator new(kHugeChunk, std::align_val_t(kHugeChunk)));
#else
  void* mapped = mmap(nullptr, 2 * kHugeChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  char* const base = static_cast<char*>(mapped);
  char* const start =
      reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(base) + kHugeChunk - 1) & ~uintptr_t{kHugeChunk - 1});
  if (start > base) munmap(base, static_cast<size_t>(start - base));
  if (start + kHugeChunk < base + 2 * kHugeChunk)
    munmap(start + kHugeChunk, static_cast<size_t>(base + 2 * kHugeChunk - (start + kHugeChunk)));
  madvise(start, kHugeChunk, MADV_HUGEPAGE);  // a hint: without huge pages the chunk still serves
  return start;
#endif
}

void FreeHugeChunk(char* AChunk) noexcept {
#if ZANT_ASAN
  ::operator delete(AChunk, std::align_val_t(kHugeChunk));
#else
  munmap(AChunk, kHugeChunk);
#endif
}

void GiveBackChunks(const std::vector<char*>& AChunks) {
  size_t kept = 0;
  if (TChunkCache* cache = Chunks()) {
    std::lock_guard<std::mutex> hold(cache->Lock);
    while (!CacheGone.load(std::memory_order_relaxed) && kept < AChunks.size() && cache->Free.size() < kKeptChunks) {
      // Poisoned while kept, so a node used after its tree was freed is caught as with the heap.
      ASAN_POISON_MEMORY_REGION(AChunks[kept], kChunk);
      cache->Free.push_back(AChunks[kept++]);
    }
  }
  for (size_t i = kept; i < AChunks.size(); ++i) ::operator delete(AChunks[i]);
}

// Bump storage on chunks of the cache: the first chunk is small and from the heap, so a short text keeps little,
// and a block larger than a quarter chunk gets an allocation of its own. With AHugeChunks a store that has as many
// chunks as the cache keeps goes on to huge chunks once the cache has none left.
struct TChunkArena {
  char* Cur = nullptr;
  size_t Left = 0;
  std::vector<char*> Own;     // the first chunk and the large blocks, from the heap
  std::vector<char*> Shared;  // kChunk each, going back to the cache
  std::vector<char*> Huge;    // kHugeChunk each, going back to the system
  const bool HugeChunks = false;

  explicit TChunkArena(bool AHugeChunks = false) : HugeChunks(AHugeChunks) {}
  TChunkArena(const TChunkArena&) = delete;
  TChunkArena& operator=(const TChunkArena&) = delete;
  ~TChunkArena() {
    for (char* c : Own) ::operator delete(c);
    GiveBackChunks(Shared);
    for (char* c : Huge) FreeHugeChunk(c);
  }

  // Made before a block is taken, so that listing it cannot fail and lose it.
  static void RoomForOne(std::vector<char*>& AList) {
    if (AList.size() == AList.capacity()) AList.reserve(AList.size() * 2 + 4);
  }
  void* Allocate(size_t ABytes) {
    ABytes = (ABytes + 7) & ~size_t{7};
    if (ABytes > Left) {
      if (ABytes > kChunk / 4) {
        RoomForOne(Own);
        Own.push_back(static_cast<char*>(::operator new(ABytes)));
        return Own.back();
      }
      if (Own.empty() && Shared.empty()) {
        RoomForOne(Own);
        Own.push_back(static_cast<char*>(::operator new(kFirstChunk)));
        Cur = Own.back();
        Left = kFirstChunk;
      }
      if (ABytes > Left) {
        RoomForOne(Shared);
        char* chunk = HugeChunks && Shared.size() >= kKeptChunks ? TakeCachedChunk() : TakeChunk();
        if (chunk) {
          Shared.push_back(chunk);
          Cur = chunk;
          Left = kChunk;
        } else {
          RoomForOne(Huge);
          Huge.push_back(NewHugeChunk());
          Cur = Huge.back();
          Left = kHugeChunk;
        }
      }
    }
    void* p = Cur;
    Cur += ABytes;
    Left -= ABytes;
    return p;
  }
};

}  // namespace
}  // namespace rtl::chunks

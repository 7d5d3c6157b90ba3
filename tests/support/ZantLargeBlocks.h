// Counts the large heap blocks one thread allocates, through the sanitizer's allocation hooks, so that a test can
// show how many copies of a large text a path makes. Without AddressSanitizer there are no hooks: Available() is
// false and the test skips.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <unordered_map>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook installer (GCC ships the runtime, not this header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                          void (*free_hook)(const volatile void*));
#endif

namespace zanttest {

class TLargeBlocks {
 public:
  // Blocks of at least this many bytes count.
  static constexpr size_t kLarge = 1024 * 1024;

  static bool Available() {
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
    return installed;
#else
    return false;
#endif
  }

  // From now on the blocks of the calling thread count (and only its), from zero.
  static void WatchThisThread() {
    Inside() = true;
    {
      std::lock_guard guard(Lock());
      Watched().store(std::this_thread::get_id());
      Live().clear();
      Count() = 0;
      LiveBytes() = 0;
      PeakBytes() = 0;
    }
    Inside() = false;
  }
  static void Stop() { Watched().store(std::thread::id()); }

  // Large blocks allocated since the watch began, and the most bytes of them alive at once.
  static size_t Allocated() {
    std::lock_guard guard(Lock());
    return Count();
  }
  static size_t PeakLiveBytes() {
    std::lock_guard guard(Lock());
    return PeakBytes();
  }

 private:
  // The book-keeping allocates and frees itself: those calls are not looked at.
  static bool& Inside() {
    static thread_local bool inside = false;
    return inside;
  }
  static void OnMalloc(const volatile void* p, size_t size) {
    if (size < kLarge || Inside() || Watched().load() != std::this_thread::get_id()) return;
    Inside() = true;
    std::lock_guard guard(Lock());
    Live()[const_cast<const void*>(p)] = size;
    ++Count();
    LiveBytes() += size;
    if (LiveBytes() > PeakBytes()) PeakBytes() = LiveBytes();
    Inside() = false;
  }
  static void OnFree(const volatile void* p) {
    if (Inside() || Watched().load() == std::thread::id()) return;
    Inside() = true;
    {
      std::lock_guard guard(Lock());
      auto it = Live().find(const_cast<const void*>(p));
      if (it != Live().end()) {
        LiveBytes() -= it->second;
        Live().erase(it);
      }
    }
    Inside() = false;
  }

  static std::mutex& Lock() {
    static std::mutex m;
    return m;
  }
  static std::atomic<std::thread::id>& Watched() {
    static std::atomic<std::thread::id> id;
    return id;
  }
  static std::unordered_map<const void*, size_t>& Live() {
    static auto* m = new std::unordered_map<const void*, size_t>();
    return *m;
  }
  static size_t& Count() {
    static size_t n = 0;
    return n;
  }
  static size_t& LiveBytes() {
    static size_t n = 0;
    return n;
  }
  static size_t& PeakBytes() {
    static size_t n = 0;
    return n;
  }
};

}  // namespace zanttest

// The debugger output's listeners.
#include "win/DebugOutput.h"

#include <mutex>
#include <utility>
#include <vector>

namespace win {
namespace {

// Keeps one process-wide, mutex-guarded list of callbacks and passes written text to them. A
// writer copies the callbacks under the lock and calls the copies after releasing it, so a
// listener may itself write, add or remove listeners without deadlock. One removed meanwhile can
// still receive a call already under way.
struct TListeners {
  std::mutex Lock;
  int NextId = 1;
  std::vector<std::pair<int, TDebugOutputListener>> Items;
};

TListeners& Listeners() {
  static TListeners* listeners = new TListeners;  // outlives every module that writes at unload
  return *listeners;
}

}  // namespace

void OutputDebugString(const std::string& text) {
  std::vector<TDebugOutputListener> current;
  {
    TListeners& l = Listeners();
    std::lock_guard<std::mutex> guard(l.Lock);
    for (const auto& item : l.Items) current.push_back(item.second);
  }
  for (const auto& listener : current) listener(text);
}

int AddDebugOutputListener(TDebugOutputListener listener) {
  TListeners& l = Listeners();
  std::lock_guard<std::mutex> guard(l.Lock);
  const int id = l.NextId++;
  l.Items.emplace_back(id, std::move(listener));
  return id;
}

void RemoveDebugOutputListener(int id) {
  TListeners& l = Listeners();
  std::lock_guard<std::mutex> guard(l.Lock);
  // An id that is unknown or already removed matches nothing.
  std::erase_if(l.Items, [id](const auto& item) { return item.first == id; });
}

}  // namespace win

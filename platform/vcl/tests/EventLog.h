// A log of fired events for the control tests: each handler writes its name.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "vcl/Classes.h"

namespace vcltest {

class TEventLog {
 public:
  // A TNotifyEvent that appends name to the log.
  vcl::TNotifyEvent Notify(const std::string& name) {
    FTags.push_back({this, name});
    return vcl::TNotifyEvent(&TTag::Fire, &FTags.back());
  }
  void Add(const std::string& entry) { Log.push_back(entry); }
  // Returns the log so far and starts a new one.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(Log);
    return out;
  }
  std::vector<std::string> Log;

 private:
  struct TTag {
    TEventLog* Owner;
    std::string Name;
    static void Fire(void* self, vcl::TObject*) {
      auto* t = static_cast<TTag*>(self);
      t->Owner->Log.push_back(t->Name);
    }
  };
  std::deque<TTag> FTags;
};

}  // namespace vcltest

// The auto-reload IDE notifier: IDE events in, monitor operations out.
#include "Zant.Freshwatch.IDENotifier.h"

#include <exception>

#include "Zant.Plugin.Base.h"

namespace zant::freshwatch {

template <class F>
void TFreshwatchIDENotifier::Guarded(F&& action) {
  if (!FMonitor) return;
  // An entry from the IDE: nothing escapes into it.
  try {
    action(*FMonitor);
  } catch (const std::exception& e) {
    plugin::PluginLogError(e.what());
  } catch (...) {
    plugin::PluginLogError("unknown error");
  }
}

void TFreshwatchIDENotifier::FileNotification(ota::TOTAFileNotification notifyCode, const std::string& fileName,
                                              bool&) {
  Guarded([&](TFreshwatchProjectMonitor& monitor) {
    switch (notifyCode) {
      case ota::ofnFileOpening: monitor.WatchFile(fileName); break;
      // Only now is there a module whose saves can be followed.
      case ota::ofnFileOpened: monitor.FollowSaves(fileName); break;
      case ota::ofnFileClosing: monitor.UnwatchFile(fileName); break;
      case ota::ofnProjectDesktopLoad:
      case ota::ofnActiveProjectChanged: monitor.SyncOpenFiles(); break;
      default: break;
    }
  });
}

void TFreshwatchIDENotifier::BeforeCompile(const rtl::IntfPtr<ota::IOTAProject>&, bool&) {
  Guarded([](TFreshwatchProjectMonitor& monitor) { monitor.BeginSuppress(); });
}

// Failed or not, every compile end releases one suppression.
void TFreshwatchIDENotifier::AfterCompile(bool) {
  Guarded([](TFreshwatchProjectMonitor& monitor) { monitor.EndSuppress(); });
}

void TFreshwatchIDENotifier::BeforeCompile(const rtl::IntfPtr<ota::IOTAProject>&, bool isCodeInsight, bool&) {
  if (!isCodeInsight) Guarded([](TFreshwatchProjectMonitor& monitor) { monitor.BeginSuppress(); });
}

void TFreshwatchIDENotifier::AfterCompile(bool, bool isCodeInsight) {
  if (!isCodeInsight) Guarded([](TFreshwatchProjectMonitor& monitor) { monitor.EndSuppress(); });
}

}  // namespace zant::freshwatch

// The compile and IDE notifier of the code-signing plug-in.
#include "Zant.Inkseal.CompileNotifier.h"

#include "Zant.Inkseal.Common.h"
#include "Zant.Inkseal.Signer.h"
#include "Zant.Plugin.Base.h"

namespace zant::inkseal {

void TInksealCompileNotifier::ProjectCompileFinished(const rtl::IntfPtr<ota::IOTAProject>& AProject,
                                                     ota::TOTACompileResult AResult) {
  // The run logs what happened; its outcome is of no use here.
  if (AResult == ota::crOTASucceeded) SignProject(AProject, false);
}

void TInksealCompileNotifier::FileNotification(ota::TOTAFileNotification ANotifyCode, const std::string&, bool&) {
  if (ANotifyCode != ota::ofnActiveProjectChanged || !FOnActiveProjectChanged) return;
  try {
    FOnActiveProjectChanged();
  } catch (...) {
    const TCaughtException e = CaughtException();
    plugin::PluginLogError("Could not process the project switch (" + e.ClassName + "): " + e.Message);
  }
}

}  // namespace zant::inkseal

// The front end's settings in "smartsetup.json" in the suite's settings folder.
#pragma once

#include <string>

#include "rtl/Interface.h"

namespace zant::smartsetup {

// Read once from the file when created; every setter writes the whole file (file errors reach the caller,
// the value stays changed). Each user makes a fresh object when it needs a value.
struct ISmartSetupSettings : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{2E9D5C18-7A34-4B06-9E52-C1F8A07B3D64}");
  virtual std::string GetFolder() = 0;
  virtual void SetFolder(const std::string& AValue) = 0;  // stored trimmed
  virtual bool GetRefreshOnStartup() = 0;
  virtual void SetRefreshOnStartup(bool AValue) = 0;
  virtual bool GetSbomAfterBuild() = 0;
  virtual void SetSbomAfterBuild(bool AValue) = 0;
};

// A missing, unreadable or damaged file gives the defaults (empty folder, both flags off), silently.
rtl::IntfPtr<ISmartSetupSettings> CreateSmartSetupSettings();
// <roaming application data>/Valdrik Systems/ZANT Delphi Tools/smartsetup.json.
std::string SettingsFilePath();

}  // namespace zant::smartsetup

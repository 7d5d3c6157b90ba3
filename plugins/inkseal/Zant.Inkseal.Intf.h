// The code-signing plug-in's services for the rest of the suite: one object answers all three interfaces,
// found through the host by interface identity. Both the plug-in and its callers compile this contract.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/Interface.h"

namespace zant::inkseal {

// How a signing run ended; passed as one byte, the ordinals are part of the contract.
enum class TCodeSignOutcome : uint8_t {
  csoSigned,         // signed (a failed verification afterwards still counts; the reason says so)
  csoSkipped,        // the project was not to be signed after its build
  csoNotConfigured,  // signing is not set up on this machine; the reason names what is missing
  csoTargetMissing,  // no file to sign
  csoCancelled,      // the user cancelled in the progress dialog
  csoFailed,         // signtool failed or did not start, or the run aborted
};
using enum TCodeSignOutcome;

// Readiness (any thread) and interactive signing of a file (main thread).
struct IInksealService : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{3D42F58B-66C1-4A48-BDAA-1A5E1F650BDA}");
  // True when the machine-wide configuration is complete, signtool is found and the certificate is usable now;
  // false with a plain-text reason otherwise.
  virtual bool CanSign(std::string& AReason) = 0;
  // Signs behind the modal progress dialog, which stays open after a failure until the user closes it.
  virtual TCodeSignOutcome SignFile(const std::string& AFilePath, const std::string& ADescription,
                                    const std::string& AUrl) = 0;
};

// Signing for an automated caller (main thread): the dialog closes by itself after a failure.
struct IInksealUnattended : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{9729B6D7-D2F7-4B97-A6FC-6063957BC529}");
  virtual TCodeSignOutcome SignFileUnattended(const std::string& AFilePath, const std::string& ADescription,
                                              const std::string& AUrl, std::string& AReason) = 0;
};

// A project's signing settings as JSON text (main thread).
struct IInksealProjectConfig : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{8899A6FF-57E7-406A-BD76-13BF5C0AF694}");
  virtual std::string GetProjectConfig(const std::string& AProject) = 0;
  virtual std::string SetProjectConfig(const std::string& AProject, const std::string& AChanges) = 0;
};

}  // namespace zant::inkseal

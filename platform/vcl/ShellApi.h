// ShellExecute: "open" of a URL or file is recorded; it reaches xdg-open only when the stand-in allows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Platform.h"
#include "vcl/Messages.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

struct TShellExecuteCall {
  std::string Operation;
  std::string File;
  std::string Parameters;
  std::string Directory;
  int ShowCmd = 0;
};

// Returns a value above 32 on success, as Windows: 42 when recorded (and started, if allowed);
// SE_ERR_NOASSOC (31) for an operation other than "open" (or empty, which means "open"), ERROR_FILE_NOT_FOUND
// (2) for an empty file, SE_ERR_ACCESSDENIED (5) when xdg-open could not be started.
intptr_t ShellExecute(HWND hwnd, const std::string& operation, const std::string& file, const std::string& parameters,
                      const std::string& directory, int showCmd);

// Calls in order, oldest first; ClearShellExecuteLog empties the record.
std::vector<TShellExecuteCall> ShellExecuteLog();
void ClearShellExecuteLog();
// Off by default. When on, "open" also runs "xdg-open <file>" (the file as one argument, no shell).
void SetShellExecuteLaunches(bool launch);

}  // namespace vcl
ZANT_PLATFORM_END

// The import scanner's dispatch between the mapping and the tdump reader, and the version block of any file.
#include "Tools.PEScanner.h"

#include <cstring>

#include "DLLInfo.h"
#include "Project.h"
#include "Tools.Config.h"
#include "Tools.LOG.h"
#include "Tools.PEScanner.PEMemMap.h"
#include "Tools.PEScanner.TDUMP.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "win/VersionInfo.h"

namespace zant::sbom {

// AList is refilled from scratch on each call. The reader only adds names; the three calls after
// it work on the whole list, whichever reader filled it.
void ScanImports(const std::string& AFileName, const std::string& AOutputDir, const std::string& APlatform,
                 TDLLList& AList) {
  AList.Clear();
  if (!rtl::FileExists(AFileName)) {
    LogLine("[PEScanner] File not found: " + AFileName);
    return;
  }
  if (rtl::SameText(SbomConfig().GetPEScanMethod(), "memmap"))
    ReadImportsMemMap(AFileName, AList);
  else
    ReadImportsTdump(AFileName, AList);
  AList.ResolvePaths(AOutputDir, APlatform);
  AList.ReadVersionInfos();
  AList.Classify(AOutputDir);
}

// Only a NotPE answer goes on to the version API below; a PE file without a version resource
// returns false at once.
bool GetFileVersionBlock(const std::string& fileName, std::string& block) {
  block.clear();
  switch (ReadPEVersionResource(fileName, block)) {
    case TPEVersionResult::Found:
      try {
        // The parse result is dropped. The call serves as a test that throws on a malformed block,
        // so callers get a block the queries below can walk.
        win::ParseVersionInfoBlock(block);
      } catch (const rtl::Exception&) {
        block.clear();
        return false;
      }
      return true;
    case TPEVersionResult::NoVersion:
      return false;
    case TPEVersionResult::NotPE:
      break;
  }
  win::DWORD handle = 0;
  win::DWORD size = win::GetFileVersionInfoSize(fileName, &handle);
  if (size == 0) return false;
  block.assign(size, '\0');
  if (!win::GetFileVersionInfo(fileName, handle, size, block.data())) {
    block.clear();
    return false;
  }
  return true;
}

std::string VersionStringTable(const std::string& block) {
  const void* buffer = nullptr;
  win::UINT len = 0;
  // One translation entry is two 16-bit words, so fewer than 4 bytes hold none.
  if (!win::VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &buffer, &len, block.size()) || len < 4)
    return {};
  win::WORD translation[2];
  std::memcpy(translation, buffer, sizeof translation);
  // Language 0x0409 with code page 0x04B0 gives "\StringFileInfo\040904b0\", to which a caller
  // appends the name of a string.
  return "\\StringFileInfo\\" + rtl::Format("%.4x%.4x", translation[0], translation[1]) + "\\";
}

std::string FixedFileVersionText(const std::string& block) {
  const void* buffer = nullptr;
  win::UINT len = 0;
  if (!win::VerQueryValue(block.data(), "\\", &buffer, &len, block.size()) || len < sizeof(win::VS_FIXEDFILEINFO))
    return {};
  win::VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, buffer, sizeof fixed);
  return rtl::Format("%d.%d.%d.%d", fixed.dwFileVersionMS >> 16, fixed.dwFileVersionMS & 0xFFFF,
                     fixed.dwFileVersionLS >> 16, fixed.dwFileVersionLS & 0xFFFF);
}

// The sbom:: qualifier is needed: inside this class the plain name finds the method itself, which
// hides the free function.
void TPEScannerSteps::ScanImports(TProject& project, const std::string& platform) {
  sbom::ScanImports(project.OutputFile(), project.OutPath(), platform, project.DLLList());
}

}  // namespace zant::sbom

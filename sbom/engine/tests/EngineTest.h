// Base fixture of the in-process engine tests: private settings folders, the log collected, global state reset.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DLLInfo.h"
#include "Project.Analysis.h"
#include "SBOM.DLLExports.h"
#include "SbomTestSupport.h"
#include "Tools.Config.h"
#include "Tools.LOG.h"
#include "Tools.global.h"

namespace sbomtest {

// One library as the import scan reports it.
struct TDllRow {
  std::string Name, ReadPath, FileVersion, CompanyName, Copyright, PackageName;
  zant::sbom::TDLLCategory Category = zant::sbom::dcUnknown;
};

inline zant::sbom::TDLLList DllList(const std::vector<TDllRow>& rows) {
  zant::sbom::TDLLList list;
  for (const auto& row : rows) {
    zant::sbom::TDLLInfo& dll = list.Add(zant::sbom::TDLLInfo(row.Name, false));
    dll.SetFilePath(row.ReadPath);
    dll.SetFileVersion(row.FileVersion);
    dll.SetCompanyName(row.CompanyName);
    dll.SetCopyright(row.Copyright);
    dll.SetPackageName(row.PackageName);
    dll.SetCategory(row.Category);
  }
  return list;
}

class TEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No PDF reports unless a test asks for them; the report unit binds its writer when the program starts.
    zant::sbom::SBOMReportHook = nullptr;
    zant::sbom::WriteSBOMReportLoggedHook = nullptr;
    zant::sbom::ResetGlobalState();
    zant::sbom::FreeSbomConfig();
    TLogLines::Lines().clear();
    zant::sbom::SetLogCallback(TLogLines::Callback);
    FEnv.Set("APPDATA", FDir / "appdata");
    FEnv.Set("PROGRAMDATA", FDir / "programdata");
  }
  void TearDown() override {
    zant::sbom::SetAnalysisSteps(nullptr);
    zant::sbom::FreeSbomConfig();
    zant::sbom::SetLogCallback(nullptr);
    zant::sbom::ResetGlobalState();
    zant::sbom::FreeSbomConfig();
  }

  TTempDir FDir;
  TEnvScope FEnv;
};

}  // namespace sbomtest

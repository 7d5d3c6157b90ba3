// Base fixture of the in-process engine tests: private settings folders, the log collected, global state reset.
#pragma once

#include <gtest/gtest.h>

#include "Project.Analysis.h"
#include "SBOM.DLLExports.h"
#include "SbomTestSupport.h"
#include "Tools.Config.h"
#include "Tools.LOG.h"
#include "Tools.global.h"

namespace sbomtest {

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
  }

  TTempDir FDir;
  TEnvScope FEnv;
};

}  // namespace sbomtest

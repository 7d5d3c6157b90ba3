// Helpers of the window tests: pictures into $ZANT_TEST_OUTPUT.
#pragma once

#include <cstdlib>
#include <string>

#include "rtl/Files.h"
#include "vcl/Controls.h"
#include "vcl/Graphics.h"

namespace smartsetuptest {

// Paints the control with its children into <ZANT_TEST_OUTPUT>/<AName>.png (nothing without the setting).
inline void SavePicture(vcl::TControl* AControl, const std::string& AName) {
  const char* dir = std::getenv("ZANT_TEST_OUTPUT");
  if (!dir || !*dir) return;
  rtl::ForceDirectories(dir);
  vcl::TBitmap bitmap(AControl->Width(), AControl->Height());
  AControl->PaintTo(*bitmap.Canvas(), 0, 0);
  bitmap.SaveToFile(std::string(dir) + "/" + AName + ".png");
}

}  // namespace smartsetuptest

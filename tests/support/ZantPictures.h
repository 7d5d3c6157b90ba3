// Pictures a person may look at after a test run: controls painted into PNG files of the test output folder
// (ZANT_TEST_OUTPUT, which ctest sets; else a folder below the temporary folder).
#pragma once

#include <cstdlib>
#include <string>

#include "rtl/Files.h"
#include "vcl/Controls.h"
#include "vcl/Graphics.h"

namespace zant::test {

inline std::string PictureDir(const std::string& fallbackName = "zant-test-output") {
  const char* dir = std::getenv("ZANT_TEST_OUTPUT");
  std::string d = dir && *dir ? dir : rtl::GetTempDir() + "/" + fallbackName;
  rtl::ForceDirectories(d);
  return d;
}

// Paints the control into <PictureDir>/<name>; the file's path.
inline std::string RenderPicture(vcl::TWinControl* control, const std::string& name) {
  vcl::TBitmap bitmap(control->Width(), control->Height());
  {
    vcl::TRasterCanvas canvas(&bitmap);
    control->PaintTo(canvas, 0, 0);
  }
  const std::string file = PictureDir() + "/" + name;
  bitmap.SaveToFile(file);
  return file;
}

}  // namespace zant::test

// The sample's settings: "sample.json" in the suite's shared settings folder.
#pragma once

#include <string>

namespace zant::sample {

struct TSampleSettings {
  std::string Greeting = "Hello from the sample";

  // The settings file: <APPDATA>/Valdrik Systems/ZANT Delphi Tools/sample.json.
  static std::string FilePath();
  // The stored settings; the defaults for a missing or damaged file (which is left as it is).
  static TSampleSettings Load();
  // Writes the file atomically, making the folder when needed; raises the file errors.
  void Save() const;
};

}  // namespace zant::sample

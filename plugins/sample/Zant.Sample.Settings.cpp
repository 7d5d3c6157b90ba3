// Reading and writing the sample's settings file.
#include "Zant.Sample.Settings.h"

#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"
#include "win/Environment.h"

namespace zant::sample {

std::string TSampleSettings::FilePath() {
  const std::string folder = rtl::CombinePath(
      rtl::CombinePath(win::GetKnownFolderPath(win::TKnownFolder::RoamingAppData), "Valdrik Systems"),
      "ZANT Delphi Tools");
  return rtl::CombinePath(folder, "sample.json");
}

TSampleSettings TSampleSettings::Load() {
  TSampleSettings settings;
  const std::string path = FilePath();
  if (!rtl::FileExists(path)) return settings;
  try {
    const rtl::TJson json = rtl::JsonLoadFile(path);
    if (json.is_object() && json.contains("greeting") && json["greeting"].is_string())
      settings.Greeting = json["greeting"].get<std::string>();
  } catch (...) {
    // A damaged file gives the defaults; it is only replaced when the user saves.
  }
  return settings;
}

void TSampleSettings::Save() const {
  const std::string path = FilePath();
  rtl::ForceDirectories(rtl::ExtractFileDir(path));
  rtl::TJson json = rtl::TJson::object();
  json["greeting"] = Greeting;
  rtl::JsonSaveFile(path, json);
}

}  // namespace zant::sample

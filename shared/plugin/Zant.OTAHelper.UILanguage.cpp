// The module's decision on the IDE's user-interface language.
#include "Zant.OTAHelper.UILanguage.h"

#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Strings.h"
#include "toolsapi/ToolsAPI.h"
#include "win/Registry.h"

namespace zant::plugin {

namespace {

// Works out whether the IDE runs in German and keeps the answer in these two flags, which have no
// lock. The first IsGermanUI call asks the IDE, then the locale override; later calls only read
// GGerman until the test reset clears both.
bool GDecided = false;
bool GGerman = false;

std::string IdeLanguage() {
  rtl::IntfPtr<ota::IOTAServices> services = IDEService<ota::IOTAServices>();
  return services ? services->GetIDEUILanguage() : std::string();
}

bool DecideGerman() {
  try {
    std::string language = NormalizeUILanguage(IdeLanguage());
    if (language.empty()) language = NormalizeUILanguage(win::GetLocaleOverride(""));
    return language == "de";
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string NormalizeUILanguage(std::string_view AText) {
  std::string text = rtl::Trim(AText);
  if (text.empty()) return {};
  // Cuts at the comma, then at the hyphen: "de-DE,en-US" becomes "de-DE", then "de". Without a
  // separator, find returns npos and the text stays whole.
  std::string first = rtl::Trim(text.substr(0, text.find(',')));
  first = first.substr(0, first.find('-'));
  return rtl::LowerCase(first);
}

bool IsGermanUI() {
  if (!GDecided) {
    GGerman = DecideGerman();
    GDecided = true;
  }
  return GGerman;
}

void InitUILanguage() { SetGermanUI(IsGermanUI()); }

void ResetUILanguageForTests() {
  GDecided = false;
  GGerman = false;
}

}  // namespace zant::plugin

// ISO 8601 texts of dates held in YAML strings, in UTC or local time.
#include "rtl/DateTime.h"
#include "uQxYaml.Internal.h"

namespace zant::yaml::detail {

std::string DateTimeToIso(TqxYamlDateTime AValue, bool AUTC) {
  std::string text = rtl::DateToISO8601(AValue.Value, AUTC, true);
  // A local time without offset is written like UTC.
  constexpr std::string_view kZeroOffset = "+00:00";
  if (!AUTC && text.ends_with(kZeroOffset)) text.replace(text.size() - kZeroOffset.size(), kZeroOffset.size(), "Z");
  return text;
}

bool IsoToDateTime(std::string_view AText, bool AReturnUTC, TqxYamlDateTime& AResult) {
  rtl::TDateTime value = 0;
  if (!rtl::TryISO8601ToDate(AText, value, AReturnUTC)) return false;
  AResult.Value = value;
  return true;
}

}  // namespace zant::yaml::detail

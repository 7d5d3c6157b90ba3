// Exception names and line splitting for the code-signing units.
#include "Zant.Inkseal.Common.h"

#include <exception>
#include <typeinfo>

#include "Zant.Plugin.EventBus.h"
#include "rtl/Exception.h"

namespace zant::inkseal {

TCaughtException CaughtException() {
  TCaughtException result{"Exception", {}};
  try {
    // Rethrowing gives the exception its type back for the handlers below. Outside a catch block
    // current_exception is null, nothing is thrown, and the preset "Exception" with an empty
    // message stays.
    if (std::exception_ptr current = std::current_exception()) std::rethrow_exception(current);
  } catch (const rtl::Exception& e) {
    result = {e.ClassName(), e.Message()};
  } catch (const std::exception& e) {
    result = {plugin::detail::ShortTypeName(typeid(e)), e.what()};
  } catch (...) {
  }
  return result;
}

std::vector<std::string> TextLines(const std::string& AText) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // Skips the LF of a CR LF pair, so "a\r\n\r\nb" gives "a", "" and "b" instead of two extra
      // empty lines.
      if (c == '\r' && i + 1 < AText.size() && AText[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace zant::inkseal

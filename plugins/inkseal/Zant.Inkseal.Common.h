// Small helpers the code-signing units share.
#pragma once

#include <string>
#include <vector>

namespace zant::inkseal {

// The class name and message of the exception being handled (call it inside a catch block): the Delphi class
// name of an rtl::Exception, the type's short name of any other std::exception, "Exception" for anything else.
struct TCaughtException {
  std::string ClassName;
  std::string Message;
};
TCaughtException CaughtException();

// The lines of a text split at CR LF, LF or CR, in order (a final line break adds no empty line).
std::vector<std::string> TextLines(const std::string& AText);

}  // namespace zant::inkseal

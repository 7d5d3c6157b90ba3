// Out-of-line members so the exception classes have one vtable and one type_info in libzant_rtl.so.
#include "rtl/Exception.h"

#include <cerrno>
#include <cstring>

namespace rtl {

Exception::Exception(std::string message) : FMessage(std::move(message)) {}
Exception::~Exception() = default;
const char* Exception::ClassName() const noexcept { return "Exception"; }

void RaiseLastOSError() { RaiseLastOSError(errno); }

void RaiseLastOSError(int errorCode, const std::string& context) {
  std::string text = "System Error.  Code: " + std::to_string(errorCode) + ".\n" + std::strerror(errorCode);
  if (!context.empty()) text = context + ": " + text;
  throw EOSError(text, errorCode);
}

}  // namespace rtl

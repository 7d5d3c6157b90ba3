// The class name and message of a caught error, as the front end reports them.
#pragma once

#include <exception>
#include <string>
#include <typeinfo>

#include "Zant.Plugin.EventBus.h"
#include "rtl/Exception.h"

namespace zant::smartsetup {

struct TErrorInfo {
  std::string ClassName = "Exception";
  std::string Message;
};

// Of the error in flight (AError); an unknown kind is "Exception" without a message.
inline TErrorInfo DescribeError(std::exception_ptr AError) {
  TErrorInfo info;
  try {
    std::rethrow_exception(AError);
  } catch (const rtl::Exception& e) {
    info.ClassName = e.ClassName();
    info.Message = e.Message();
  } catch (const std::exception& e) {
    info.ClassName = plugin::detail::ShortTypeName(typeid(e));
    info.Message = e.what();
  } catch (...) {
  }
  return info;
}

inline TErrorInfo CurrentError() { return DescribeError(std::current_exception()); }

}  // namespace zant::smartsetup

// Reading the members of the headless IDE's JSON scripts (build and debug scripts) with errors that say where.
#pragma once

#include <exception>
#include <string>

#include "rtl/Exception.h"
#include "rtl/Json.h"

namespace ide::detail {

// The member's value, def when it is missing or null; EConvertError "<where>.<name> has the wrong type".
template <class T>
T Member(const rtl::TJson& obj, const char* name, const std::string& where, T def) {
  auto it = obj.find(name);
  if (it == obj.end() || it->is_null()) return def;
  try {
    return it->get<T>();
  } catch (const std::exception&) {
    throw rtl::EConvertError(where + "." + name + " has the wrong type");
  }
}

}  // namespace ide::detail

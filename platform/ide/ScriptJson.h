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

// Calls fn(item, "<path>[i]") for every element of the array member name of obj, whose path is path; nothing
// when the member is missing; EConvertError when it is not an array of objects.
template <class F>
void ForEachObject(const rtl::TJson& obj, const char* name, const std::string& path, F fn) {
  auto it = obj.find(name);
  if (it == obj.end()) return;
  if (!it->is_array()) throw rtl::EConvertError(path + " is not an array");
  for (size_t i = 0; i < it->size(); ++i) {
    const rtl::TJson& item = (*it)[i];
    const std::string where = path + "[" + std::to_string(i) + "]";
    if (!item.is_object()) throw rtl::EConvertError(where + " is not an object");
    fn(item, where);
  }
}

}  // namespace ide::detail

// Small helpers shared by the test programs of every area.
#pragma once

#include <string>

namespace zant::test {

// The message of the exception of type E that action raises, or "<no exception>".
template <class E, class F>
std::string MessageOf(F&& action) {
  try {
    action();
  } catch (const E& e) {
    return e.Message();
  }
  return "<no exception>";
}

}  // namespace zant::test

// Texts by key: the English default written in code, the German text from this module's own "DE." resources.
#pragma once

#include <string>

#include "rtl/Format.h"

namespace zant::plugin {

// The module's language flag (false: English, the default).
void SetGermanUI(bool Value);

// Default with every "\n" turned into CR LF; with the German flag set, the RCDATA resource "DE." + Key of the
// module this is compiled into instead, when it exists and is not empty. Safe on any thread.
std::string Loc(const std::string& Key, const std::string& Default);

// Format of Loc (Key, Default) with Args; raises rtl::EConvertError when the text does not fit the arguments.
template <class... Args>
std::string LocFmt(const std::string& Key, const std::string& Default, const Args&... args) {
  return rtl::Format(Loc(Key, Default), args...);
}

}  // namespace zant::plugin

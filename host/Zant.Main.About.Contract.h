// The records the host hands to the About library's ShowZantAboutDialog: the layout crosses the module
// boundary and is fixed to the byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtl/MainLoop.h"
#include "vcl/Graphics.h"

namespace zant::host {

// One loaded satellite; the array of them is contiguous.
struct TZantPluginInfo {
  const char16_t* PluginName;
  const char16_t* Version;
  const char16_t* WebURL;
  vcl::HBITMAP Image;  // 0 when the satellite has no icon
};

#pragma pack(push, 1)
struct TZantAboutInfo {
  int32_t StructSize;  // 64 for this layout
  const char16_t* ProductName;
  const char16_t* Version;
  const char16_t* Company;
  const char16_t* Copyright;
  const char16_t* Website;
  int32_t PluginCount;
  const TZantPluginInfo* Plugins;  // nullptr when PluginCount is 0
  const char16_t* LanguageTag;     // "de" or "en"
};
#pragma pack(pop)

static_assert(sizeof(TZantPluginInfo) == 32);
static_assert(offsetof(TZantPluginInfo, PluginName) == 0);
static_assert(offsetof(TZantPluginInfo, Version) == 8);
static_assert(offsetof(TZantPluginInfo, WebURL) == 16);
static_assert(offsetof(TZantPluginInfo, Image) == 24);

static_assert(sizeof(TZantAboutInfo) == 64);
static_assert(offsetof(TZantAboutInfo, StructSize) == 0);
static_assert(offsetof(TZantAboutInfo, ProductName) == 4);
static_assert(offsetof(TZantAboutInfo, Version) == 12);
static_assert(offsetof(TZantAboutInfo, Company) == 20);
static_assert(offsetof(TZantAboutInfo, Copyright) == 28);
static_assert(offsetof(TZantAboutInfo, Website) == 36);
static_assert(offsetof(TZantAboutInfo, PluginCount) == 44);
static_assert(offsetof(TZantAboutInfo, Plugins) == 48);
static_assert(offsetof(TZantAboutInfo, LanguageTag) == 56);

// The export "ShowZantAboutDialog": shows the dialog modally over AParent; all bits set when it was closed with
// its close button, else 0. The library keeps nothing of the record after returning.
using TShowZantAboutDialog = int32_t (*)(rtl::HWND AParent, const TZantAboutInfo* AInfo);

}  // namespace zant::host

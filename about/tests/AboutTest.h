// What the About library's tests share: a record built like the host builds it, and a call of the export whose
// dialog a handler inspects and answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Zant.Main.Form.AboutModern.h"
#include "rtl/Clock.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"
#include "vcl/ShellApi.h"

namespace abouttest {

using zant::about::TfrmZantAboutModern;
using zant::host::TZantAboutInfo;
using zant::host::TZantPluginInfo;

// One plug-in row; a missing text stays a null pointer.
struct TRow {
  std::optional<std::string> Name, Version, Url;
  vcl::HBITMAP Image = nullptr;
};

// The record with its texts, owned here for the call.
class TRecord {
 public:
  TRecord() {
    FInfo.StructSize = 64;
    FInfo.ProductName = Keep("Zant Tool-Suite for Delphi");
    FInfo.Version = Keep("1.2.3.4");
    FInfo.Company = Keep("Valdrik Systems");
    FInfo.Copyright = Keep("(c) Valdrik Systems");
    FInfo.Website = Keep("https://suite.example/zant");
    FInfo.LanguageTag = Keep("en");
  }
  TZantAboutInfo& Info() { return FInfo; }
  const char16_t* Keep(const std::optional<std::string>& text) {
    return text ? FTexts.emplace_back(rtl::Utf8ToUtf16(*text)).c_str() : nullptr;
  }
  void SetRows(const std::vector<TRow>& rows) {
    FRows.clear();
    for (const TRow& r : rows) FRows.push_back({Keep(r.Name), Keep(r.Version), Keep(r.Url), r.Image});
    FInfo.PluginCount = static_cast<int32_t>(FRows.size());
    FInfo.Plugins = FRows.empty() ? nullptr : FRows.data();
  }

 private:
  TZantAboutInfo FInfo{};
  std::deque<std::u16string> FTexts;
  std::vector<TZantPluginInfo> FRows;
};

// Calls the export; handler sees the dialog once it is up and answers it. A dialog the handler left open (a
// failed assertion) is closed by the title bar's close box afterwards, so a test fails instead of hanging.
inline int32_t ShowDialog(const TZantAboutInfo* info, const std::function<void(TfrmZantAboutModern&)>& handler,
                          rtl::HWND parent = nullptr) {
  vcl::TDialogDriverScope driver([&](vcl::TCustomForm& form) {
    const rtl::HWND window = form.Handle();
    if (auto* dialog = dynamic_cast<TfrmZantAboutModern*>(&form)) handler(*dialog);
    else ADD_FAILURE() << "another modal window: " << form.ClassName();
    rtl::PostMessage(window, rtl::WM_CLOSE, 0, 0);
  });
  return ShowZantAboutDialog(parent, info);
}

inline std::string OutputDir() {
  const char* dir = std::getenv("ZANT_TEST_OUTPUT");
  std::string d = dir && *dir ? dir : rtl::GetTempDir() + "/about-test-output";
  rtl::ForceDirectories(d);
  return d;
}

// A manual clock (the logo's timer moves only when a test says so) and an empty shell log.
class AboutFixture : public ::testing::Test {
 protected:
  AboutFixture() { vcl::ClearShellExecuteLog(); }
  rtl::TManualClockScope FClock;
};

}  // namespace abouttest

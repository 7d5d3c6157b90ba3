// The welcome page's list of the suite's satellites: one owner-drawn row per satellite with icon, name and version.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace zant::host {

struct TZantWelcomePagePlugin {
  std::string Name;
  std::string Version;
  std::string UpdateVersion;
  const vcl::TBitmap* Graphic = nullptr;  // not owned
};

using TGetWelcomePagePlugins = std::function<std::vector<TZantWelcomePagePlugin>()>;

// The rows a new list frame shows; an empty provider clears it.
void SetWelcomePagePluginsProvider(TGetWelcomePagePlugins AProvider);
void FinalizeWelcomePageView();

class TZantWelcomePageFrame : public vcl::TFrame {
 public:
  // Reads the rows once, copying every icon.
  explicit TZantWelcomePageFrame(vcl::TComponent* AOwner);
  ~TZantWelcomePageFrame() override;

  void ApplyTheme();
  void lbPluginsDrawItem(vcl::TWinControl* Control, int Index, vcl::TRect Rect, vcl::TOwnerDrawState State);

  vcl::TPanel* pnlTop;
  vcl::TLabel* lblTitle;
  vcl::TLabel* lblVersion;
  vcl::TPanel* pnlBottom;
  vcl::TLabel* lblCopyright;
  vcl::TListBox* lbPlugins;

 private:
  std::vector<TZantWelcomePagePlugin> FPlugins;
  std::vector<std::unique_ptr<vcl::TBitmap>> FOwnedGraphics;
  vcl::TColor FBg = vcl::clWindow;
  vcl::TColor FFg = vcl::clWindowText;
  vcl::TColor FDim = vcl::clGrayText;
};

}  // namespace zant::host

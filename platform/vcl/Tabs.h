// TTabSet: a strip of tabs along the bottom (or top) of a view, as the IDE's editor and message tabs.
#pragma once

#include <memory>
#include <string>

#include "rtl/Platform.h"
#include "rtl/StringList.h"
#include "vcl/Controls.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

enum class TTabPosition { tpTop, tpBottom };
using enum TTabPosition;

using TTabSetChangeEvent = rtl::TMethodPtr<void(TObject* sender, int newTab, bool& allowChange)>;

// Every change of TabIndex, in code or by a click or SelectNext, asks OnChange first, which may refuse.
class TTabSet : public TCustomControl {
 public:
  explicit TTabSet(TComponent* owner);
  ~TTabSet() override;
  rtl::TStrings* Tabs() const { return FTabs.get(); }
  void SetTabs(const rtl::TStrings* v);
  int TabIndex() const { return FTabIndex; }
  // -1 selects no tab; an index out of range is ignored.
  void SetTabIndex(int v);
  void SelectNext(bool goForward);
  TTabPosition TabPosition() const { return FTabPosition; }
  void SetTabPosition(TTabPosition v);
  // The tab under (x, y) in client coordinates; -1 when none.
  int ItemAtPos(TPoint pos) const;
  TRect ItemRect(int index) const;

  TTabSetChangeEvent OnChange;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  std::unique_ptr<rtl::TStringList> FTabs;
  int FTabIndex = -1;
  TTabPosition FTabPosition = tpBottom;
};

}  // namespace vcl
ZANT_PLATFORM_END

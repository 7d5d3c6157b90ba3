// Bitmap buttons and speed buttons.
#pragma once

#include <memory>
#include <string>

#include "rtl/Platform.h"
#include "vcl/Controls.h"
#include "vcl/StdCtrls.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

enum class TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };
using enum TBitBtnKind;
enum class TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
using enum TButtonLayout;

// A button with a glyph. Kind sets the standard caption and modal result (bkOK and bkYes make it the
// default button, bkCancel and bkNo the cancel button).
class TBitBtn : public TButton {
 public:
  explicit TBitBtn(TComponent* owner);
  ~TBitBtn() override;
  TBitBtnKind Kind() const { return FKind; }
  void SetKind(TBitBtnKind v);
  TBitmap* Glyph() const { return FGlyph.get(); }
  void SetGlyph(const TBitmap* b) { FGlyph->Assign(b); }
  TButtonLayout Layout() const { return FLayout; }
  void SetLayout(TButtonLayout v) { FLayout = v; }
  int Spacing() const { return FSpacing; }
  void SetSpacing(int v) { FSpacing = v; }
  // bkClose closes the form on a click.
  void Click() override;

 protected:
  void PaintControl(TCanvas& canvas) override;

 private:
  TBitBtnKind FKind = bkCustom;
  std::unique_ptr<TBitmap> FGlyph;
  TButtonLayout FLayout = blGlyphLeft;
  int FSpacing = 4;
};

// A button without a window. With GroupIndex > 0 it stays down when clicked, and the other speed buttons of
// the same parent and group go up; AllowAllUp lets a click on the down button raise it.
class TSpeedButton : public TGraphicControl {
 public:
  explicit TSpeedButton(TComponent* owner);
  ~TSpeedButton() override;
  bool Flat() const { return FFlat; }
  void SetFlat(bool v);
  int GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int v) { FGroupIndex = v; }
  bool Down() const { return FDown; }
  void SetDown(bool v);
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool v) { FAllowAllUp = v; }
  TBitmap* Glyph() const { return FGlyph.get(); }
  void SetGlyph(const TBitmap* b) { FGlyph->Assign(b); }
  // A user's click: the group rule, then OnClick.
  void Click() override;

 protected:
  void Paint() override;

 private:
  bool FFlat = false;
  int FGroupIndex = 0;
  bool FDown = false;
  bool FAllowAllUp = false;
  std::unique_ptr<TBitmap> FGlyph;
};

}  // namespace vcl
ZANT_PLATFORM_END

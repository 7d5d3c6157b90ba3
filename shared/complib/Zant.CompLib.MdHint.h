// The suite's Markdown hint class with colours from a virtual method, the shared hint object and ApplyMdHints.
#pragma once

#include "Zant.CompLib.MarkdownBalloonHint.h"
#include "vcl/Controls.h"

namespace zant::complib {

class TZantMdHint : public TZantMarkdownBalloonHint {
 public:
  explicit TZantMdHint(vcl::TComponent* aOwner);
  // The system hint colours; the IDE-themed subclass gives the theme's.
  virtual void GetHintColors(vcl::TColor& aBackColor, vcl::TColor& aTextColor);
  TZantInfoHintStyle* OwnHintStyle() const { return FStyle; }

  void SetHintSize(vcl::TCustomHintWindow* aWindow) override;
  void PaintHint(vcl::TCustomHintWindow* aWindow) override;

 protected:
  void ApplyColors();

 private:
  TZantInfoHintStyle* FStyle;
};

// Creates the shared hint object (the class registered with SetMdHintClass).
using TMdHintClass = TZantMdHint* (*)(vcl::TComponent* aOwner);

TZantMdHint* GetMdHint();
// Sets the control's custom hint to the shared one and encodes the hints of every control below it.
void ApplyMdHints(vcl::TWinControl* aControl);
void HideMdHint();
void FreeMdHint();
// Effective only while the shared object does not exist; nullptr means TZantMdHint.
void SetMdHintClass(TMdHintClass aClass);
// The shared object when it exists, without creating it.
TZantMdHint* CurrentMdHint();

}  // namespace zant::complib

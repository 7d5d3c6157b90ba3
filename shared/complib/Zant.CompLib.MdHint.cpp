// The suite's hint class and the one shared hint object of the module, with the preparation of control hints.
#include "Zant.CompLib.MdHint.h"

#include "vcl/ExtCtrls.h"

namespace zant::complib {

using namespace vcl;

// The style is owned by the hint and set as its hint style, so EffectiveStyle returns it and
// creates no default. During construction the virtual GetHintColors resolves to this class; a
// subclass's colours arrive with the first SetHintSize or PaintHint.
TZantMdHint::TZantMdHint(TComponent* aOwner) : TZantMarkdownBalloonHint(aOwner) {
  SetStyle(bhsStandard);
  SetDelay(1000);
  SetHideAfter(-1);
  FStyle = new TZantInfoHintStyle(this);
  SetHintStyle(FStyle);
  ApplyColors();
}

void TZantMdHint::GetHintColors(TColor& aBackColor, TColor& aTextColor) {
  aBackColor = clInfoBk;
  aTextColor = clInfoText;
}

// A background luminance below 128 counts as dark and picks border and theme defaults. The text
// colour is set after the defaults so that it wins over theirs.
void TZantMdHint::ApplyColors() {
  TColor back = clInfoBk, text = clInfoText;
  GetHintColors(back, text);
  const bool dark = MdLuminance(ColorToRGB(back)) < 128;
  FStyle->SetBackColor(back);
  FStyle->SetBorderColor(dark ? 0x666666 : 0x808080);
  FStyle->MarkdownStyle()->ApplyThemeDefaults(dark);
  FStyle->MarkdownStyle()->BaseFont()->SetColor(text);
}

// Colours are fetched again before each sizing and painting, so a changed theme shows without
// creating a new hint.
void TZantMdHint::SetHintSize(TCustomHintWindow* aWindow) {
  ApplyColors();
  TZantMarkdownBalloonHint::SetHintSize(aWindow);
}

void TZantMdHint::PaintHint(TCustomHintWindow* aWindow) {
  ApplyColors();
  TZantMarkdownBalloonHint::PaintHint(aWindow);
}

namespace {

TZantMdHint* gHint = nullptr;
TMdHintClass gHintClass = nullptr;

TZantMdHint* CreateDefault(TComponent* owner) { return new TZantMdHint(owner); }

// Walks the whole tree below parent. Running it twice does no harm to the texts, since an encoded
// hint holds no more bars.
void PrepareHints(TWinControl* parent) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* child = parent->Controls(i);
    if (!child->Hint().empty()) {
      child->TControl::SetHint(TZantMarkdownBalloonHint::EncodeHint(child->Hint()));
      child->SetShowHint(true);
      // The buttons of a radio group are controls of their own and cover it, so those without a
      // hint take the group's. The recursion below then turns on ShowHint for them.
      if (auto* group = dynamic_cast<TRadioGroup*>(child))
        for (int k = 0; k < group->ControlCount(); ++k)
          if (group->Controls(k)->Hint().empty()) group->Controls(k)->TControl::SetHint(child->Hint());
    }
    if (auto* w = dynamic_cast<TWinControl*>(child)) PrepareHints(w);
  }
}

}  // namespace

TZantMdHint* GetMdHint() {
  // Created without an owner, so FreeMdHint has to release it.
  if (!gHint) gHint = (gHintClass ? gHintClass : &CreateDefault)(nullptr);
  return gHint;
}

TZantMdHint* CurrentMdHint() { return gHint; }

void ApplyMdHints(TWinControl* aControl) {
  if (!aControl) return;
  aControl->SetCustomHint(GetMdHint());
  PrepareHints(aControl);
}

void HideMdHint() {
  if (gHint) gHint->HideHint();
}

// The pointer is cleared before Free, so CurrentMdHint gives nullptr while the object is being
// destroyed. A later GetMdHint creates a new one.
void FreeMdHint() {
  TZantMdHint* h = gHint;
  gHint = nullptr;
  if (h) h->Free();
}

void SetMdHintClass(TMdHintClass aClass) {
  if (!gHint) gHintClass = aClass;
}

}  // namespace zant::complib

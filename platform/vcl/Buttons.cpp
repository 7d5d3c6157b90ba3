// TBitBtn and TSpeedButton.
#include "vcl/Buttons.h"

#include "vcl/Forms.h"

namespace vcl {

namespace {
// SetKind uses the enum value as an index into kKinds, so the rows must keep the order of
// TBitBtnKind: bkClose is 6, and row 6 holds "&Close" with mrNone.
struct TKindInfo {
  const char* Caption;
  int ModalResult;
};
// Index by TBitBtnKind.
const TKindInfo kKinds[] = {{"", mrNone},       {"OK", mrOk},         {"Cancel", mrCancel}, {"&Help", mrNone},
                            {"&Yes", mrYes},    {"&No", mrNo},        {"&Close", mrNone},   {"Abort", mrAbort},
                            {"&Retry", mrRetry}, {"&Ignore", mrIgnore}, {"&All", mrAll}};

void PaintGlyphAndText(TCanvas& canvas, const TControl& control, const TBitmap* glyph, const TRect& r, bool enabled) {
  canvas.Font()->Assign(control.Font());
  if (!enabled) canvas.Font()->SetColor(clGrayText);
  canvas.Brush()->SetStyle(bsClear);
  // A null or empty glyph gives width 0, which also drops the spacing and skips the Draw call
  // below, so glyph is not dereferenced.
  int gw = glyph && !glyph->Empty() ? glyph->Width() : 0;
  // The width is measured without the hotkey mark, while DrawText below gets the caption with it.
  int tw = control.Caption().empty() ? 0 : canvas.TextWidth(StripHotkey(control.Caption()));
  int spacing = gw > 0 && tw > 0 ? 4 : 0;
  // Glyph, gap and text are centred as one block. With r 100 wide, a 16 pixel glyph and 40 pixels
  // of text, x is (100 - 16 - 4 - 40) / 2 = 20 and the text starts at 40.
  int x = r.Left + (r.Width() - gw - spacing - tw) / 2;
  if (gw > 0) canvas.Draw(x, r.Top + (r.Height() - glyph->Height()) / 2, glyph, enabled ? 255 : 128);
  TRect t{x + gw + spacing, r.Top, r.Right, r.Bottom};
  canvas.DrawText(control.Caption(), t, DT_SINGLELINE | DT_VCENTER);
}
}  // namespace

TBitBtn::TBitBtn(TComponent* owner) : TButton(owner), FGlyph(std::make_unique<TBitmap>()) {}

TBitBtn::~TBitBtn() = default;

void TBitBtn::SetKind(TBitBtnKind v) {
  FKind = v;
  // bkCustom keeps the caption, modal result and flags the button already has; the other kinds
  // overwrite caption and modal result.
  if (v == bkCustom) return;
  const TKindInfo& k = kKinds[static_cast<int>(v)];
  SetCaption(k.Caption);
  SetModalResult(k.ModalResult);
  if (v == bkOK || v == bkYes) SetDefault(true);
  if (v == bkCancel || v == bkNo) SetCancel(true);
}

void TBitBtn::Click() {
  if (FKind == bkClose) {
    if (TCustomForm* form = GetParentForm(this)) {
      // TWinControl::Click is called in place of TButton::Click, and the form closes only after it
      // returns. A bkClose button without a parent form behaves like the other kinds.
      TWinControl::Click();
      form->Close();
      return;
    }
  }
  TButton::Click();
}

void TBitBtn::PaintControl(TCanvas& canvas) {
  TRect r{0, 0, Width(), Height()};
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(clBtnFace);
  canvas.Pen()->SetColor(Default() ? clHighlight : clBtnShadow);
  canvas.Pen()->SetWidth(1);
  canvas.Rectangle(r);
  PaintGlyphAndText(canvas, *this, FGlyph.get(), r, Enabled());
}

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner), FGlyph(std::make_unique<TBitmap>()) {
  SetBounds(0, 0, 23, 22);
  SetParentColor(true);
}

TSpeedButton::~TSpeedButton() = default;

void TSpeedButton::SetFlat(bool v) {
  FFlat = v;
  Invalidate();
}

void TSpeedButton::SetDown(bool v) {
  // Without a group a speed button cannot stay down; in a group without AllowAllUp one button stays down.
  if (FGroupIndex == 0) v = false;
  // Without a group, SetDown(true) has become false by now and normally equals FDown, so it ends
  // here without a repaint.
  if (v == FDown) return;
  // Raising the button is refused unless a sibling of its group is down. A lone down button in
  // group 1 therefore ignores SetDown(false), and so does one without a parent.
  if (!v && !FAllowAllUp) {
    bool otherDown = false;
    if (Parent())
      for (int i = 0; i < Parent()->ControlCount(); ++i)
        if (auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
            b && b != this && b->FGroupIndex == FGroupIndex && b->FDown)
          otherDown = true;
    if (!otherDown) return;
  }
  FDown = v;
  if (v && Parent())
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
          b && b != this && b->FGroupIndex == FGroupIndex && b->FDown) {
        // The sibling is raised by writing its field, so its own AllowAllUp setting is not
        // consulted and cannot keep it down.
        b->FDown = false;
        b->Invalidate();
      }
  Invalidate();
}

void TSpeedButton::Click() {
  // Clicking a down button without AllowAllUp leaves the state alone, yet the inherited Click
  // below still runs.
  if (FGroupIndex > 0) {
    if (!FDown) SetDown(true);
    else if (FAllowAllUp) {
      FDown = false;
      Invalidate();
    }
  }
  // The state changes before the inherited Click, so a click handler reads the new Down value.
  TGraphicControl::Click();
}

void TSpeedButton::Paint() {
  TCanvas* c = Canvas();
  TRect r{0, 0, Width(), Height()};
  c->Brush()->SetStyle(bsSolid);
  // A flat button that is up takes its parent's colour and, as it gets no frame either, blends
  // into the background.
  c->Brush()->SetColor(FDown ? clBtnHighlight : (FFlat && Parent() ? Parent()->Color() : clBtnFace));
  c->FillRect(r);
  if (!FFlat || FDown) {
    c->Brush()->SetColor(FDown ? clBtnShadow : clBtnShadow);
    c->FrameRect(r);
    if (FDown) {
      c->Brush()->SetColor(cl3DDkShadow);
      // This frame is one pixel shorter on the right and bottom, so it covers the first frame
      // along the top and left edges and leaves it visible along the other two.
      c->FrameRect({0, 0, Width() - 1, Height() - 1});
    }
  }
  // Moving glyph and text by one pixel gives the pressed look; it comes after the frames so that
  // they stay in place.
  if (FDown) r.Offset(1, 1);
  PaintGlyphAndText(*c, *this, FGlyph.get(), r, Enabled());
}

namespace {
// The enum names must keep the order of TBitBtnKind, because SetEnumProp stores the position of
// the matching name: "bkNo" is found at 5, the ordinal of bkNo.
const TPropertyTable& BitBtnTable() {
  static TPropertyTable t(
      "TBitBtn", &WinControlPropertyTable, &IsInstanceOf<TBitBtn>,
      {props::String<TBitBtn>("Caption", &TControl::Caption, &TControl::SetCaption),
       props::Enum<TBitBtn>("Kind", "TBitBtnKind",
                            {"bkCustom", "bkOK", "bkCancel", "bkHelp", "bkYes", "bkNo", "bkClose", "bkAbort", "bkRetry",
                             "bkIgnore", "bkAll"},
                            &TBitBtn::Kind, &TBitBtn::SetKind),
       props::Integer<TBitBtn>("ModalResult", &TButton::ModalResult, &TButton::SetModalResult, "TModalResult"),
       props::Boolean<TBitBtn>("Default", &TButton::Default, &TButton::SetDefault),
       props::Boolean<TBitBtn>("Cancel", &TButton::Cancel, &TButton::SetCancel)});
  return t;
}
const TPropertyTable& SpeedButtonTable() {
  static TPropertyTable t(
      "TSpeedButton", &ControlPropertyTable, &IsInstanceOf<TSpeedButton>,
      {props::String<TSpeedButton>("Caption", &TControl::Caption, &TControl::SetCaption),
       props::Boolean<TSpeedButton>("Flat", &TSpeedButton::Flat, &TSpeedButton::SetFlat),
       props::Integer<TSpeedButton>("GroupIndex", &TSpeedButton::GroupIndex, &TSpeedButton::SetGroupIndex),
       props::Boolean<TSpeedButton>("Down", &TSpeedButton::Down, &TSpeedButton::SetDown),
       props::Boolean<TSpeedButton>("AllowAllUp", &TSpeedButton::AllowAllUp, &TSpeedButton::SetAllowAllUp)});
  return t;
}
// Both tables are built at load time, so that lookups by object find them without anyone calling
// these functions.
const bool kTables = (BitBtnTable(), SpeedButtonTable(), true);
}  // namespace

}  // namespace vcl

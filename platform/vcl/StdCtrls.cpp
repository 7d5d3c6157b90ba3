// TButton, TLabel and TEdit: the few standard controls the dialogs and rendered forms need.
#include "vcl/StdCtrls.h"

#include "vcl/Forms.h"

namespace vcl {

namespace {
std::string AppendUtf8(std::string s, char16_t ch) {
  if (ch < 0x80) {
    s += static_cast<char>(ch);
  } else if (ch < 0x800) {
    s += static_cast<char>(0xC0 | (ch >> 6));
    s += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (ch >> 12));
    s += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (ch & 0x3F));
  }
  return s;
}

std::string DropLastCodePoint(std::string s) {
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
  return s;
}
}  // namespace

// ---- TButton -------------------------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 75, 25);
  SetTabStop(true);
  SetParentColor(false);
}

void TButton::Register() {
  TCustomForm* form = GetParentForm(this);
  if (!form) return;
  if (FDefault) form->SetDefaultControl(this);
  else if (form->DefaultControl() == this) form->SetDefaultControl(nullptr);
  if (FCancel) form->SetCancelControl(this);
  else if (form->CancelControl() == this) form->SetCancelControl(nullptr);
}

void TButton::SetDefault(bool v) {
  FDefault = v;
  Register();
}

void TButton::SetCancel(bool v) {
  FCancel = v;
  Register();
}

void TButton::SetParent(TWinControl* parent) {
  TWinControl::SetParent(parent);
  Register();
}

void TButton::Click() {
  if (FModalResult != 0)
    if (TCustomForm* form = GetParentForm(this)) form->SetModalResult(FModalResult);
  TWinControl::Click();
}

void TButton::WndProc(TMessage& m) {
  if (m.Msg == BM_CLICK) {
    if (Enabled() && Visible()) Click();
    return;
  }
  if (m.Msg == WM_GETDLGCODE) {
    m.Result = 0;
    return;
  }
  if (m.Msg == WM_KEYDOWN && (m.WParam == VK_SPACE)) {
    TWinControl::WndProc(m);
    if (Enabled()) Click();
    return;
  }
  TWinControl::WndProc(m);
}

void TButton::PaintControl(TCanvas& canvas) {
  TRect r{0, 0, Width(), Height()};
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(clBtnFace);
  canvas.Pen()->SetColor(FDefault ? clHighlight : clBtnShadow);
  canvas.Pen()->SetWidth(1);
  canvas.Rectangle(r);
  canvas.Font()->Assign(Font());
  if (!Enabled()) canvas.Font()->SetColor(clGrayText);
  canvas.Brush()->SetStyle(bsClear);
  canvas.DrawText(Caption(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

// ---- TLabel --------------------------------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 65, 17);
  SetParentColor(true);
  SetControlStyle(ControlStyle() + TControlStyle{csReplicatable});
}

uint32_t TLabel::DrawFlags() const {
  uint32_t f = FWordWrap ? DT_WORDBREAK : 0;
  if (FAlignment == taCenter) f |= DT_CENTER;
  if (FAlignment == taRightJustify) f |= DT_RIGHT;
  return f;
}

void TLabel::SetAutoSize(bool v) {
  FAutoSize = v;
  AdjustBounds();
}

void TLabel::SetWordWrap(bool v) {
  FWordWrap = v;
  AdjustBounds();
}

void TLabel::AdjustBounds() {
  if (!FAutoSize || ComponentState().Contains(csLoading)) return;
  TCanvas* c = Canvas();
  c->Font()->Assign(Font());
  TRect r{0, 0, FWordWrap ? Width() : 0, 0};
  std::string text = Caption().empty() ? std::string(" ") : Caption();
  c->DrawText(text, r, DrawFlags() | DT_CALCRECT);
  SetBounds(Left(), Top(), FWordWrap ? Width() : r.Width(), r.Height());
}

void TLabel::Paint() {
  TCanvas* c = Canvas();
  TRect r{0, 0, Width(), Height()};
  if (!FTransparent) {
    c->Brush()->SetColor(Color());
    c->FillRect(r);
  }
  c->Brush()->SetStyle(bsClear);
  c->Font()->Assign(Font());
  if (!Enabled()) c->Font()->SetColor(clGrayText);
  uint32_t f = DrawFlags();
  if (FLayout != tlTop) {
    TRect calc = r;
    c->DrawText(Caption(), calc, f | DT_CALCRECT);
    int off = FLayout == tlCenter ? (r.Height() - calc.Height()) / 2 : r.Height() - calc.Height();
    r.Top += off;
  }
  c->DrawText(Caption(), r, f);
}

// ---- TEdit ---------------------------------------------------------------------------------------------

TEdit::TEdit(TComponent* owner) : TWinControl(owner) {
  SetControlStyle(ControlStyle() - TControlStyle{csSetCaption});
  SetBounds(0, 0, 121, 23);
  SetTabStop(true);
  SetColor(clWindow);
}

void TEdit::TextChanged() {
  if (OnChange) OnChange(this);
}

void TEdit::WndProc(TMessage& m) {
  if (m.Msg == WM_GETDLGCODE) {
    m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
    return;
  }
  TWinControl::WndProc(m);
}

void TEdit::KeyPress(char16_t& key) {
  TWinControl::KeyPress(key);
  if (key == 0 || FReadOnly) return;
  if (key == 0x08) {
    SetText(DropLastCodePoint(Text()));
  } else if (key >= 0x20) {
    SetText(AppendUtf8(Text(), key));
  }
}

void TEdit::PaintControl(TCanvas& canvas) {
  TRect r{0, 0, Width(), Height()};
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(Color());
  canvas.Pen()->SetColor(Focused() ? clHighlight : clBtnShadow);
  canvas.Pen()->SetWidth(1);
  canvas.Rectangle(r);
  canvas.Font()->Assign(Font());
  canvas.Brush()->SetStyle(bsClear);
  TRect t{4, 0, Width() - 4, Height()};
  if (Text().empty() && !FTextHint.empty()) {
    canvas.Font()->SetColor(clGrayText);
    canvas.DrawText(FTextHint, t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  } else {
    canvas.DrawText(Text(), t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
}

// ---- published properties ------------------------------------------------------------------------------

namespace {
const TPropertyTable& ButtonTable() {
  static TPropertyTable t("TButton", &WinControlPropertyTable, &IsInstanceOf<TButton>,
                          {props::String<TButton>("Caption", &TControl::Caption, &TControl::SetCaption),
                           props::Boolean<TButton>("Default", &TButton::Default, &TButton::SetDefault),
                           props::Boolean<TButton>("Cancel", &TButton::Cancel, &TButton::SetCancel),
                           props::Integer<TButton>("ModalResult", &TButton::ModalResult, &TButton::SetModalResult,
                                                   "TModalResult")});
  return t;
}
const TPropertyTable& LabelTable() {
  static TPropertyTable t("TLabel", &ControlPropertyTable, &IsInstanceOf<TLabel>,
                          {props::String<TLabel>("Caption", &TControl::Caption, &TControl::SetCaption),
                           props::Boolean<TLabel>("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize),
                           props::Boolean<TLabel>("WordWrap", &TLabel::WordWrap, &TLabel::SetWordWrap),
                           props::Boolean<TLabel>("Transparent", &TLabel::Transparent, &TLabel::SetTransparent)});
  return t;
}
const TPropertyTable& EditTable() {
  static TPropertyTable t("TEdit", &WinControlPropertyTable, &IsInstanceOf<TEdit>,
                          {props::String<TEdit>("Text", &TControl::Text, &TControl::SetText),
                           props::String<TEdit>("TextHint", &TEdit::TextHint, &TEdit::SetTextHint),
                           props::Boolean<TEdit>("ReadOnly", &TEdit::ReadOnly, &TEdit::SetReadOnly)});
  return t;
}
const bool kTables = (ButtonTable(), LabelTable(), EditTable(), true);
}  // namespace

}  // namespace vcl

// The standard controls: their state, firing rules, keyboard handling and plain pictures.
#include "vcl/StdCtrls.h"

#include <algorithm>
#include <cctype>

#include "vcl/Forms.h"
#include "vcl/ImgList.h"
#include "vcl/WindowCalls.h"
#include "vcl/WindowTable.h"

namespace vcl {

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void DrawFrame(TCanvas& canvas, const TRect& r, TColor fill, bool focused) {
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(fill);
  canvas.Pen()->SetColor(focused ? clHighlight : clBtnShadow);
  canvas.Pen()->SetWidth(1);
  canvas.Pen()->SetStyle(psSolid);
  canvas.Rectangle(r);
}

// A check mark inside box.
void DrawCheck(TCanvas& canvas, const TRect& box, TColor color) {
  canvas.Pen()->SetColor(color);
  canvas.Pen()->SetWidth(2);
  int w = box.Width(), h = box.Height();
  canvas.MoveTo(box.Left + w / 5, box.Top + h / 2);
  canvas.LineTo(box.Left + w * 2 / 5, box.Top + h * 3 / 4);
  canvas.LineTo(box.Left + w * 4 / 5, box.Top + h / 4);
  canvas.Pen()->SetWidth(1);
}

void DrawCheckBox(TCanvas& canvas, const TRect& box, TCheckBoxState state, bool enabled) {
  DrawFrame(canvas, box, enabled ? clWindow : clBtnFace, false);
  if (state == cbChecked) DrawCheck(canvas, box, enabled ? clWindowText : clGrayText);
  if (state == cbGrayed) {
    TRect in = box;
    in.Inflate(-3, -3);
    canvas.Brush()->SetColor(clGrayText);
    canvas.FillRect(in);
  }
}

}  // namespace

char GetHotkey(const std::string& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(caption[i + 1]);
    return c < 0x80 ? static_cast<char>(std::tolower(c)) : 0;
  }
  return 0;
}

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
  if (HandleAllocated())
    wintable::ChangeStyle(Handle(), v ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, BS_TYPEMASK);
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

void TButton::SetImages(TCustomImageList* v) {
  if (v == FImages) return;
  if (FImages) FImages->RemoveFreeNotification(this);
  FImages = v;
  if (FImages) FImages->FreeNotification(this);
  Invalidate();
}

void TButton::SetImageIndex(int v) {
  if (v == FImageIndex) return;
  FImageIndex = v;
  Invalidate();
}

void TButton::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation == opRemove && component == FImages) FImages = nullptr;
}

void TButton::PaintControl(TCanvas& canvas) {
  TRect r{0, 0, Width(), Height()};
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(clBtnFace);
  canvas.Pen()->SetColor(FDefault ? clHighlight : clBtnShadow);
  canvas.Pen()->SetWidth(1);
  canvas.Rectangle(r);
  if (FImages && FImageIndex >= 0 && FImageIndex < FImages->Count()) {
    constexpr int kMargin = 4;
    FImages->Draw(&canvas, kMargin, (r.Height() - FImages->Height()) / 2, FImageIndex, Enabled());
    r.Left = kMargin + FImages->Width();
  }
  canvas.Font()->Assign(Font());
  if (!Enabled()) canvas.Font()->SetColor(clGrayText);
  canvas.Brush()->SetStyle(bsClear);
  canvas.DrawText(Caption(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

// ---- check boxes and radio buttons ---------------------------------------------------------------------

TCustomCheckBox::TCustomCheckBox(TComponent* owner) : TWinControl(owner) {
  // The state change itself fires OnClick; a plain mouse click must not fire it a second time.
  SetControlStyle(ControlStyle() - TControlStyle{csClickEvents});
  SetBounds(0, 0, 97, 17);
  SetTabStop(true);
  SetParentColor(true);
}

void TCustomCheckBox::SetState(TCheckBoxState v) {
  if (v == FState) return;
  FState = v;
  Invalidate();
  Click();
}

void TCustomCheckBox::Toggle() {
  switch (FState) {
    case cbUnchecked: SetState(cbChecked); break;
    case cbChecked: SetState(FAllowGrayed ? cbGrayed : cbUnchecked); break;
    case cbGrayed: SetState(cbUnchecked); break;
  }
}

void TCustomCheckBox::WndProc(TMessage& m) {
  if (m.Msg == BM_CLICK) {
    if (Enabled() && Visible()) Toggle();
    return;
  }
  if (m.Msg == BM_GETCHECK) {
    m.Result = static_cast<LRESULT>(FState);
    return;
  }
  if (m.Msg == BM_SETCHECK) {
    if (m.WParam <= 2) {
      FState = static_cast<TCheckBoxState>(m.WParam);
      Invalidate();
    }
    return;
  }
  TWinControl::WndProc(m);
}

void TCustomCheckBox::KeyDown(uint16_t& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  if (key == VK_SPACE && Enabled()) {
    Toggle();
    key = 0;
  }
}

void TCustomCheckBox::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TWinControl::MouseUp(button, shift, x, y);
  if (button == mbLeft && x >= 0 && y >= 0 && x < Width() && y < Height()) {
    if (CanFocus()) SetFocus();
    Toggle();
  }
}

void TCustomCheckBox::PaintMark(TCanvas& canvas, const TRect& box) {
  DrawCheckBox(canvas, box, FState, Enabled());
}

void TCustomCheckBox::PaintControl(TCanvas& canvas) {
  TWinControl::PaintControl(canvas);
  int size = std::min(13, Height());
  int top = (Height() - size) / 2;
  bool left = FAlignment == taLeftJustify;
  TRect box = left ? TRect{Width() - size, top, Width(), top + size} : TRect{0, top, size, top + size};
  PaintMark(canvas, box);
  canvas.Font()->Assign(Font());
  if (!Enabled()) canvas.Font()->SetColor(clGrayText);
  canvas.Brush()->SetStyle(bsClear);
  TRect t = left ? TRect{0, 0, Width() - size - 4, Height()} : TRect{size + 4, 0, Width(), Height()};
  canvas.DrawText(Caption(), t, (FWordWrap ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER) | DT_END_ELLIPSIS);
  if (Focused()) {
    canvas.Brush()->SetColor(clHighlight);
    canvas.FrameRect(t);
  }
}

TRadioButton::TRadioButton(TComponent* owner) : TCustomCheckBox(owner) { SetBounds(0, 0, 113, 17); }

void TRadioButton::SetChecked(bool v) {
  if (v == Checked()) return;
  FState = v ? cbChecked : cbUnchecked;
  Invalidate();
  if (!v) return;
  if (TWinControl* p = Parent())
    for (int i = 0; i < p->ControlCount(); ++i)
      if (auto* r = dynamic_cast<TRadioButton*>(p->Controls(i)); r && r != this && r->Checked()) {
        r->FState = cbUnchecked;
        r->Invalidate();
      }
  Click();
}

void TRadioButton::KeyDown(uint16_t& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  if (key == VK_SPACE && Enabled()) {
    SetChecked(true);
    key = 0;
    return;
  }
  bool next = key == VK_DOWN || key == VK_RIGHT, prev = key == VK_UP || key == VK_LEFT;
  TWinControl* p = Parent();
  if ((!next && !prev) || !p) return;
  std::vector<TRadioButton*> group;
  for (int i = 0; i < p->ControlCount(); ++i)
    if (auto* r = dynamic_cast<TRadioButton*>(p->Controls(i)); r && (r == this || (r->Visible() && r->Enabled())))
      group.push_back(r);
  auto it = std::find(group.begin(), group.end(), this);
  int n = static_cast<int>(group.size()), i = static_cast<int>(it - group.begin());
  if (n < 2) return;
  TRadioButton* target = group[static_cast<size_t>((i + (next ? 1 : n - 1)) % n)];
  key = 0;
  if (target->CanFocus()) target->SetFocus();
  target->SetChecked(true);
}

void TRadioButton::PaintMark(TCanvas& canvas, const TRect& box) {
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(Enabled() ? clWindow : clBtnFace);
  canvas.Pen()->SetColor(clBtnShadow);
  canvas.Ellipse(box);
  if (Checked()) {
    TRect dot = box;
    dot.Inflate(-box.Width() / 4 - 1, -box.Height() / 4 - 1);
    canvas.Brush()->SetColor(Enabled() ? clWindowText : clGrayText);
    canvas.Pen()->SetColor(Enabled() ? clWindowText : clGrayText);
    canvas.Ellipse(dot);
  }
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
  if (!FShowAccelChar) f |= DT_NOPREFIX;
  switch (FEllipsisPosition) {
    case epNone: break;
    case epPathEllipsis: f |= DT_PATH_ELLIPSIS; break;
    case epEndEllipsis: f |= DT_END_ELLIPSIS; break;
    case epWordEllipsis: f |= DT_WORD_ELLIPSIS; break;
  }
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

void TLabel::SetEllipsisPosition(TEllipsisPosition v) {
  FEllipsisPosition = v;
  AdjustBounds();
  Invalidate();
}

void TLabel::SetShowAccelChar(bool v) {
  FShowAccelChar = v;
  AdjustBounds();
}

void TLabel::SetFocusControl(TWinControl* control) {
  if (control == FFocusControl) return;
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = control;
  if (control) control->FreeNotification(this);
}

void TLabel::Notification(TComponent* component, TOperation operation) {
  TGraphicControl::Notification(component, operation);
  if (operation == opRemove && component == FFocusControl) FFocusControl = nullptr;
}

bool TLabel::DoAccelerator(char16_t ch) {
  if (!FShowAccelChar || !FFocusControl || ch >= 0x80) return false;
  char hot = GetHotkey(Caption());
  if (hot == 0 || hot != static_cast<char>(std::tolower(static_cast<int>(ch)))) return false;
  if (!FFocusControl->CanFocus()) return false;
  FFocusControl->SetFocus();
  return true;
}

void TLabel::WndProc(TMessage& m) {
  if (m.Msg == CM_DIALOGCHAR) {
    if (DoAccelerator(static_cast<char16_t>(m.WParam))) m.Result = 1;
    return;
  }
  TGraphicControl::WndProc(m);
}

void TLabel::AdjustBounds() {
  if (!FAutoSize || FEllipsisPosition != epNone || ComponentState().Contains(csLoading)) return;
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

// ---- TLinkLabel ----------------------------------------------------------------------------------------

TLinkLabel::TLinkLabel(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 120, 19);
  SetParentColor(true);
  SetControlStyle(ControlStyle() - TControlStyle{csClickEvents});
}

namespace {
// The value of attr="..." (or attr='...') inside a tag; found tells whether the attribute is there.
std::string Attribute(const std::string& tag, const std::string& attr, bool& found) {
  found = false;
  std::string lower = tag;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t pos = 0;
  while ((pos = lower.find(attr, pos)) != std::string::npos) {
    bool boundary = pos == 0 || std::isspace(static_cast<unsigned char>(lower[pos - 1]));
    size_t eq = lower.find_first_not_of(" \t", pos + attr.size());
    if (boundary && eq != std::string::npos && lower[eq] == '=') {
      size_t q = lower.find_first_not_of(" \t", eq + 1);
      if (q == std::string::npos) return {};
      found = true;
      if (tag[q] == '"' || tag[q] == '\'') {
        size_t end = tag.find(tag[q], q + 1);
        return tag.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1);
      }
      size_t end = tag.find_first_of(" \t", q);
      return tag.substr(q, end == std::string::npos ? std::string::npos : end - q);
    }
    pos += attr.size();
  }
  return {};
}

bool StartsWithTag(const std::string& s, size_t pos, const char* tag) {
  size_t n = std::char_traits<char>::length(tag);
  if (pos + n > s.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[pos + i])) != tag[i]) return false;
  return true;
}
}  // namespace

void TLinkLabel::Layout() {
  if (FLayoutValid) return;
  FRuns.clear();
  FLinks.clear();
  const std::string& s = Caption();
  std::string plain;
  size_t i = 0;
  auto flush = [&](int link) {
    if (!plain.empty()) FRuns.push_back({plain, link});
    plain.clear();
  };
  while (i < s.size()) {
    if (s[i] == '<' && StartsWithTag(s, i, "<a") && i + 2 < s.size() &&
        (s[i + 2] == '>' || std::isspace(static_cast<unsigned char>(s[i + 2])))) {
      size_t close = s.find('>', i);
      size_t end = close == std::string::npos ? std::string::npos : s.find("</", close);
      while (end != std::string::npos && !StartsWithTag(s, end, "</a>")) end = s.find("</", end + 2);
      if (close == std::string::npos || end == std::string::npos) {
        plain += s[i++];
        continue;
      }
      flush(-1);
      std::string tag = s.substr(i + 2, close - i - 2);
      TLink link;
      link.Text = s.substr(close + 1, end - close - 1);
      bool hasHref = false, hasId = false;
      std::string href = Attribute(tag, "href", hasHref), id = Attribute(tag, "id", hasId);
      if (hasHref) link.Link = href;
      else if (hasId) {
        link.Link = id;
        link.LinkType = sltID;
      } else link.Link = link.Text;
      FLinks.push_back(link);
      FRuns.push_back({link.Text, static_cast<int>(FLinks.size()) - 1});
      i = end + 4;
      continue;
    }
    plain += s[i++];
  }
  flush(-1);
  TCanvas* c = RecordingCanvas();
  c->Font()->Assign(Font());
  int x = 0, h = c->TextHeight("Ag");
  for (const TRun& run : FRuns) {
    int w = c->TextWidth(run.Text);
    if (run.Link >= 0) FLinks[static_cast<size_t>(run.Link)].Rect = {x, 0, x + w, h};
    x += w;
  }
  FLayoutValid = true;
}

std::string TLinkLabel::PlainText() const {
  const_cast<TLinkLabel*>(this)->Layout();
  std::string out;
  for (const TRun& r : FRuns) out += r.Text;
  return out;
}

const std::vector<TLinkLabel::TLink>& TLinkLabel::Links() {
  Layout();
  return FLinks;
}

int TLinkLabel::LinkAt(int x, int y) {
  Layout();
  for (size_t i = 0; i < FLinks.size(); ++i)
    if (FLinks[i].Rect.Contains({x, y})) return static_cast<int>(i);
  return -1;
}

void TLinkLabel::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseUp(button, shift, x, y);
  if (button != mbLeft) return;
  int i = LinkAt(x, y);
  if (i < 0) {
    Click();
    return;
  }
  TLink link = FLinks[static_cast<size_t>(i)];
  if (OnLinkClick) OnLinkClick(this, link.Link, link.LinkType);
}

void TLinkLabel::Paint() {
  Layout();
  TCanvas* c = Canvas();
  c->Brush()->SetColor(ParentColor() && Parent() ? Parent()->Color() : Color());
  c->FillRect({0, 0, Width(), Height()});
  c->Brush()->SetStyle(bsClear);
  int x = 0;
  for (const TRun& run : FRuns) {
    c->Font()->Assign(Font());
    if (!Enabled()) c->Font()->SetColor(clGrayText);
    else if (run.Link >= 0) {
      c->Font()->SetColor(clHotLight);
      c->Font()->SetStyle(Font()->Style() + TFontStyles{fsUnderline});
    }
    c->TextOut(x, 0, run.Text);
    x += c->TextWidth(run.Text);
  }
}

// ---- TStaticText ---------------------------------------------------------------------------------------

TStaticText::TStaticText(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 65, 17);
  SetParentColor(true);
}

void TStaticText::SetFocusControl(TWinControl* control) {
  if (control == FFocusControl) return;
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = control;
  if (control) control->FreeNotification(this);
}

void TStaticText::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation == opRemove && component == FFocusControl) FFocusControl = nullptr;
}

void TStaticText::PaintControl(TCanvas& canvas) {
  TWinControl::PaintControl(canvas);
  TRect r{0, 0, Width(), Height()};
  if (FBorderStyle != sbsNone) {
    canvas.Brush()->SetColor(FBorderStyle == sbsSunken ? clBtnShadow : clWindowFrame);
    canvas.FrameRect(r);
    r.Inflate(-2, -1);
  }
  canvas.Font()->Assign(Font());
  if (!Enabled()) canvas.Font()->SetColor(clGrayText);
  canvas.Brush()->SetStyle(bsClear);
  uint32_t f = DT_WORDBREAK;
  if (FAlignment == taCenter) f |= DT_CENTER;
  if (FAlignment == taRightJustify) f |= DT_RIGHT;
  canvas.DrawText(Caption(), r, f);
}

// ---- TCustomEdit ---------------------------------------------------------------------------------------

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) {
  SetControlStyle(ControlStyle() - TControlStyle{csSetCaption});
  SetBounds(0, 0, 121, 23);
  SetTabStop(true);
  SetColor(clWindow);
}

void TCustomEdit::SetTextHint(const std::string& v) {
  FTextHint = v;
  Invalidate();
}

void TCustomEdit::SetPasswordChar(char16_t v) {
  FPasswordChar = v;
  Invalidate();
}

void TCustomEdit::SetText(const std::string& v) {
  if (!FSettingText) {
    // A new text puts the caret at its start, as the edit control does.
    FSelStart = 0;
    FSelLength = 0;
    FAnchor = 0;
  }
  TWinControl::SetText(v);
}

void TCustomEdit::TextChanged() { Change(); }

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

void TCustomEdit::SetSelStart(int v) {
  int len = GetTextLen();
  FSelStart = std::clamp(v, 0, len);
  FSelLength = 0;
  FAnchor = FSelStart;
  Invalidate();
}

void TCustomEdit::SetSelLength(int v) {
  int len = GetTextLen();
  FSelLength = std::clamp(v, 0, len - FSelStart);
  FAnchor = FSelStart;
  Invalidate();
}

std::string TCustomEdit::SelText() const {
  std::u16string t = rtl::Utf8ToUtf16(Text());
  return rtl::Utf16ToUtf8(t.substr(static_cast<size_t>(FSelStart), static_cast<size_t>(FSelLength)));
}

void TCustomEdit::SelectAll() {
  FSelStart = 0;
  FAnchor = 0;
  FSelLength = GetTextLen();
  Invalidate();
}

void TCustomEdit::SetSelText(const std::string& v) { ReplaceRange(FSelStart, FSelLength, rtl::Utf8ToUtf16(v)); }

void TCustomEdit::ReplaceRange(int start, int length, const std::u16string& with) {
  std::u16string t = rtl::Utf8ToUtf16(Text());
  start = std::clamp(start, 0, static_cast<int>(t.size()));
  length = std::clamp(length, 0, static_cast<int>(t.size()) - start);
  t.replace(static_cast<size_t>(start), static_cast<size_t>(length), with);
  FSelStart = start + static_cast<int>(with.size());
  FSelLength = 0;
  FAnchor = FSelStart;
  FModified = true;
  FSettingText = true;
  try {
    SetText(rtl::Utf16ToUtf8(t));
  } catch (...) {
    FSettingText = false;
    throw;
  }
  FSettingText = false;
  Invalidate();
}

bool TCustomEdit::TypeText(const std::u16string& text) {
  if (FReadOnly) return false;
  if (FNumbersOnly)
    for (char16_t c : text)
      if (c < u'0' || c > u'9') return false;
  std::u16string insert = text;
  if (FMaxLength > 0) {
    int room = FMaxLength - (GetTextLen() - FSelLength);
    if (room <= 0) return false;
    if (static_cast<int>(insert.size()) > room) insert.resize(static_cast<size_t>(room));
  }
  ReplaceRange(FSelStart, FSelLength, insert);
  return true;
}

void TCustomEdit::MoveCaret(int pos, bool extend) {
  int len = GetTextLen();
  pos = std::clamp(pos, 0, len);
  if (!extend) {
    FAnchor = pos;
    FSelStart = pos;
    FSelLength = 0;
  } else {
    FSelStart = std::min(FAnchor, pos);
    FSelLength = std::abs(pos - FAnchor);
  }
  Invalidate();
}

int TCustomEdit::CaretPosition() const {
  return FSelLength == 0 ? FSelStart : (FAnchor == FSelStart ? FSelStart + FSelLength : FSelStart);
}

void TCustomEdit::WndProc(TMessage& m) {
  if (m.Msg == WM_GETDLGCODE) {
    m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
    if (FWantReturns && m.WParam == VK_RETURN) m.Result |= DLGC_WANTALLKEYS;
    return;
  }
  TWinControl::WndProc(m);
}

void TCustomEdit::KeyDown(uint16_t& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  if (key == 0) return;
  std::u16string t = rtl::Utf8ToUtf16(Text());
  int len = static_cast<int>(t.size());
  int caret = CaretPosition();
  bool extend = shift.Contains(ssShift);
  auto step = [&](int pos, int dir) {
    pos += dir;
    if (pos > 0 && pos < len) {
      bool split = (IsLowSurrogate(t[static_cast<size_t>(pos)]) && IsHighSurrogate(t[static_cast<size_t>(pos - 1)])) ||
                   (t[static_cast<size_t>(pos - 1)] == u'\r' && t[static_cast<size_t>(pos)] == u'\n');
      if (split) pos += dir;
    }
    return std::clamp(pos, 0, len);
  };
  switch (key) {
    case VK_LEFT:
      MoveCaret(!extend && FSelLength > 0 ? FSelStart : step(caret, -1), extend);
      break;
    case VK_RIGHT:
      MoveCaret(!extend && FSelLength > 0 ? FSelStart + FSelLength : step(caret, 1), extend);
      break;
    case VK_HOME: MoveCaret(0, extend); break;
    case VK_END: MoveCaret(len, extend); break;
    case VK_DELETE:
      if (FReadOnly) break;
      if (FSelLength > 0) ReplaceRange(FSelStart, FSelLength, u"");
      else if (caret < len) ReplaceRange(caret, step(caret, 1) - caret, u"");
      break;
    case 'A':
      if (shift.Contains(ssCtrl)) SelectAll();
      return;
    default: return;
  }
  key = 0;
}

void TCustomEdit::KeyPress(char16_t& key) {
  TWinControl::KeyPress(key);
  if (key == 0) return;
  if (key == 0x08) {
    if (FReadOnly) return;
    if (FSelLength > 0) {
      ReplaceRange(FSelStart, FSelLength, u"");
    } else if (FSelStart > 0) {
      std::u16string t = rtl::Utf8ToUtf16(Text());
      int from = FSelStart - 1;
      if (from > 0 && ((IsLowSurrogate(t[static_cast<size_t>(from)]) && IsHighSurrogate(t[static_cast<size_t>(from - 1)])) ||
                       (t[static_cast<size_t>(from)] == u'\n' && t[static_cast<size_t>(from - 1)] == u'\r')))
        --from;
      ReplaceRange(from, FSelStart - from, u"");
    }
  } else if (key >= 0x20) {
    TypeText(std::u16string(1, key));
  }
}

std::string TCustomEdit::DisplayText() const {
  if (FPasswordChar == 0) return Text();
  std::u16string mask(rtl::Utf8ToUtf16(Text()).size(), FPasswordChar);
  return rtl::Utf16ToUtf8(mask);
}

void TCustomEdit::PaintFrame(TCanvas& canvas) {
  DrawFrame(canvas, {0, 0, Width(), Height()}, Enabled() && !FReadOnly ? Color() : clBtnFace, Focused());
}

void TEdit::PaintControl(TCanvas& canvas) {
  PaintFrame(canvas);
  canvas.Font()->Assign(Font());
  if (!Enabled()) canvas.Font()->SetColor(clGrayText);
  canvas.Brush()->SetStyle(bsClear);
  TRect t{4, 0, Width() - 4, Height()};
  if (Text().empty() && !TextHint().empty()) {
    canvas.Font()->SetColor(clGrayText);
    canvas.DrawText(TextHint(), t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    return;
  }
  std::string shown = DisplayText();
  if (SelLength() > 0 && Focused()) {
    std::u16string u = rtl::Utf8ToUtf16(shown);
    int x0 = 4 + canvas.TextWidth(rtl::Utf16ToUtf8(u.substr(0, static_cast<size_t>(SelStart()))));
    int x1 = 4 + canvas.TextWidth(rtl::Utf16ToUtf8(u.substr(0, static_cast<size_t>(SelStart() + SelLength()))));
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(clHighlight);
    canvas.FillRect({x0, 3, x1, Height() - 3});
    canvas.Brush()->SetStyle(bsClear);
  }
  canvas.DrawText(shown, t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// ---- TButtonedEdit -------------------------------------------------------------------------------------

TButtonedEdit::TButtonedEdit(TComponent* owner)
    : TEdit(owner), FLeft(std::make_unique<TEditButton>()), FRight(std::make_unique<TEditButton>()) {}

TButtonedEdit::~TButtonedEdit() = default;

void TButtonedEdit::SetImages(TCustomImageList* images) {
  if (images == FImages) return;
  if (FImages) FImages->RemoveFreeNotification(this);
  FImages = images;
  if (images) images->FreeNotification(this);
  Invalidate();
}

void TButtonedEdit::Notification(TComponent* component, TOperation operation) {
  TEdit::Notification(component, operation);
  if (operation == opRemove && component == FImages) FImages = nullptr;
}

TRect TButtonedEdit::LeftButtonRect() const {
  if (!FLeft->Visible()) return {};
  return {1, 1, Height() - 1, Height() - 1};
}

TRect TButtonedEdit::RightButtonRect() const {
  if (!FRight->Visible()) return {};
  return {Width() - Height() + 1, 1, Width() - 1, Height() - 1};
}

void TButtonedEdit::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TEdit::MouseUp(button, shift, x, y);
  if (button != mbLeft) return;
  if (LeftButtonRect().Contains({x, y}) && FLeft->Enabled()) {
    if (OnLeftButtonClick) OnLeftButtonClick(this);
  } else if (RightButtonRect().Contains({x, y}) && FRight->Enabled()) {
    if (OnRightButtonClick) OnRightButtonClick(this);
  }
}

void TButtonedEdit::PaintControl(TCanvas& canvas) {
  TEdit::PaintControl(canvas);
  auto paint = [&](const TEditButton& b, const TRect& r) {
    if (r.IsEmpty()) return;
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(clBtnFace);
    canvas.FillRect(r);
    if (FImages && b.ImageIndex() >= 0 && b.ImageIndex() < FImages->Count()) {
      FImages->Draw(&canvas, r.Left + (r.Width() - FImages->Width()) / 2, r.Top + (r.Height() - FImages->Height()) / 2,
                    b.ImageIndex(), b.Enabled() && Enabled());
    } else {
      TRect t = r;
      canvas.Brush()->SetStyle(bsClear);
      canvas.Font()->Assign(Font());
      canvas.DrawText("...", t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  };
  paint(*FLeft, LeftButtonRect());
  paint(*FRight, RightButtonRect());
}

// ---- TMemo ---------------------------------------------------------------------------------------------

int TMemoStrings::Count() const { return static_cast<int>(FMemo->FLineList.size()); }

std::string TMemoStrings::Get(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return FMemo->FLineList[static_cast<size_t>(index)];
}

void TMemoStrings::Put(int index, const std::string& s) {
  if (index < 0 || index >= Count()) IndexError(index);
  FMemo->FLineList[static_cast<size_t>(index)] = s;
  FMemo->JoinLines();
}

void TMemoStrings::Insert(int index, const std::string& s) {
  if (index < 0 || index > Count()) IndexError(index);
  const std::string& text = FMemo->Text();
  // Appending to a text that ends with a line break gives what joining every line would, without the copy.
  const bool append = index == Count() && (text.empty() || text.ends_with("\r\n"));
  FMemo->FLineList.insert(FMemo->FLineList.begin() + index, s);
  if (append) FMemo->SetJoinedText(text + s + "\r\n");
  else FMemo->JoinLines();
}

void TMemoStrings::Delete(int index) {
  if (index < 0 || index >= Count()) IndexError(index);
  FMemo->FLineList.erase(FMemo->FLineList.begin() + index);
  FMemo->JoinLines();
}

void TMemoStrings::Clear() {
  if (FMemo->FLineList.empty()) return;
  FMemo->FLineList.clear();
  FMemo->JoinLines();
}

void TMemoStrings::SetLines(std::vector<rtl::TStringItem> items) {
  FMemo->FLineList.clear();
  for (auto& i : items) FMemo->FLineList.push_back(std::move(i.FString));
  FMemo->JoinLines();
}

void TMemoStrings::SetUpdateState(bool updating) {
  // Updates hold back painting only: every change still fires OnChange.
  FMemo->FUpdating += updating ? 1 : -1;
  if (!updating) FMemo->Invalidate();
}

TMemo::TMemo(TComponent* owner) : TCustomEdit(owner), FLines(std::make_unique<TMemoStrings>(this)) {
  SetBounds(0, 0, 185, 89);
  FWantReturns = true;
}

TMemo::~TMemo() = default;

void TMemo::Invalidate() {
  if (FUpdating == 0) TCustomEdit::Invalidate();
}

void TMemo::SetLines(const rtl::TStrings* lines) {
  if (lines) FLines->Assign(*lines);
  else FLines->Clear();
}

void TMemo::SplitLines() {
  FLineList.clear();
  const std::string& t = Text();
  std::string line;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r' || t[i] == '\n') {
      FLineList.push_back(line);
      line.clear();
      if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    } else {
      line += t[i];
    }
  }
  // A final line break does not start a line of its own, as the memo counts lines.
  if (!line.empty()) FLineList.push_back(line);
}

void TMemo::JoinLines() {
  size_t size = 0;
  for (const std::string& l : FLineList) size += l.size() + 2;
  std::string t;
  t.reserve(size);
  for (const std::string& l : FLineList) {
    t += l;
    t += "\r\n";
  }
  SetJoinedText(t);
}

void TMemo::SetJoinedText(const std::string& t) {
  FJoining = true;
  try {
    TCustomEdit::SetText(t);
  } catch (...) {
    FJoining = false;
    throw;
  }
  FJoining = false;
}

void TMemo::TextChanged() {
  if (!FJoining) SplitLines();
  TCustomEdit::TextChanged();
}

int TMemo::LineStart(int line) const {
  std::u16string t = rtl::Utf8ToUtf16(Text());
  int l = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (l == line) return static_cast<int>(i);
    if (t[i] == u'\r' || t[i] == u'\n') {
      if (t[i] == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n') ++i;
      ++l;
    }
  }
  return static_cast<int>(t.size());
}

TPoint TMemo::CaretPos() const {
  std::u16string t = rtl::Utf8ToUtf16(Text());
  int line = 0, col = 0;
  int caret = std::min(CaretPosition(), static_cast<int>(t.size()));
  for (int i = 0; i < caret; ++i) {
    char16_t c = t[static_cast<size_t>(i)];
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < caret && t[static_cast<size_t>(i + 1)] == u'\n') ++i;
      ++line;
      col = 0;
    } else {
      ++col;
    }
  }
  return {col, line};
}

int TMemo::PositionOf(TPoint p) const {
  int start = LineStart(p.Y);
  std::u16string t = rtl::Utf8ToUtf16(Text());
  int end = start;
  while (end < static_cast<int>(t.size()) && t[static_cast<size_t>(end)] != u'\r' && t[static_cast<size_t>(end)] != u'\n')
    ++end;
  return start + std::clamp(p.X, 0, end - start);
}

void TMemo::SetCaretPos(TPoint p) {
  SetSelStart(PositionOf(p));
  ScrollCaretIntoView();
}

int TMemo::VisibleLineCount() {
  int h = TRecordingCanvas::LineHeight(*Font());
  return std::max(1, (Height() - 4) / std::max(1, h));
}

void TMemo::ScrollCaretIntoView() {
  int line = CaretPos().Y, n = VisibleLineCount();
  if (line < FTopLine) FTopLine = line;
  else if (line >= FTopLine + n) FTopLine = line - n + 1;
}

void TMemo::WndProc(TMessage& m) {
  if (m.Msg == WM_GETDLGCODE) {
    TCustomEdit::WndProc(m);
    if (FWantTabs) m.Result |= DLGC_WANTTAB;
    return;
  }
  TCustomEdit::WndProc(m);
}

void TMemo::KeyDown(uint16_t& key, TShiftState shift) {
  bool extend = shift.Contains(ssShift);
  TPoint caret = CaretPos();
  int lines = std::max(1, static_cast<int>(FLineList.size()));
  auto moveTo = [&](TPoint p) {
    MoveCaret(PositionOf(p), extend);
    ScrollCaretIntoView();
    key = 0;
  };
  switch (key) {
    case VK_UP:
      if (caret.Y > 0) moveTo({caret.X, caret.Y - 1});
      else key = 0;
      return;
    case VK_DOWN:
      if (caret.Y + 1 < lines) moveTo({caret.X, caret.Y + 1});
      else key = 0;
      return;
    case VK_PRIOR: moveTo({caret.X, std::max(0, caret.Y - VisibleLineCount())}); return;
    case VK_NEXT: moveTo({caret.X, std::min(lines - 1, caret.Y + VisibleLineCount())}); return;
    case VK_HOME:
      if (!shift.Contains(ssCtrl)) {
        moveTo({0, caret.Y});
        return;
      }
      break;
    case VK_END:
      if (!shift.Contains(ssCtrl)) {
        moveTo({1 << 30, caret.Y});
        return;
      }
      break;
    default: break;
  }
  TCustomEdit::KeyDown(key, shift);
  ScrollCaretIntoView();
}

void TMemo::KeyPress(char16_t& key) {
  if (key == u'\r') {
    if (WantReturns()) TypeText(u"\r\n");
    key = 0;
    return;
  }
  if (key == u'\t') {
    if (FWantTabs) TypeText(u"\t");
    key = 0;
    return;
  }
  TCustomEdit::KeyPress(key);
  ScrollCaretIntoView();
}

void TMemo::PaintControl(TCanvas& canvas) {
  PaintFrame(canvas);
  canvas.Font()->Assign(Font());
  if (!Enabled()) canvas.Font()->SetColor(clGrayText);
  canvas.Brush()->SetStyle(bsClear);
  int h = canvas.TextHeight("Ag");
  int right = Width() - 4 - ((FScrollBars == ssVertical || FScrollBars == ssBoth) ? 17 : 0);
  if (FLineList.empty() && !TextHint().empty()) {
    canvas.Font()->SetColor(clGrayText);
    TRect t{4, 2, right, Height() - 2};
    canvas.DrawText(TextHint(), t, DT_WORDBREAK | DT_NOPREFIX);
  }
  int y = 2;
  for (size_t i = static_cast<size_t>(FTopLine); i < FLineList.size() && y < Height() - 2; ++i) {
    TRect t{4, y, right, Height() - 2};
    uint32_t f = DT_NOPREFIX | DT_EXPANDTABS | (FWordWrap ? DT_WORDBREAK : DT_SINGLELINE);
    std::string shown = PasswordChar() ? std::string(FLineList[i].size(), '*') : FLineList[i];
    int used = canvas.DrawText(shown.empty() ? std::string(" ") : shown, t, f);
    y += std::max(h, used);
  }
  if (FScrollBars == ssVertical || FScrollBars == ssBoth) {
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(clScrollBar);
    canvas.FillRect({Width() - 18, 1, Width() - 1, Height() - 1});
  }
}

// ---- TComboBox -----------------------------------------------------------------------------------------

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner), FItems(std::make_unique<rtl::TStringList>()) {
  SetControlStyle(ControlStyle() - TControlStyle{csSetCaption, csClickEvents});
  SetBounds(0, 0, 145, 23);
  SetTabStop(true);
  SetColor(clWindow);
  FItems->OnChange = [this](rtl::TStringList*) { ItemsChanged(); };
}

TComboBox::~TComboBox() { FItems->OnChange = nullptr; }

void TComboBox::SetItems(const rtl::TStrings* items) {
  if (items) FItems->Assign(*items);
  else FItems->Clear();
}

void TComboBox::SetStyle(TComboBoxStyle v) {
  FStyle = v;
  if (v == csDropDownList || v == csOwnerDrawFixed || v == csOwnerDrawVariable) SetItemIndex(FItemIndex);
  Invalidate();
}

void TComboBox::ItemsChanged() {
  if (FItemIndex >= FItems->Count()) {
    FItemIndex = -1;
    if (FStyle != csDropDown && FStyle != csSimple) SetItemIndex(-1);
  }
  Invalidate();
}

void TComboBox::SetItemIndex(int v) {
  if (v < -1 || v >= FItems->Count()) v = -1;
  FItemIndex = v;
  FSettingText = true;
  try {
    TWinControl::SetText(v >= 0 ? FItems->Strings(v) : std::string());
  } catch (...) {
    FSettingText = false;
    throw;
  }
  FSettingText = false;
  Invalidate();
}

void TComboBox::SetText(const std::string& v) {
  if (FSettingText) {
    TWinControl::SetText(v);
    return;
  }
  int index = FItems->IndexOf(v);
  if (FStyle == csDropDown || FStyle == csSimple) {
    // The edit part takes any text; the list follows when an item matches it exactly.
    FItemIndex = index >= 0 && FItems->Strings(index) == v ? index : -1;
    FSettingText = true;
    try {
      TWinControl::SetText(v);
    } catch (...) {
      FSettingText = false;
      throw;
    }
    FSettingText = false;
    return;
  }
  if (index >= 0 || v.empty()) SetItemIndex(index);
}

void TComboBox::Clear() {
  FItems->Clear();
  SetItemIndex(-1);
}

void TComboBox::SetDroppedDown(bool v) {
  if (v == FDroppedDown) return;
  FDroppedDown = v;
  if (v) {
    if (OnDropDown) OnDropDown(this);
  } else if (OnCloseUp) {
    OnCloseUp(this);
  }
  Invalidate();
}

void TComboBox::SelectByUser(int index) {
  if (index < 0 || index >= FItems->Count() || index == FItemIndex) return;
  SetItemIndex(index);
  Click();
  if (OnSelect) OnSelect(this);
  else if (OnChange) OnChange(this);
}

void TComboBox::WndProc(TMessage& m) {
  if (m.Msg == WM_GETDLGCODE) {
    m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
    if (FDroppedDown && (m.WParam == VK_RETURN || m.WParam == VK_ESCAPE)) m.Result |= DLGC_WANTALLKEYS;
    return;
  }
  TWinControl::WndProc(m);
}

void TComboBox::KeyDown(uint16_t& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  int n = FItems->Count();
  int page = std::max(1, FDropDownCount - 1);
  int cur = FItemIndex;
  switch (key) {
    case VK_DOWN:
      if (shift.Contains(ssAlt)) SetDroppedDown(!FDroppedDown);
      else SelectByUser(std::min(n - 1, cur + 1));
      break;
    case VK_UP:
      if (shift.Contains(ssAlt)) SetDroppedDown(!FDroppedDown);
      else SelectByUser(std::max(0, cur - 1));
      break;
    case VK_HOME:
      if (FStyle == csDropDown || FStyle == csSimple) return;
      SelectByUser(0);
      break;
    case VK_END:
      if (FStyle == csDropDown || FStyle == csSimple) return;
      SelectByUser(n - 1);
      break;
    case VK_PRIOR: SelectByUser(std::max(0, cur - page)); break;
    case VK_NEXT: SelectByUser(std::min(n - 1, cur < 0 ? page - 1 : cur + page)); break;
    case VK_F4: SetDroppedDown(!FDroppedDown); break;
    case VK_RETURN: case VK_ESCAPE:
      if (!FDroppedDown) return;
      SetDroppedDown(false);
      break;
    default: return;
  }
  key = 0;
}

void TComboBox::KeyPress(char16_t& key) {
  TWinControl::KeyPress(key);
  if (key == 0 || key == u'\r' || key == 0x1B) return;
  if (FStyle == csDropDown || FStyle == csSimple) {
    std::string t = Text();
    if (key == 0x08) {
      while (!t.empty()) {
        unsigned char c = static_cast<unsigned char>(t.back());
        t.pop_back();
        if ((c & 0xC0) != 0x80) break;
      }
    } else if (key >= 0x20) {
      if (FMaxLength > 0 && static_cast<int>(rtl::Utf8ToUtf16(t).size()) >= FMaxLength) return;
      t += rtl::Utf16ToUtf8(std::u16string(1, key));
    } else {
      return;
    }
    SetText(t);
    if (OnChange) OnChange(this);
    return;
  }
  // A list-only combo box jumps to the next item starting with the typed letter.
  if (key < 0x20 || key >= 0x80) return;
  int n = FItems->Count();
  char c = static_cast<char>(std::tolower(static_cast<int>(key)));
  for (int k = 1; k <= n; ++k) {
    int i = (FItemIndex + k + n) % n;
    std::string s = FItems->Strings(i);
    if (!s.empty() && std::tolower(static_cast<unsigned char>(s[0])) == c) {
      SelectByUser(i);
      return;
    }
  }
}

void TComboBox::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TWinControl::MouseUp(button, shift, x, y);
  if (button != mbLeft) return;
  if (FDroppedDown && y >= Height()) {
    // A click in the open list below the control.
    int row = (y - Height()) / FItemHeight;
    if (row < std::min(FDropDownCount, FItems->Count())) {
      int first = std::max(0, std::min(FItemIndex, FItems->Count() - FDropDownCount));
      SetDroppedDown(false);
      SelectByUser(first + row);
    }
    return;
  }
  if (x >= 0 && y >= 0 && x < Width() && y < Height()) SetDroppedDown(!FDroppedDown);
}

void TComboBox::PaintControl(TCanvas& canvas) {
  DrawFrame(canvas, {0, 0, Width(), Height()}, Enabled() ? Color() : clBtnFace, Focused());
  int bw = Height() - 2;
  TRect arrow{Width() - bw - 1, 1, Width() - 1, Height() - 1};
  canvas.Brush()->SetColor(clBtnFace);
  canvas.FillRect(arrow);
  int cx = arrow.Left + arrow.Width() / 2, cy = arrow.Top + arrow.Height() / 2;
  canvas.Brush()->SetColor(clWindowText);
  canvas.Pen()->SetColor(clWindowText);
  canvas.Polygon({{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}});
  TRect t{4, 0, arrow.Left - 2, Height()};
  bool ownerDraw = (FStyle == csOwnerDrawFixed || FStyle == csOwnerDrawVariable) && OnDrawItem;
  if (ownerDraw && FItemIndex >= 0) {
    OnDrawItem(this, FItemIndex, t, TOwnerDrawState{odComboBoxEdit});
  } else {
    canvas.Font()->Assign(Font());
    if (!Enabled()) canvas.Font()->SetColor(clGrayText);
    canvas.Brush()->SetStyle(bsClear);
    if (Text().empty() && !FTextHint.empty()) {
      canvas.Font()->SetColor(clGrayText);
      canvas.DrawText(FTextHint, t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    } else {
      canvas.DrawText(Text(), t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
  }
  if (!FDroppedDown) return;
  // The open list hangs below the control; the parent's clip may cut it, as a rendered form shows it.
  int rows = std::min(FDropDownCount, FItems->Count());
  int first = std::max(0, std::min(FItemIndex, FItems->Count() - FDropDownCount));
  TRect list{0, Height(), Width(), Height() + rows * FItemHeight + 2};
  DrawFrame(canvas, list, clWindow, false);
  for (int r = 0; r < rows; ++r) {
    int i = first + r;
    TRect row{1, Height() + 1 + r * FItemHeight, Width() - 1, Height() + 1 + (r + 1) * FItemHeight};
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(i == FItemIndex ? clHighlight : clWindow);
    canvas.FillRect(row);
    canvas.Font()->Assign(Font());
    canvas.Font()->SetColor(i == FItemIndex ? clHighlightText : clWindowText);
    canvas.Brush()->SetStyle(bsClear);
    row.Left += 3;
    canvas.DrawText(FItems->Strings(i), row, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
}

// ---- list boxes ----------------------------------------------------------------------------------------

void TListBoxStrings::Check(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
}

TListBoxStrings::TItem& TListBoxStrings::Item(int index) {
  Check(index);
  return FItems[static_cast<size_t>(index)];
}

const TListBoxStrings::TItem& TListBoxStrings::Item(int index) const {
  Check(index);
  return FItems[static_cast<size_t>(index)];
}

std::string TListBoxStrings::Get(int index) const { return Item(index).Text; }

void TListBoxStrings::Put(int index, const std::string& s) {
  Item(index).Text = s;
  Changed();
}

void* TListBoxStrings::Objects(int index) const { return Item(index).Object; }

void TListBoxStrings::PutObject(int index, void* object) { Item(index).Object = object; }

int TListBoxStrings::AddObject(const std::string& s, void* object) {
  int index = Count();
  if (FSorted) {
    auto it = std::upper_bound(FItems.begin(), FItems.end(), s,
                               [this](const std::string& v, const TItem& i) { return CompareStrings(v, i.Text) < 0; });
    index = static_cast<int>(it - FItems.begin());
  }
  TItem item;
  item.Text = s;
  item.Object = object;
  FItems.insert(FItems.begin() + index, item);
  Changed();
  return index;
}

void TListBoxStrings::Insert(int index, const std::string& s) { InsertObject(index, s, nullptr); }

void TListBoxStrings::InsertObject(int index, const std::string& s, void* object) {
  if (index < 0 || index > Count()) IndexError(index);
  TItem item;
  item.Text = s;
  item.Object = object;
  FItems.insert(FItems.begin() + index, item);
  Changed();
}

void TListBoxStrings::Delete(int index) {
  Check(index);
  FItems.erase(FItems.begin() + index);
  Changed();
}

void TListBoxStrings::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

void TListBoxStrings::Exchange(int index1, int index2) {
  Check(index1);
  Check(index2);
  std::swap(FItems[static_cast<size_t>(index1)], FItems[static_cast<size_t>(index2)]);
  Changed();
}

void TListBoxStrings::SetSorted(bool v) {
  if (v == FSorted) return;
  FSorted = v;
  if (!v) return;
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const TItem& a, const TItem& b) { return CompareStrings(a.Text, b.Text) < 0; });
  Changed();
}

void TListBoxStrings::SetUpdateState(bool updating) {
  if (!updating) Changed();
}

void TListBoxStrings::Changed() {
  if (UpdateCount() == 0 && FOwner) FOwner->ItemsChanged();
}

TCustomListBox::TCustomListBox(TComponent* owner)
    : TCustomControl(owner), FItems(std::make_unique<TListBoxStrings>(this)) {
  SetControlStyle(ControlStyle() - TControlStyle{csClickEvents});
  SetBounds(0, 0, 121, 97);
  SetTabStop(true);
  SetColor(clWindow);
}

TCustomListBox::~TCustomListBox() = default;

void TCustomListBox::SetItems(const rtl::TStrings* items) {
  if (items) FItems->Assign(*items);
  else FItems->Clear();
}

void TCustomListBox::SetStyle(TListBoxStyle v) {
  FStyle = v;
  ItemsChanged();
}

int TCustomListBox::Count() const { return IsVirtual() ? FCount : FItems->Count(); }

void TCustomListBox::SetCount(int v) {
  FCount = std::max(0, v);
  FVirtualSelected.assign(static_cast<size_t>(FCount), false);
  ItemsChanged();
}

std::string TCustomListBox::ItemText(int index) {
  if (!IsVirtual()) return FItems->Strings(index);
  std::string data;
  if (OnData) OnData(this, index, data);
  return data;
}

void TCustomListBox::ItemsChanged() {
  int n = Count();
  if (FItemIndex >= n) FItemIndex = -1;
  if (FAnchor >= n) FAnchor = -1;
  FTopIndex = std::clamp(FTopIndex, 0, std::max(0, n - 1));
  Invalidate();
}

void TCustomListBox::SetItemIndex(int v) {
  if (v < -1 || v >= Count()) v = -1;
  if (FMultiSelect) {
    ClearSelection();
    if (v >= 0) SetSelected(v, true);
  }
  FItemIndex = v;
  FAnchor = v;
  if (v >= 0) MakeVisible(v);
  Invalidate();
}

void TCustomListBox::SetMultiSelect(bool v) {
  if (v == FMultiSelect) return;
  // The focused item stays, and stays selected, whichever way the mode changes.
  int index = FItemIndex;
  if (FMultiSelect)
    for (int i = 0; i < Count(); ++i) SetSelected(i, false);
  FMultiSelect = v;
  FItemIndex = index;
  if (v && index >= 0) SetSelected(index, true);
  Invalidate();
}

bool TCustomListBox::Selected(int index) const {
  CheckIndex(index);
  if (!FMultiSelect) return index == FItemIndex;
  if (IsVirtual()) return FVirtualSelected[static_cast<size_t>(index)];
  return FItems->Item(index).Selected;
}

void TCustomListBox::SetSelected(int index, bool v) {
  CheckIndex(index);
  if (!FMultiSelect) {
    if (v) FItemIndex = index;
    else if (index == FItemIndex) FItemIndex = -1;
  } else if (IsVirtual()) {
    FVirtualSelected[static_cast<size_t>(index)] = v;
  } else {
    FItems->Item(index).Selected = v;
  }
  Invalidate();
}

int TCustomListBox::SelCount() const {
  if (!FMultiSelect) return FItemIndex >= 0 ? 1 : 0;
  int n = 0;
  for (int i = 0; i < Count(); ++i) n += Selected(i) ? 1 : 0;
  return n;
}

void TCustomListBox::ClearSelection() {
  if (!FMultiSelect) {
    FItemIndex = -1;
  } else {
    for (int i = 0; i < Count(); ++i) SetSelected(i, false);
  }
  Invalidate();
}

void TCustomListBox::SelectAll() {
  if (!FMultiSelect) return;
  for (int i = 0; i < Count(); ++i) SetSelected(i, true);
}

void TCustomListBox::Clear() {
  if (IsVirtual()) SetCount(0);
  else FItems->Clear();
  FItemIndex = -1;
}

void TCustomListBox::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TCustomListBox::SetItemHeight(int v) {
  FItemHeight = std::max(1, v);
  Invalidate();
}

int TCustomListBox::VisibleRows() const { return std::max(1, (Height() - 2 * Inset()) / FItemHeight); }

void TCustomListBox::SetBorderSingle(bool v) {
  if (v == FBorderSingle) return;
  FBorderSingle = v;
  Invalidate();
}

void TCustomListBox::SetTopIndex(int v) {
  FTopIndex = std::clamp(v, 0, std::max(0, Count() - 1));
  Invalidate();
}

void TCustomListBox::MakeVisible(int index) {
  if (index < FTopIndex) FTopIndex = index;
  else if (index >= FTopIndex + VisibleRows()) FTopIndex = index - VisibleRows() + 1;
}

TRect TCustomListBox::ItemRect(int index) const {
  int y = Inset() + (index - FTopIndex) * FItemHeight;
  return {Inset(), y, Width() - Inset(), y + FItemHeight};
}

int TCustomListBox::ItemAtPos(TPoint pos, bool existing) const {
  if (pos.X < 0 || pos.X >= Width() || pos.Y < Inset() || pos.Y >= Height() - Inset()) return existing ? -1 : Count();
  int i = FTopIndex + (pos.Y - Inset()) / FItemHeight;
  if (i < Count()) return i;
  return existing ? -1 : Count();
}

void TCustomListBox::UserSelect(int index, TShiftState shift, bool toggle) {
  int n = Count();
  if (n == 0 || index < 0) return;
  index = std::min(index, n - 1);
  std::vector<bool> before;
  for (int i = 0; i < n && FMultiSelect; ++i) before.push_back(Selected(i));
  int oldIndex = FItemIndex;
  if (!FMultiSelect) {
    FItemIndex = index;
  } else if (toggle) {
    SetSelected(index, !Selected(index));
    FItemIndex = index;
    FAnchor = index;
  } else if (shift.Contains(ssShift) && FExtendedSelect && FAnchor >= 0) {
    for (int i = 0; i < n; ++i) SetSelected(i, i >= std::min(FAnchor, index) && i <= std::max(FAnchor, index));
    FItemIndex = index;
  } else {
    for (int i = 0; i < n; ++i) SetSelected(i, i == index);
    FItemIndex = index;
    FAnchor = index;
  }
  if (!FMultiSelect) FAnchor = index;
  MakeVisible(index);
  Invalidate();
  bool changed = FItemIndex != oldIndex;
  for (int i = 0; i < static_cast<int>(before.size()) && !changed; ++i) changed = before[static_cast<size_t>(i)] != Selected(i);
  if (changed) Click();
}

void TCustomListBox::WndProc(TMessage& m) {
  if (m.Msg == WM_GETDLGCODE) {
    m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
    return;
  }
  TCustomControl::WndProc(m);
}

void TCustomListBox::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  int n = Count();
  if (n == 0) return;
  int cur = FItemIndex, page = std::max(1, VisibleRows() - 1);
  int target;
  switch (key) {
    case VK_DOWN: target = cur < 0 ? 0 : std::min(n - 1, cur + 1); break;
    case VK_UP: target = cur < 0 ? 0 : std::max(0, cur - 1); break;
    case VK_HOME: target = 0; break;
    case VK_END: target = n - 1; break;
    case VK_PRIOR: target = std::max(0, cur - page); break;
    case VK_NEXT: target = std::min(n - 1, (cur < 0 ? 0 : cur) + page); break;
    case VK_SPACE:
      if (FMultiSelect && cur >= 0) {
        UserSelect(cur, {}, true);
        key = 0;
      }
      return;
    default: return;
  }
  key = 0;
  if (FMultiSelect && shift.Contains(ssCtrl)) {
    // Ctrl moves the focus without touching the selection.
    FItemIndex = target;
    MakeVisible(target);
    Invalidate();
    return;
  }
  UserSelect(target, shift, false);
}

void TCustomListBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  if (CanFocus()) SetFocus();
  int i = ItemAtPos({x, y});
  if (i < 0) return;
  bool toggle = FMultiSelect && (shift.Contains(ssCtrl) || !FExtendedSelect);
  UserSelect(i, shift, toggle);
}

void TCustomListBox::DrawItem(int index, TRect rect, TOwnerDrawState state) {
  TCanvas* c = Canvas();
  bool ownerDraw = FStyle == lbOwnerDrawFixed || FStyle == lbOwnerDrawVariable || FStyle == lbVirtualOwnerDraw;
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(state.Contains(odSelected) ? clHighlight : Color());
  c->Font()->Assign(Font());
  if (state.Contains(odSelected)) c->Font()->SetColor(clHighlightText);
  if (state.Contains(odDisabled)) c->Font()->SetColor(clGrayText);
  if (ownerDraw && OnDrawItem) {
    OnDrawItem(this, index, rect, state);
    return;
  }
  c->FillRect(rect);
  c->Brush()->SetStyle(bsClear);
  TRect t = rect;
  t.Left += ContentLeft();
  c->DrawText(ItemText(index), t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void TCustomListBox::Paint() {
  TCanvas* c = Canvas();
  int saved = c->SaveDC();
  if (FBorderSingle) {
    DrawFrame(*c, {0, 0, Width(), Height()}, Enabled() ? Color() : clBtnFace, Focused());
    c->IntersectClipRect({1, 1, Width() - 1, Height() - 1});
  } else {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Enabled() ? Color() : clBtnFace);
    c->FillRect({0, 0, Width(), Height()});
  }
  for (int i = FTopIndex; i < Count(); ++i) {
    TRect r = ItemRect(i);
    if (r.Top >= Height() - Inset()) break;
    TOwnerDrawState state;
    if (Selected(i)) state.Include(odSelected);
    if (i == FItemIndex && Focused()) state.Include(odFocused);
    if (!Enabled()) state.Include(odDisabled);
    DrawItem(i, r, state);
    if (state.Contains(odFocused)) {
      c->Brush()->SetColor(clWindowFrame);
      c->FrameRect(r);
    }
  }
  c->RestoreDC(saved);
}

void TCheckListBox::SetState(int index, TCheckBoxState v) {
  Items()->Item(index).State = v;
  Invalidate();
}

void TCheckListBox::SetItemEnabled(int index, bool v) {
  Items()->Item(index).Enabled = v;
  Invalidate();
}

void TCheckListBox::CheckAll(TCheckBoxState state) {
  for (int i = 0; i < Items()->Count(); ++i) Items()->Item(i).State = state;
  Invalidate();
}

void TCheckListBox::ToggleByUser(int index) {
  if (index < 0 || index >= Items()->Count() || !ItemEnabled(index)) return;
  TCheckBoxState s = State(index);
  SetState(index, s == cbUnchecked ? cbChecked : s == cbChecked && FAllowGrayed ? cbGrayed : cbUnchecked);
  if (OnClickCheck) OnClickCheck(this);
}

void TCheckListBox::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_SPACE && !MultiSelect()) {
    TWinControl::KeyDown(key, shift);
    if (key == 0) return;
    ToggleByUser(ItemIndex());
    key = 0;
    return;
  }
  TCustomListBox::KeyDown(key, shift);
}

void TCheckListBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomListBox::MouseDown(button, shift, x, y);
  if (button == mbLeft && x < ContentLeft()) ToggleByUser(ItemAtPos({x, y}));
}

void TCheckListBox::DrawItem(int index, TRect rect, TOwnerDrawState state) {
  if (!ItemEnabled(index)) state.Include(odDisabled);
  TCustomListBox::DrawItem(index, rect, state);
  int size = std::min(13, rect.Height() - 2);
  TRect box{rect.Left + 3, rect.Top + (rect.Height() - size) / 2, rect.Left + 3 + size,
            rect.Top + (rect.Height() - size) / 2 + size};
  DrawCheckBox(*Canvas(), box, State(index), ItemEnabled(index) && Enabled());
}

// ---- group box -----------------------------------------------------------------------------------------

TCustomGroupBox::TCustomGroupBox(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls, csParentBackground});
  SetBounds(0, 0, 185, 105);
  SetParentColor(true);
}

void TCustomGroupBox::AdjustClientRect(TRect& rect) {
  TCustomControl::AdjustClientRect(rect);
  int h = TRecordingCanvas::LineHeight(*Font());
  rect.Top += h;
  rect.Inflate(-2, 0);
  rect.Bottom -= 2;
}

void TCustomGroupBox::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(Parent() && ParentColor() ? Parent()->Color() : Color());
  c->FillRect({0, 0, Width(), Height()});
  c->Font()->Assign(Font());
  int h = c->TextHeight("Ag");
  c->Brush()->SetColor(clBtnShadow);
  c->FrameRect({0, h / 2, Width(), Height()});
  if (Caption().empty()) return;
  std::string caption = StripHotkey(Caption());
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Parent() && ParentColor() ? Parent()->Color() : Color());
  c->FillRect({6, 0, 14 + c->TextWidth(caption), h});
  c->Brush()->SetStyle(bsClear);
  if (!Enabled()) c->Font()->SetColor(clGrayText);
  c->TextOut(10, 0, caption);
}

// ---- published properties ------------------------------------------------------------------------------

namespace {
const std::vector<std::string> kAlignmentNames = {"taLeftJustify", "taRightJustify", "taCenter"};
const std::vector<std::string> kCheckStateNames = {"cbUnchecked", "cbChecked", "cbGrayed"};

const TPropertyTable& ButtonTable() {
  static TPropertyTable t("TButton", &WinControlPropertyTable, &IsInstanceOf<TButton>,
                          {props::String<TButton>("Caption", &TControl::Caption, &TControl::SetCaption),
                           props::Boolean<TButton>("Default", &TButton::Default, &TButton::SetDefault),
                           props::Boolean<TButton>("Cancel", &TButton::Cancel, &TButton::SetCancel),
                           props::Integer<TButton>("ModalResult", &TButton::ModalResult, &TButton::SetModalResult,
                                                   "TModalResult")});
  return t;
}
const TPropertyTable& CheckBoxTable() {
  static TPropertyTable t(
      "TCustomCheckBox", &WinControlPropertyTable, &IsInstanceOf<TCustomCheckBox>,
      {props::String<TCustomCheckBox>("Caption", &TControl::Caption, &TControl::SetCaption),
       props::Boolean<TCustomCheckBox>("Checked", &TCustomCheckBox::Checked, &TCustomCheckBox::SetChecked),
       props::Enum<TCustomCheckBox>("State", "TCheckBoxState", kCheckStateNames, &TCustomCheckBox::State,
                                    &TCustomCheckBox::SetState),
       props::Boolean<TCustomCheckBox>("AllowGrayed", &TCustomCheckBox::AllowGrayed, &TCustomCheckBox::SetAllowGrayed),
       props::Enum<TCustomCheckBox>("Alignment", "TLeftRight", kAlignmentNames, &TCustomCheckBox::Alignment,
                                    &TCustomCheckBox::SetAlignment),
       props::Boolean<TCustomCheckBox>("WordWrap", &TCustomCheckBox::WordWrap, &TCustomCheckBox::SetWordWrap)});
  return t;
}
const TPropertyTable& LabelTable() {
  static TPropertyTable t(
      "TLabel", &ControlPropertyTable, &IsInstanceOf<TLabel>,
      {props::String<TLabel>("Caption", &TControl::Caption, &TControl::SetCaption),
       props::Boolean<TLabel>("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize),
       props::Boolean<TLabel>("WordWrap", &TLabel::WordWrap, &TLabel::SetWordWrap),
       props::Boolean<TLabel>("Transparent", &TLabel::Transparent, &TLabel::SetTransparent),
       props::Enum<TLabel>("Alignment", "TAlignment", kAlignmentNames, &TLabel::Alignment, &TLabel::SetAlignment),
       props::Enum<TLabel>("Layout", "TTextLayout", {"tlTop", "tlCenter", "tlBottom"}, &TLabel::Layout,
                           &TLabel::SetLayout),
       props::Enum<TLabel>("EllipsisPosition", "TEllipsisPosition",
                           {"epNone", "epPathEllipsis", "epEndEllipsis", "epWordEllipsis"}, &TLabel::EllipsisPosition,
                           &TLabel::SetEllipsisPosition),
       props::Boolean<TLabel>("ShowAccelChar", &TLabel::ShowAccelChar, &TLabel::SetShowAccelChar),
       props::Object<TLabel, TWinControl>("FocusControl", "TWinControl", &TLabel::FocusControl,
                                          &TLabel::SetFocusControl),
       props::Object<TLabel, TWinControl>("FocusControl", "TWinControl", &TLabel::FocusControl,
                                          &TLabel::SetFocusControl)});
  return t;
}
const TPropertyTable& LinkLabelTable() {
  static TPropertyTable t("TLinkLabel", &WinControlPropertyTable, &IsInstanceOf<TLinkLabel>,
                          {props::String<TLinkLabel>("Caption", &TControl::Caption, &TControl::SetCaption)});
  return t;
}
const TPropertyTable& StaticTextTable() {
  static TPropertyTable t(
      "TStaticText", &WinControlPropertyTable, &IsInstanceOf<TStaticText>,
      {props::String<TStaticText>("Caption", &TControl::Caption, &TControl::SetCaption),
       props::Enum<TStaticText>("Alignment", "TAlignment", kAlignmentNames, &TStaticText::Alignment,
                                &TStaticText::SetAlignment),
       props::Enum<TStaticText>("BorderStyle", "TStaticBorderStyle", {"sbsNone", "sbsSingle", "sbsSunken"},
                                &TStaticText::BorderStyle, &TStaticText::SetBorderStyle)});
  return t;
}
const TPropertyTable& EditTable() {
  static TPropertyTable t(
      "TCustomEdit", &WinControlPropertyTable, &IsInstanceOf<TCustomEdit>,
      {props::String<TCustomEdit>("Text", &TControl::Text, &TControl::SetText),
       props::String<TCustomEdit>("TextHint", &TCustomEdit::TextHint, &TCustomEdit::SetTextHint),
       props::Boolean<TCustomEdit>("ReadOnly", &TCustomEdit::ReadOnly, &TCustomEdit::SetReadOnly),
       props::Integer<TCustomEdit>("MaxLength", &TCustomEdit::MaxLength, &TCustomEdit::SetMaxLength),
       props::Integer<TCustomEdit>("PasswordChar", &TCustomEdit::PasswordChar, &TCustomEdit::SetPasswordChar, "Char"),
       props::Boolean<TCustomEdit>("NumbersOnly", &TCustomEdit::NumbersOnly, &TCustomEdit::SetNumbersOnly),
       props::Event("OnChange")});
  return t;
}
const TPropertyTable& MemoTable() {
  static TPropertyTable t(
      "TMemo", &EditTable, &IsInstanceOf<TMemo>,
      {props::Strings<TMemo>("Lines", &TMemo::Lines, &TMemo::SetLines),
       props::Enum<TMemo>("ScrollBars", "TScrollStyle", {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"},
                          &TMemo::ScrollBars, &TMemo::SetScrollBars),
       props::Boolean<TMemo>("WordWrap", &TMemo::WordWrap, &TMemo::SetWordWrap),
       props::Boolean<TMemo>("WantReturns", &TMemo::WantReturns, &TMemo::SetWantReturns),
       props::Boolean<TMemo>("WantTabs", &TMemo::WantTabs, &TMemo::SetWantTabs)});
  return t;
}
const TPropertyTable& ComboBoxTable() {
  static TPropertyTable t(
      "TComboBox", &WinControlPropertyTable, &IsInstanceOf<TComboBox>,
      {props::Enum<TComboBox>("Style", "TComboBoxStyle",
                              {"csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed", "csOwnerDrawVariable"},
                              &TComboBox::Style, &TComboBox::SetStyle),
       props::Strings<TComboBox>("Items", &TComboBox::Items, &TComboBox::SetItems),
       props::Integer<TComboBox>("ItemIndex", &TComboBox::ItemIndex, &TComboBox::SetItemIndex),
       props::String<TComboBox>("Text", &TControl::Text, &TControl::SetText),
       props::String<TComboBox>("TextHint", &TComboBox::TextHint, &TComboBox::SetTextHint),
       props::Boolean<TComboBox>("Sorted", &TComboBox::Sorted, &TComboBox::SetSorted),
       props::Integer<TComboBox>("DropDownCount", &TComboBox::DropDownCount, &TComboBox::SetDropDownCount),
       props::Event("OnChange")});
  return t;
}
const TPropertyTable& ListBoxTable() {
  static TPropertyTable t(
      "TCustomListBox", &WinControlPropertyTable, &IsInstanceOf<TCustomListBox>,
      {props::Enum<TCustomListBox>(
           "Style", "TListBoxStyle",
           {"lbStandard", "lbOwnerDrawFixed", "lbOwnerDrawVariable", "lbVirtual", "lbVirtualOwnerDraw"},
           &TCustomListBox::Style, &TCustomListBox::SetStyle),
       props::Strings<TCustomListBox>("Items", &TCustomListBox::Items, &TCustomListBox::SetItems),
       props::Integer<TCustomListBox>("ItemIndex", &TCustomListBox::ItemIndex, &TCustomListBox::SetItemIndex),
       props::Boolean<TCustomListBox>("MultiSelect", &TCustomListBox::MultiSelect, &TCustomListBox::SetMultiSelect),
       props::Boolean<TCustomListBox>("Sorted", &TCustomListBox::Sorted, &TCustomListBox::SetSorted),
       props::Integer<TCustomListBox>("ItemHeight", &TCustomListBox::ItemHeight, &TCustomListBox::SetItemHeight),
       props::Integer<TCustomListBox>("Count", &TCustomListBox::Count, &TCustomListBox::SetCount)});
  return t;
}
const TPropertyTable& GroupBoxTable() {
  static TPropertyTable t("TCustomGroupBox", &WinControlPropertyTable, &IsInstanceOf<TCustomGroupBox>,
                          {props::String<TCustomGroupBox>("Caption", &TControl::Caption, &TControl::SetCaption)});
  return t;
}
const bool kTables = (ButtonTable(), CheckBoxTable(), LabelTable(), LinkLabelTable(), StaticTextTable(), EditTable(),
                      MemoTable(), ComboBoxTable(), ListBoxTable(), GroupBoxTable(), true);
}  // namespace

namespace wintable {
bool ButtonStyleOf(const TWinControl* control, DWORD& style) {
  if (dynamic_cast<const TRadioButton*>(control)) style = BS_AUTORADIOBUTTON;
  else if (auto* check = dynamic_cast<const TCustomCheckBox*>(control))
    style = check->AllowGrayed() ? BS_AUTO3STATE : BS_AUTOCHECKBOX;
  else if (auto* button = dynamic_cast<const TButton*>(control))
    style = button->Default() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
  else
    return false;
  return true;
}
}  // namespace wintable

}  // namespace vcl

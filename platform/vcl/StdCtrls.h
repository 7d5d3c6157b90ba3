// Standard controls: buttons, check boxes, radio buttons, labels, edits, memos, combo boxes, list boxes and
// group boxes, with the VCL's firing rules and the keyboard behaviour forms rely on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rtl/Platform.h"
#include "rtl/StringList.h"
#include "rtl/Strings.h"
#include "vcl/Controls.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

class TCustomImageList;

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
using enum TAlignment;
enum class TTextLayout { tlTop, tlCenter, tlBottom };
using enum TTextLayout;
enum class TEllipsisPosition { epNone, epPathEllipsis, epEndEllipsis, epWordEllipsis };
using enum TEllipsisPosition;
enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
using enum TScrollStyle;
enum class TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
using enum TCheckBoxState;

enum class TOwnerDrawStateFlag {
  odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault, odHotLight, odInactive, odNoAccel,
  odNoFocusRect, odComboBoxEdit
};
using enum TOwnerDrawStateFlag;
using TOwnerDrawState = TSet<TOwnerDrawStateFlag>;

using TDrawItemEvent =
    rtl::TMethodPtr<void(TWinControl* control, int index, TRect rect, TOwnerDrawState state)>;
using TLBGetDataEvent = rtl::TMethodPtr<void(TWinControl* control, int index, std::string& data)>;

// "&File" -> "File"; "&&" stays one "&" (defined with the dialogs).
std::string StripHotkey(const std::string& caption);
// The accelerator character of a caption (lower case ASCII), 0 when none.
char GetHotkey(const std::string& caption);

// ---- buttons -------------------------------------------------------------------------------------------

class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* owner);
  // Enter presses the default button of the form, Escape its cancel button.
  bool Default() const { return FDefault; }
  void SetDefault(bool v);
  bool Cancel() const { return FCancel; }
  void SetCancel(bool v);
  // Clicking sets the parent form's ModalResult to this value when it is not mrNone.
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int v) { FModalResult = v; }
  void Click() override;
  void SetParent(TWinControl* parent) override;
  // The image ImageIndex of Images is drawn at the button's left, the caption centred in the rest; none for
  // no list or an index outside it. The list is not owned; its freeing clears it here.
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* v);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int v);

 protected:
  void WndProc(TMessage& message) override;
  void PaintControl(TCanvas& canvas) override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void Register();
  bool FDefault = false;
  bool FCancel = false;
  int FModalResult = 0;
  TCustomImageList* FImages = nullptr;
  int FImageIndex = -1;
};

// Check boxes and radio buttons: OnClick fires whenever the check state changes, from code or from the user.
class TCustomCheckBox : public TWinControl {
 public:
  explicit TCustomCheckBox(TComponent* owner);
  bool Checked() const { return FState == cbChecked; }
  virtual void SetChecked(bool v) { SetState(v ? cbChecked : cbUnchecked); }
  TCheckBoxState State() const { return FState; }
  void SetState(TCheckBoxState v);
  bool AllowGrayed() const { return FAllowGrayed; }
  void SetAllowGrayed(bool v) { FAllowGrayed = v; }
  // Where the text goes: taRightJustify (the default) puts it right of the box.
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v) { FAlignment = v; }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v) { FWordWrap = v; }
  // What a user's click does: unchecked -> checked -> grayed (AllowGrayed) -> unchecked.
  virtual void Toggle();

 protected:
  void WndProc(TMessage& message) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void PaintControl(TCanvas& canvas) override;
  virtual void PaintMark(TCanvas& canvas, const TRect& box);
  TCheckBoxState FState = cbUnchecked;

 private:
  bool FAllowGrayed = false;
  TAlignment FAlignment = taRightJustify;
  bool FWordWrap = false;
};

class TCheckBox : public TCustomCheckBox {
 public:
  explicit TCheckBox(TComponent* owner) : TCustomCheckBox(owner) {}
};

// Radio buttons with the same parent form one group: checking one unchecks the others (without their OnClick).
class TRadioButton : public TCustomCheckBox {
 public:
  explicit TRadioButton(TComponent* owner);
  void SetChecked(bool v) override;
  void Toggle() override { SetChecked(true); }

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void PaintMark(TCanvas& canvas, const TRect& box) override;
};

// ---- labels --------------------------------------------------------------------------------------------

class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* owner);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v) { FTransparent = v; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v) { FAlignment = v; }
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout v) { FLayout = v; }
  TEllipsisPosition EllipsisPosition() const { return FEllipsisPosition; }
  void SetEllipsisPosition(TEllipsisPosition v);
  bool ShowAccelChar() const { return FShowAccelChar; }
  void SetShowAccelChar(bool v);
  // The control the label's accelerator focuses; free-notified.
  TWinControl* FocusControl() const { return FFocusControl; }
  void SetFocusControl(TWinControl* control);
  // Alt + the accelerator (CM_DIALOGCHAR) focuses FocusControl; returns whether it did.
  bool DoAccelerator(char16_t ch);
  // With AutoSize the label takes the size its text needs (measured on its recording canvas); AutoSize is
  // ignored while an ellipsis position is set, which needs a fixed width.
  void AdjustBounds();
  void Notification(TComponent* component, TOperation operation) override;

 protected:
  void WndProc(TMessage& message) override;
  void Paint() override;
  void TextChanged() override { AdjustBounds(); }
  void Loaded() override {
    TGraphicControl::Loaded();
    AdjustBounds();
  }

 private:
  uint32_t DrawFlags() const;
  bool FAutoSize = true;
  bool FWordWrap = false;
  bool FTransparent = false;
  bool FShowAccelChar = true;
  TAlignment FAlignment = taLeftJustify;
  TTextLayout FLayout = tlTop;
  TEllipsisPosition FEllipsisPosition = epNone;
  TWinControl* FFocusControl = nullptr;
};

enum class TSysLinkType { sltURL, sltID };
using enum TSysLinkType;
using TSysLinkEvent = rtl::TMethodPtr<void(TObject* sender, const std::string& link, TSysLinkType linkType)>;

// A label whose caption holds <a href="...">links</a> (or <a id="...">): clicking a link's text fires
// OnLinkClick with the href (sltURL), the id (sltID), or the link's text when the tag has neither.
class TLinkLabel : public TCustomControl {
 public:
  struct TLink {
    std::string Text;
    std::string Link;
    TSysLinkType LinkType = sltURL;
    TRect Rect;  // where the link's text is drawn, client coordinates
  };
  explicit TLinkLabel(TComponent* owner);
  // The caption without its tags, as it shows.
  std::string PlainText() const;
  const std::vector<TLink>& Links();
  // The link under (x, y); -1 when none.
  int LinkAt(int x, int y);
  TSysLinkEvent OnLinkClick;

 protected:
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void TextChanged() override { FLayoutValid = false; }
  void Paint() override;

 private:
  struct TRun {
    std::string Text;
    int Link = -1;
  };
  void Layout();
  std::vector<TRun> FRuns;
  std::vector<TLink> FLinks;
  bool FLayoutValid = false;
};

enum class TStaticBorderStyle { sbsNone, sbsSingle, sbsSunken };
using enum TStaticBorderStyle;

class TStaticText : public TWinControl {
 public:
  explicit TStaticText(TComponent* owner);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v) { FAlignment = v; }
  TStaticBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TStaticBorderStyle v) { FBorderStyle = v; }
  TWinControl* FocusControl() const { return FFocusControl; }
  void SetFocusControl(TWinControl* control);
  void Notification(TComponent* component, TOperation operation) override;

 protected:
  void PaintControl(TCanvas& canvas) override;

 private:
  TAlignment FAlignment = taLeftJustify;
  TStaticBorderStyle FBorderStyle = sbsNone;
  TWinControl* FFocusControl = nullptr;
};

// ---- edits ---------------------------------------------------------------------------------------------

// The editing model shared by edits and memos. Positions and lengths count UTF-16 code units, as the
// Windows edit control does. Assigning Text fires OnChange; so does every edit the user makes.
class TCustomEdit : public TWinControl {
 public:
  explicit TCustomEdit(TComponent* owner);
  const std::string& TextHint() const { return FTextHint; }
  void SetTextHint(const std::string& v);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  // Limits what the user types or pastes (0: no limit); text set in code is kept whole.
  int MaxLength() const { return FMaxLength; }
  void SetMaxLength(int v) { FMaxLength = v < 0 ? 0 : v; }
  char16_t PasswordChar() const { return FPasswordChar; }
  void SetPasswordChar(char16_t v);
  // Refuses typed characters other than digits.
  bool NumbersOnly() const { return FNumbersOnly; }
  void SetNumbersOnly(bool v) { FNumbersOnly = v; }

  int SelStart() const { return FSelStart; }
  void SetSelStart(int v);
  int SelLength() const { return FSelLength; }
  void SetSelLength(int v);
  std::string SelText() const;
  // Replaces the selection as typing would (ReadOnly and MaxLength do not apply), firing OnChange.
  void SetSelText(const std::string& v);
  void SelectAll();
  void ClearSelection() { SetSelText(""); }
  int GetTextLen() const { return static_cast<int>(rtl::Utf16Length(Text())); }
  bool Modified() const { return FModified; }
  void SetModified(bool v) { FModified = v; }
  void SetText(const std::string& v) override;

  TNotifyEvent OnChange;

 protected:
  void WndProc(TMessage& message) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void TextChanged() override;
  virtual void Change();
  // The typed text at the caret, honouring ReadOnly, MaxLength and NumbersOnly; false when refused.
  bool TypeText(const std::u16string& text);
  void MoveCaret(int pos, bool extend);
  // The moving end of the selection.
  int CaretPosition() const;
  void ReplaceRange(int start, int length, const std::u16string& with);
  // The text as it shows: password characters instead of the text.
  std::string DisplayText() const;
  void PaintFrame(TCanvas& canvas);
  bool FWantReturns = false;

 private:
  std::string FTextHint;
  bool FReadOnly = false;
  int FMaxLength = 0;
  char16_t FPasswordChar = 0;
  bool FNumbersOnly = false;
  int FSelStart = 0;
  int FSelLength = 0;
  int FAnchor = 0;  // the fixed end of a keyboard selection
  bool FModified = false;
  bool FSettingText = false;
};

class TEdit : public TCustomEdit {
 public:
  explicit TEdit(TComponent* owner) : TCustomEdit(owner) {}

 protected:
  void PaintControl(TCanvas& canvas) override;
};

class TCustomImageList;

// One of the two buttons inside a TButtonedEdit.
class TEditButton : public TPersistent {
 public:
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v) { FEnabled = v; }
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int v) { FImageIndex = v; }
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& v) { FHint = v; }

 private:
  bool FVisible = false;
  bool FEnabled = true;
  int FImageIndex = -1;
  std::string FHint;
};

class TButtonedEdit : public TEdit {
 public:
  explicit TButtonedEdit(TComponent* owner);
  ~TButtonedEdit() override;
  TEditButton* LeftButton() const { return FLeft.get(); }
  TEditButton* RightButton() const { return FRight.get(); }
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* images);
  // Client rectangles of the buttons (empty when hidden); each is as wide as the edit is high.
  TRect LeftButtonRect() const;
  TRect RightButtonRect() const;
  void Notification(TComponent* component, TOperation operation) override;
  TNotifyEvent OnLeftButtonClick;
  TNotifyEvent OnRightButtonClick;

 protected:
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void PaintControl(TCanvas& canvas) override;

 private:
  std::unique_ptr<TEditButton> FLeft;
  std::unique_ptr<TEditButton> FRight;
  TCustomImageList* FImages = nullptr;
};

class TMemo;

// A memo's lines: a view of its text, so changing a line changes Text (and fires OnChange).
class TMemoStrings : public rtl::TStrings {
 public:
  explicit TMemoStrings(TMemo* memo) : FMemo(memo) {}
  int Count() const override;
  void Put(int index, const std::string& s) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;

 protected:
  std::string Get(int index) const override;
  void SetUpdateState(bool updating) override;
  void SetLines(std::vector<rtl::TStringItem> items) override;

 private:
  TMemo* FMemo;
};

class TMemo : public TCustomEdit {
 public:
  explicit TMemo(TComponent* owner);
  ~TMemo() override;
  TMemoStrings* Lines() const { return FLines.get(); }
  void SetLines(const rtl::TStrings* lines);
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle v) { FScrollBars = v; }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v) { FWordWrap = v; }
  bool WantReturns() const { return FWantReturns; }
  void SetWantReturns(bool v) { FWantReturns = v; }
  bool WantTabs() const { return FWantTabs; }
  void SetWantTabs(bool v) { FWantTabs = v; }
  // The caret as (column, line), both from 0.
  TPoint CaretPos() const;
  void SetCaretPos(TPoint p);
  // The first line shown.
  int TopLine() const { return FTopLine; }
  int VisibleLineCount();
  // Held back while Lines is being updated; the one repaint comes with EndUpdate.
  void Invalidate() override;

 protected:
  friend class TMemoStrings;
  void WndProc(TMessage& message) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void TextChanged() override;
  void PaintControl(TCanvas& canvas) override;

 private:
  void SplitLines();
  void JoinLines();
  // Sets the text that FLineList already holds, without splitting it again.
  void SetJoinedText(const std::string& t);
  void ScrollCaretIntoView();
  // Position of the start of a line, in UTF-16 units.
  int LineStart(int line) const;
  // Position of (column, line), the column held within the line.
  int PositionOf(TPoint p) const;
  std::unique_ptr<TMemoStrings> FLines;
  std::vector<std::string> FLineList;
  TScrollStyle FScrollBars = ssNone;
  bool FWordWrap = true;
  bool FWantTabs = false;
  int FTopLine = 0;
  int FUpdating = 0;
  bool FJoining = false;
};

// ---- combo boxes and list boxes ------------------------------------------------------------------------

enum class TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
using enum TComboBoxStyle;

// Assigning ItemIndex or Text in code fires nothing; a user's choice fires OnClick, then OnSelect (or, without
// an OnSelect handler, OnChange); typing in the edit part fires OnChange.
class TComboBox : public TWinControl {
 public:
  explicit TComboBox(TComponent* owner);
  ~TComboBox() override;
  TComboBoxStyle Style() const { return FStyle; }
  void SetStyle(TComboBoxStyle v);
  rtl::TStringList* Items() const { return FItems.get(); }
  void SetItems(const rtl::TStrings* items);
  int ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int v);
  bool Sorted() const { return FItems->Sorted(); }
  void SetSorted(bool v) { FItems->SetSorted(v); }
  int DropDownCount() const { return FDropDownCount; }
  void SetDropDownCount(int v) { FDropDownCount = v < 1 ? 1 : v; }
  bool DroppedDown() const { return FDroppedDown; }
  void SetDroppedDown(bool v);
  int ItemHeight() const { return FItemHeight; }
  void SetItemHeight(int v) { FItemHeight = v < 1 ? 1 : v; }
  int MaxLength() const { return FMaxLength; }
  void SetMaxLength(int v) { FMaxLength = v; }
  const std::string& TextHint() const { return FTextHint; }
  void SetTextHint(const std::string& v) { FTextHint = v; }
  // Selects index as the user would (keyboard or the drop-down list): the user's events fire.
  void SelectByUser(int index);
  void Clear();
  void AddItem(const std::string& s, void* object) { FItems->AddObject(s, object); }
  void SetText(const std::string& v) override;

  TNotifyEvent OnChange;
  TNotifyEvent OnSelect;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;
  TDrawItemEvent OnDrawItem;

 protected:
  void WndProc(TMessage& message) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void PaintControl(TCanvas& canvas) override;

 private:
  void ItemsChanged();
  std::unique_ptr<rtl::TStringList> FItems;
  TComboBoxStyle FStyle = csDropDown;
  int FItemIndex = -1;
  int FDropDownCount = 8;
  bool FDroppedDown = false;
  int FItemHeight = 17;
  int FMaxLength = 0;
  std::string FTextHint;
  bool FSettingText = false;
};

enum class TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable, lbVirtual, lbVirtualOwnerDraw };
using enum TListBoxStyle;

class TCustomListBox;

// A list box's items: strings with objects, plus the per-item selection and check state that follows the
// items when they are inserted, deleted or sorted.
class TListBoxStrings : public rtl::TStrings {
 public:
  struct TItem {
    std::string Text;
    void* Object = nullptr;
    bool Selected = false;
    TCheckBoxState State = cbUnchecked;
    bool Enabled = true;
  };
  explicit TListBoxStrings(TCustomListBox* owner) : FOwner(owner) {}
  int Count() const override { return static_cast<int>(FItems.size()); }
  void Put(int index, const std::string& s) override;
  void* Objects(int index) const override;
  void PutObject(int index, void* object) override;
  int AddObject(const std::string& s, void* object) override;
  void Insert(int index, const std::string& s) override;
  void InsertObject(int index, const std::string& s, void* object) override;
  void Delete(int index) override;
  void Clear() override;
  void Exchange(int index1, int index2) override;
  bool Sorted() const { return FSorted; }
  void SetSorted(bool v);
  TItem& Item(int index);
  const TItem& Item(int index) const;

 protected:
  std::string Get(int index) const override;
  void SetUpdateState(bool updating) override;

 private:
  void Changed();
  void Check(int index) const;
  TCustomListBox* FOwner;
  std::vector<TItem> FItems;
  bool FSorted = false;
};

// Assigning ItemIndex in code fires nothing; a user's click or key that changes the selection fires OnClick.
class TCustomListBox : public TCustomControl {
 public:
  explicit TCustomListBox(TComponent* owner);
  ~TCustomListBox() override;
  TListBoxStrings* Items() const { return FItems.get(); }
  void SetItems(const rtl::TStrings* items);
  TListBoxStyle Style() const { return FStyle; }
  void SetStyle(TListBoxStyle v);
  bool IsVirtual() const { return FStyle == lbVirtual || FStyle == lbVirtualOwnerDraw; }
  // The item count: Items.Count, or for the virtual styles the Count set in code.
  int Count() const;
  void SetCount(int v);
  // The text of an item: from Items, or from OnData for the virtual styles.
  std::string ItemText(int index);
  int ItemIndex() const { return FItemIndex; }
  virtual void SetItemIndex(int v);
  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool v);
  bool ExtendedSelect() const { return FExtendedSelect; }
  void SetExtendedSelect(bool v) { FExtendedSelect = v; }
  bool Selected(int index) const;
  void SetSelected(int index, bool v);
  int SelCount() const;
  void ClearSelection();
  void SelectAll();
  bool Sorted() const { return FItems->Sorted(); }
  void SetSorted(bool v) { FItems->SetSorted(v); }
  int ItemHeight() const { return FItemHeight; }
  void SetItemHeight(int v);
  // The sunken 2-pixel frame (bsSingle); without it the rows fill the whole control (bsNone).
  bool BorderSingle() const { return FBorderSingle; }
  void SetBorderSingle(bool v);
  int TopIndex() const { return FTopIndex; }
  void SetTopIndex(int v);
  // Whole rows that fit.
  int VisibleRows() const;
  // The item at pos (client coordinates); -1 when none (existing = false gives Count past the last row).
  int ItemAtPos(TPoint pos, bool existing = true) const;
  TRect ItemRect(int index) const;
  void Clear();
  void AddItem(const std::string& s, void* object) { FItems->AddObject(s, object); }
  void ItemsChanged();

  TDrawItemEvent OnDrawItem;
  TLBGetDataEvent OnData;

 protected:
  void WndProc(TMessage& message) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void Paint() override;
  virtual void DrawItem(int index, TRect rect, TOwnerDrawState state);
  // A user's move of the focused item (keys, clicks): selects it and fires OnClick when something changed.
  void UserSelect(int index, TShiftState shift, bool toggle);
  virtual int ContentLeft() const { return 2; }
  int Inset() const { return FBorderSingle ? 2 : 0; }
  void MakeVisible(int index);
  void CheckIndex(int index) const;

 private:
  std::unique_ptr<TListBoxStrings> FItems;
  TListBoxStyle FStyle = lbStandard;
  int FCount = 0;
  int FItemIndex = -1;
  int FAnchor = -1;
  bool FMultiSelect = false;
  bool FExtendedSelect = true;
  int FItemHeight = 17;
  bool FBorderSingle = true;
  int FTopIndex = 0;
  std::vector<bool> FVirtualSelected;
};

class TListBox : public TCustomListBox {
 public:
  explicit TListBox(TComponent* owner) : TCustomListBox(owner) {}
};

// A list box with a check box before every item. Space or a click on the box toggles it and fires
// OnClickCheck; setting Checked or State in code fires nothing.
class TCheckListBox : public TCustomListBox {
 public:
  explicit TCheckListBox(TComponent* owner) : TCustomListBox(owner) {}
  bool Checked(int index) const { return Items()->Item(index).State == cbChecked; }
  void SetChecked(int index, bool v) { SetState(index, v ? cbChecked : cbUnchecked); }
  TCheckBoxState State(int index) const { return Items()->Item(index).State; }
  void SetState(int index, TCheckBoxState v);
  bool ItemEnabled(int index) const { return Items()->Item(index).Enabled; }
  void SetItemEnabled(int index, bool v);
  bool AllowGrayed() const { return FAllowGrayed; }
  void SetAllowGrayed(bool v) { FAllowGrayed = v; }
  void CheckAll(TCheckBoxState state);
  TNotifyEvent OnClickCheck;

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void DrawItem(int index, TRect rect, TOwnerDrawState state) override;
  int ContentLeft() const override { return 20; }

 private:
  void ToggleByUser(int index);
  bool FAllowGrayed = false;
};

// ---- group box -----------------------------------------------------------------------------------------

class TCustomGroupBox : public TCustomControl {
 public:
  explicit TCustomGroupBox(TComponent* owner);

 protected:
  void AdjustClientRect(TRect& rect) override;
  void Paint() override;
};

class TGroupBox : public TCustomGroupBox {
 public:
  explicit TGroupBox(TComponent* owner) : TCustomGroupBox(owner) {}
};

}  // namespace vcl
ZANT_PLATFORM_END

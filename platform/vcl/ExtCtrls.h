// Extra controls: panels (plain, grid and flow), radio groups, scroll boxes, bevels, shapes, splitters, paint
// boxes, images and timers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rtl/MainLoop.h"
#include "rtl/Platform.h"
#include "vcl/Controls.h"
#include "vcl/StdCtrls.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

enum class TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
using enum TBevelCut;

class TPanel : public TCustomControl {
 public:
  explicit TPanel(TComponent* owner);
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut v);
  TBevelCut BevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut v);
  int BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(int v);
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool v) { FShowCaption = v; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v) { FAlignment = v; }

 protected:
  void AdjustClientRect(TRect& rect) override;
  void Paint() override;

 private:
  TBevelCut FBevelOuter = bvRaised;
  TBevelCut FBevelInner = bvNone;
  int FBevelWidth = 1;
  bool FShowCaption = true;
  TAlignment FAlignment = taCenter;
};

class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* owner);
  ~TImage() override;
  TPicture* Picture() const { return FPicture.get(); }
  void SetPicture(const TPicture* p) { FPicture->Assign(p); }
  bool Stretch() const { return FStretch; }
  void SetStretch(bool v) { FStretch = v; }
  bool Center() const { return FCenter; }
  void SetCenter(bool v) { FCenter = v; }
  bool Proportional() const { return FProportional; }
  void SetProportional(bool v) { FProportional = v; }
  // Draws the picture without its background (bitmaps with alpha keep it anyway).
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v) { FTransparent = v; }
  // Where the picture is drawn inside the control.
  TRect DestRect() const;

 protected:
  void Paint() override;

 private:
  std::unique_ptr<TPicture> FPicture;
  bool FStretch = false;
  bool FCenter = false;
  bool FProportional = false;
  bool FTransparent = false;
};

// A group box of radio buttons built from Items; the buttons are child controls that carry the group's
// hint. Assigning ItemIndex in code checks the button and fires OnClick when the index changes, as a
// user's click does.
class TRadioGroup : public TCustomGroupBox {
 public:
  explicit TRadioGroup(TComponent* owner);
  ~TRadioGroup() override;
  rtl::TStringList* Items() const { return FItems.get(); }
  void SetItems(const rtl::TStrings* items);
  int ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int v);
  int Columns() const { return FColumns; }
  void SetColumns(int v);
  int ButtonCount() const { return static_cast<int>(FButtons.size()); }
  TRadioButton* Buttons(int index) const;
  void SetBounds(int left, int top, int width, int height) override;
  void SetEnabled(bool v) override;
  void SetHint(const std::string& v);
  void SetShowHint(bool v);

 protected:
  // An ItemIndex read from a form file checks its button without firing OnClick.
  void Loaded() override;

 private:
  void ButtonClicked(TObject* sender);
  void RebuildButtons();
  void ArrangeButtons();
  std::unique_ptr<rtl::TStringList> FItems;
  std::vector<TRadioButton*> FButtons;
  int FItemIndex = -1;
  int FColumns = 1;
  bool FUpdating = false;
};

enum class TScrollBarKind { sbHorizontal, sbVertical };
using enum TScrollBarKind;

class TScrollingWinControl;

// One scroll bar of a scroll box. Range is the extent of the content; Position runs from 0 to
// Range - client size and moves the children.
class TControlScrollBar : public TPersistent {
 public:
  TControlScrollBar(TScrollingWinControl* control, TScrollBarKind kind) : FControl(control), FKind(kind) {}
  TScrollBarKind Kind() const { return FKind; }
  int Position() const { return FPosition; }
  void SetPosition(int v);
  int Range() const;
  void SetRange(int v);
  bool Visible() const { return FVisible; }
  void SetVisible(bool v);
  int Increment() const { return FIncrement; }
  void SetIncrement(int v) { FIncrement = v < 1 ? 1 : v; }
  // Shows: visible and the content is larger than the client area.
  bool IsScrollBarVisible() const;
  int ScrollPos() const { return FPosition; }

 private:
  friend class TScrollingWinControl;
  TScrollingWinControl* FControl;
  TScrollBarKind FKind;
  int FPosition = 0;
  int FRange = 0;
  bool FVisible = true;
  int FIncrement = 8;
};

inline constexpr int kScrollBarSize = 17;

class TScrollingWinControl : public TWinControl {
 public:
  explicit TScrollingWinControl(TComponent* owner);
  ~TScrollingWinControl() override;
  TControlScrollBar* HorzScrollBar() const { return FHorz.get(); }
  TControlScrollBar* VertScrollBar() const { return FVert.get(); }
  // With AutoScroll the ranges follow the children's extent.
  bool AutoScroll() const { return FAutoScroll; }
  void SetAutoScroll(bool v);
  // Scrolls so that control is fully visible.
  void ScrollInView(TControl* control);
  // The client area without the scroll bars that show.
  TRect ClientRect() const override;
  void ScrollBy(int dx, int dy);
  int ContentExtent(TScrollBarKind kind) const;
  // Also keeps the positions within the ranges: a removed or moved child may have shrunk them.
  void Invalidate() override;

 protected:
  friend class TControlScrollBar;
  void WndProc(TMessage& message) override;
  bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) override;
  void PaintControl(TCanvas& canvas) override;
  void AlignControls(TControl* aControl, TRect& rect) override;
  TRect BorderInsets() const;
  bool FBorder = false;

 private:
  std::unique_ptr<TControlScrollBar> FHorz;
  std::unique_ptr<TControlScrollBar> FVert;
  bool FAutoScroll = true;
  bool FClamping = false;
};

class TScrollBox : public TScrollingWinControl {
 public:
  explicit TScrollBox(TComponent* owner);
  bool BorderSingle() const { return FBorder; }
  void SetBorderSingle(bool v);
};

// ---- grid and flow panels ------------------------------------------------------------------------------

enum class TSizeStyle { ssAbsolute, ssPercent, ssAuto };
using enum TSizeStyle;

class TGridPanel;

struct TCellItem {
  TSizeStyle SizeStyle = ssPercent;
  double Value = 50;
};

// A panel split into columns and rows (absolute pixels, percentages of the rest, or the widest child);
// each child sits in one cell (with spans) and is placed there by its anchors or Align.
class TGridPanel : public TPanel {
 public:
  explicit TGridPanel(TComponent* owner);
  struct TControlItem {
    TControl* Control = nullptr;
    int Column = 0;
    int Row = 0;
    int ColumnSpan = 1;
    int RowSpan = 1;
  };
  int ColumnCount() const { return static_cast<int>(FColumns.size()); }
  int RowCount() const { return static_cast<int>(FRows.size()); }
  TCellItem& Column(int index);
  TCellItem& Row(int index);
  void AddColumn(TSizeStyle style, double value);
  void AddRow(TSizeStyle style, double value);
  void ClearColumns() { FColumns.clear(); }
  void ClearRows() { FRows.clear(); }
  // Places control in a cell (it becomes a child); a control that joins the panel otherwise takes the next
  // free cell, rows added as needed.
  void SetCell(TControl* control, int column, int row, int columnSpan = 1, int rowSpan = 1);
  const TControlItem* ControlItem(const TControl* control) const;
  TControl* ControlAt(int column, int row) const;
  // The rectangle of a cell in client coordinates.
  TRect CellRect(int column, int row) const;
  // Call after changing cell sizes.
  void UpdateLayout();

 protected:
  void AlignControls(TControl* aControl, TRect& rect) override;
  void Paint() override;

 private:
  std::vector<int> Sizes(const std::vector<TCellItem>& items, int total, bool columns) const;
  void SyncControls();
  std::vector<TCellItem> FColumns;
  std::vector<TCellItem> FRows;
  std::vector<TControlItem> FItems;
};

enum class TFlowStyle {
  fsLeftRightTopBottom, fsRightLeftTopBottom, fsLeftRightBottomTop, fsRightLeftBottomTop, fsTopBottomLeftRight,
  fsBottomTopLeftRight, fsTopBottomRightLeft, fsBottomTopRightLeft
};
using enum TFlowStyle;

// A panel that lays its visible children one after another, wrapping at its edge when AutoWrap.
class TFlowPanel : public TPanel {
 public:
  explicit TFlowPanel(TComponent* owner);
  TFlowStyle FlowStyle() const { return FFlowStyle; }
  void SetFlowStyle(TFlowStyle v);
  bool AutoWrap() const { return FAutoWrap; }
  void SetAutoWrap(bool v);

 protected:
  void AlignControls(TControl* aControl, TRect& rect) override;

 private:
  TFlowStyle FFlowStyle = fsLeftRightTopBottom;
  bool FAutoWrap = true;
};

// ---- graphic controls ----------------------------------------------------------------------------------

enum class TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
using enum TBevelShape;
enum class TBevelStyle { bsLowered, bsRaised };
using enum TBevelStyle;

class TBevel : public TGraphicControl {
 public:
  explicit TBevel(TComponent* owner);
  TBevelShape Shape() const { return FShape; }
  void SetShape(TBevelShape v);
  TBevelStyle Style() const { return FStyle; }
  void SetStyle(TBevelStyle v);

 protected:
  void Paint() override;

 private:
  TBevelShape FShape = bsBox;
  TBevelStyle FStyle = bsLowered;
};

enum class TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };
using enum TShapeType;

class TShape : public TGraphicControl {
 public:
  explicit TShape(TComponent* owner);
  ~TShape() override;
  TShapeType Shape() const { return FShape; }
  void SetShape(TShapeType v);
  TBrush* Brush() const { return FBrush.get(); }
  void SetBrush(const TBrush* b) { FBrush->Assign(b); }
  TPen* Pen() const { return FPen.get(); }
  void SetPen(const TPen* p) { FPen->Assign(p); }

 protected:
  void Paint() override;

 private:
  TShapeType FShape = stRectangle;
  std::unique_ptr<TBrush> FBrush;
  std::unique_ptr<TPen> FPen;
};

class TPaintBox : public TGraphicControl {
 public:
  explicit TPaintBox(TComponent* owner);
  TNotifyEvent OnPaint;

 protected:
  void Paint() override;
};

enum class TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };
using enum TResizeStyle;
using TCanResizeEvent = rtl::TMethodPtr<void(TObject* sender, int& newSize, bool& accept)>;

// Dragging the splitter resizes the control aligned next to it on the same side (the one it was aligned
// after); the size stays within MinSize and leaves MinSize for the rest.
class TSplitter : public TGraphicControl {
 public:
  explicit TSplitter(TComponent* owner);
  int MinSize() const { return FMinSize; }
  void SetMinSize(int v) { FMinSize = v < 1 ? 1 : v; }
  TResizeStyle ResizeStyle() const { return FResizeStyle; }
  void SetResizeStyle(TResizeStyle v) { FResizeStyle = v; }
  bool Beveled() const { return FBeveled; }
  void SetBeveled(bool v) { FBeveled = v; }
  // The control the splitter resizes now; nullptr when none.
  TControl* FindControl() const;
  TNotifyEvent OnMoved;
  TCanResizeEvent OnCanResize;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void Paint() override;

 private:
  void MoveTo(int delta);
  int FMinSize = 30;
  TResizeStyle FResizeStyle = rsPattern;
  bool FBeveled = false;
  bool FDragging = false;
  TPoint FDownPos;
  TControl* FControl = nullptr;
  int FStartSize = 0;
};

// Calls OnTimer on the main thread every Interval ms of rtl::Clock time while Enabled and OnTimer is set.
// The timer may be freed inside its own OnTimer.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t ms);
  TNotifyEvent OnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent handler);

 protected:
  virtual void Timer();

 private:
  void UpdateTimer();
  bool FEnabled = true;
  uint32_t FInterval = 1000;
  TNotifyEvent FOnTimer;
  HWND FWindow = nullptr;
  bool FRunning = false;
};

const TPropertyTable& PanelPropertyTable();

}  // namespace vcl
ZANT_PLATFORM_END

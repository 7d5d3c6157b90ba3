// Controls: TControl and TWinControl with geometry, the alignment layout, fonts and colours, messages and
// input, window handles, and painting to a canvas; TCustomControl and TGraphicControl for painted controls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Platform.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"
#include "vcl/Messages.h"
#include "vcl/Types.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

class TControl;
class TWinControl;
class TCustomHint;
class TCustomForm;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
using enum TAlign;
enum class TAnchorKind { akLeft, akTop, akRight, akBottom };
using enum TAnchorKind;
using TAnchors = TSet<TAnchorKind>;

enum class TShiftStateFlag { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using enum TShiftStateFlag;
using TShiftState = TSet<TShiftStateFlag>;
enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using enum TMouseButton;

// Positions and sizes of controls stay within -kMaxCoordinate..kMaxCoordinate: far beyond any screen, and far
// enough inside the Integer range that edges, the offsets of nested parents and screen points add up without
// overflowing. SetBounds keeps to it; the published position and size properties refuse what lies outside.
inline constexpr int kMaxCoordinate = 1000000;

// Raises ERangeError "<name> = <value> is out of range: positions and sizes lie within -1000000..1000000".
[[noreturn]] void RaiseCoordinateRange(const std::string& name, int64_t value);

// A published position or size property (Left, Width, ClientHeight ...) over a getter and setter of T.
template <class T, class G, class S>
TPropInfo CoordinateProp(const std::string& name, G get, S set) {
  TPropInfo p = props::Integer<T>(name, get, set);
  p.Set = [set, name](TObject* o, const TPropValue& v) {
    const int64_t n = std::get<int64_t>(v);
    if (n < -kMaxCoordinate || n > kMaxCoordinate) RaiseCoordinateRange(name, n);
    std::invoke(set, dynamic_cast<T*>(o), static_cast<int>(n));
  };
  return p;
}

enum class TStyleElement { seFont, seClient, seBorder };
using enum TStyleElement;
using TStyleElements = TSet<TStyleElement>;

using TCursor = int16_t;
inline constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                         crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                         crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crNo = -18,
                         crAppStart = -19, crHelp = -20, crHandPoint = -21, crSizeAll = -22;

enum class TControlStyleFlag {
  csAcceptsControls, csCaptureMouse, csDesignInteractive, csClickEvents, csFramed, csSetCaption, csOpaque,
  csDoubleClicks, csFixedWidth, csFixedHeight, csNoDesignVisible, csReplicatable, csNoStdEvents, csDisplayDragImage,
  csReflector, csActionClient, csMenuEvents, csNeedsBorderPaint, csParentBackground, csPannable, csAlignWithMargins,
  csGestures, csPaintBlackOpaqueOnGlass, csOverrideStylePaint
};
using enum TControlStyleFlag;
using TControlStyle = TSet<TControlStyleFlag>;

using TMouseEvent = rtl::TMethodPtr<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = rtl::TMethodPtr<void(TObject* sender, TShiftState shift, int x, int y)>;
using TMouseWheelEvent =
    rtl::TMethodPtr<void(TObject* sender, TShiftState shift, int wheelDelta, TPoint mousePos, bool& handled)>;
using TKeyEvent = rtl::TMethodPtr<void(TObject* sender, uint16_t& key, TShiftState shift)>;
using TKeyPressEvent = rtl::TMethodPtr<void(TObject* sender, char16_t& key)>;

// The record a CM_HINTSHOW message points to (LParam); a non-zero Result cancels the hint.
struct THintInfo {
  TControl* HintControl = nullptr;
  TPoint HintPos;  // screen coordinates of the hint window
  int HintMaxWidth = 0;
  TColor HintColor = clInfoBk;
  TRect CursorRect;  // client coordinates of HintControl
  TPoint CursorPos;  // client coordinates of HintControl
  int ReshowTimeout = 0;
  int HideTimeout = 0;
  std::string HintStr;
  void* HintData = nullptr;
};

// The platform rule for hint texts: the part before the first "|" is the short hint (the title), the part
// after it the long hint (the description). Without "|" the whole text is the title and the description is
// empty.
std::string GetShortHint(const std::string& hint);
std::string GetLongHint(const std::string& hint);

// Margins of a control (default 3 on every side) and padding of a container (default 0).
class TMargins : public TPersistent {
 public:
  explicit TMargins(TControl* control, int defaultValue = 3);
  void Assign(const TPersistent* source) override;
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Right() const { return FRight; }
  int Bottom() const { return FBottom; }
  void SetLeft(int v) { SetBounds(v, FTop, FRight, FBottom); }
  void SetTop(int v) { SetBounds(FLeft, v, FRight, FBottom); }
  void SetRight(int v) { SetBounds(FLeft, FTop, v, FBottom); }
  void SetBottom(int v) { SetBounds(FLeft, FTop, FRight, v); }
  void SetBounds(int left, int top, int right, int bottom);
  TControl* Control() const { return FControl; }
  TNotifyEvent OnChange;

 private:
  TControl* FControl;
  int FLeft, FTop, FRight, FBottom;
};

class TPadding : public TMargins {
 public:
  explicit TPadding(TControl* control) : TMargins(control, 0) {}
};

// Limits of a control's size; 0 means no limit. Applied whenever the control is sized.
class TSizeConstraints : public TPersistent {
 public:
  explicit TSizeConstraints(TControl* control) : FControl(control) {}
  void Assign(const TPersistent* source) override;
  int MinWidth() const { return FMinWidth; }
  int MinHeight() const { return FMinHeight; }
  int MaxWidth() const { return FMaxWidth; }
  int MaxHeight() const { return FMaxHeight; }
  void SetMinWidth(int v);
  void SetMinHeight(int v);
  void SetMaxWidth(int v);
  void SetMaxHeight(int v);
  void Apply(int& width, int& height) const;

 private:
  void Changed();
  TControl* FControl;
  int FMinWidth = 0, FMinHeight = 0, FMaxWidth = 0, FMaxHeight = 0;
};

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;
  void BeforeDestruction() override;

  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* parent);
  bool HasParent() const override { return FParent != nullptr; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* parent) override;
  void SetName(const std::string& name) override;
  void Notification(TComponent* component, TOperation operation) override;

  // ---- geometry ----
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
  // Moves and sizes the control (each value kept within kMaxCoordinate), then lets the parent realign; OnResize
  // when the size changed.
  virtual void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const { return {FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
  // (0, 0, ClientWidth, ClientHeight).
  virtual TRect ClientRect() const;
  int ClientWidth() const { return ClientRect().Width(); }
  int ClientHeight() const { return ClientRect().Height(); }
  void SetClientWidth(int w) { SetWidth(w + FWidth - ClientWidth()); }
  void SetClientHeight(int h) { SetHeight(h + FHeight - ClientHeight()); }
  // The screen position of the client area's top-left corner.
  virtual TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;
  TPoint ClientToParent(TPoint p, const TWinControl* parent = nullptr) const;

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign align);
  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors anchors);
  TSizeConstraints* Constraints() const { return FConstraints.get(); }
  void SetConstraints(const TSizeConstraints* c) { FConstraints->Assign(c); }
  TMargins* Margins() const { return FMargins.get(); }
  void SetMargins(const TMargins* m) { FMargins->Assign(m); }
  bool AlignWithMargins() const { return FAlignWithMargins; }
  void SetAlignWithMargins(bool v);

  // 96 unless set; a control without its own value takes its parent's.
  int CurrentPPI() const;
  void SetCurrentPPI(int ppi) { FCurrentPPI = ppi; }
  int ScaleValue(int value) const { return MulDiv(value, CurrentPPI(), 96); }

  // ---- state ----
  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible here and in every parent up to a top-level window that is visible.
  virtual bool Showing() const;
  virtual bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool v);

  const std::string& Caption() const { return FText; }
  void SetCaption(const std::string& v) { SetText(v); }
  const std::string& Text() const { return FText; }
  virtual void SetText(const std::string& v);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& v) { FHint = v; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool v);
  bool ParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool v);
  // The custom hint that shows this control's hint: its own, else (with ParentCustomHint) its parent's.
  TCustomHint* CustomHint() const;
  void SetCustomHint(TCustomHint* hint);
  bool ParentCustomHint() const { return FParentCustomHint; }
  void SetParentCustomHint(bool v) { FParentCustomHint = v; }

  TFont* Font() const { return FFont.get(); }
  void SetFont(const TFont* font) { FFont->Assign(font); }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool v);
  TColor Color() const { return FColor; }
  void SetColor(TColor c);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool v);
  bool ParentBackground() const { return FControlStyle.Contains(csParentBackground); }
  void SetParentBackground(bool v);
  TStyleElements StyleElements() const { return FStyleElements; }
  void SetStyleElements(TStyleElements v);
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor c);
  // A TPopupMenu (Menus); free-notified.
  TComponent* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TComponent* menu);
  TControlStyle ControlStyle() const { return FControlStyle; }
  void SetControlStyle(TControlStyle s) { FControlStyle = s; }
  // Holds the mouse capture (GetCapture answers this control's window, or its parent's for a windowless
  // control). A control with csCaptureMouse takes it on a left button press and gives it back on the release.
  bool MouseCapture() const;
  void SetMouseCapture(bool v);

  // ---- messages ----
  // The message procedure; a unit may replace it and chain to the value it replaced.
  TWndMethod WindowProc;
  LRESULT Perform(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT Perform(TMessage& message);

  // ---- painting ----
  // Marks the control for painting (PaintRequests counts the calls, for tests).
  virtual void Invalidate();
  // Paints at once: painted controls into their own recording Canvas, whose operations tests can read.
  virtual void Repaint();
  void Refresh() { Repaint(); }
  void Update() {}
  int PaintRequests() const { return FPaintRequests; }
  // Paints this control (and, for windowed controls, its children) with its top-left corner at (x, y).
  virtual void PaintTo(TCanvas& canvas, int x, int y);

  void BringToFront();
  void SendToBack();

  virtual void Click();
  virtual void DblClick();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TMouseWheelEvent OnMouseWheel;
  TNotifyEvent OnResize;

 protected:
  friend class TWinControl;
  virtual void WndProc(TMessage& message);
  // Messages nobody handled.
  virtual void DefaultHandler(TMessage& message);
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos);
  virtual void Resize();
  virtual void ChangeScale(int, int) {}
  // Paints the control's own area with (0, 0) as its top-left corner; clip and viewport are set.
  virtual void PaintControl(TCanvas& canvas);
  virtual void TextChanged() {}
  virtual void VisibleChanging() {}
  void RequestAlign();
  TWinControl* FParent = nullptr;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;

 private:
  void ParentFontChanged();
  void ParentColorChanged();
  void ParentShowHintChanged(bool self);
  void FontChanged(TObject* sender);
  void UpdateAnchorRules();
  void AnchorMove(int parentClientWidth, int parentClientHeight);
  friend void AlignControlsIn(TWinControl* parent, TControl* aControl, TRect& rect);

  TAlign FAlign = alNone;
  TAnchors FAnchors{akLeft, akTop};
  std::unique_ptr<TMargins> FMargins;
  std::unique_ptr<TSizeConstraints> FConstraints;
  bool FAlignWithMargins = false;
  // The explicit bounds and the parent's client size when they were set, for anchoring.
  TRect FAnchorBounds;
  TSize FAnchorParentSize;
  bool FAnchorValid = false;
  int FCurrentPPI = 0;
  bool FVisible = true;
  bool FEnabled = true;
  std::string FText;
  std::string FHint;
  bool FShowHint = false;
  bool FParentShowHint = true;
  TCustomHint* FCustomHint = nullptr;
  bool FParentCustomHint = true;
  std::unique_ptr<TFont> FFont;
  bool FParentFont = true;
  TColor FColor = clWindow;
  bool FParentColor = false;
  TStyleElements FStyleElements{seFont, seClient, seBorder};
  TCursor FCursor = crDefault;
  TComponent* FPopupMenu = nullptr;
  TControlStyle FControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  int FPaintRequests = 0;
  bool FFontChanging = false;
};

// Window styles as CreateParams fills them.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                       WS_MINIMIZE = 0x20000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                       WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000, WS_MAXIMIZE = 0x01000000,
                       WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000,
                       WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000, WS_SYSMENU = 0x00080000,
                       WS_THICKFRAME = 0x00040000, WS_TABSTOP = 0x00010000, WS_MINIMIZEBOX = 0x00020000,
                       WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001, WS_EX_TOPMOST = 0x00000008, WS_EX_TOOLWINDOW = 0x00000080,
                       WS_EX_WINDOWEDGE = 0x00000100, WS_EX_CLIENTEDGE = 0x00000200,
                       WS_EX_CONTROLPARENT = 0x00010000, WS_EX_APPWINDOW = 0x00040000, WS_EX_LAYERED = 0x00080000,
                       WS_EX_NOACTIVATE = 0x08000000;

// A window's own scroll bars (WS_VSCROLL, WS_HSCROLL), as SetScrollInfo sets them.
inline constexpr int SB_HORZ = 0, SB_VERT = 1;
inline constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8, SIF_TRACKPOS = 0x10,
                      SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
// The width of a vertical and the height of a horizontal window scroll bar (SM_CXVSCROLL, SM_CYHSCROLL).
inline constexpr int kWindowScrollBarSize = 17;
// The width of the sunken client edge (WS_EX_CLIENTEDGE) on each side (SM_CXEDGE).
inline constexpr int kClientEdgeWidth = 2;

struct SCROLLINFO {
  UINT cbSize = sizeof(SCROLLINFO);
  UINT fMask = 0;
  int nMin = 0;
  int nMax = 0;
  UINT nPage = 0;
  int nPos = 0;
  int nTrackPos = 0;
};

struct TCreateParams {
  std::string Caption;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  int X = 0, Y = 0, Width = 0, Height = 0;
  // The parent (child windows) or the owner (top-level windows).
  HWND WndParent = nullptr;
  // The class name windows report (GetClassName): the VCL class name unless a control sets another.
  std::string WinClassName;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;
  void BeforeDestruction() override;

  int ControlCount() const { return static_cast<int>(FControls.size()); }
  TControl* Controls(int index) const;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  bool ContainsControl(const TControl* control) const;
  // The topmost visible child at pos (client coordinates); nullptr when none.
  TControl* ControlAtPos(TPoint pos, bool allowDisabled = false, bool allowWinControls = true) const;
  TControl* FindChildControl(const std::string& name) const;
  // Sends message to every child control until one sets a non-zero Result.
  void Broadcast(TMessage& message);

  TPadding* Padding() const { return FPadding.get(); }
  void SetPadding(const TPadding* p) { FPadding->Assign(p); }
  void DisableAlign() { ++FAlignLevel; }
  void EnableAlign();
  // Lays out the aligned and anchored children again.
  void Realign();

  // ---- windows ----
  // Creates the window on first use (after the parent's); valid until the control is destroyed or the
  // window is recreated.
  HWND Handle();
  bool HandleAllocated() const { return FHandle != nullptr; }
  void HandleNeeded() { Handle(); }
  // The window to parent a top-level control to (a window of another module or process).
  HWND ParentWindow() const { return FParentWindow; }
  void SetParentWindow(HWND hwnd);
  void RecreateWnd();
  bool Enabled() const override;
  // Window-level enabling (EnableWindow): modal loops disable the other top-level windows with it.
  void EnableWindowInternal(bool enabled);
  bool WindowEnabled() const { return FWindowEnabled; }
  // Top-level windows only: the screen rectangle including the frame.
  virtual TRect WindowRectOnScreen() const;

  // ---- focus ----
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool v) { FTabStop = v; }
  int TabOrder() const;
  void SetTabOrder(int order);
  virtual bool CanFocus() const;
  // Raises EInvalidOperation "Cannot focus a disabled or invisible window" as the VCL does.
  virtual void SetFocus();
  bool Focused() const;

  bool DoubleBuffered() const { return FDoubleBuffered; }
  void SetDoubleBuffered(bool v) { FDoubleBuffered = v; }

  // ---- the window's style and its own scroll bars ----
  // The styles CreateParams gave the window at its creation (0 before there is one).
  DWORD WindowStyle() const { return FWindowStyle; }
  DWORD WindowExStyle() const { return FWindowExStyle; }
  // The non-client room the window's styles take: the sunken client edge, the scroll bars it shows.
  TRect StyleInsets() const;
  // SetScrollInfo and GetScrollInfo of bar (SB_VERT, SB_HORZ): the fields fMask names. A bar that cannot
  // scroll (its range not larger than a page) hides, or shows disabled with SIF_DISABLENOSCROLL. Returns the
  // position, kept within min .. max - page + 1.
  int SetScrollInfo(int bar, const SCROLLINFO& info, bool redraw);
  bool GetScrollInfo(int bar, SCROLLINFO& info) const;
  // The bar is shown (its style is set and it was not hidden) / it can scroll.
  bool ScrollBarShown(int bar) const;
  bool ScrollBarEnabled(int bar) const;

  void SetBounds(int left, int top, int width, int height) override;
  void SetVisible(bool v) override;
  void SetEnabled(bool v) override;
  void SetText(const std::string& v) override;
  void PaintTo(TCanvas& canvas, int x, int y) override;

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

 protected:
  friend class TControl;
  friend class TCustomForm;
  void WndProc(TMessage& message) override;
  virtual void CreateParams(TCreateParams& params);
  virtual void CreateWnd();
  virtual void DestroyWnd();
  virtual void CreateHandle();
  virtual void DestroyHandle();
  virtual void AlignControls(TControl* aControl, TRect& rect);
  virtual void AdjustClientRect(TRect& rect);
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void KeyUp(uint16_t& key, TShiftState shift);
  virtual void KeyPress(char16_t& key);
  virtual void DoEnter();
  virtual void DoExit();
  void PaintControl(TCanvas& canvas) override;
  // Pushes the control's state into the window table (text, bounds, visibility, enabling).
  void UpdateWindowInfo();
  void AlignControl(TControl* aControl);
  TRect NonClientInsets() const;
  virtual TRect FrameInsets() const { return {}; }
  // Paints the edge and scroll bars of the window's styles in window coordinates: through the style hook
  // registered for the control's class while an application style is active, else in the system's colours.
  void PaintNonClient(TCanvas& canvas);

 public:
  TRect ClientRect() const override;
  TPoint ClientOrigin() const override;

 protected:

 private:
  friend class TControl;
  void MainWndProc(TMessage& message);
  void CreateChildHandles();
  bool HandleKeyMessage(TMessage& message);

  std::vector<TControl*> FControls;  // z-order: last is topmost
  std::unique_ptr<TPadding> FPadding;
  int FAlignLevel = 0;
  bool FAlignPending = false;
  bool FAligning = false;
  HWND FHandle = nullptr;
  HWND FParentWindow = nullptr;
  bool FWindowEnabled = true;
  bool FTabStop = false;
  bool FDoubleBuffered = false;
  bool FDestroyingHandle = false;
  DWORD FWindowStyle = 0;
  DWORD FWindowExStyle = 0;
  struct TWindowScrollBar {
    int Min = 0, Max = 100, Page = 0, Pos = 0;
    bool Hidden = false;
  };
  TWindowScrollBar FScrollBars[2];

 public:
  // The process the window table gives this window and the windows below it: a form of another program that
  // lives in this process (the debugged application's) carries that program's id; 0 = this process.
  void SetWindowProcessId(DWORD pid);
  DWORD WindowProcessId() const;

 private:
  DWORD FWindowProcessId = 0;
};

// A windowed control that paints itself: Paint draws on Canvas.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* owner);
  ~TCustomControl() override;
  // The canvas being painted on inside Paint; otherwise the control's own recording canvas (for measuring,
  // and holding what Repaint drew).
  TCanvas* Canvas() const { return FPaintCanvas ? FPaintCanvas : FCanvas.get(); }
  TRecordingCanvas* RecordingCanvas() const { return FCanvas.get(); }
  void Repaint() override;

 protected:
  virtual void Paint() {}
  void PaintControl(TCanvas& canvas) override;

 private:
  std::unique_ptr<TRecordingCanvas> FCanvas;
  TCanvas* FPaintCanvas = nullptr;
};

// A control without a window that paints itself on its parent.
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* owner);
  ~TGraphicControl() override;
  TCanvas* Canvas() const { return FPaintCanvas ? FPaintCanvas : FCanvas.get(); }
  TRecordingCanvas* RecordingCanvas() const { return FCanvas.get(); }
  void Repaint() override;

 protected:
  virtual void Paint() {}
  void PaintControl(TCanvas& canvas) override;

 private:
  std::unique_ptr<TRecordingCanvas> FCanvas;
  TCanvas* FPaintCanvas = nullptr;
};

// The control holding the mouse capture; nullptr when none does (or a window without a control holds it).
TControl* GetCaptureControl();

// The form a control sits on (the top-most TCustomForm parent); nullptr when none.
TCustomForm* GetParentForm(const TControl* control, bool topForm = true);
// The windowed control behind a handle of this process's window table (main thread); nullptr otherwise.
TWinControl* FindControl(HWND hwnd);

// Input injection: what a user's mouse and keyboard would do, delivered as window messages through the
// control's WindowProc. Coordinates are the control's client coordinates.
namespace input {
void MouseMove(TControl* control, int x, int y, TShiftState shift = {});
void MouseDown(TControl* control, TMouseButton button, int x, int y, TShiftState shift = {});
void MouseUp(TControl* control, TMouseButton button, int x, int y, TShiftState shift = {});
// Down and up at (x, y).
void Click(TControl* control, int x, int y, TMouseButton button = mbLeft, TShiftState shift = {});
void DblClick(TControl* control, int x, int y);
void MouseLeave(TControl* control);
void MouseWheel(TControl* control, int wheelDelta, int x, int y, TShiftState shift = {});
void KeyDown(TWinControl* control, uint16_t key, TShiftState shift = {});
void KeyUp(TWinControl* control, uint16_t key, TShiftState shift = {});
void KeyPress(TWinControl* control, char16_t ch);
// KeyDown, KeyPress (for keys that type a character) and KeyUp.
void Key(TWinControl* control, uint16_t key, TShiftState shift = {});
void Scroll(TWinControl* control, bool vertical, int code, int pos = 0);
// The control the mouse was last over (CM_MOUSEENTER/CM_MOUSELEAVE follow it).
TControl* MouseControl();
}  // namespace input

// The shift state the headless keyboard reports for the message being handled.
TShiftState KeyboardStateToShiftState();
TShiftState KeyDataToShiftState(LPARAM keyData);

const TPropertyTable& ControlPropertyTable();
const TPropertyTable& WinControlPropertyTable();

}  // namespace vcl
ZANT_PLATFORM_END

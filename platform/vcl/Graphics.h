// Colours, fonts, brushes, pens, regions, the canvas interface with its recording and raster back-ends,
// and the graphics (TBitmap, PNG, JPEG, GIF, TPicture).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rtl/Platform.h"
#include "vcl/Classes.h"
#include "vcl/Types.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

// ---- colours -------------------------------------------------------------------------------------------

// $00BBGGRR for RGB colours; system colours are clSystemColor | COLOR_xxx and resolve through the active style.
using TColor = int32_t;

inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor SysColor(int index) { return static_cast<TColor>(0xFF000000u | static_cast<uint32_t>(index)); }

inline constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
                     COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7,
                     COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10,
                     COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13,
                     COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17,
                     COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
                     COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
                     COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28,
                     COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30, COLOR_ENDCOLORS = 31;

inline constexpr TColor clScrollBar = SysColor(COLOR_SCROLLBAR), clBackground = SysColor(COLOR_BACKGROUND),
                        clActiveCaption = SysColor(COLOR_ACTIVECAPTION),
                        clInactiveCaption = SysColor(COLOR_INACTIVECAPTION), clMenu = SysColor(COLOR_MENU),
                        clWindow = SysColor(COLOR_WINDOW), clWindowFrame = SysColor(COLOR_WINDOWFRAME),
                        clMenuText = SysColor(COLOR_MENUTEXT), clWindowText = SysColor(COLOR_WINDOWTEXT),
                        clCaptionText = SysColor(COLOR_CAPTIONTEXT), clActiveBorder = SysColor(COLOR_ACTIVEBORDER),
                        clInactiveBorder = SysColor(COLOR_INACTIVEBORDER),
                        clAppWorkSpace = SysColor(COLOR_APPWORKSPACE), clHighlight = SysColor(COLOR_HIGHLIGHT),
                        clHighlightText = SysColor(COLOR_HIGHLIGHTTEXT), clBtnFace = SysColor(COLOR_BTNFACE),
                        clBtnShadow = SysColor(COLOR_BTNSHADOW), clGrayText = SysColor(COLOR_GRAYTEXT),
                        clBtnText = SysColor(COLOR_BTNTEXT),
                        clInactiveCaptionText = SysColor(COLOR_INACTIVECAPTIONTEXT),
                        clBtnHighlight = SysColor(COLOR_BTNHIGHLIGHT), cl3DDkShadow = SysColor(COLOR_3DDKSHADOW),
                        cl3DLight = SysColor(COLOR_3DLIGHT), clInfoText = SysColor(COLOR_INFOTEXT),
                        clInfoBk = SysColor(COLOR_INFOBK), clHotLight = SysColor(COLOR_HOTLIGHT),
                        clGradientActiveCaption = SysColor(COLOR_GRADIENTACTIVECAPTION),
                        clGradientInactiveCaption = SysColor(COLOR_GRADIENTINACTIVECAPTION),
                        clMenuHighlight = SysColor(COLOR_MENUHILIGHT), clMenuBar = SysColor(COLOR_MENUBAR);

inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                        clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                        clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                        clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                        clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF, clMedGray = 0xA4A0A0,
                        clNone = 0x1FFFFFFF, clDefault = 0x20000000;

inline constexpr TColor RGB(int r, int g, int b) {
  return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline constexpr int GetRValue(TColor c) { return c & 0xFF; }
inline constexpr int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
inline constexpr int GetBValue(TColor c) { return (c >> 16) & 0xFF; }

// The RGB value of c: system colours through the active style (Styles.h), clNone and clDefault as black.
TColor ColorToRGB(TColor c);
// Windows' GetSysColor for the active style.
TColor GetSysColor(int index);

// ---- fonts, brushes, pens ------------------------------------------------------------------------------

class TGraphicsObject : public TPersistent {
 public:
  TNotifyEvent OnChange;

 protected:
  void Changed();
};

enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using enum TFontStyle;
using TFontStyles = TSet<TFontStyle>;

// Size in points and Height in pixels are two views of one value: Height = -MulDiv(Size, PixelsPerInch, 72).
// Defaults: "Segoe UI", Height -12 (9 points at 96 pixels per inch), clWindowText.
class TFont : public TGraphicsObject {
 public:
  TFont();
  void Assign(const TPersistent* source) override;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& name);
  int Size() const;
  void SetSize(int points);
  int Height() const { return FHeight; }
  void SetHeight(int pixels);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles style);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  // Changing it keeps Height, so Size follows, as the VCL does.
  int PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int ppi);
  bool Equals(const TFont& other) const;

 private:
  std::string FName = "Segoe UI";
  int FHeight = -12;
  TFontStyles FStyle;
  TColor FColor = clWindowText;
  int FPixelsPerInch = 96;
};

enum class TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
using enum TBrushStyle;

class TBrush : public TGraphicsObject {
 public:
  void Assign(const TPersistent* source) override;
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle style);

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
};

enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
using enum TPenStyle;
enum class TPenMode { pmCopy, pmNot, pmXor };
using enum TPenMode;

class TPen : public TGraphicsObject {
 public:
  void Assign(const TPersistent* source) override;
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  int Width() const { return FWidth; }
  void SetWidth(int width);
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle style);
  TPenMode Mode() const { return FMode; }
  void SetMode(TPenMode mode);

 private:
  TColor FColor = clBlack;
  int FWidth = 1;
  TPenStyle FStyle = psSolid;
  TPenMode FMode = pmCopy;
};

// ---- regions -------------------------------------------------------------------------------------------

// A union of rectangles, rounded rectangles and polygons, in device coordinates (as GDI regions).
class TRegion {
 public:
  enum class TShapeKind { Rect, RoundRect, Polygon };
  struct TShape {
    TShapeKind Kind = TShapeKind::Rect;
    TRect Bounds;
    int EllipseWidth = 0;  // round rectangles: the corner ellipse
    int EllipseHeight = 0;
    std::vector<TPoint> Points;  // polygons
  };

  static TRegion FromRect(const TRect& r);
  // As CreateRoundRectRgn: the corners are quarters of a w x h ellipse.
  static TRegion FromRoundRect(const TRect& r, int w, int h);
  static TRegion FromPolygon(const std::vector<TPoint>& points);

  void Union(const TRegion& other);
  void Offset(int dx, int dy);
  bool Empty() const { return FShapes.empty(); }
  TRect Bounds() const;
  bool Contains(TPoint p) const;
  const std::vector<TShape>& Shapes() const { return FShapes; }

 private:
  std::vector<TShape> FShapes;
};

// ---- canvas --------------------------------------------------------------------------------------------

inline constexpr uint32_t DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
                      DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40,
                      DT_NOCLIP = 0x100, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_EDITCONTROL = 0x2000,
                      DT_PATH_ELLIPSIS = 0x4000, DT_END_ELLIPSIS = 0x8000, DT_WORD_ELLIPSIS = 0x40000,
                      DT_HIDEPREFIX = 0x100000;

struct HDC__;
using HDC = HDC__*;

class TGraphic;

// The canvas interface. Coordinates are logical: device = logical + viewport origin. Rectangles exclude their
// right and bottom edges, and LineTo excludes its end point, as GDI does. TextOut fills the text's
// background with the brush unless the brush style is bsClear.
class TCanvas : public TPersistent {
 public:
  TCanvas();
  ~TCanvas() override;

  TFont* Font() const { return FFont.get(); }
  TBrush* Brush() const { return FBrush.get(); }
  TPen* Pen() const { return FPen.get(); }
  void SetFont(const TFont* font) { FFont->Assign(font); }
  TPoint PenPos() const { return FPenPos; }
  void SetPenPos(TPoint p) { FPenPos = p; }
  // A handle for the Windows-style calls (PrintWindow, SaveDC ...); valid while the canvas lives.
  HDC Handle() const;
  static TCanvas* FromHandle(HDC dc);

  virtual void FillRect(const TRect& r) = 0;
  virtual void FrameRect(const TRect& r) = 0;
  virtual void Rectangle(const TRect& r) = 0;
  void Rectangle(int x1, int y1, int x2, int y2) { Rectangle(TRect{x1, y1, x2, y2}); }
  virtual void RoundRect(const TRect& r, int ellipseWidth, int ellipseHeight) = 0;
  void RoundRect(int x1, int y1, int x2, int y2, int w, int h) { RoundRect(TRect{x1, y1, x2, y2}, w, h); }
  virtual void Ellipse(const TRect& r) = 0;
  void Ellipse(int x1, int y1, int x2, int y2) { Ellipse(TRect{x1, y1, x2, y2}); }
  virtual void Polygon(const std::vector<TPoint>& points) = 0;
  virtual void Polyline(const std::vector<TPoint>& points) = 0;
  void MoveTo(int x, int y) { FPenPos = {x, y}; }
  void LineTo(int x, int y);
  virtual void InvertRect(const TRect& r) = 0;
  virtual void FillRgn(const TRegion& rgn, const TBrush& brush) = 0;
  // Frames the inside of the region with a w x h border in the brush's colour.
  virtual void FrameRgn(const TRegion& rgn, const TBrush& brush, int w, int h) = 0;

  // Text of one line at (x, y) as its top-left corner; moves PenPos to the end of the text.
  void TextOut(int x, int y, const std::string& text);
  // TextOut clipped to r.
  void TextRect(const TRect& r, int x, int y, const std::string& text);
  virtual TSize TextExtent(const std::string& text) = 0;
  int TextWidth(const std::string& text) { return TextExtent(text).cx; }
  int TextHeight(const std::string& text) { return TextExtent(text).cy; }
  // As Windows' DrawText: returns the height of the text; with DT_CALCRECT only measures and sets r's right
  // edge to the widest line and its bottom edge to the last line. Word breaking breaks at spaces and line
  // breaks; a word wider than the rectangle stays whole. Without DT_NOPREFIX "&&" shows "&" and a single "&"
  // is dropped.
  int DrawText(const std::string& text, TRect& r, uint32_t format);

  void Draw(int x, int y, const TGraphic* graphic, uint8_t opacity = 255);
  void StretchDraw(const TRect& r, const TGraphic* graphic, uint8_t opacity = 255);

  virtual TColor Pixel(int x, int y) = 0;
  virtual void SetPixel(int x, int y, TColor color) = 0;

  // Clipping: IntersectClipRect takes logical coordinates, SelectClipRgn device coordinates (nullptr
  // removes every clip), as GDI.
  void IntersectClipRect(const TRect& r);
  void SelectClipRgn(const TRegion* rgn);
  // The clip's bounding box in logical coordinates; the whole canvas when nothing clips.
  TRect ClipRect() const;
  TPoint ViewportOrg() const { return FViewport; }
  // Returns the previous origin.
  TPoint SetViewportOrg(TPoint origin);
  int SaveDC();
  // n < 0 goes back that many states; returns false for an unknown state.
  bool RestoreDC(int n);

  // The device size; 0 x 0 for canvases that have none.
  virtual TSize DeviceSize() const = 0;

 protected:
  virtual void DoTextOut(int x, int y, const std::string& text) = 0;
  virtual void DoLineTo(TPoint from, TPoint to) = 0;
  virtual void DoDrawGraphic(const TRect& dest, const TGraphic& graphic, uint8_t opacity) = 0;
  // Called after the clip or the viewport changed.
  virtual void StateChanged() {}

  TPoint ToDevice(TPoint p) const { return {p.X + FViewport.X, p.Y + FViewport.Y}; }
  TRect ToDevice(const TRect& r) const {
    return {r.Left + FViewport.X, r.Top + FViewport.Y, r.Right + FViewport.X, r.Bottom + FViewport.Y};
  }
  // The device-space clip: both parts optional; the effective clip is their intersection.
  const std::optional<TRegion>& ClipRegion() const { return FClipRegion; }
  const std::optional<TRect>& ClipBox() const { return FClipBox; }

 private:
  struct TState {
    TPoint Viewport;
    std::optional<TRegion> ClipRegion;
    std::optional<TRect> ClipBox;
  };
  std::unique_ptr<TFont> FFont;
  std::unique_ptr<TBrush> FBrush;
  std::unique_ptr<TPen> FPen;
  TPoint FPenPos;
  TPoint FViewport;
  std::optional<TRegion> FClipRegion;
  std::optional<TRect> FClipBox;
  std::vector<TState> FSaved;
};

enum class TCanvasOpKind {
  FillRect, FrameRect, Rectangle, RoundRect, Ellipse, Polygon, Polyline, Line, InvertRect, FillRgn, FrameRgn,
  Text, Graphic, SetPixel
};

// One recorded drawing operation, in device coordinates, with the tools as they were.
struct TCanvasOp {
  TCanvasOpKind Kind = TCanvasOpKind::FillRect;
  TRect Rect;                  // the shape's rectangle; for text the text's extent; for lines the bounding box
  std::vector<TPoint> Points;  // polygons, polylines, lines (from, to)
  std::string Text;
  TColor BrushColor = clNone;
  TBrushStyle BrushStyle = bsSolid;
  TColor PenColor = clNone;
  int PenWidth = 0;
  TPenStyle PenStyle = psSolid;
  std::string FontName;
  int FontHeight = 0;
  TFontStyles FontStyle;
  TColor FontColor = clNone;
  std::optional<TRect> Clip;  // the clip's bounding box in device coordinates, when something clipped
  const TGraphic* Graphic = nullptr;
  uint8_t Opacity = 255;
};

// A canvas that draws nothing and records every operation, with fixed text metrics so that layout
// computes exact numbers. With h = |Font.Height| (at least 1):
//   every character (Unicode code point, spaces included) is (h + 1) / 2 pixels wide, whatever the font
//   name or style; the line height is h + h / 4. An empty text is 0 wide and one line high.
class TRecordingCanvas : public TCanvas {
 public:
  explicit TRecordingCanvas(TSize deviceSize = {0, 0}) : FSize(deviceSize) {}

  static int GlyphWidth(const TFont& font);
  static int LineHeight(const TFont& font);

  const std::vector<TCanvasOp>& Ops() const { return FOps; }
  void Clear() { FOps.clear(); }
  // Texts drawn, in order (a convenience for tests).
  std::vector<std::string> Texts() const;

  void FillRect(const TRect& r) override;
  void FrameRect(const TRect& r) override;
  void Rectangle(const TRect& r) override;
  void RoundRect(const TRect& r, int ellipseWidth, int ellipseHeight) override;
  void Ellipse(const TRect& r) override;
  void Polygon(const std::vector<TPoint>& points) override;
  void Polyline(const std::vector<TPoint>& points) override;
  void InvertRect(const TRect& r) override;
  void FillRgn(const TRegion& rgn, const TBrush& brush) override;
  void FrameRgn(const TRegion& rgn, const TBrush& brush, int w, int h) override;
  TSize TextExtent(const std::string& text) override;
  TColor Pixel(int x, int y) override;
  void SetPixel(int x, int y, TColor color) override;
  TSize DeviceSize() const override { return FSize; }

 protected:
  void DoTextOut(int x, int y, const std::string& text) override;
  void DoLineTo(TPoint from, TPoint to) override;
  void DoDrawGraphic(const TRect& dest, const TGraphic& graphic, uint8_t opacity) override;

 private:
  TCanvasOp& Add(TCanvasOpKind kind, const TRect& deviceRect);
  TSize FSize;
  std::vector<TCanvasOp> FOps;
};

// ---- graphics ------------------------------------------------------------------------------------------

class TBitmap;

// A bitmap handle as Windows calls pass it: it holds a bitmap of its own until DeleteObject frees it.
struct HBITMAP__;
using HBITMAP = HBITMAP__*;

class TGraphic : public TPersistent {
 public:
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  bool Empty() const { return Width() <= 0 || Height() <= 0; }
  virtual std::unique_ptr<TGraphic> Clone() const = 0;
  // The pixels to draw (straight or premultiplied as the bitmap's AlphaFormat says); nullptr when empty.
  virtual const TBitmap* Pixels() const = 0;
  // Raise EInvalidGraphic for data the class cannot read and EFOpenError/EFCreateError for files; a failed
  // load leaves the graphic as it was.
  virtual void LoadFromBytes(const std::vector<uint8_t>& data) = 0;
  virtual std::vector<uint8_t> SaveToBytes() const = 0;
  void LoadFromFile(const std::string& path);
  // Written through a temporary file in the same folder and renamed over the target.
  void SaveToFile(const std::string& path) const;

  TNotifyEvent OnChange;

 protected:
  void Changed();
};

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
using enum TPixelFormat;
enum class TAlphaFormat { afIgnored, afDefined, afPremultiplied };
using enum TAlphaFormat;

// A top-down pixel buffer of 4 bytes per pixel in B, G, R, A order (also for pf24bit, whose alpha byte is
// ignored). Drawn with alpha when pf32bit and AlphaFormat is not afIgnored; switching AlphaFormat from
// afIgnored to afDefined premultiplies the pixels, as the VCL does. Saved as PNG.
class TBitmap : public TGraphic {
 public:
  TBitmap();
  TBitmap(int width, int height);
  ~TBitmap() override;
  void Assign(const TPersistent* source) override;

  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  void SetWidth(int w) { SetSize(w, FHeight); }
  void SetHeight(int h) { SetSize(FWidth, h); }
  // Keeps the overlapping pixels; new pixels are transparent black (white for pf24bit, as a new DIB).
  void SetSize(int width, int height);
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat format);
  TAlphaFormat AlphaFormat() const { return FAlphaFormat; }
  void SetAlphaFormat(TAlphaFormat format);
  bool HasAlpha() const { return FPixelFormat == pf32bit && FAlphaFormat != afIgnored; }

  // A raster canvas on the pixels (cairo + Pango); the same object until the bitmap is freed.
  TCanvas* Canvas();
  uint8_t* ScanLine(int row);
  const uint8_t* ScanLine(int row) const;
  int Stride() const { return FWidth * 4; }
  // RGB as TColor of the stored pixel; clNone outside the bitmap.
  TColor PixelColor(int x, int y) const;
  uint8_t PixelAlpha(int x, int y) const;
  void SetPixelColor(int x, int y, TColor color, uint8_t alpha = 255);

  std::unique_ptr<TGraphic> Clone() const override;
  const TBitmap* Pixels() const override { return Empty() ? nullptr : this; }
  // Hands the pixels over to a new handle that the caller owns (DeleteObject frees it), as the VCL's
  // ReleaseHandle; the bitmap is left empty. nullptr for an empty bitmap.
  HBITMAP ReleaseHandle();
  // PNG (and anything TPicture reads, converted to pf32bit).
  void LoadFromBytes(const std::vector<uint8_t>& data) override;
  std::vector<uint8_t> SaveToBytes() const override;

 private:
  friend class TRasterCanvas;
  void Premultiply();
  int FWidth = 0;
  int FHeight = 0;
  TPixelFormat FPixelFormat = pf24bit;
  TAlphaFormat FAlphaFormat = afIgnored;
  std::vector<uint8_t> FData;
  std::unique_ptr<TCanvas> FCanvas;
};

// The raster back-end: draws on a TBitmap with cairo, text with Pango. Font names are mapped to installed
// fonts: "Segoe UI", "Tahoma", "MS Sans Serif" and unknown names to DejaVu Sans; "Arial" and "Helvetica" to
// Liberation Sans; "Times New Roman" to Liberation Serif; "Courier New" to Liberation Mono; "Consolas",
// "Cascadia Code" and "Cascadia Mono" to DejaVu Sans Mono. A name ending in "Semibold" ("Segoe UI
// Semibold") draws the mapped family at that weight.
class TRasterCanvas : public TCanvas {
 public:
  explicit TRasterCanvas(TBitmap* target);
  ~TRasterCanvas() override;
  static std::string MapFontFamily(const std::string& name);

  void FillRect(const TRect& r) override;
  void FrameRect(const TRect& r) override;
  void Rectangle(const TRect& r) override;
  void RoundRect(const TRect& r, int ellipseWidth, int ellipseHeight) override;
  void Ellipse(const TRect& r) override;
  void Polygon(const std::vector<TPoint>& points) override;
  void Polyline(const std::vector<TPoint>& points) override;
  void InvertRect(const TRect& r) override;
  void FillRgn(const TRegion& rgn, const TBrush& brush) override;
  void FrameRgn(const TRegion& rgn, const TBrush& brush, int w, int h) override;
  // Plain text (Latin and script-neutral characters of the font itself) is measured from the advances of its
  // characters and the kerning of their pairs, each shaped once per font and thread; other text is shaped
  // whole. Either way the extent is the one a Pango layout of the text reports.
  TSize TextExtent(const std::string& text) override;
  // Measures every text with a layout of its own: the reference the faster measuring is checked against.
  void SetShapeEveryText(bool on);
  TColor Pixel(int x, int y) override;
  void SetPixel(int x, int y, TColor color) override;
  TSize DeviceSize() const override;

 protected:
  void DoTextOut(int x, int y, const std::string& text) override;
  void DoLineTo(TPoint from, TPoint to) override;
  void DoDrawGraphic(const TRect& dest, const TGraphic& graphic, uint8_t opacity) override;

 private:
  struct TImpl;
  TImpl& Impl();
  TBitmap* FTarget;
  std::unique_ptr<TImpl> FImpl;
};

// The width text takes when painted in font (in bold when asked) on the raster canvas. Layout that is measured
// with the fixed metrics of the recording canvas takes the larger of the two, so painted text is not cut.
// Main thread.
int PaintedTextWidth(const TFont& font, const std::string& text, bool bold = false);

// Decoded images: each keeps its pixels as a pf32bit TBitmap.
class TDecodedImage : public TGraphic {
 public:
  int Width() const override { return FBitmap.Width(); }
  int Height() const override { return FBitmap.Height(); }
  const TBitmap* Pixels() const override { return FBitmap.Empty() ? nullptr : &FBitmap; }
  TBitmap& Bitmap() { return FBitmap; }
  void Assign(const TPersistent* source) override;

 protected:
  TBitmap FBitmap;
};

class TPngImage : public TDecodedImage {
 public:
  std::unique_ptr<TGraphic> Clone() const override;
  void LoadFromBytes(const std::vector<uint8_t>& data) override;
  std::vector<uint8_t> SaveToBytes() const override;
};

class TJPEGImage : public TDecodedImage {
 public:
  std::unique_ptr<TGraphic> Clone() const override;
  void LoadFromBytes(const std::vector<uint8_t>& data) override;
  // Saved as PNG bytes: the stand-in does not encode JPEG.
  std::vector<uint8_t> SaveToBytes() const override;
};

// The first frame of a GIF, with its transparent colour as alpha 0.
class TGIFImage : public TDecodedImage {
 public:
  std::unique_ptr<TGraphic> Clone() const override;
  void LoadFromBytes(const std::vector<uint8_t>& data) override;
  std::vector<uint8_t> SaveToBytes() const override;
};

// The bitmap a handle holds; nullptr for nullptr and for a handle that was deleted or never made.
const TBitmap* BitmapFromHandle(HBITMAP handle);
// Frees the handle's bitmap. False for nullptr and for a handle that is not live, so deleting twice is harmless.
bool DeleteObject(HBITMAP handle);
// Handles made and not deleted yet.
size_t LiveBitmapHandles();

// PNG encoding of 32-bit pixels (straight alpha taken from a premultiplied or straight bitmap).
std::vector<uint8_t> EncodePng(const TBitmap& bitmap);

// Holds one graphic of any kind.
class TPicture : public TPersistent {
 public:
  TPicture();
  ~TPicture() override;
  void Assign(const TPersistent* source) override;

  TGraphic* Graphic() const { return FGraphic.get(); }
  // Takes a copy; nullptr clears the picture.
  void SetGraphic(const TGraphic* graphic);
  // The graphic as a TBitmap; replaces a graphic of another kind with an empty bitmap, as the VCL does.
  TBitmap* Bitmap();
  int Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int Height() const { return FGraphic ? FGraphic->Height() : 0; }
  // Chooses the class from the data's signature (PNG, JPEG, GIF), else from the extension; raises
  // EInvalidGraphic "Unknown picture file extension (.<ext>)" when neither is known.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

  TNotifyEvent OnChange;

 private:
  void Changed();
  std::unique_ptr<TGraphic> FGraphic;
};

}  // namespace vcl
ZANT_PLATFORM_END

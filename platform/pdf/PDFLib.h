// The component pack's PDF library over cairo's PDF surface and Pango: A4 pages, fonts by name, ARGB colours,
// wrapped text in rectangles, lines, and header, footer and page number repeated on every page.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/Method.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace pdf {

// A document that cannot be drawn or written; file errors keep their own classes (rtl/Files.h).
RTL_EXCEPTION(EPDFLibError, rtl::Exception);

// Lengths are points; positions are measured from the page's top-left corner, y growing downward.
struct TPointF {
  double X = 0;
  double Y = 0;
  bool operator==(const TPointF&) const = default;
};

struct TRectF {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
  double Width() const { return Right - Left; }
  double Height() const { return Bottom - Top; }
  bool operator==(const TRectF&) const = default;
};

// $AARRGGBB; an alpha of 0 draws nothing.
using TPDFColor = uint32_t;

enum TPDFFontStyle : uint8_t { fsBold = 1, fsItalic = 2 };
using TPDFFontStyles = uint8_t;

struct TPDFFont {
  std::string Name = "Arial";
  double Size = 10;
  TPDFFontStyles Style = 0;
  TPDFColor Color = 0xFF000000;
  bool operator==(const TPDFFont&) const = default;
};

struct TPDFStroke {
  TPDFColor Color = 0xFF000000;
  double Width = 1;
  bool operator==(const TPDFStroke&) const = default;
};

enum TPDFTextAlign : uint8_t { gtaLeading, gtaCenter, gtaTrailing };
enum TPDFPageSize : uint8_t { psA4 };
enum TPDFPageOrientation : uint8_t { poPortrait };

// What a drawing belongs to: the page's own content, or what the library repeats on every page.
enum TPDFPagePart : uint8_t { ppContent, ppHeader, ppFooter, ppPageNumber };

// The recorded form of a document: what each page drew, in order. The PDF file is rendered from it, and tests
// read it through TPDFRecorder.
struct TPDFTextOp {
  TPDFPagePart Part = ppContent;
  std::string Text;
  TRectF Rect;
  TPDFFont Font;
  TPDFTextAlign Alignment = gtaLeading;
};

struct TPDFLineOp {
  TPDFPagePart Part = ppContent;
  TPointF From;
  TPointF To;
  TPDFStroke Stroke;
};

using TPDFOp = std::variant<TPDFTextOp, TPDFLineOp>;

struct TPDFPage {
  std::vector<TPDFOp> Ops;
  std::vector<const TPDFTextOp*> Texts(TPDFPagePart part = ppContent) const;
  std::vector<const TPDFLineOp*> Lines(TPDFPagePart part = ppContent) const;
};

struct TPDFDocument {
  std::string FileName;
  double PageWidth = 0;
  double PageHeight = 0;
  bool EmbedFonts = true;
  std::vector<TPDFPage> Pages;
};

class TTMSFNCPDFLib;

// The drawing interface of one page. Font, alignment and stroke are state for the drawing calls that follow.
class TPDFGraphics {
 public:
  TPDFFont Font;
  TPDFTextAlign Alignment = gtaLeading;
  TPDFStroke Stroke;

  // Draws the text inside the rectangle, wrapping at its width; "\n" starts a new line. Lines that do not fit the
  // rectangle's height are left out and the last line shown ends in an ellipsis (the first line is always shown).
  // Raises EArgumentException for coordinates that are not finite or a font size that is not positive.
  void DrawText(const std::string& text, const TRectF& rect);
  // Raises EArgumentException for coordinates that are not finite or a negative stroke width.
  void DrawLine(const TPointF& from, const TPointF& to);

 private:
  friend class TTMSFNCPDFLib;
  TPDFDocument* FDocument = nullptr;
  size_t FPage = 0;
  TPDFPagePart FPart = ppContent;
  TPDFPage& Page();
};

class TTMSFNCPDFLib {
 public:
  // Called on every page, when the document ends, before the footer is drawn; clearing ADefaultDraw leaves the
  // footer text out. APageIndex counts from 0.
  using TBeforeDrawFooterEvent = rtl::TMethodPtr<void(TTMSFNCPDFLib* Sender, int APageIndex, const std::string& AFooter,
                                                      const TRectF& ARect, TPDFGraphics& AGraphics,
                                                      bool& ADefaultDraw)>;

  TPDFPageSize PageSize = psA4;
  TPDFPageOrientation PageOrientation = poPortrait;
  // Kept for callers that ask for it; cairo embeds a subset of every font it draws with, so the file shows the
  // same on every reader.
  bool EmbedFonts = true;

  std::string Header;
  TPDFTextAlign HeaderAlignment = gtaCenter;
  TPDFFont HeaderFont;
  std::string Footer;
  TPDFTextAlign FooterAlignment = gtaCenter;
  TPDFFont FooterFont;
  // Page numbers ("Page 1 of 3") are printed in the footer's rectangle on every page.
  TPDFTextAlign PageNumberAlignment = gtaTrailing;
  TPDFFont PageNumberFont;
  TBeforeDrawFooterEvent OnBeforeDrawFooter;

  TTMSFNCPDFLib();
  ~TTMSFNCPDFLib();
  TTMSFNCPDFLib(const TTMSFNCPDFLib&) = delete;
  TTMSFNCPDFLib& operator=(const TTMSFNCPDFLib&) = delete;

  // Starts a document that EndDocument writes to the file; raises EInvalidOperation while one is open and
  // EArgumentException for an empty name.
  void BeginDocument(const std::string& fileName);
  // Starts a page; later drawing goes to it.
  void NewPage();
  // The current page's graphics; EInvalidOperation before the first page.
  TPDFGraphics& Graphics();
  double PageWidth() const;
  double PageHeight() const;
  int PageCount() const;
  // Draws header, footer and page numbers on every page and writes the file through a temporary in the same
  // folder, so a failure leaves an existing file whole. The document is closed also when this raises.
  void EndDocument();

  // Where the library puts the repeated texts of a page.
  TRectF HeaderRect() const;
  TRectF FooterRect() const;

 private:
  void CheckOpen(const char* operation) const;
  void DrawRepeatedParts();

  bool FOpen = false;
  TPDFDocument FDocument;
  TPDFGraphics FGraphics;
};

// Renders a recorded document to PDF bytes with cairo and Pango; raises EPDFLibError when cairo fails.
std::string RenderPDF(const TPDFDocument& document);

// Font families as served on this system: Arial by Liberation Sans, and the other two metric-compatible pairs.
std::string PDFFontFamily(const std::string& name);

// While one lives, it receives a copy of every document that a TTMSFNCPDFLib writes (tests).
class TPDFRecorder {
 public:
  TPDFRecorder();
  ~TPDFRecorder();
  TPDFRecorder(const TPDFRecorder&) = delete;
  TPDFRecorder& operator=(const TPDFRecorder&) = delete;
  const std::vector<TPDFDocument>& Documents() const { return FDocuments; }
  // The last document written; EInvalidOperation when there is none.
  const TPDFDocument& Last() const;

 private:
  friend class TTMSFNCPDFLib;
  std::vector<TPDFDocument> FDocuments;
};

}  // namespace pdf
ZANT_PLATFORM_END

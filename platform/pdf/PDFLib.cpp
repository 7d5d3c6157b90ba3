// The document model of the PDF library: pages of recorded drawing, the repeated parts, writing and recorders.
#include "pdf/PDFLib.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "rtl/Files.h"
#include "rtl/Format.h"

namespace pdf {

namespace {

// A4 in points (210 mm x 297 mm).
constexpr double kA4Width = 595.2756;
// At 72 points to the inch: 297 / 25.4 x 72 = 841.8898.
constexpr double kA4Height = 841.8898;
// Header and footer sit this far from the top and bottom edge, between the side margins.
constexpr double kEdge = 24;
constexpr double kSide = 50;

// A 10-point font gives a line of 12.5 points.
double LineHeight(const TPDFFont& font) { return font.Size * 1.25; }

bool Finite(double v) { return std::isfinite(v); }

// Created on first use, so a recorder that is itself a static object can register during start-up.
std::mutex& RecordersLock() {
  static std::mutex lock;
  return lock;
}

// Hold RecordersLock while using the list. It does not own the recorders; each one enters and
// removes itself.
std::vector<TPDFRecorder*>& Recorders() {
  static std::vector<TPDFRecorder*> recorders;
  return recorders;
}

// Keeps the drawing order. The pointers lead into the page's own list, so drawing more on that
// page can invalidate them.
template <class Op>
std::vector<const Op*> OpsOf(const std::vector<TPDFOp>& ops, TPDFPagePart part) {
  std::vector<const Op*> result;
  for (const auto& op : ops)
    if (const Op* item = std::get_if<Op>(&op); item && item->Part == part) result.push_back(item);
  return result;
}

}  // namespace

std::vector<const TPDFTextOp*> TPDFPage::Texts(TPDFPagePart part) const { return OpsOf<TPDFTextOp>(Ops, part); }

std::vector<const TPDFLineOp*> TPDFPage::Lines(TPDFPagePart part) const { return OpsOf<TPDFLineOp>(Ops, part); }

// Looks the page up by index on each call, because adding a page can move the others in memory.
TPDFPage& TPDFGraphics::Page() {
  if (!FDocument || FPage >= FDocument->Pages.size()) throw rtl::EInvalidOperation("PDF: no page to draw on");
  return FDocument->Pages[FPage];
}

// The checks come before the page is touched, so a rejected call records nothing. NaN and infinity
// are refused along with a zero or negative font size.
void TPDFGraphics::DrawText(const std::string& text, const TRectF& rect) {
  if (!Finite(rect.Left) || !Finite(rect.Top) || !Finite(rect.Right) || !Finite(rect.Bottom))
    throw rtl::EArgumentException("PDF: text rectangle is not finite");
  if (!Finite(Font.Size) || Font.Size <= 0)
    throw rtl::EArgumentException("PDF: font size is not positive");
  Page().Ops.push_back(TPDFTextOp{FPart, text, rect, Font, Alignment});
}

void TPDFGraphics::DrawLine(const TPointF& from, const TPointF& to) {
  if (!Finite(from.X) || !Finite(from.Y) || !Finite(to.X) || !Finite(to.Y))
    throw rtl::EArgumentException("PDF: line end is not finite");
  // Unlike a font size, a width of zero is allowed.
  if (!Finite(Stroke.Width) || Stroke.Width < 0) throw rtl::EArgumentException("PDF: stroke width is negative");
  Page().Ops.push_back(TPDFLineOp{FPart, from, to, Stroke});
}

// The graphics object points at the FDocument member, so BeginDocument has to assign a new
// document in place.
TTMSFNCPDFLib::TTMSFNCPDFLib() { FGraphics.FDocument = &FDocument; }

TTMSFNCPDFLib::~TTMSFNCPDFLib() = default;

void TTMSFNCPDFLib::CheckOpen(const char* operation) const {
  if (!FOpen) throw rtl::EInvalidOperation(std::string("PDF: ") + operation + " without BeginDocument");
}

void TTMSFNCPDFLib::BeginDocument(const std::string& fileName) {
  if (FOpen) throw rtl::EInvalidOperation("PDF: a document is already open");
  if (fileName.empty()) throw rtl::EArgumentException("PDF: no file name for the document");
  // Drops the previous document, whose pages stay readable through PageCount until now.
  FDocument = TPDFDocument{};
  FDocument.FileName = fileName;
  FDocument.PageWidth = kA4Width;
  FDocument.PageHeight = kA4Height;
  FDocument.EmbedFonts = EmbedFonts;
  FGraphics.FPage = 0;
  FGraphics.FPart = ppContent;
  FOpen = true;
}

void TTMSFNCPDFLib::NewPage() {
  CheckOpen("NewPage");
  FDocument.Pages.emplace_back();
  // From here on drawing goes to the new page.
  FGraphics.FPage = FDocument.Pages.size() - 1;
}

TPDFGraphics& TTMSFNCPDFLib::Graphics() {
  CheckOpen("Graphics");
  if (FDocument.Pages.empty()) throw rtl::EInvalidOperation("PDF: Graphics before the first NewPage");
  return FGraphics;
}

double TTMSFNCPDFLib::PageWidth() const { return kA4Width; }

double TTMSFNCPDFLib::PageHeight() const { return kA4Height; }

int TTMSFNCPDFLib::PageCount() const { return int(FDocument.Pages.size()); }

TRectF TTMSFNCPDFLib::HeaderRect() const {
  return {kSide, kEdge, PageWidth() - kSide, kEdge + LineHeight(HeaderFont)};
}

// With a 10-point font the footer runs from 805.3898 to 817.8898, which is 24 points above the
// page's bottom edge.
TRectF TTMSFNCPDFLib::FooterRect() const {
  double bottom = PageHeight() - kEdge;
  return {kSide, bottom - LineHeight(FooterFont), PageWidth() - kSide, bottom};
}

void TTMSFNCPDFLib::DrawRepeatedParts() {
  // The total has to be known before the first "Page 1 of 3" is written, which is why these parts
  // are added at the end.
  const int count = PageCount();
  for (int i = 0; i < count; ++i) {
    FGraphics.FPage = size_t(i);
    TPDFPage& page = FDocument.Pages[size_t(i)];
    if (!Header.empty()) page.Ops.push_back(TPDFTextOp{ppHeader, Header, HeaderRect(), HeaderFont, HeaderAlignment});
    const TRectF footer = FooterRect();
    bool defaultDraw = true;
    if (OnBeforeDrawFooter) {
      // Marks what the handler draws as footer, so Texts and Lines do not report it as page
      // content.
      FGraphics.FPart = ppFooter;
      // The handler gets the page index from 0, while the printed number starts at 1. Clearing
      // defaultDraw suppresses the standard footer text but not the page number.
      OnBeforeDrawFooter(this, i, Footer, footer, FGraphics, defaultDraw);
      FGraphics.FPart = ppContent;
    }
    TPDFPage& drawn = FDocument.Pages[size_t(i)];
    if (defaultDraw && !Footer.empty())
      drawn.Ops.push_back(TPDFTextOp{ppFooter, Footer, footer, FooterFont, FooterAlignment});
    // Aligned with the footer's bottom edge, so both share a line and their alignments must keep
    // them apart.
    TRectF number{footer.Left, footer.Bottom - LineHeight(PageNumberFont), footer.Right, footer.Bottom};
    drawn.Ops.push_back(TPDFTextOp{ppPageNumber, rtl::Format("Page %d of %d", i + 1, count), number, PageNumberFont,
                                   PageNumberAlignment});
  }
}

void TTMSFNCPDFLib::EndDocument() {
  CheckOpen("EndDocument");
  // Closed before anything can fail: if writing throws, a new document can begin, but this one
  // cannot be ended again. A footer handler must draw with the graphics it is given, since
  // Graphics() now throws.
  FOpen = false;
  FGraphics.FPart = ppContent;
  // A PDF holds at least one page.
  if (FDocument.Pages.empty()) FDocument.Pages.emplace_back();
  DrawRepeatedParts();
  // Comes before the recorders, so they receive only documents that were written successfully.
  rtl::WriteFileAtomic(FDocument.FileName, RenderPDF(FDocument));
  std::lock_guard guard(RecordersLock());
  for (TPDFRecorder* recorder : Recorders()) recorder->FDocuments.push_back(FDocument);
}

TPDFRecorder::TPDFRecorder() {
  std::lock_guard guard(RecordersLock());
  Recorders().push_back(this);
}

TPDFRecorder::~TPDFRecorder() {
  std::lock_guard guard(RecordersLock());
  auto& list = Recorders();
  // Without this, a later EndDocument would write through a dangling pointer.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

const TPDFDocument& TPDFRecorder::Last() const {
  if (FDocuments.empty()) throw rtl::EInvalidOperation("PDF: no document was recorded");
  return FDocuments.back();
}

}  // namespace pdf

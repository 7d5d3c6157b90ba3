// Rendering a recorded document with cairo's PDF surface and Pango.
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>

#include "pdf/PDFLib.h"
#include "rtl/Strings.h"

namespace pdf {

namespace {

// Turns the recorded operations of a document into PDF bytes held in memory. RenderPDF opens a
// cairo PDF surface that writes into a string, walks the pages in order and hands each operation
// to one TPageRenderer, which reuses a single Pango layout and gives it a new font, size and text
// for each drawing. The cairo and Pango handles sit in unique_ptr with custom deleters, so an
// exception from CheckStatus still releases them. The bytes are complete only after the surface
// has been finished without an error.
template <class T, void (*Free)(T*)>
struct TFree {
  void operator()(T* p) const {
    if (p) Free(p);
  }
};
using TSurface = std::unique_ptr<cairo_surface_t, TFree<cairo_surface_t, cairo_surface_destroy>>;
using TContext = std::unique_ptr<cairo_t, TFree<cairo_t, cairo_destroy>>;
using TFontDesc = std::unique_ptr<PangoFontDescription, TFree<PangoFontDescription, pango_font_description_free>>;

struct TUnref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
using TLayout = std::unique_ptr<PangoLayout, TUnref>;
using TPangoContext = std::unique_ptr<PangoContext, TUnref>;

// cairo calls this repeatedly while it writes; closure is the string whose address RenderPDF
// passed when it created the surface.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

double Alpha(TPDFColor c) { return ((c >> 24) & 0xFF) / 255.0; }

// Each channel is scaled from 0..255 to 0..1, so 0xFF3366CC becomes 0.2, 0.4, 0.8 with alpha 1.
// cairo takes the channels here without premultiplied alpha.
void SetColor(cairo_t* cr, TPDFColor c) {
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, Alpha(c));
}

// cairo keeps the first error in the context or surface and ignores later drawing, so one check
// after a batch of calls finds it.
void CheckStatus(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS)
    throw EPDFLibError(std::string("PDF: ") + what + ": " + cairo_status_to_string(status));
}

// Pango refuses text that is not UTF-8; broken sequences become U+FFFD instead of losing the whole text.
std::string ValidUtf8(const std::string& text) {
  if (g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

PangoAlignment PangoAlign(TPDFTextAlign align) {
  switch (align) {
    case gtaCenter:
      return PANGO_ALIGN_CENTER;
    case gtaTrailing:
      return PANGO_ALIGN_RIGHT;
    case gtaLeading:
      break;
  }
  return PANGO_ALIGN_LEFT;
}

class TPageRenderer {
 public:
  explicit TPageRenderer(cairo_t* cr) : FCr(cr), FContext(pango_cairo_create_context(cr)) {
    // Unhinted metrics and unrounded positions: the layout on paper is the one of the font's design.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    // The context takes a copy of the options, so they can be destroyed right after.
    pango_cairo_context_set_font_options(FContext.get(), options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(FContext.get(), FALSE);
    FLayout.reset(pango_layout_new(FContext.get()));
    pango_layout_set_wrap(FLayout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_ellipsize(FLayout.get(), PANGO_ELLIPSIZE_END);
    // A break inside a word must not add a hyphen: the texts are names, versions and identifiers.
    PangoAttrList* attrs = pango_attr_list_new();
    // The list takes over the attribute, and the layout then holds its own reference to the list;
    // only the reference from creating the list is dropped here.
    pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(FLayout.get(), attrs);
    pango_attr_list_unref(attrs);
  }

  void Draw(const TPDFTextOp& op) {
    const double width = op.Rect.Width();
    // A width of zero or less must not reach Pango, where a negative width turns wrapping off.
    if (op.Text.empty() || width <= 0 || Alpha(op.Font.Color) == 0) return;
    PangoLayout* layout = FLayout.get();
    TFontDesc desc(pango_font_description_new());
    pango_font_description_set_family(desc.get(), PDFFontFamily(op.Font.Name).c_str());
    // An absolute size is in surface units, here points: 10 becomes 10240 Pango units. The plain
    // size setter would scale by the context's resolution instead.
    pango_font_description_set_absolute_size(desc.get(), op.Font.Size * PANGO_SCALE);
    pango_font_description_set_weight(desc.get(), op.Font.Style & fsBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc.get(), op.Font.Style & fsItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, desc.get());
    // The cap keeps the product inside an int: 1e6 times 1024 is 1.024e9, below the limit of about
    // 2.147e9.
    pango_layout_set_width(layout, int(std::min(width, 1e6) * PANGO_SCALE));
    // A positive height keeps the lines that fit; -1 keeps only the first line.
    const double height = op.Rect.Height();
    pango_layout_set_height(layout, height > 0 ? int(std::min(height, 1e6) * PANGO_SCALE) : -1);
    pango_layout_set_alignment(layout, PangoAlign(op.Alignment));
    const std::string text = ValidUtf8(op.Text);
    pango_layout_set_text(layout, text.data(), int(text.size()));
    SetColor(FCr, op.Font.Color);
    // Pango puts the layout's top-left corner at the current point; centring and right alignment
    // happen within the layout's width.
    cairo_move_to(FCr, op.Rect.Left, op.Rect.Top);
    pango_cairo_show_layout(FCr, layout);
  }

  void Draw(const TPDFLineOp& op) {
    if (Alpha(op.Stroke.Color) == 0 || op.Stroke.Width <= 0) return;
    cairo_set_line_width(FCr, op.Stroke.Width);
    cairo_set_line_cap(FCr, CAIRO_LINE_CAP_BUTT);
    SetColor(FCr, op.Stroke.Color);
    cairo_move_to(FCr, op.From.X, op.From.Y);
    cairo_line_to(FCr, op.To.X, op.To.Y);
    cairo_stroke(FCr);
  }

 private:
  cairo_t* FCr;
  TPangoContext FContext;
  TLayout FLayout;
};

}  // namespace

std::string PDFFontFamily(const std::string& name) {
  // Only the comparison ignores case and outer spaces; a name without a match is returned exactly
  // as given.
  const std::string n = rtl::LowerCase(rtl::Trim(name));
  if (n == "arial" || n == "helvetica") return "Liberation Sans";
  if (n == "times new roman" || n == "times") return "Liberation Serif";
  if (n == "courier new" || n == "courier") return "Liberation Mono";
  return name;
}

std::string RenderPDF(const TPDFDocument& document) {
  // Declared outside the block, since the surface writes into it until it is finished and
  // released.
  std::string bytes;
  {
    TSurface surface(
        cairo_pdf_surface_create_for_stream(AppendBytes, &bytes, document.PageWidth, document.PageHeight));
    CheckStatus(cairo_surface_status(surface.get()), "cannot create the document");
    TContext cr(cairo_create(surface.get()));
    CheckStatus(cairo_status(cr.get()), "cannot draw on the document");
    {
      // The renderer borrows the cairo context, so its scope ends before the context is released.
      TPageRenderer renderer(cr.get());
      for (const auto& page : document.Pages) {
        for (const auto& op : page.Ops) std::visit([&](const auto& item) { renderer.Draw(item); }, op);
        cairo_show_page(cr.get());
        CheckStatus(cairo_status(cr.get()), "drawing failed");
      }
    }
    cr.reset();
    // Finishing writes what cairo has held back, including the end of the file; a failure there
    // shows only in the status read afterwards.
    cairo_surface_finish(surface.get());
    CheckStatus(cairo_surface_status(surface.get()), "writing failed");
  }
  return bytes;
}

}  // namespace pdf

// The plug-in's image list: small glyphs drawn once when the data module is created.
#include "Tools.DM.h"

#include <memory>

#include "vcl/Graphics.h"

namespace zant::sbom {
namespace {

// Draws one 16 by 16 glyph per table row into an image list while the data module is constructed.
// Images are added in table order, so row n becomes image index n. DM returns a reference to the
// module pointer, which starts as null and is set or cleared by callers through that reference.
struct TGlyph {
  const char* Name;
  vcl::TColor Fill;
  bool Round;
};

// In the order of TDMImage.
constexpr TGlyph kGlyphs[] = {
    {"Logo", vcl::RGB(0x2E, 0x5C, 0xB8), false},     {"OK", vcl::RGB(0x2E, 0x9D, 0x4B), true},
    {"missed", vcl::RGB(0xD3, 0x2F, 0x2F), true},    {"sbom", vcl::RGB(0x6A, 0x4C, 0x9C), false},
    {"Link", vcl::RGB(0x1E, 0x88, 0xE5), true},      {"About", vcl::RGB(0x60, 0x7D, 0x8B), true},
    {"Explorer", vcl::RGB(0xF9, 0xA8, 0x25), false}, {"VirtualSBOMFolder", vcl::RGB(0xEF, 0x8F, 0x00), false},
    {"project", vcl::RGB(0x00, 0x89, 0x7B), false},  {"PDF", vcl::RGB(0xC6, 0x28, 0x28), false},
};

TDM* GDM = nullptr;

}  // namespace

TDM::TDM(vcl::TComponent* AOwner) : vcl::TDataModule(AOwner) {
  SetName("DM");
  Images = new vcl::TImageList(this);
  Images->SetName("Images");
  Images->SetSize(16, 16);
  for (const TGlyph& glyph : kGlyphs) {
    auto bitmap = std::make_unique<vcl::TBitmap>(16, 16);
    vcl::TCanvas* canvas = bitmap->Canvas();
    canvas->Brush()->SetColor(vcl::clWhite);
    // White is the mask colour passed to AddMasked, so whatever stays white becomes transparent; a
    // glyph filled with white would vanish.
    canvas->FillRect(vcl::TRect{0, 0, 16, 16});
    canvas->Brush()->SetColor(glyph.Fill);
    canvas->Pen()->SetColor(glyph.Fill);
    if (glyph.Round)
      canvas->Ellipse(2, 2, 14, 14);
    else
      canvas->Rectangle(2, 2, 14, 14);
    Images->AddMasked(bitmap.get(), vcl::clWhite);
  }
}

TDM*& DM() { return GDM; }

}  // namespace zant::sbom

// Image lists.
#include "vcl/ImgList.h"

#include <algorithm>

namespace vcl {

TCustomImageList::TCustomImageList(TComponent* owner) : TComponent(owner) {}
TCustomImageList::~TCustomImageList() = default;

void TCustomImageList::Changed() {
  if (OnChange) OnChange(this);
}

void TCustomImageList::Check(int index) const {
  if (index < 0 || index >= Count()) throw rtl::EInvalidOperation("Invalid image index");
}

// Stored images all share one size, so a real change drops them. Setting the current size again
// keeps the list and sends no notice.
void TCustomImageList::SetSize(int width, int height) {
  if (width <= 0 || height <= 0) throw rtl::EInvalidOperation("Invalid image size");
  if (width == FWidth && height == FHeight) return;
  FWidth = width;
  FHeight = height;
  FImages.clear();
  Changed();
}

// Cuts the bitmap into tiles of FWidth from left to right: with FWidth 16, a 48-pixel bitmap adds
// three images. All checks come before the first tile, so a rejected bitmap leaves the list as it
// was.
int TCustomImageList::Add(const TBitmap* image, const TBitmap* mask) {
  if (!image || image->Height() != FHeight || image->Width() <= 0 || image->Width() % FWidth != 0)
    throw rtl::EInvalidOperation("Invalid image size");
  int first = Count();
  for (int n = 0; n < image->Width() / FWidth; ++n) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf32bit);
    b->SetSize(FWidth, FHeight);
    for (int y = 0; y < FHeight; ++y)
      for (int x = 0; x < FWidth; ++x) {
        int sx = n * FWidth + x;
        uint8_t alpha = image->HasAlpha() ? image->PixelAlpha(sx, y) : 255;
        // The mask overrides the image's own alpha.
        if (mask && mask->PixelColor(sx, y) != clBlack) alpha = 0;
        TColor c = image->PixelColor(sx, y);
        // Alpha 0 is left out because the division needs a nonzero alpha.
        if (image->HasAlpha() && alpha != 0) {
          // Stored premultiplied: back to straight before storing again.
          c = RGB(std::min(255, GetRValue(c) * 255 / alpha), std::min(255, GetGValue(c) * 255 / alpha),
                  std::min(255, GetBValue(c) * 255 / alpha));
        }
        b->SetPixelColor(x, y, c, alpha);
      }
    // Comes after the tile's pixels are set, since it converts them as they stand.
    b->SetAlphaFormat(afDefined);
    FImages.push_back(std::move(b));
  }
  Changed();
  return first;
}

int TCustomImageList::AddMasked(const TBitmap* image, TColor maskColor) {
  if (!image) throw rtl::EInvalidOperation("Invalid image size");
  TBitmap mask;
  mask.SetSize(image->Width(), image->Height());
  // Resolves a system colour to its RGB value, so it can equal a pixel colour.
  TColor key = ColorToRGB(maskColor);
  for (int y = 0; y < image->Height(); ++y)
    for (int x = 0; x < image->Width(); ++x) mask.SetPixelColor(x, y, image->PixelColor(x, y) == key ? clWhite : clBlack);
  return Add(image, &mask);
}

// Add appends the new image, which is then moved into the slot, and the list is cut back. With 5
// images, at is 5; a double-width bitmap appends entries 5 and 6, entry 5 is kept and 6 is
// dropped. If Add throws, nothing has changed. OnChange also runs inside Add, while the appended
// images are still at the end.
void TCustomImageList::Replace(int index, const TBitmap* image) {
  Check(index);
  int at = Add(image);
  FImages[static_cast<size_t>(index)] = std::move(FImages[static_cast<size_t>(at)]);
  FImages.resize(static_cast<size_t>(at));
  Changed();
}

void TCustomImageList::Delete(int index) {
  Check(index);
  FImages.erase(FImages.begin() + index);
  Changed();
}

void TCustomImageList::Clear() {
  if (FImages.empty()) return;
  FImages.clear();
  Changed();
}

void TCustomImageList::Draw(TCanvas* canvas, int x, int y, int index, bool enabled) const {
  Check(index);
  // Disabled images are drawn at opacity 96 of 255. A null canvas draws nothing, but the index is
  // still checked.
  if (canvas) canvas->Draw(x, y, FImages[static_cast<size_t>(index)].get(), enabled ? 255 : 96);
}

bool TCustomImageList::GetBitmap(int index, TBitmap* bitmap) const {
  if (index < 0 || index >= Count() || !bitmap) return false;
  bitmap->Assign(FImages[static_cast<size_t>(index)].get());
  return true;
}

}  // namespace vcl

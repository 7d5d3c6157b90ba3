// Image decoding and encoding for the graphics: PNG through libpng, JPEG through libjpeg, GIF decoded here.
#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "vcl/Graphics.h"

namespace vcl {

namespace {

// Fills bmp (pf32bit, premultiplied) from straight RGBA rows.
void StoreRgba(TBitmap& bmp, int w, int h, const std::vector<uint8_t>& rgba) {
  // The pixels go into a separate bitmap first, so bmp is replaced only when the conversion has
  // run to its end.
  TBitmap fresh;
  fresh.SetPixelFormat(pf32bit);
  fresh.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = fresh.ScanLine(y);
    // The size_t cast comes first so that the product is computed in size_t rather than int.
    const uint8_t* src = &rgba[static_cast<size_t>(y) * w * 4];
    for (int x = 0; x < w; ++x) {
      // The channels swap places: source bytes R, G, B, A land as B, G, R, A. A pixel 10, 20, 30,
      // 255 is stored as 30, 20, 10, 255.
      row[x * 4 + 0] = src[x * 4 + 2];
      row[x * 4 + 1] = src[x * 4 + 1];
      row[x * 4 + 2] = src[x * 4 + 0];
      row[x * 4 + 3] = src[x * 4 + 3];
    }
  }
  // This has to follow the loop, because it works on the pixels already written.
  fresh.SetAlphaFormat(afDefined);  // premultiplies
  bmp.Assign(&fresh);
}

// One object serves libpng twice: as the I/O pointer for PngRead and as the error pointer for
// PngError. It lives on the stack of DecodePngRaw, which destroys the read struct before
// returning.
struct TPngReadState {
  const std::vector<uint8_t>* Data;
  size_t Pos;
  char Error[200];
};

// libpng asks for exact byte counts, so a short read is an error and not a partial copy. png_error
// does not return: it reaches PngError, which jumps back to DecodePngRaw.
void PngRead(png_structp png, png_bytep out, png_size_t len) {
  auto* st = static_cast<TPngReadState*>(png_get_io_ptr(png));
  if (st->Pos + len > st->Data->size()) png_error(png, "unexpected end of data");
  std::memcpy(out, st->Data->data() + st->Pos, len);
  st->Pos += len;
}

// libpng requires that an error handler never returns, hence the jump. The message is copied into
// the state first, because it is read after the read struct is destroyed. Text beyond 199
// characters is cut.
void PngError(png_structp png, png_const_charp msg) {
  auto* st = static_cast<TPngReadState*>(png_get_error_ptr(png));
  std::snprintf(st->Error, sizeof st->Error, "%s", msg);
  png_longjmp(png, 1);
}

// Warnings are dropped, so a file that libpng can still read loads without any output.
void PngWarning(png_structp, png_const_charp) {}

// Returns an empty string on success, else libpng's message. No C++ objects with destructors live between
// setjmp and longjmp here.
std::string DecodePngRaw(const std::vector<uint8_t>& data, int& w, int& h, std::vector<uint8_t>& rgba) {
  // The signature is tested on the buffer itself and Pos stays 0, so libpng reads the same 8 bytes
  // again through PngRead. The size test comes first because png_sig_cmp looks at 8 bytes.
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) return "not a PNG file";
  TPngReadState st{&data, 0, {0}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, PngError, PngWarning);
  if (!png) return "out of memory";
  png_infop info = png_create_info_struct(png);
  png_bytep* rows = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    delete[] rows;
    return st.Error[0] ? st.Error : "corrupt PNG data";
  }
  png_set_read_fn(png, &st, PngRead);
  png_read_info(png, info);
  png_uint_32 pw = png_get_image_width(png, info), ph = png_get_image_height(png, info);
  // The limit of 2^26 pixels, for instance 8192 x 8192, keeps the RGBA buffer at or below 256 MiB
  // and lets both sides fit an int. The product is taken in 64 bits because two 32-bit sides could
  // wrap. It is checked before anything is allocated from the header's numbers.
  if (pw == 0 || ph == 0 || static_cast<uint64_t>(pw) * ph > (uint64_t{1} << 26)) png_error(png, "image too large");
  int color = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  // The transformations from here on bring every colour type and depth to 8-bit RGBA, the four
  // bytes per pixel that the row pointers below assume. Palette and low-depth gray are expanded,
  // transparency entries become an alpha channel, and gray becomes RGB.
  if (depth == 16) png_set_strip_16(png);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // The filler supplies an opaque fourth byte only where the image has no alpha channel by then;
  // existing alpha is kept.
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Must come after all transformations are set and before the rows are read, since it fixes the
  // row layout libpng will write.
  png_read_update_info(png, info);
  w = static_cast<int>(pw);
  h = static_cast<int>(ph);
  rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  rows = new png_bytep[ph];
  // Each pointer leads directly into rgba, so libpng writes the pixels in place. The vector must
  // not be resized until the reading is done.
  for (png_uint_32 y = 0; y < ph; ++y) rows[y] = &rgba[static_cast<size_t>(y) * w * 4];
  png_read_image(png, rows);
  // Reads the chunks after the pixels as well, so a file cut off behind its image data is still
  // reported as an error.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  delete[] rows;
  return {};
}

// Appends to the vector that EncodePng registered as the I/O pointer; the output simply grows in
// the order libpng produces it.
void PngWrite(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + len);
}

// Nothing is buffered between PngWrite and the vector, so there is nothing to flush.
void PngFlush(png_structp) {}

// Mgr has to stay the first member: libjpeg only hands back a pointer to it, and JpegErrorExit
// casts that pointer to the whole structure.
struct TJpegError {
  jpeg_error_mgr Mgr;
  jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

// libjpeg's own error_exit ends the process, and a replacement may not return to the library. The
// text is formatted before the jump, while cinfo is still intact.
void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->Message);
  longjmp(err->Jump, 1);
}

// Swallows warnings and trace messages. Damage that libjpeg can work around therefore yields a
// picture and no error.
void JpegSilent(j_common_ptr, int) {}

std::string DecodeJpegRaw(const std::vector<uint8_t>& data, int& w, int& h, std::vector<uint8_t>& rgba) {
  jpeg_decompress_struct cinfo;
  TJpegError err;
  // Clearing the structure leaves Message empty, which the error branch uses to tell whether a
  // text was formatted.
  std::memset(&err, 0, sizeof err);
  // jpeg_std_error fills in all the default handlers, so the two replacements must be set after
  // it.
  cinfo.err = jpeg_std_error(&err.Mgr);
  err.Mgr.error_exit = JpegErrorExit;
  err.Mgr.emit_message = JpegSilent;
  unsigned char* row = nullptr;
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    delete[] row;
    return err.Message[0] ? err.Message : "corrupt JPEG data";
  }
  jpeg_create_decompress(&cinfo);
  // The source reads straight from data without a copy, so the vector has to stay unchanged until
  // decompression ends.
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Set between reading the header, which chooses a default, and starting the decompression, which
  // uses it. RGB output gives the three bytes per pixel that the row buffer and the copy below
  // count on.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  // The output size is settled by jpeg_start_decompress. The limit is the same 2^26 pixels as for
  // PNG, again multiplied in 64 bits.
  if (static_cast<uint64_t>(cinfo.output_width) * cinfo.output_height > (uint64_t{1} << 26)) {
    // Writes its own message and leaves through the common error branch, so cleanup happens in one
    // place.
    std::snprintf(err.Message, sizeof err.Message, "image too large");
    longjmp(err.Jump, 1);
  }
  w = static_cast<int>(cinfo.output_width);
  h = static_cast<int>(cinfo.output_height);
  // Filling with 0xFF sets every alpha byte to opaque; the loop below overwrites only the three
  // colour bytes of each pixel.
  rgba.assign(static_cast<size_t>(w) * h * 4, 0xFF);
  row = new unsigned char[static_cast<size_t>(w) * 3];
  while (cinfo.output_scanline < cinfo.output_height) {
    // The row number is taken before the read, because jpeg_read_scanlines advances
    // output_scanline.
    int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&cinfo, rows, 1);
    for (int x = 0; x < w; ++x) std::memcpy(&rgba[(static_cast<size_t>(y) * w + x) * 4], &row[x * 3], 3);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  delete[] row;
  return {};
}

// ---- GIF: the first image of the file, LZW decoded with every length checked --------------------------

class TGifReader {
 public:
  // Only a reference to the bytes is kept, so the vector must outlive the reader.
  explicit TGifReader(const std::vector<uint8_t>& d) : FData(d) {}

  // Reads the blocks in file order, each helper moving FPos forward, and stops after the first
  // image. The result has the size of the logical screen, with the image placed at its offset and
  // all uncovered pixels transparent. Every failure leaves as EInvalidGraphic.
  void Decode(int& w, int& h, std::vector<uint8_t>& rgba) {
    // 13 bytes are the 6-byte signature plus the 7-byte screen descriptor read below. Comparing
    // four characters accepts both GIF87a and GIF89a.
    if (FData.size() < 13 || std::memcmp(FData.data(), "GIF8", 4) != 0) Fail("not a GIF file");
    FPos = 6;
    w = U16();
    h = U16();
    uint8_t flags = Byte();
    uint8_t background = Byte();
    Byte();  // aspect
    (void)background;
    if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > (int64_t{1} << 26)) Fail("bad screen size");
    std::vector<uint8_t> global;
    // The low three bits encode the table size: 0 gives 2 << 0 = 2 colours, 7 gives 2 << 7 = 256
    // colours, or 768 bytes.
    if (flags & 0x80) global = Table(2 << (flags & 7));
    int transparent = -1;
    for (;;) {
      uint8_t tag = Byte();
      if (tag == 0x21) {  // extension
        uint8_t label = Byte();
        if (label == 0xF9) {
          uint8_t size = Byte();
          if (size < 4) Fail("bad graphic control block");
          uint8_t gflags = Byte();
          U16();
          uint8_t index = Byte();
          // Four bytes of the block are consumed by now: flags, two delay bytes and the index. A
          // longer block is skipped to its stated size so that the sub-block chain that follows is
          // read from the right place.
          Skip(size - 4);
          if (gflags & 1) transparent = index;
        }
        // Every extension ends in a chain of sub-blocks. After a graphic control block this
        // normally reads just the zero terminator.
        SkipSubBlocks();
        continue;
      }
      if (tag == 0x2C) break;
      Fail("no image in file");
    }
    int ix = U16(), iy = U16(), iw = U16(), ih = U16();
    uint8_t iflags = Byte();
    std::vector<uint8_t> palette = global;
    // A local table replaces the global one for this image.
    if (iflags & 0x80) palette = Table(2 << (iflags & 7));
    if (palette.empty()) Fail("no colour table");
    bool interlaced = (iflags & 0x40) != 0;
    int minCode = Byte();
    if (minCode < 2 || minCode > 11) Fail("bad LZW code size");
    std::vector<uint8_t> codes = SubBlocks();
    // An image with zero width or height asks for zero pixels, so indices is empty and the
    // divisions by iw below are never reached.
    std::vector<uint8_t> indices = Lzw(codes, minCode, static_cast<size_t>(iw) * ih);
    rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    std::vector<int> rowOrder;
    if (interlaced) {
      // Interlaced rows arrive in four passes: every 8th from 0, every 8th from 4, every 4th from
      // 2, every 2nd from 1. For 10 rows the order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
      for (int start : {0, 4, 2, 1})
        for (int y = start; y < ih; y += (start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2)) rowOrder.push_back(y);
    } else {
      for (int y = 0; y < ih; ++y) rowOrder.push_back(y);
    }
    for (size_t i = 0; i < indices.size(); ++i) {
      int row = rowOrder[i / static_cast<size_t>(iw)];
      int x = ix + static_cast<int>(i % static_cast<size_t>(iw)), y = iy + row;
      // The image may reach beyond the screen; those pixels are dropped.
      if (x >= w || y >= h) continue;
      int idx = indices[i];
      // Transparent pixels and indices without a palette entry are left as written by the assign
      // above, with alpha 0.
      if (idx == transparent || static_cast<size_t>(idx) * 3 + 2 >= palette.size()) continue;
      uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = palette[idx * 3];
      p[1] = palette[idx * 3 + 1];
      p[2] = palette[idx * 3 + 2];
      p[3] = 0xFF;
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& why) { throw EInvalidGraphic("GIF image: " + why); }
  uint8_t Byte() {
    if (FPos >= FData.size()) Fail("unexpected end of data");
    return FData[FPos++];
  }
  int U16() {
    // The low byte is read in its own statement because the operands of | have no fixed evaluation
    // order. Bytes 0x2C 0x01 give 0x012C = 300.
    int lo = Byte();
    return lo | (Byte() << 8);
  }
  void Skip(size_t n) {
    // Comparing with the bytes left, rather than adding n to FPos, cannot overflow, since FPos
    // never passes the end.
    if (n > FData.size() - FPos) Fail("unexpected end of data");
    FPos += n;
  }
  std::vector<uint8_t> Table(int entries) {
    size_t n = static_cast<size_t>(entries) * 3;
    if (n > FData.size() - FPos) Fail("unexpected end of data");
    std::vector<uint8_t> t(FData.begin() + static_cast<long>(FPos), FData.begin() + static_cast<long>(FPos + n));
    FPos += n;
    return t;
  }
  void SkipSubBlocks() {
    while (uint8_t n = Byte()) Skip(n);
  }
  // Joins the length-prefixed pieces into one run, since LZW codes may straddle their borders. The
  // zero length byte that ends the chain is consumed too.
  std::vector<uint8_t> SubBlocks() {
    std::vector<uint8_t> out;
    while (uint8_t n = Byte()) {
      if (n > FData.size() - FPos) Fail("unexpected end of data");
      out.insert(out.end(), FData.begin() + static_cast<long>(FPos), FData.begin() + static_cast<long>(FPos + n));
      FPos += n;
    }
    return out;
  }
  // Returns exactly the requested number of indices. A table entry is a string stored as prefix
  // code plus last byte, so decoding walks from the end of the string to its start. With minCode
  // 2, clear is 4, eoi is 5, the first free entry is 6 and codes start at 3 bits.
  std::vector<uint8_t> Lzw(const std::vector<uint8_t>& in, int minCode, size_t pixels) {
    const int clear = 1 << minCode, eoi = clear + 1;
    std::vector<int> prefix(4096, -1);
    std::vector<uint8_t> suffix(4096, 0), stack;
    for (int i = 0; i < clear; ++i) suffix[i] = static_cast<uint8_t>(i);
    int codeSize = minCode + 1, next = eoi + 1, old = -1;
    uint8_t first = 0;
    std::vector<uint8_t> out;
    out.reserve(pixels);
    size_t bitPos = 0;
    while (out.size() < pixels) {
      // Stops quietly when no whole code is left; the missing pixels are filled at the end.
      if (bitPos + codeSize > in.size() * 8) break;
      int code = 0;
      // Codes are packed from the lowest bit upwards, across byte borders.
      for (int b = 0; b < codeSize; ++b, ++bitPos)
        if (in[bitPos / 8] & (1 << (bitPos % 8))) code |= 1 << b;
      if (code == clear) {
        codeSize = minCode + 1;
        next = eoi + 1;
        // Old entries stay in the arrays after a clear, but the test of code against next keeps
        // them out of reach until they are rewritten.
        old = -1;
        continue;
      }
      if (code == eoi) break;
      int cur = code;
      stack.clear();
      // The first code after a clear has no predecessor, so it must be a plain colour and adds no
      // table entry.
      if (old == -1) {
        if (code >= clear) Fail("corrupt LZW data");
        out.push_back(static_cast<uint8_t>(code));
        first = static_cast<uint8_t>(code);
        old = code;
        continue;
      }
      if (code > next || code >= 4096) Fail("corrupt LZW data");
      // The code may name the entry about to be created. Its string is the previous string plus
      // that string's own first byte. With minCode 2, the codes 4, 1, 6 give 1 and then 1 1, and
      // entry 6 becomes prefix 1, suffix 1.
      if (code == next) {
        stack.push_back(first);
        cur = old;
      }
      while (cur >= clear) {
        if (stack.size() > 4096) Fail("corrupt LZW data");
        stack.push_back(suffix[cur]);
        cur = prefix[cur];
        // The clear and end codes have no prefix, so a chain that runs into one of them is
        // rejected here.
        if (cur < 0) Fail("corrupt LZW data");
      }
      stack.push_back(static_cast<uint8_t>(cur));
      // The walk ends at the string's first byte, which is both the suffix of the new entry and
      // the start of the next special case.
      first = static_cast<uint8_t>(cur);
      for (auto it = stack.rbegin(); it != stack.rend() && out.size() < pixels; ++it) out.push_back(*it);
      // Once 4096 entries exist, decoding goes on with the full table until a clear code arrives.
      if (next < 4096) {
        prefix[next] = old;
        suffix[next] = first;
        ++next;
        // The width grows as soon as the next entry would need another bit: with 3-bit codes, when
        // next reaches 8. It stays at 12 bits at most.
        if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
      }
      old = code;
    }
    // Data that ended early leaves the remaining pixels at index 0.
    out.resize(pixels, 0);
    return out;
  }

  const std::vector<uint8_t>& FData;
  size_t FPos = 0;
};

}  // namespace

// FBitmap is touched only after a complete decode, so a failed load keeps the previous picture and
// sends no change notice.
void TPngImage::LoadFromBytes(const std::vector<uint8_t>& data) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  std::string error = DecodePngRaw(data, w, h, rgba);
  if (!error.empty()) throw EInvalidGraphic("PNG image: " + error);
  StoreRgba(FBitmap, w, h, rgba);
  Changed();
}

void TJPEGImage::LoadFromBytes(const std::vector<uint8_t>& data) {
  if (data.size() < 3 || data[0] != 0xFF || data[1] != 0xD8) throw EInvalidGraphic("JPEG image: not a JPEG file");
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  std::string error = DecodeJpegRaw(data, w, h, rgba);
  if (!error.empty()) throw EInvalidGraphic("JPEG image: " + error);
  StoreRgba(FBitmap, w, h, rgba);
  Changed();
}

void TGIFImage::LoadFromBytes(const std::vector<uint8_t>& data) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  // The reader throws its own EInvalidGraphic, so no error string is tested here as in the PNG and
  // JPEG loaders.
  TGifReader(data).Decode(w, h, rgba);
  StoreRgba(FBitmap, w, h, rgba);
  Changed();
}

// Pixels are converted to straight RGB or RGBA first and then handed to libpng, because PNG stores
// colour without premultiplied alpha. Only a pf32bit bitmap yields an alpha channel.
std::vector<uint8_t> EncodePng(const TBitmap& bmp) {
  std::vector<uint8_t> out;
  if (bmp.Empty()) throw EInvalidGraphic("Cannot save an empty image");
  const int w = bmp.Width(), h = bmp.Height();
  const bool alpha = bmp.PixelFormat() == pf32bit;
  const bool premultiplied = bmp.HasAlpha();
  const int channels = alpha ? 4 : 3;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * channels);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = bmp.ScanLine(y);
    uint8_t* dst = &pixels[static_cast<size_t>(y) * w * channels];
    for (int x = 0; x < w; ++x) {
      uint8_t b = src[x * 4], g = src[x * 4 + 1], r = src[x * 4 + 2], a = src[x * 4 + 3];
      // Premultiplied colours are divided by alpha with rounding: 64 at alpha 128 becomes (64 *
      // 255 + 64) / 128 = 128. Alpha 0 would divide by zero, and alpha 255 changes nothing. The
      // cap at 255 covers a colour larger than its alpha.
      if (premultiplied && a != 0 && a != 255) {
        r = static_cast<uint8_t>(std::min(255, (r * 255 + a / 2) / a));
        g = static_cast<uint8_t>(std::min(255, (g * 255 + a / 2) / a));
        b = static_cast<uint8_t>(std::min(255, (b * 255 + a / 2) / a));
      }
      dst[x * channels] = r;
      dst[x * channels + 1] = g;
      dst[x * channels + 2] = b;
      if (alpha) dst[x * channels + 3] = a;
    }
  }
  // With no handlers given, libpng's default error function jumps to the setjmp point below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) throw EOutOfResources("PNG encoder: out of memory");
  png_infop info = png_create_info_struct(png);
  // The row pointers are built before setjmp, so an error jump does not pass over the construction
  // of a vector.
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = &pixels[static_cast<size_t>(y) * w * channels];
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw EInvalidGraphic("PNG encoder failed");
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace vcl

// Bitmap creation and the transfer of device-independent bits in and out.
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/GdiPixels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace qb::gdi {

namespace {

// The colour tables a bitmap of a depth gets when nobody supplies one.
std::vector<RGBQUAD> StandardColors(int bpp) {
  // Depths above 8 leave the table empty, so callers can ask for any depth.
  std::vector<RGBQUAD> t;
  if (bpp == 1) {
    t = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  } else if (bpp == 4) {
    // Listed red, green, blue; the loop below swaps each triple because RGBQUAD stores blue first.
    // {128, 0, 0} becomes RGBQUAD{0, 0, 128, 0}, dark red.
    static constexpr BYTE vga[16][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                        {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                        {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                                        {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (const auto& c : vga) t.push_back(RGBQUAD{c[2], c[1], c[0], 0});
  } else if (bpp == 8) {
    // A 6 x 6 x 6 colour cube in steps of 51 fills entries 0 to 215, at index r * 36 + g * 6 + b.
    // Entry 51 is r 1, g 2, b 3: red 51, green 102, blue 153.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          t.push_back(RGBQUAD{static_cast<BYTE>(b * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(r * 51), 0});
    // Forty greys bring the table to 256 entries. Adding 20 before dividing by 39 rounds to
    // nearest: i = 1 gives 275 / 39 = 7, and i = 39 gives exactly 255.
    for (int i = 0; i < 40; ++i) {
      BYTE v = static_cast<BYTE>((i * 255 + 20) / 39);
      t.push_back(RGBQUAD{v, v, v, 0});
    }
  }
  return t;
}

HBITMAP AsHBITMAP(HGDIOBJ h) { return static_cast<HBITMAP>(h); }

// The shared stock bitmap answers zero-sized requests, so those callers get a usable handle
// instead of a failure.
HBITMAP StockBitmapHandle() { return AsHBITMAP(StockBitmap()->Handle()); }

// Copies `width` pixels of picture row `fromRow` into `toRow`, converting.
void TransferRow(const pixels::Reader& reader, int fromRow, pixels::Writer& writer, int toRow, int width,
                 std::vector<pixels::Px>& buf) {
  // The caller owns `buf` and passes it for row after row, so its memory is reused.
  buf.resize(static_cast<size_t>(width));
  reader.Read(fromRow, 0, width, buf.data());
  writer.Write(toRow, 0, width, buf.data());
}

// Tells whether raw row bytes mean the same in both bitmaps, which lets CopyRows use memcpy. Up to
// 8 bits the bytes are table indexes, so the colour tables must agree too.
bool SameStoredFormat(const Bitmap& a, const Bitmap& b) {
  if (a.BitsPerPixel != b.BitsPerPixel || a.Compression != b.Compression) return false;
  if (a.Compression == BI_BITFIELDS && std::memcmp(a.Masks, b.Masks, sizeof a.Masks) != 0) return false;
  if (a.BitsPerPixel > 8) return true;
  return a.Colors.size() == b.Colors.size() &&
         std::equal(a.Colors.begin(), a.Colors.end(), b.Colors.begin(), [](const RGBQUAD& x, const RGBQUAD& y) {
           // The reserved byte carries no colour and is left out of the comparison.
           return x.rgbRed == y.rgbRed && x.rgbGreen == y.rgbGreen && x.rgbBlue == y.rgbBlue;
         });
}

// Copies rows between two bitmaps of equal width: `rows` pairs (from, to).
void CopyRows(const Bitmap& from, Bitmap& to, int width, int count, int fromFirst, int toFirst, bool fromUp,
              bool toUp) {
  // Turns a scan number into a picture row, counted from the top. Bottom-up scans start at the
  // last row: with a height of 10, scan 0 is row 9 and scan 9 is row 0.
  auto rowOf = [](const Bitmap& b, int scan, bool bottomUp) { return bottomUp ? b.Height - 1 - scan : scan; };
  if (SameStoredFormat(from, to)) {
    // Rounded up to whole bytes, without row padding: 10 pixels of 1 bit take 17 / 8 = 2 bytes.
    size_t bytes = (static_cast<size_t>(width) * static_cast<size_t>(from.BitsPerPixel) + 7) / 8;
    for (int i = 0; i < count; ++i)
      std::memcpy(to.Row(rowOf(to, toFirst + i, toUp)), from.Row(rowOf(from, fromFirst + i, fromUp)), bytes);
    return;
  }
  // Formats differ, so each row passes through `buf` as pixels::Px values.
  pixels::Reader reader(from);
  pixels::Writer writer(to);
  std::vector<pixels::Px> buf;
  for (int i = 0; i < count; ++i)
    TransferRow(reader, rowOf(from, fromFirst + i, fromUp), writer, rowOf(to, toFirst + i, toUp), width, buf);
}

int ColorCountOf(const BITMAPINFOHEADER& h) {
  // Above 8 bits pixels hold colours, not indexes. Below, biClrUsed counts only when it is nonzero
  // and smaller than the full table: at 8 bits, 16 gives 16, while 0 and 300 give 256.
  if (h.biBitCount > 8) return 0;
  int full = 1 << h.biBitCount;
  return h.biClrUsed != 0 && static_cast<int>(h.biClrUsed) < full ? static_cast<int>(h.biClrUsed) : full;
}

// The offset is the header's own biSize, so a longer header moves the table along. GetDIBits also
// finds palette indexes and bit masks here.
RGBQUAD* ColorTableOf(BITMAPINFO* info) {
  return reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(info) + info->bmiHeader.biSize);
}

// A null DC or one without a palette gives an empty vector, which makes every index out of range
// for CreateDIBSection.
std::vector<RGBQUAD> PaletteOf(const DeviceContext* dc) {
  std::vector<RGBQUAD> out;
  if (dc && dc->State().SelPalette)
    for (const PALETTEENTRY& e : dc->State().SelPalette->Entries) out.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
  return out;
}

}  // namespace

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (width < 0 || height < 0 || planes != 1) return nullptr;
  if (width == 0 || height == 0) return StockBitmapHandle();
  auto bmp = std::make_unique<Bitmap>();
  // Rows are padded to 2 bytes and stored top-down. The copy from `bits` below is one block, so
  // the caller's data must have that same layout.
  if (!bmp->Allocate(width, height, static_cast<int>(bitsPerPixel), 2, true)) return nullptr;
  bmp->Colors = StandardColors(bmp->BitsPerPixel);
  if (bits) std::memcpy(bmp->Bits, bits, bmp->ByteSize());
  return AsHBITMAP(RegisterObject(std::move(bmp)));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  DeviceContext* d = LookupDC(dc);
  if (!d || width < 0 || height < 0) return nullptr;
  if (width == 0 || height == 0) return StockBitmapHandle();
  // Only a memory DC lends its bitmap's format. A new memory DC still holds the 1x1 monochrome
  // bitmap, so asking it before selecting another gives a 1-bit result.
  const Bitmap* like = d->Kind() == DCKind::Memory ? d->State().SelBitmap : nullptr;
  auto bmp = std::make_unique<Bitmap>();
  int bpp = like ? like->BitsPerPixel : 32;
  // A selected DIB section passes on its nature: DWORD-aligned rows, its row order, and a colour
  // table that the DIB colour table functions accept.
  bool dib = like && like->IsDIBSection;
  if (!bmp->Allocate(width, height, bpp, dib ? 4 : 2, dib ? like->TopDown : true)) return nullptr;
  bmp->IsDIBSection = dib;
  if (like) {
    bmp->Colors = like->Colors;
    bmp->Compression = like->Compression;
    std::memcpy(bmp->Masks, like->Masks, sizeof bmp->Masks);
  }
  // Reached without a model bitmap or with one that has no table; above 8 bits it stays empty.
  if (bmp->Colors.empty()) bmp->Colors = StandardColors(bpp);
  return AsHBITMAP(RegisterObject(std::move(bmp)));
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  // Cleared first, so every failure below leaves the caller with a null pointer.
  if (bits) *bits = nullptr;
  if (!info || section || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) return nullptr;
  // The DC matters only for DIB_PAL_COLORS, where its palette supplies the colours.
  DeviceContext* d = dc ? LookupDC(dc) : nullptr;
  if (usage == DIB_PAL_COLORS && !d) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // INT32_MIN is refused because its negation, needed for the top-down height below, does not fit
  // an int.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
      h.biPlanes != 1)
    return nullptr;
  int bpp = h.biBitCount;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32))) return nullptr;
  auto bmp = std::make_unique<Bitmap>();
  if (!bmp->Allocate(h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, bpp, 4, h.biHeight < 0)) return nullptr;
  bmp->IsDIBSection = true;
  bmp->Compression = h.biCompression;
  const uint8_t* table = reinterpret_cast<const uint8_t*>(info) + h.biSize;
  if (h.biCompression == BI_BITFIELDS) std::memcpy(bmp->Masks, table, sizeof bmp->Masks);
  int colors = ColorCountOf(h);
  if (colors > 0) {
    // Entries start black, and palette indexes beyond the end of the DC's palette stay that way.
    bmp->Colors.assign(static_cast<size_t>(colors), RGBQUAD{0, 0, 0, 0});
    if (usage == DIB_PAL_COLORS) {
      std::vector<RGBQUAD> pal = PaletteOf(d);
      const auto* idx = reinterpret_cast<const WORD*>(table);
      for (int i = 0; i < colors; ++i)
        if (idx[i] < pal.size()) bmp->Colors[static_cast<size_t>(i)] = pal[idx[i]];
    } else {
      std::memcpy(bmp->Colors.data(), table, sizeof(RGBQUAD) * static_cast<size_t>(colors));
    }
  }
  // Taken before the move below, after which `bmp` is null.
  void* pixelsPtr = bmp->Bits;
  HBITMAP handle = AsHBITMAP(RegisterObject(std::move(bmp)));
  if (bits) *bits = pixelsPtr;
  return handle;
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors) {
  DeviceContext* d = LookupDC(dc);
  if (!d || !colors) return 0;
  const Bitmap* b = d->State().SelBitmap;
  if (!b || !b->IsDIBSection || start >= b->Colors.size()) return 0;
  // `start` was checked against the size above, so the subtraction cannot wrap. With 256 entries,
  // start 250 and count 10, n is 6.
  UINT n = std::min<UINT>(count, static_cast<UINT>(b->Colors.size()) - start);
  std::copy_n(b->Colors.begin() + start, n, colors);
  return n;
}

UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors) {
  DeviceContext* d = LookupDC(dc);
  if (!d || !colors) return 0;
  Bitmap* b = d->State().SelBitmap;
  // Stock bitmaps are shared, so their table must not change. For others, pixels keep their
  // indexes and only the colours these stand for change.
  if (!b || !b->IsDIBSection || b->IsStock || start >= b->Colors.size()) return 0;
  UINT n = std::min<UINT>(count, static_cast<UINT>(b->Colors.size()) - start);
  std::copy_n(colors, n, b->Colors.begin() + start);
  return n;
}

int GetDIBits(HDC dc, HBITMAP hbmp, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
  DeviceContext* d = LookupDC(dc);
  auto* b = Lookup<Bitmap>(hbmp, OBJ_BITMAP);
  if (!d || !b || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  // A zero depth asks for a description only; `bits` is not looked at, even when given.
  if (h.biBitCount == 0) {
    // Describe the bitmap.
    h.biWidth = b->Width;
    // Only a top-down DIB section reports a negative height. A device-dependent bitmap is also
    // stored top-down but reports a positive one.
    h.biHeight = b->TopDown && b->IsDIBSection ? -b->Height : b->Height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(b->BitsPerPixel);
    h.biCompression = b->Compression;
    // Rows count as DWORD-aligned whatever the stored padding: 10 x 4 pixels at 24 bits give 271 /
    // 32 * 4 = 32 bytes a row, 128 in all.
    h.biSizeImage = static_cast<DWORD>((int64_t{b->Width} * b->BitsPerPixel + 31) / 32 * 4 * b->Height);
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    // The caller's structure needs room for the masks behind the header.
    if (b->Compression == BI_BITFIELDS) std::memcpy(ColorTableOf(info), b->Masks, sizeof b->Masks);
    return b->Height;
  }
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32))) return 0;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return 0;
  int64_t stride = (int64_t{h.biWidth} * bpp + 31) / 32 * 4;
  const bool bottomUp = h.biHeight > 0;
  // The table the output uses: the bitmap's own when the depths agree.
  std::vector<RGBQUAD> table;
  if (bpp <= 8) table = (b->BitsPerPixel == bpp && !b->Colors.empty()) ? b->Colors : StandardColors(bpp);
  if (!table.empty()) {
    if (usage == DIB_PAL_COLORS) {
      auto* idx = reinterpret_cast<WORD*>(ColorTableOf(info));
      // Palette requests receive the indexes 0, 1, 2... in place of colours.
      for (size_t i = 0; i < table.size(); ++i) idx[i] = static_cast<WORD>(i);
    } else {
      std::copy(table.begin(), table.end(), ColorTableOf(info));
    }
  }
  int fullHeight = std::abs(h.biHeight);
  // Computed in 64 bits and capped, since biSizeImage holds only 32.
  h.biSizeImage = static_cast<DWORD>(std::min<int64_t>(stride * fullHeight, UINT32_MAX));
  // By now the table and biSizeImage are filled in, which is all a call without a buffer asks for.
  if (!bits) return b->Height;
  if (start >= static_cast<UINT>(b->Height)) return 0;
  // Never more rows than the caller's header describes (its buffer's size).
  int count = static_cast<int>(std::min<UINT>({lines, static_cast<UINT>(b->Height) - start, static_cast<UINT>(fullHeight)}));
  // With at least one row, this limit also keeps the stride within an int for the view below.
  if (count <= 0 || stride * count > kMaxBitmapBytes) return 0;
  // A view of the caller's buffer holding `count` rows in the requested order.
  Bitmap out;
  // Height is `count`, not the header's height, so a bottom-up request puts its first scan in the
  // last row of this view.
  out.Width = h.biWidth;
  out.Height = count;
  out.BitsPerPixel = bpp;
  out.Stride = static_cast<int>(stride);
  out.TopDown = !bottomUp;
  out.Compression = h.biCompression;
  if (h.biCompression == BI_BITFIELDS) std::memcpy(out.Masks, ColorTableOf(info), sizeof out.Masks);
  out.Colors = table;
  out.Bits = static_cast<uint8_t*>(bits);
  // Output pixels to the right of the bitmap's width are not written.
  int width = std::min(h.biWidth, b->Width);
  // `start` applies to the bitmap, and the output begins at 0. For height 100, start 90, count 10,
  // bottom-up, scan 0 goes from bitmap row 9 to view row 9, and the last from row 0 to row 0.
  CopyRows(*b, out, width, count, static_cast<int>(start), 0, bottomUp, bottomUp);
  return count;
}

int SetDIBits(HDC dc, HBITMAP hbmp, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  // The DC may be null here, but a stale handle fails.
  DeviceContext* d = dc ? LookupDC(dc) : nullptr;
  auto* b = Lookup<Bitmap>(hbmp, OBJ_BITMAP);
  if ((dc && !d) || !b || b->IsStock || !info || !bits) return 0;
  if (start >= static_cast<UINT>(b->Height) || lines == 0) return 0;
  int count = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(b->Height) - start));
  const bool bottomUp = info->bmiHeader.biHeight > 0;
  // The source holds `count` rows; describe exactly those to the view (a
  // plain 40-byte header followed by the caller's table or masks).
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  const size_t tableBytes = h.biBitCount <= 8 ? sizeof(RGBQUAD) * static_cast<size_t>(ColorCountOf(h))
                                              : (h.biCompression == BI_BITFIELDS ? 12 : 0);
  alignas(BITMAPINFO) std::array<uint8_t, sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD) + sizeof(RGBQUAD)> header{};
  // Keeps the copy below inside the fixed array, which has room for 256 entries.
  if (tableBytes > 256 * sizeof(RGBQUAD)) return 0;
  std::memcpy(header.data(), &h, sizeof(BITMAPINFOHEADER));
  std::memcpy(header.data() + sizeof(BITMAPINFOHEADER), reinterpret_cast<const uint8_t*>(info) + h.biSize, tableBytes);
  auto* sub = reinterpret_cast<BITMAPINFO*>(header.data());
  // The table was just copied directly behind a plain header, so biSize must say so, whatever the
  // caller's header length was.
  sub->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // The sign keeps the row order; the size becomes the number of rows actually read from `bits`.
  sub->bmiHeader.biHeight = bottomUp ? count : -count;
  std::vector<RGBQUAD> pal = PaletteOf(d);
  std::unique_ptr<Bitmap> view = Bitmap::ViewOfDIB(sub, bits, usage, &pal);
  if (!view) return 0;
  int width = std::min(view->Width, b->Width);
  // The mirror of GetDIBits: the source starts at scan 0 and `start` applies to the bitmap.
  CopyRows(*view, *b, width, count, 0, static_cast<int>(start), bottomUp, bottomUp);
  return count;
}

LONG GetBitmapBits(HBITMAP hbmp, LONG size, void* bits) {
  auto* b = Lookup<Bitmap>(hbmp, OBJ_BITMAP);
  if (!b || size <= 0 || !bits) return 0;
  // Output rows are WORD-aligned even when the bitmap's are DWORD-aligned: 3 pixels at 24 bits
  // give 87 / 16 * 2 = 10 bytes, against 12 stored in a DIB section.
  size_t rowBytes = (static_cast<size_t>(b->Width) * static_cast<size_t>(b->BitsPerPixel) + 15) / 16 * 2;
  size_t copied = 0;
  auto* out = static_cast<uint8_t*>(bits);
  for (int y = 0; y < b->Height && copied < static_cast<size_t>(size); ++y) {
    // The last row may be cut short: a size of 25 with 10-byte rows copies 10, 10 and 5.
    size_t n = std::min(rowBytes, static_cast<size_t>(size) - copied);
    std::memcpy(out + copied, b->Row(y), std::min<size_t>(n, static_cast<size_t>(b->Stride)));
    copied += n;
  }
  return static_cast<LONG>(copied);
}

}  // namespace qb::gdi

// Recording: the metafile DC turns each GDI call into its EMF record through
// libuemf's builders; CreateEnhMetaFileW and CloseEnhMetaFile open and
// finish the recording.
#include <uemf.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/gdi/Gdi.h"
#include "platform/metafile/MetafileInternal.h"

namespace qb::metafile {

namespace {

// Records GDI calls as EMF records in memory and assembles them into a metafile when the DC is
// closed. Each MetafileDC call builds a record with libuemf and hands it to the EmfWriter, which
// gathers the body, the drawn bounds and the object indices. State calls also go to the
// DeviceContext base, whose selection, origins and save level later records depend on. EMF+ data
// travels in comment records, with marks telling EMF+ readers where plain GDI drawing begins. The
// header's totals are known only at the end, so Finish writes the header then, and
// CloseEnhMetaFile passes the bytes through the same check as any other EMF.
uint32_t RecordSize(const char* record) {
  uint32_t size;
  std::memcpy(&size, record + 4, 4);
  return size;
}

// Clamps each edge rather than letting it wrap, since bounds are worked out in 64 bits and may
// pass the 32-bit range of a record.
U_RECTL Rectl(int64_t l, int64_t t, int64_t r, int64_t b) {
  auto c = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return U_RECTL{c(l), c(t), c(r), c(b)};
}

// Clears the top byte, then copies the value as it lies in memory; red is the lowest byte in both
// layouts.
U_COLORREF Cref(gdi::COLORREF c) {
  U_COLORREF u;
  c &= 0xFFFFFF;
  std::memcpy(&u, &c, 4);
  return u;
}

U_XFORM IdentityXform() { return xform_set(1, 0, 0, 1, 0, 0); }

// The stock index of a stock object, or -1.
int StockIndexOf(const gdi::GdiObject* obj) {
  if (!obj || !obj->IsStock) return -1;
  for (int i = 0; i <= gdi::DEFAULT_GUI_FONT; ++i)
    if (gdi::StockObject(i) == obj) return i;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- writer
void EmfWriter::Append(char* record) {
  // Owns the record from here on: it is freed even when AppendBytes drops it because of discarding
  // or the size limit.
  if (!record) return;
  AppendBytes(record, RecordSize(record));
  std::free(record);
}

void EmfWriter::AppendBytes(const void* record, size_t size) {
  // Anything under 8 bytes lacks the type and size that begin a record. Discarded records are not
  // counted either, which keeps nRecords right.
  if (size < 8 || FDiscarding) return;
  if (FBody.size() + size > kMaxMetafileBytes) {
    // The flag is never cleared. One refused record makes the whole recording fail in
    // MetafileDC::Finish, rather than leaving a picture with a gap.
    FOverflowed = true;
    return;
  }
  const auto* p = static_cast<const uint8_t*>(record);
  FBody.insert(FBody.end(), p, p + size);
  ++FCount;
}

// Works because the body holds no EMF header until Finish: what is put in front here ends up
// directly behind that header. The caller gives the count, as the bytes are not parsed.
void EmfWriter::PrependBytes(const std::vector<uint8_t>& records, size_t count) {
  if (records.empty()) return;
  if (FBody.size() + records.size() > kMaxMetafileBytes) {
    FOverflowed = true;
    return;
  }
  FBody.insert(FBody.begin(), records.begin(), records.end());
  FCount += count;
}

// The right and bottom edges are exclusive here, and Finish subtracts 1 for the header. Swapped
// edges, as from a mirrored blit, are put in order first.
void EmfWriter::AddBounds(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (!FHasBounds) {
    FBounds[0] = left, FBounds[1] = top, FBounds[2] = right, FBounds[3] = bottom;
    FHasBounds = true;
    return;
  }
  FBounds[0] = std::min(FBounds[0], left), FBounds[1] = std::min(FBounds[1], top);
  FBounds[2] = std::max(FBounds[2], right), FBounds[3] = std::max(FBounds[3], bottom);
}

// Searches from 1, since index 0 stands for failure here and for "stock or none" in the DC. The
// lowest freed index is reused first: with 1 to 3 taken and 2 freed, the next answer is 2.
uint32_t EmfWriter::NewHandle() {
  for (uint32_t i = 1; i < FUsed.size(); ++i)
    if (!FUsed[i]) {
      FUsed[i] = true;
      return i;
    }
  // Stops at index 0xFFFE, so that the handle count, one more than the highest index, still fits
  // the header's 16-bit field.
  if (FUsed.size() >= 0xFFFF) return 0;
  FUsed.push_back(true);
  FMaxHandle = std::max<uint32_t>(FMaxHandle, static_cast<uint32_t>(FUsed.size() - 1));
  return static_cast<uint32_t>(FUsed.size() - 1);
}

// FMaxHandle stays as it is, because the header's handle count must cover the highest index ever
// used. Index 0 and unknown indices are ignored.
void EmfWriter::FreeHandle(uint32_t index) {
  if (index > 0 && index < FUsed.size()) FUsed[index] = false;
}

std::vector<uint8_t> EmfWriter::Finish(const gdi::RECT& frame, const gdi::SIZE& devicePx, const gdi::SIZE& deviceMm,
                                       const std::u16string& description) {
  // The header's bounds are inclusive, so the exclusive edges lose 1. With nothing drawn, right
  // and bottom lie before left and top, which marks an empty rectangle.
  const U_RECTL bounds = FHasBounds ? Rectl(FBounds[0], FBounds[1], FBounds[2] - 1, FBounds[3] - 1) : Rectl(0, 0, -1, -1);
  U_RECTL frameL{frame.left, frame.top, frame.right, frame.bottom};
  if (frame.left == 0 && frame.top == 0 && frame.right == 0 && frame.bottom == 0 && FHasBounds) {
    // The frame of what was drawn, in 0.01 mm of the reference device.
    auto mmX = [&](int64_t v) { return v * deviceMm.cx * 100 / std::max<gdi::LONG>(1, devicePx.cx); };
    auto mmY = [&](int64_t v) { return v * deviceMm.cy * 100 / std::max<gdi::LONG>(1, devicePx.cy); };
    // The 1 comes off after scaling: on a device of 480 pixels and 127 mm, an edge at pixel 96
    // becomes 96 * 127 * 100 / 480 = 2540 and is written as 2539.
    frameL = Rectl(mmX(FBounds[0]), mmY(FBounds[1]), mmX(FBounds[2]) - 1, mmY(FBounds[3]) - 1);
  }
  // The description: two strings (application, picture) ending in a double 0.
  std::u16string desc = description;
  if (!desc.empty()) desc.append(2, u'\0');
  // An even number of 16-bit units keeps the header record a multiple of 4 bytes, as WalkEmf
  // requires: "App", 0, "Pic" is 7 units, 9 with the closing zeros and 10 after padding.
  if (desc.size() % 2) desc.push_back(u'\0');
  char* header = U_EMRHEADER_set(bounds, frameL, nullptr, static_cast<U_CBSTR>(desc.size()),
                                 desc.empty() ? nullptr : reinterpret_cast<uint16_t*>(desc.data()),
                                 U_SIZEL{devicePx.cx, devicePx.cy}, U_SIZEL{deviceMm.cx, deviceMm.cy}, 0);
  std::vector<uint8_t> out;
  // An empty result is how failure is reported; NewEmfHandle refuses it as too short.
  if (!header) return out;
  // EMR_EOF without palette entries: type, size, nPalEntries, offPalEntries, nSizeLast.
  const uint32_t eof[5] = {U_EMR_EOF, 20, 0, 16, 20};
  const uint32_t hs = RecordSize(header);
  out.reserve(hs + FBody.size() + sizeof(eof));
  out.insert(out.end(), header, header + hs);
  out.insert(out.end(), FBody.begin(), FBody.end());
  out.insert(out.end(), reinterpret_cast<const uint8_t*>(eof), reinterpret_cast<const uint8_t*>(eof) + sizeof(eof));
  std::free(header);
  auto* h = reinterpret_cast<U_EMRHEADER*>(out.data());
  h->nBytes = static_cast<uint32_t>(out.size());
  // The 2 are the header and EMR_EOF, neither of which goes through AppendBytes.
  h->nRecords = static_cast<uint32_t>(FCount + 2);
  // The count includes the reserved index 0.
  h->nHandles = static_cast<uint16_t>(FMaxHandle + 1);
  return out;
}

// ---------------------------------------------------------------- recording DC
MetafileDC::MetafileDC(const gdi::DeviceCaps& caps, const gdi::RECT* frame, std::u16string description)
    : DeviceContext(gdi::DCKind::Metafile, caps), FDescription(std::move(description)) {
  // Without a frame FFrame stays all zeros, which tells EmfWriter::Finish to work it out from the
  // drawn bounds.
  if (frame) FFrame = *frame;
}

MetafileDC::~MetafileDC() = default;

MetafileDC* LookupMetafileDC(gdi::HDC dc) {
  gdi::DeviceContext* d = gdi::LookupDC(dc);
  return d && d->Kind() == gdi::DCKind::Metafile ? dynamic_cast<MetafileDC*>(d) : nullptr;
}

// Rounds outwards, so that a partly covered device pixel counts: with 16 sub-units, x = 5 and w =
// 20 span 5 to 25, which gives pixels 0 to 1. Negative values need their own branch because
// integer division rounds towards zero: a left edge of -5 must give -1, not 0. A negative width or
// height is turned round first.
U_RECTL MetafileDC::DeviceRect(int x, int y, int w, int h) const {
  const gdi::POINT o = ToDevice(0, 0);
  const int64_t n = FSubUnits;
  auto lo = [n](int64_t v) { return v >= 0 ? v / n : -((-v + n - 1) / n); };
  auto hi = [n](int64_t v) { return v >= 0 ? (v + n - 1) / n : -(-v / n); };
  int64_t x0 = int64_t{x}, x1 = int64_t{x} + w, y0 = int64_t{y}, y1 = int64_t{y} + h;
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  return Rectl(o.x + lo(x0), o.y + lo(y0), o.x + hi(x1) - 1, o.y + hi(y1) - 1);
}

void MetafileDC::AddDeviceBounds(int x, int y, int w, int h) {
  const U_RECTL r = DeviceRect(x, y, w, h);
  // DeviceRect answers inclusive edges and AddBounds takes exclusive ones. The 1 is added in 64
  // bits, since an edge may have been clamped to INT32_MAX.
  FWriter.AddBounds(r.left, r.top, int64_t{r.right} + 1, int64_t{r.bottom} + 1);
}

// Writes the create record and answers its index, without selecting the object. The answer is 0
// when no index is left or the kind has no create record here.
uint32_t MetafileDC::RecordObject(gdi::GdiObject* obj) {
  const uint32_t index = FWriter.NewHandle();
  if (index == 0) return 0;
  switch (obj->ObjectType()) {
    case gdi::OBJ_BRUSH: {
      const auto* b = static_cast<const gdi::Brush*>(obj);
      FWriter.Append(U_EMRCREATEBRUSHINDIRECT_set(index, logbrush_set(b->Style, Cref(b->Color), 0)));
      break;
    }
    case gdi::OBJ_PEN: {
      const auto* p = static_cast<const gdi::Pen*>(obj);
      FWriter.Append(U_EMRCREATEPEN_set(index, logpen_set(static_cast<uint32_t>(p->Style), U_POINT{p->Width, 0}, Cref(p->Color))));
      break;
    }
    case gdi::OBJ_FONT: {
      const auto* f = static_cast<const gdi::Font*>(obj);
      // The font is handed over by a cast, so the two structures must agree in size.
      static_assert(sizeof(gdi::LOGFONTW) == sizeof(U_LOGFONT));
      FWriter.Append(U_EMREXTCREATEFONTINDIRECTW_set(index, reinterpret_cast<const char*>(&f->Log), nullptr));
      break;
    }
    default: FWriter.FreeHandle(index); return 0;
  }
  return index;
}

// No map from objects to indices is kept: each successful selection of a brush, pen or font that
// is not a stock object writes a new create record, even for one recorded before. Other kinds
// change only the DC's own state.
gdi::HGDIOBJ MetafileDC::Select(gdi::GdiObject* obj) {
  gdi::HGDIOBJ old = DeviceContext::Select(obj);
  if (!old || !obj) return old;
  const int type = obj->ObjectType();
  uint32_t* slot = type == gdi::OBJ_BRUSH ? &FBrushIndex : type == gdi::OBJ_PEN ? &FPenIndex
                   : type == gdi::OBJ_FONT ? &FFontIndex : nullptr;
  if (!slot) return old;
  const int stock = StockIndexOf(obj);
  uint32_t index = 0;
  if (stock >= 0) {
    // Stock objects exist in every player, so they are named by number with the stock flag and
    // take no index.
    FWriter.Append(U_EMRSELECTOBJECT_set(U_STOCK_OBJECT | static_cast<uint32_t>(stock)));
  } else {
    index = RecordObject(obj);
    if (index) FWriter.Append(U_EMRSELECTOBJECT_set(index));
  }
  // The object selected before is not needed by the recording any more
  // unless a saved state still selects it; saved states keep theirs.
  if (*slot && SaveLevel() == 0) {
    // Comes after the record that selects the new object, so the old one is no longer selected
    // when it is deleted. Only then may its index be given out again.
    FWriter.Append(U_EMRDELETEOBJECT_set(*slot));
    FWriter.FreeHandle(*slot);
  }
  *slot = index;
  return old;
}

gdi::COLORREF MetafileDC::SetBkColor(gdi::COLORREF c) {
  FWriter.Append(U_EMRSETBKCOLOR_set(Cref(c)));
  return DeviceContext::SetBkColor(c);
}

gdi::COLORREF MetafileDC::SetTextColor(gdi::COLORREF c) {
  FWriter.Append(U_EMRSETTEXTCOLOR_set(Cref(c)));
  return DeviceContext::SetTextColor(c);
}

int MetafileDC::SetBkMode(int mode) {
  const int old = DeviceContext::SetBkMode(mode);
  // A 0 from the base means the mode was refused, and the recording must not contain a change the
  // DC did not make.
  if (old) FWriter.Append(U_EMRSETBKMODE_set(static_cast<uint32_t>(mode)));
  return old;
}

int MetafileDC::SetStretchBltMode(int mode) {
  const int old = DeviceContext::SetStretchBltMode(mode);
  if (old) FWriter.Append(U_EMRSETSTRETCHBLTMODE_set(static_cast<uint32_t>(mode)));
  return old;
}

gdi::POINT MetafileDC::SetViewportOrg(gdi::POINT p) {
  FWriter.Append(U_EMRSETVIEWPORTORGEX_set(U_POINTL{p.x, p.y}));
  return DeviceContext::SetViewportOrg(p);
}

gdi::POINT MetafileDC::SetWindowOrg(gdi::POINT p) {
  FWriter.Append(U_EMRSETWINDOWORGEX_set(U_POINTL{p.x, p.y}));
  return DeviceContext::SetWindowOrg(p);
}

gdi::POINT MetafileDC::SetBrushOrg(gdi::POINT p) {
  FWriter.Append(U_EMRSETBRUSHORGEX_set(U_POINTL{p.x, p.y}));
  return DeviceContext::SetBrushOrg(p);
}

// The record is written only when the base saved the state, so that the recorded save levels match
// SaveLevel(), on which Restore's arithmetic rests.
int MetafileDC::Save() {
  const int level = DeviceContext::Save();
  if (level) FWriter.Append(U_EMRSAVEDC_set());
  return level;
}

bool MetafileDC::Restore(int level) {
  // Read before the base restores, because that lowers the level.
  const int before = SaveLevel();
  if (!DeviceContext::Restore(level)) return false;
  // The recording's restore is relative: back to the same saved state.
  const int target = level < 0 ? before + 1 + level : level;
  // At level 3, Restore(-1) has target 3 and writes -1, while Restore(1) has target 1 and writes
  // -3.
  FWriter.Append(U_EMRRESTOREDC_set(target - before - 1));
  return true;
}

int MetafileDC::SelectClip(const std::vector<gdi::RECT>* rects, int mode) {
  const int result = DeviceContext::SelectClip(rects, mode);
  if (result == gdi::ERROR) return result;
  if (!rects) {
    // Copy mode without a region removes the clip. An empty list is a different case and takes the
    // path below.
    FWriter.Append(U_EMREXTSELECTCLIPRGN_set(U_RGN_COPY, nullptr));
    return result;
  }
  std::vector<U_RECTL> list;
  // Starts inside out so that the first rectangle sets all four edges. With no rectangles these
  // extremes would remain, hence the reset to zeros below.
  U_RECTL box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const gdi::RECT& r : *rects) {
    list.push_back(U_RECTL{r.left, r.top, r.right, r.bottom});
    box.left = std::min(box.left, r.left), box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right), box.bottom = std::max(box.bottom, r.bottom);
  }
  if (list.empty()) box = U_RECTL{0, 0, 0, 0};
  PU_RGNDATA rgn = rgndata_set(rgndataheader_set(static_cast<U_NUM_RECTL>(list.size()), box), list.data());
  if (rgn) {
    FWriter.Append(U_EMREXTSELECTCLIPRGN_set(static_cast<uint32_t>(mode), rgn));
    // The region data is a separate libuemf allocation that Append does not see, so it is freed
    // here.
    std::free(rgn);
  }
  return result;
}

// Stores the pixels themselves, so the record does not depend on the source bitmap living on.
// Same-size copies end up here as well and become stretch records with equal sizes.
void MetafileDC::RecordDib(int xd, int yd, int wd, int hd, const gdi::Bitmap& bits, int xs, int ys, int ws, int hs,
                           gdi::DWORD rop, const gdi::BLENDFUNCTION* blend) {
  // Must come before the bitmap record, because the mark applies to the GDI records after it.
  BeforeGdiDrawing();
  const int colors = bits.BitsPerPixel <= 8 ? static_cast<int>(bits.Colors.size()) : 0;
  // A negative height marks the rows as stored top-down, so the pixels can be written in the order
  // they have in memory.
  U_BITMAPINFOHEADER bih = bitmapinfoheader_set(bits.Width, bits.TopDown ? -bits.Height : bits.Height, 1,
                                                static_cast<uint16_t>(bits.BitsPerPixel),
                                                bits.Compression == gdi::BI_BITFIELDS ? U_BI_BITFIELDS : U_BI_RGB,
                                                static_cast<uint32_t>(bits.ByteSize()), 0, 0,
                                                static_cast<U_NUM_RGBQUAD>(colors), 0);
  std::vector<U_RGBQUAD> table;
  if (bits.Compression == gdi::BI_BITFIELDS) {
    // The masks go first in the table but are not colours, so they must not be counted as used
    // entries.
    bih.biClrUsed = 0;
    for (gdi::DWORD m : bits.Masks) {
      U_RGBQUAD q;
      std::memcpy(&q, &m, 4);
      table.push_back(q);
    }
  }
  for (int i = 0; i < colors; ++i)
    table.push_back(rgbquad_set(bits.Colors[i].rgbRed, bits.Colors[i].rgbGreen, bits.Colors[i].rgbBlue, 0));
  // bitmapinfo_set copies as many table entries as biClrUsed says; the masks
  // of BI_BITFIELDS are laid out by hand.
  std::vector<uint8_t> bmi(sizeof(U_BITMAPINFOHEADER) + table.size() * sizeof(U_RGBQUAD));
  std::memcpy(bmi.data(), &bih, sizeof(bih));
  if (!table.empty()) std::memcpy(bmi.data() + sizeof(bih), table.data(), table.size() * sizeof(U_RGBQUAD));
  auto* info = reinterpret_cast<PU_BITMAPINFO>(bmi.data());
  char* px = reinterpret_cast<char*>(bits.Bits);
  const uint32_t cb = static_cast<uint32_t>(bits.ByteSize());
  const U_RECTL bounds = DeviceRect(xd, yd, wd, hd);
  // Feeds the picture's overall bounds; the rectangle above belongs to this one record.
  AddDeviceBounds(xd, yd, wd, hd);
  // EMF bitmap records give the source rectangle counted from the top of a
  // top-down picture, as the DC functions do.
  if (blend) {
    // The alpha record carries the blend function in place of a raster operation, so rop is not
    // used on this path.
    U_BLEND b{blend->BlendOp, blend->BlendFlags, blend->SourceConstantAlpha, blend->AlphaFormat};
    FWriter.Append(U_EMRALPHABLEND_set(bounds, U_POINTL{xd, yd}, U_POINTL{wd, hd}, U_POINTL{xs, ys},
                                       U_POINTL{ws, hs}, IdentityXform(), Cref(0), U_DIB_RGB_COLORS, b, info, cb, px));
  } else {
    FWriter.Append(U_EMRSTRETCHDIBITS_set(bounds, U_POINTL{xd, yd}, U_POINTL{wd, hd}, U_POINTL{xs, ys},
                                          U_POINTL{ws, hs}, U_DIB_RGB_COLORS, rop, info, cb, px));
  }
}

void MetafileDC::RecordBlt(int xd, int yd, int wd, int hd, gdi::DeviceContext* src, int xs, int ys, int ws, int hs,
                           gdi::DWORD rop, const gdi::BLENDFUNCTION* blend) {
  gdi::Bitmap* bits = src ? src->Target() : nullptr;
  // The same path serves PatBlt, which passes no source. The record then holds only the
  // destination and the raster operation, and the source position is written as 0, 0.
  if (!bits) {
    BeforeGdiDrawing();
    // No pixels to copy (a pattern operation, or a source without pixels).
    AddDeviceBounds(xd, yd, wd, hd);
    FWriter.Append(U_EMRBITBLT_set(DeviceRect(xd, yd, wd, hd), U_POINTL{xd, yd},
                                   U_POINTL{wd, hd}, U_POINTL{0, 0}, IdentityXform(), Cref(0), U_DIB_RGB_COLORS, rop,
                                   nullptr, 0, nullptr));
    return;
  }
  // The source DC's own origins are applied now, since the record refers to the bitmap and knows
  // nothing of that DC.
  gdi::POINT s = src->ToDevice(xs, ys);
  // Source rows of a bottom-up DIB are counted from its bottom.
  if (!bits->TopDown) s.y = bits->Height - s.y - hs;
  RecordDib(xd, yd, wd, hd, *bits, s.x, s.y, ws, hs, rop, blend);
}

gdi::BOOL MetafileDC::StretchBlt(int xd, int yd, int wd, int hd, gdi::DeviceContext* src, int xs, int ys, int ws,
                                 int hs, gdi::DWORD rop) {
  RecordBlt(xd, yd, wd, hd, src, xs, ys, ws, hs, rop, nullptr);
  return gdi::TRUE;
}

gdi::BOOL MetafileDC::BitBlt(int xd, int yd, int w, int h, gdi::DeviceContext* src, int xs, int ys, gdi::DWORD rop) {
  RecordBlt(xd, yd, w, h, src, xs, ys, w, h, rop, nullptr);
  return gdi::TRUE;
}

// Passes the source rectangle on as given, without the origin mapping and row flip of RecordBlt,
// as there is no source DC. The answer is the bitmap's full height, even when only part of it is
// used.
int MetafileDC::StretchDIBits(int xd, int yd, int wd, int hd, const gdi::Bitmap& srcBits, int xs, int ys, int ws,
                              int hs, gdi::DWORD rop) {
  RecordDib(xd, yd, wd, hd, srcBits, xs, ys, ws, hs, rop, nullptr);
  return srcBits.Height;
}

gdi::BOOL MetafileDC::AlphaBlend(int xd, int yd, int wd, int hd, gdi::DeviceContext* src, int xs, int ys, int ws,
                                 int hs, gdi::BLENDFUNCTION blend) {
  // Without this check RecordBlt would take its path without pixels, which drops the blend and
  // writes a plain transfer with raster operation 0.
  if (!src || !src->Target()) return gdi::FALSE;
  RecordBlt(xd, yd, wd, hd, src, xs, ys, ws, hs, 0, &blend);
  return gdi::TRUE;
}

gdi::BOOL MetafileDC::PatBlt(int x, int y, int w, int h, gdi::DWORD rop, const gdi::Brush* brush) {
  // The brush given (FillRect's) becomes the selected one for the record.
  if (brush && brush != State().SelBrush) {
    const uint32_t index = FWriter.NewHandle();
    // Nothing has been recorded yet, so failing here leaves no half-finished sequence behind.
    if (!index) return gdi::FALSE;
    FWriter.Append(U_EMRCREATEBRUSHINDIRECT_set(index, logbrush_set(brush->Style, Cref(brush->Color), 0)));
    FWriter.Append(U_EMRSELECTOBJECT_set(index));
    RecordBlt(x, y, w, h, nullptr, 0, 0, w, h, rop, nullptr);
    const int stock = StockIndexOf(State().SelBrush);
    // Selects away from the temporary brush before it is deleted. A stock brush has no index of
    // its own, so it is named by its stock number.
    FWriter.Append(U_EMRSELECTOBJECT_set(stock >= 0 ? U_STOCK_OBJECT | static_cast<uint32_t>(stock) : FBrushIndex));
    FWriter.Append(U_EMRDELETEOBJECT_set(index));
    FWriter.FreeHandle(index);
    return gdi::TRUE;
  }
  RecordBlt(x, y, w, h, nullptr, 0, 0, w, h, rop, nullptr);
  return gdi::TRUE;
}

// Counts as a 1 by 1 rectangle in the bounds.
gdi::BOOL MetafileDC::SetPixel(int x, int y, gdi::COLORREF c) {
  BeforeGdiDrawing();
  AddDeviceBounds(x, y, 1, 1);
  FWriter.Append(U_EMRSETPIXELV_set(U_POINTL{x, y}, Cref(c)));
  return gdi::TRUE;
}

// A plain comment draws nothing, so it adds no bounds and needs no mark for EMF+ readers.
gdi::BOOL MetafileDC::GdiComment(gdi::UINT size, const gdi::BYTE* data) {
  FWriter.Append(U_EMRCOMMENT_set(size, reinterpret_cast<const char*>(data)));
  return gdi::TRUE;
}

// EMF+ record: type, flags (16 bits each), size, data size (32 bits each).
std::vector<uint8_t> EmfPlusRecord(uint16_t type, uint16_t flags, const std::vector<uint32_t>& data) {
  std::vector<uint8_t> r(12 + 4 * data.size());
  const uint32_t head[3] = {type | (uint32_t{flags} << 16), static_cast<uint32_t>(r.size()),
                            static_cast<uint32_t>(4 * data.size())};
  std::memcpy(r.data(), head, 12);
  if (!data.empty()) std::memcpy(r.data() + 12, data.data(), 4 * data.size());
  return r;
}

// An EMR_COMMENT holding EMF+ records.
std::vector<uint8_t> MetafileDC::EmfPlusComment(const std::vector<uint8_t>& records) {
  std::vector<uint8_t> block(4 + records.size());
  const uint32_t ident = U_EMR_COMMENT_EMFPLUSRECORD;
  std::memcpy(block.data(), &ident, 4);
  if (!records.empty()) std::memcpy(block.data() + 4, records.data(), records.size());
  char* rec = U_EMRCOMMENT_set(static_cast<U_CBDATA>(block.size()), reinterpret_cast<const char*>(block.data()));
  if (!rec) return {};
  std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(rec), reinterpret_cast<uint8_t*>(rec) + RecordSize(rec));
  std::free(rec);
  return out;
}

void MetafileDC::AddEmfPlusComment(const std::vector<uint8_t>& records) {
  const std::vector<uint8_t> rec = EmfPlusComment(records);
  if (!rec.empty()) FWriter.AppendBytes(rec.data(), rec.size());
}

gdi::BOOL MetafileDC::AddEmfPlusRecords(gdi::UINT size, const gdi::BYTE* data) {
  if (!FEmfPlusStarted) {
    // The EMF+ header: a dual file (GDI fallback records present) recorded
    // against a display at the reference device's resolution. Readers look
    // for it right after the EMF header, so it goes before what was recorded
    // already, which EMF+ readers then play as GDI records (EmfPlusGetDC).
    FEmfPlusStarted = true;
    // Written once, so whether the file is marked dual is settled by FEmfPlusOnly at the first
    // EMF+ call. In front of the body it becomes the second record of the file, within the first
    // three that WalkEmf accepts.
    std::vector<uint8_t> head = EmfPlusComment(EmfPlusRecord(
        0x4001, FEmfPlusOnly ? 0 : 1, {0xDBC01002u, 1u, static_cast<uint32_t>(Caps().DpiX), static_cast<uint32_t>(Caps().DpiY)}));
    size_t count = 1;
    if (FWriter.RecordCount() > 0) {
      const std::vector<uint8_t> getDC = EmfPlusComment(EmfPlusRecord(0x4004, 0, {}));
      head.insert(head.end(), getDC.begin(), getDC.end());
      // The writer adds this to its record count, so it must equal the number of comments joined
      // in head.
      ++count;
    }
    FWriter.PrependBytes(head, count);
  }
  AddEmfPlusComment(std::vector<uint8_t>(data, data + size));
  // New EMF+ records end the stretch of GDI drawing, so the next GDI call outside a fallback needs
  // a fresh mark.
  FAfterGetDC = false;
  return gdi::TRUE;
}

// Writes one mark per run of GDI drawing. None is needed before EMF+ has started, and none is
// written for fallback records, which repeat what the EMF+ records already draw and would be
// painted twice.
void MetafileDC::BeforeGdiDrawing() {
  if (!FEmfPlusStarted || FFallback || FAfterGetDC) return;
  AddEmfPlusComment(EmfPlusRecord(0x4004, 0, {}));  // EmfPlusGetDC
  FAfterGetDC = true;
}

// Appends the closing EMF+ record to the writer, so it is to be called once per recording, as
// CloseEnhMetaFile does.
std::vector<uint8_t> MetafileDC::Finish() {
  // An incomplete recording is no picture: closing it fails.
  if (FWriter.Overflowed()) return {};
  if (FEmfPlusStarted) AddEmfPlusComment(EmfPlusRecord(0x4002, 0, {}));  // EmfPlusEndOfFile
  const gdi::DeviceCaps& c = Caps();
  // The reference device as readers see it: they map the frame (0.01 mm)
  // onto device units by the integer ratio of its size in pixels to its
  // size in millimetres, so the size written is the multiple of 5 inches
  // (5 * dpi pixels, 127 mm) nearest to the device's own, whose ratio is
  // exactly its resolution.
  auto exact = [](int res, int dpi, gdi::LONG& px, gdi::LONG& mm) {
    // The resolution is held to at least 1 so that the division below cannot be by zero.
    const int64_t unit = 5 * int64_t{std::clamp(dpi, 1, 100000)};
    // At 96 dpi the unit is 480 pixels: a width of 1920 gives k = 4, so 1920 pixels and 508 mm,
    // and a height of 1080 gives k = 2, so 960 pixels and 254 mm. A small device still gets k = 1,
    // which keeps both sizes above zero.
    const int64_t k = std::clamp<int64_t>((res + unit / 2) / unit, 1, INT32_MAX / unit);
    px = static_cast<gdi::LONG>(unit * k);
    mm = static_cast<gdi::LONG>(127 * k);
  };
  gdi::SIZE px{}, mm{};
  exact(c.HorzRes, c.DpiX, px.cx, mm.cx);
  exact(c.VertRes, c.DpiY, px.cy, mm.cy);
  return FWriter.Finish(FFrame, px, mm, FDescription);
}

}  // namespace qb::metafile

namespace qb::gdi {

// A null reference leaves the default capabilities, but a handle that is not a DC makes the call
// fail. The final zeros are left out of the description kept here, since EmfWriter::Finish adds
// them.
HDC CreateEnhMetaFileW(HDC reference, const WCHAR* fileName, const RECT* frame, const WCHAR* description) {
  if (fileName) return nullptr;  // metafiles live in memory here
  DeviceCaps caps;
  if (reference) {
    DeviceContext* ref = LookupDC(reference);
    if (!ref) return nullptr;
    caps = ref->Caps();
  }
  std::u16string desc;
  if (description) {
    // Two strings, each ending in 0, the second followed by another 0.
    const WCHAR* p = description;
    for (int part = 0; part < 2 && desc.size() < 0x10000; ++part) {
      while (*p && desc.size() < 0x10000) desc.push_back(*p++);
      // Looks one unit past the first string's 0, so the description must end in two zeros even
      // when it has a single string. "App", 0, "Pic", 0, 0 is kept as "App", 0, "Pic".
      if (!*p && part == 0 && p[1]) {
        desc.push_back(u'\0');
        ++p;
        continue;
      }
      break;
    }
  }
  return static_cast<HDC>(RegisterObject(std::make_unique<metafile::MetafileDC>(caps, frame, std::move(desc))));
}

HENHMETAFILE CloseEnhMetaFile(HDC dc) {
  metafile::MetafileDC* m = metafile::LookupMetafileDC(dc);
  if (!m) return nullptr;
  // The bytes must be taken before the DC is released, because the writer lives inside it. The DC
  // is released even when the recording failed, and the null answer then comes from NewEmfHandle.
  std::vector<uint8_t> bytes = m->Finish();
  ReleaseObject(m);
  return metafile::NewEmfHandle(std::move(bytes));
}

}  // namespace qb::gdi

namespace qb::metafile {

// Call it before the first EMF+ records arrive, since the EMF+ header is not rewritten later.
// Fallback brackets read the setting when they open, so a change within one takes effect at the
// next.
bool SetEmfPlusOnly(gdi::HDC dc, bool on) {
  MetafileDC* m = LookupMetafileDC(dc);
  if (!m) return false;
  m->SetEmfPlusOnly(on);
  return true;
}

}  // namespace qb::metafile

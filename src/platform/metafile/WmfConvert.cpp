// Windows metafiles (16-bit, with or without the placeable header) turned
// into EMF records, as Windows does when it loads one, so that one
// interpreter plays both. Each WMF record's parameter words are read through
// bounds checks against the record's own size and the data's end; a record
// whose size runs past the data ends the conversion (what precedes is kept).
#include <uemf.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/metafile/MetafileInternal.h"

namespace qb::metafile {

namespace {

// The reference device of converted metafiles: 96 dpi exactly.
constexpr gdi::SIZE kDevicePx{9600, 9600};
constexpr gdi::SIZE kDeviceMm{2540, 2540};

struct WRec {
  const uint8_t* P;  // start of the parameters
  size_t Words;      // parameter words
  uint16_t W(size_t i) const {
    if (i >= Words) return 0;
    uint16_t v;
    std::memcpy(&v, P + 2 * i, 2);
    return v;
  }
  int16_t S(size_t i) const { return static_cast<int16_t>(W(i)); }
  uint32_t D(size_t i) const { return W(i) | (static_cast<uint32_t>(W(i + 1)) << 16); }
  const uint8_t* Bytes(size_t wordIndex) const { return P + 2 * std::min(wordIndex, Words); }
  size_t ByteCount(size_t wordIndex) const { return 2 * (Words - std::min(wordIndex, Words)); }
};

U_COLORREF Cref(uint32_t c) {
  U_COLORREF u;
  c &= 0xFFFFFF;
  std::memcpy(&u, &c, 4);
  return u;
}

U_RECTL NoBounds() { return U_RECTL{0, 0, -1, -1}; }
U_POINTL Pt(int x, int y) { return U_POINTL{x, y}; }

class Converter {
public:
  Converter(EmfWriter& w, size_t objects) : FW(w), FKinds(std::min<size_t>(objects, 0xFFFE), Kind::Free) {}

  void Record(uint16_t fn, const WRec& r);
  size_t Skipped = 0;

private:
  enum class Kind { Free, Drawn, Unused };
  // The lowest free WMF object slot; its EMF index is slot + 1.
  int NewSlot(Kind k) {
    for (size_t i = 0; i < FKinds.size(); ++i)
      if (FKinds[i] == Kind::Free) {
        FKinds[i] = k;
        FW.NoteHandle(static_cast<uint32_t>(i + 1));
        return static_cast<int>(i);
      }
    if (FKinds.size() < 0xFFFE) {
      FKinds.push_back(k);
      FW.NoteHandle(static_cast<uint32_t>(FKinds.size()));
      return static_cast<int>(FKinds.size() - 1);
    }
    return -1;
  }
  void Points16(const WRec& r, size_t first, uint32_t n, std::vector<U_POINT16>& out) {
    for (uint32_t i = 0; i < n; ++i) out.push_back(U_POINT16{r.S(first + 2 * i), r.S(first + 2 * i + 1)});
  }
  void Dib(uint16_t fn, const WRec& r);
  void Text(const std::u16string& text, int x, int y, uint32_t options, const U_RECTL& rect,
            const std::vector<uint32_t>& dx);

  EmfWriter& FW;
  std::vector<Kind> FKinds;
};

// A DIB inside WMF parameters: header, colour table and bits.
struct DibParts {
  std::vector<uint8_t> Info;  // header + table
  const uint8_t* Bits = nullptr;
  uint32_t BitsSize = 0;
};
bool SplitDib(const uint8_t* p, size_t size, DibParts& out) {
  if (size < sizeof(U_BITMAPINFOHEADER)) return false;
  U_BITMAPINFOHEADER h;
  std::memcpy(&h, p, sizeof(h));
  if (h.biSize < 12 || h.biSize > size) return false;
  if (h.biSize == 12) return false;  // core headers are not kept by EMF records
  size_t table = 0;
  if (h.biBitCount <= 8) table = 4 * static_cast<size_t>(h.biClrUsed ? std::min<uint32_t>(h.biClrUsed, 256) : (1u << h.biBitCount));
  else if (h.biCompression == U_BI_BITFIELDS) table = 12;
  if (h.biSize + table > size) return false;
  out.Info.assign(p, p + h.biSize + table);
  out.Bits = p + h.biSize + table;
  out.BitsSize = static_cast<uint32_t>(size - h.biSize - table);
  // libuemf copies a fixed-size header and the colour count it works out
  // itself (biClrUsed whatever the bit depth, capped by the pixel count); a
  // table shorter than that is padded with black so it never reads past ours.
  const int colours = get_real_color_count(reinterpret_cast<const char*>(out.Info.data()));
  if (colours < 0 || colours > 256) return false;
  const size_t wanted = sizeof(U_BITMAPINFOHEADER) + 4 * static_cast<size_t>(colours);
  if (out.Info.size() < wanted) out.Info.resize(wanted, 0);
  return true;
}

void Converter::Dib(uint16_t fn, const WRec& r) {
  // Parameter layout (words): see each case; the DIB follows the fixed part.
  uint32_t rop = 0;
  int xd = 0, yd = 0, wd = 0, hd = 0, xs = 0, ys = 0, ws = 0, hs = 0;
  size_t dibAt = 0;
  uint32_t usage = U_DIB_RGB_COLORS;
  switch (fn) {
    case 0x0f43:  // STRETCHDIB
      rop = r.D(0), usage = r.W(2), hs = r.S(3), ws = r.S(4), ys = r.S(5), xs = r.S(6), hd = r.S(7), wd = r.S(8),
      yd = r.S(9), xd = r.S(10), dibAt = 11;
      break;
    case 0x0b41:  // DIBSTRETCHBLT
      rop = r.D(0), hs = r.S(2), ws = r.S(3), ys = r.S(4), xs = r.S(5), hd = r.S(6), wd = r.S(7), yd = r.S(8),
      xd = r.S(9), dibAt = 10;
      break;
    case 0x0940:  // DIBBITBLT
      rop = r.D(0), ys = r.S(2), xs = r.S(3), hd = r.S(4), wd = r.S(5), yd = r.S(6), xd = r.S(7), dibAt = 8;
      ws = wd, hs = hd;
      break;
    case 0x0d33:  // SETDIBTODEV
      usage = r.W(0), ys = r.S(3), xs = r.S(4), hd = r.S(5), wd = r.S(6), yd = r.S(7), xd = r.S(8), dibAt = 9;
      ws = wd, hs = hd, rop = U_SRCCOPY;
      break;
    default: return;
  }
  DibParts parts;
  if (!SplitDib(r.Bytes(dibAt), r.ByteCount(dibAt), parts)) {
    ++Skipped;
    return;
  }
  FW.Append(U_EMRSTRETCHDIBITS_set(NoBounds(), Pt(xd, yd), Pt(wd, hd), Pt(xs, ys), Pt(ws, hs), usage, rop,
                                   reinterpret_cast<PU_BITMAPINFO>(parts.Info.data()), parts.BitsSize,
                                   const_cast<char*>(reinterpret_cast<const char*>(parts.Bits))));
}

void Converter::Text(const std::u16string& text, int x, int y, uint32_t options, const U_RECTL& rect,
                     const std::vector<uint32_t>& dx) {
  if (text.empty()) return;
  std::vector<uint32_t> d = dx;
  d.resize(text.size(), 0);
  std::u16string s = text;
  char* t = emrtext_set(Pt(x, y), static_cast<U_NUM_STR>(s.size()), 2, s.data(), options, rect,
                        dx.empty() ? nullptr : d.data());
  if (!t) return;
  FW.Append(U_EMREXTTEXTOUTW_set(NoBounds(), U_GM_COMPATIBLE, 1, 1, reinterpret_cast<PU_EMRTEXT>(t)));
  std::free(t);
}

std::u16string Latin1(const uint8_t* p, size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(p[i]));
  return s;
}

void Converter::Record(uint16_t fn, const WRec& r) {
  switch (fn) {
    case 0x0201: FW.Append(U_EMRSETBKCOLOR_set(Cref(r.D(0)))); break;
    case 0x0102: FW.Append(U_EMRSETBKMODE_set(r.W(0))); break;
    case 0x0104: FW.Append(U_EMRSETROP2_set(r.W(0))); break;
    case 0x0106: FW.Append(U_EMRSETPOLYFILLMODE_set(r.W(0))); break;
    case 0x0107: FW.Append(U_EMRSETSTRETCHBLTMODE_set(r.W(0))); break;
    case 0x0209: FW.Append(U_EMRSETTEXTCOLOR_set(Cref(r.D(0)))); break;
    case 0x012E: FW.Append(U_EMRSETTEXTALIGN_set(r.W(0))); break;
    case 0x020B: FW.Append(U_EMRSETWINDOWORGEX_set(Pt(r.S(1), r.S(0)))); break;
    case 0x020C: FW.Append(U_EMRSETWINDOWEXTEX_set(U_SIZEL{r.S(1), r.S(0)})); break;
    case 0x0410: FW.Append(U_EMRSCALEWINDOWEXTEX_set(r.S(3), r.S(2), r.S(1), r.S(0))); break;
    case 0x0103:  // SETMAPMODE: the page is fixed to the picture's frame
    case 0x020D:  // SETVIEWPORTORG
    case 0x020E:  // SETVIEWPORTEXT
    case 0x0211:  // OFFSETVIEWPORTORG
    case 0x0412:  // SCALEVIEWPORTEXT
    case 0x0105:  // SETRELABS
    case 0x0231:  // SETMAPPERFLAGS
    case 0x0108:  // SETTEXTCHAREXTRA
    case 0x020A:  // SETTEXTJUSTIFICATION
    case 0x0035:  // REALIZEPALETTE
    case 0x0234:  // SELECTPALETTE
    case 0x0037:  // SETPALENTRIES
    case 0x0139:  // RESIZEPALETTE
    case 0x0436:  // ANIMATEPALETTE
    case 0x0626:  // ESCAPE
      break;
    case 0x020F: {  // OFFSETWINDOWORG: kept as a window origin change relative to
      // the current one is not expressible in EMF; counted as not interpreted.
      ++Skipped;
      break;
    }
    case 0x0213: FW.Append(U_EMRLINETO_set(Pt(r.S(1), r.S(0)))); break;
    case 0x0214: FW.Append(U_EMRMOVETOEX_set(Pt(r.S(1), r.S(0)))); break;
    case 0x0415: FW.Append(U_EMREXCLUDECLIPRECT_set(U_RECTL{r.S(3), r.S(2), r.S(1), r.S(0)})); break;
    case 0x0416: FW.Append(U_EMRINTERSECTCLIPRECT_set(U_RECTL{r.S(3), r.S(2), r.S(1), r.S(0)})); break;
    case 0x0220: FW.Append(U_EMROFFSETCLIPRGN_set(Pt(r.S(1), r.S(0)))); break;
    case 0x0817:
    case 0x081A:
    case 0x0830: {  // ARC, PIE, CHORD
      const U_RECTL box{r.S(7), r.S(6), r.S(5), r.S(4)};
      const U_POINTL s = Pt(r.S(3), r.S(2)), e = Pt(r.S(1), r.S(0));
      FW.Append(fn == 0x0817 ? U_EMRARC_set(box, s, e) : fn == 0x081A ? U_EMRPIE_set(box, s, e) : U_EMRCHORD_set(box, s, e));
      break;
    }
    case 0x0418: FW.Append(U_EMRELLIPSE_set(U_RECTL{r.S(3), r.S(2), r.S(1), r.S(0)})); break;
    case 0x041B: FW.Append(U_EMRRECTANGLE_set(U_RECTL{r.S(3), r.S(2), r.S(1), r.S(0)})); break;
    case 0x061C:
      FW.Append(U_EMRROUNDRECT_set(U_RECTL{r.S(5), r.S(4), r.S(3), r.S(2)}, U_SIZEL{r.S(1), r.S(0)}));
      break;
    case 0x061D: {  // PATBLT
      const uint32_t rop = r.D(0);
      FW.Append(U_EMRBITBLT_set(NoBounds(), Pt(r.S(5), r.S(4)), Pt(r.S(3), r.S(2)), Pt(0, 0), xform_set(1, 0, 0, 1, 0, 0),
                                Cref(0), U_DIB_RGB_COLORS, rop, nullptr, 0, nullptr));
      break;
    }
    case 0x001E: FW.Append(U_EMRSAVEDC_set()); break;
    case 0x0127: FW.Append(U_EMRRESTOREDC_set(r.S(0))); break;
    case 0x041F: FW.Append(U_EMRSETPIXELV_set(Pt(r.S(3), r.S(2)), Cref(r.D(0)))); break;
    case 0x0324:
    case 0x0325: {  // POLYGON, POLYLINE
      const uint32_t n = r.W(0);
      if (1 + 2 * size_t{n} > r.Words) {
        ++Skipped;
        break;
      }
      std::vector<U_POINT16> pts;
      Points16(r, 1, n, pts);
      FW.Append(fn == 0x0324 ? U_EMRPOLYGON16_set(NoBounds(), n, pts.data()) : U_EMRPOLYLINE16_set(NoBounds(), n, pts.data()));
      break;
    }
    case 0x0538: {  // POLYPOLYGON
      const uint32_t polys = r.W(0);
      if (1 + size_t{polys} > r.Words) {
        ++Skipped;
        break;
      }
      std::vector<uint32_t> counts;
      uint64_t total = 0;
      for (uint32_t i = 0; i < polys; ++i) counts.push_back(r.W(1 + i)), total += counts.back();
      if (1 + polys + 2 * total > r.Words) {
        ++Skipped;
        break;
      }
      std::vector<U_POINT16> pts;
      Points16(r, 1 + polys, static_cast<uint32_t>(total), pts);
      FW.Append(U_EMRPOLYPOLYGON16_set(NoBounds(), polys, counts.data(), static_cast<uint32_t>(total), pts.data()));
      break;
    }
    case 0x0521: {  // TEXTOUT: count, string (padded to words), y, x
      const uint32_t n = r.W(0);
      const size_t words = (n + 1) / 2;
      if (1 + words + 2 > r.Words) {
        ++Skipped;
        break;
      }
      Text(Latin1(r.Bytes(1), n), r.S(1 + words + 1), r.S(1 + words), 0, U_RECTL{0, 0, 0, 0}, {});
      break;
    }
    case 0x0a32: {  // EXTTEXTOUT: y, x, count, options, [rect], string, [dx]
      const int y = r.S(0), x = r.S(1);
      const uint32_t n = r.W(2), opt = r.W(3);
      size_t at = 4;
      U_RECTL rect{0, 0, 0, 0};
      uint32_t emfOpt = U_ETO_NO_RECT;
      if (opt & (U_ETO_OPAQUE | U_ETO_CLIPPED)) {
        rect = U_RECTL{r.S(4), r.S(5), r.S(6), r.S(7)};
        at = 8;
        emfOpt = opt & (U_ETO_OPAQUE | U_ETO_CLIPPED);
      }
      const size_t words = (n + 1) / 2;
      if (at + words > r.Words) {
        ++Skipped;
        break;
      }
      std::vector<uint32_t> dx;
      if (at + words + n <= r.Words)
        for (uint32_t i = 0; i < n; ++i) dx.push_back(static_cast<uint32_t>(static_cast<int32_t>(r.S(at + words + i))));
      Text(Latin1(r.Bytes(at), n), x, y, emfOpt, rect, dx);
      break;
    }
    case 0x0940:
    case 0x0b41:
    case 0x0f43:
    case 0x0d33: {
      // DIBBITBLT and DIBSTRETCHBLT without a bitmap are pattern operations.
      const bool noBitmap = (fn == 0x0940 && r.Words == 9) || (fn == 0x0b41 && r.Words == 11);
      if (noBitmap) {
        const size_t o = fn == 0x0940 ? 5 : 7;  // after rop and the source fields (and a reserved word)
        FW.Append(U_EMRBITBLT_set(NoBounds(), Pt(r.S(o + 3), r.S(o + 2)), Pt(r.S(o + 1), r.S(o)), Pt(0, 0),
                                  xform_set(1, 0, 0, 1, 0, 0), Cref(0), U_DIB_RGB_COLORS, r.D(0), nullptr, 0, nullptr));
        break;
      }
      Dib(fn, r);
      break;
    }
    // -------- objects
    case 0x02FA: {  // CREATEPENINDIRECT: style, width (x, y), colour
      const int slot = NewSlot(Kind::Drawn);
      if (slot < 0) break;
      FW.Append(U_EMRCREATEPEN_set(static_cast<uint32_t>(slot + 1), logpen_set(r.W(0), U_POINT{r.S(1), 0}, Cref(r.D(3)))));
      break;
    }
    case 0x02FC: {  // CREATEBRUSHINDIRECT: style, colour, hatch
      const int slot = NewSlot(Kind::Drawn);
      if (slot < 0) break;
      FW.Append(U_EMRCREATEBRUSHINDIRECT_set(static_cast<uint32_t>(slot + 1),
                                             logbrush_set(r.W(0), Cref(r.D(1)), r.W(3))));
      break;
    }
    case 0x02FB: {  // CREATEFONTINDIRECT (LOGFONT16)
      const int slot = NewSlot(Kind::Drawn);
      if (slot < 0) break;
      U_LOGFONT lf{};
      lf.lfHeight = r.S(0), lf.lfWidth = r.S(1), lf.lfEscapement = r.S(2), lf.lfOrientation = r.S(3);
      lf.lfWeight = r.S(4);
      const uint8_t* b = r.Bytes(5);
      const size_t nb = r.ByteCount(5);
      auto byte = [&](size_t i) -> uint8_t { return i < nb ? b[i] : 0; };
      lf.lfItalic = byte(0), lf.lfUnderline = byte(1), lf.lfStrikeOut = byte(2), lf.lfCharSet = byte(3);
      lf.lfOutPrecision = byte(4), lf.lfClipPrecision = byte(5), lf.lfQuality = byte(6), lf.lfPitchAndFamily = byte(7);
      for (size_t i = 0; i < 31 && byte(8 + i); ++i) lf.lfFaceName[i] = byte(8 + i);
      FW.Append(U_EMREXTCREATEFONTINDIRECTW_set(static_cast<uint32_t>(slot + 1), reinterpret_cast<const char*>(&lf), nullptr));
      break;
    }
    case 0x0142: {  // DIBCREATEPATTERNBRUSH: style, usage, DIB
      const int slot = NewSlot(Kind::Drawn);
      if (slot < 0) break;
      DibParts parts;
      if (r.W(0) == 3 /* BS_PATTERN with a DIB */ || SplitDib(r.Bytes(2), r.ByteCount(2), parts)) {
        if (parts.Info.empty() && !SplitDib(r.Bytes(2), r.ByteCount(2), parts)) {
          FKinds[static_cast<size_t>(slot)] = Kind::Unused;
          break;
        }
        FW.Append(U_EMRCREATEDIBPATTERNBRUSHPT_set(static_cast<uint32_t>(slot + 1), r.W(1),
                                                   reinterpret_cast<PU_BITMAPINFO>(parts.Info.data()), parts.BitsSize,
                                                   reinterpret_cast<const char*>(parts.Bits)));
      } else {
        FKinds[static_cast<size_t>(slot)] = Kind::Unused;
      }
      break;
    }
    case 0x00F7:  // CREATEPALETTE
    case 0x01F9:  // CREATEPATTERNBRUSH (device-dependent bitmap)
    case 0x06FF:  // CREATEREGION
      if (NewSlot(Kind::Unused) >= 0) ++Skipped;
      break;
    case 0x012D: {  // SELECTOBJECT
      const uint16_t i = r.W(0);
      if (i < FKinds.size() && FKinds[i] == Kind::Drawn) FW.Append(U_EMRSELECTOBJECT_set(i + 1u));
      else ++Skipped;
      break;
    }
    case 0x01F0: {  // DELETEOBJECT
      const uint16_t i = r.W(0);
      if (i < FKinds.size() && FKinds[i] != Kind::Free) {
        if (FKinds[i] == Kind::Drawn) FW.Append(U_EMRDELETEOBJECT_set(i + 1u));
        FKinds[i] = Kind::Free;
      }
      break;
    }
    default: ++Skipped; break;
  }
}

uint32_t Le32(const uint8_t* p) { return ReadLe32(p); }
uint16_t Le16(const uint8_t* p) { return ReadLe16(p); }

}  // namespace

bool IsWmf(const uint8_t* data, size_t size) {
  if (!data || size < 18) return false;
  if (size >= 22 && Le32(data) == kPlaceableKey) return true;
  const uint16_t type = Le16(data), headerWords = Le16(data + 2), version = Le16(data + 4);
  return (type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300);
}

bool WmfToEmf(const uint8_t* data, size_t size, std::vector<uint8_t>& emf, std::string& error, WmfPlaceable* placeable) {
  emf.clear();
  if (!IsWmf(data, size) || size > kMaxMetafileBytes) {
    error = "Not a Windows metafile";
    return false;
  }
  size_t off = 0;
  WmfPlaceable ph;
  bool hasPlaceable = false;
  if (Le32(data) == kPlaceableKey) {
    ph.Left = static_cast<int16_t>(Le16(data + 6)), ph.Top = static_cast<int16_t>(Le16(data + 8));
    ph.Right = static_cast<int16_t>(Le16(data + 10)), ph.Bottom = static_cast<int16_t>(Le16(data + 12));
    ph.Inch = Le16(data + 14);
    hasPlaceable = true;
    off = 22;
  }
  if (size - off < 18) {
    error = "Not a Windows metafile: no header";
    return false;
  }
  const uint16_t type = Le16(data + off), headerWords = Le16(data + off + 2);
  if ((type != 1 && type != 2) || headerWords != 9) {
    error = "Not a Windows metafile: bad header";
    return false;
  }
  const uint16_t objects = Le16(data + off + 10);
  if (placeable) *placeable = ph;
  off += 18;

  // The window the records set, for the picture size when no placeable
  // header gives one.
  int winX = 0, winY = 0, winW = 0, winH = 0;
  {
    size_t p = off;
    while (p + 6 <= size) {
      const uint32_t words = Le32(data + p);
      const uint16_t fn = Le16(data + p + 4);
      if (words < 3 || words > (size - p) / 2) break;
      if (fn == 0x020B) winY = static_cast<int16_t>(Le16(data + p + 6)), winX = static_cast<int16_t>(Le16(data + p + 8));
      if (fn == 0x020C && !winW) winH = static_cast<int16_t>(Le16(data + p + 6)), winW = static_cast<int16_t>(Le16(data + p + 8));
      if (fn == 0) break;
      p += 2 * size_t{words};
    }
  }
  EmfWriter w;
  // Logical units fill the picture's frame (96 device pixels per inch).
  int left = winX, top = winY, width = winW, height = winH;
  double pxW = std::abs(width), pxH = std::abs(height);
  if (hasPlaceable && ph.Right != ph.Left && ph.Bottom != ph.Top) {
    left = ph.Left, top = ph.Top, width = ph.Right - ph.Left, height = ph.Bottom - ph.Top;
    const double inch = ph.Inch ? ph.Inch : 1440;
    pxW = std::abs(width) * 96.0 / inch, pxH = std::abs(height) * 96.0 / inch;
  } else if (width == 0 || height == 0) {
    left = top = 0, width = height = 1000, pxW = pxH = 1000;
  } else if (std::max(pxW, pxH) > 2000) {
    // A window without a placeable header: logical units taken as twips.
    pxW = pxW * 96 / 1440, pxH = pxH * 96 / 1440;
  }
  pxW = std::max(1.0, pxW), pxH = std::max(1.0, pxH);
  w.Append(U_EMRSETMAPMODE_set(U_MM_ANISOTROPIC));
  w.Append(U_EMRSETWINDOWORGEX_set(U_POINTL{left, top}));
  w.Append(U_EMRSETWINDOWEXTEX_set(U_SIZEL{width, height}));
  w.Append(U_EMRSETVIEWPORTORGEX_set(U_POINTL{0, 0}));
  w.Append(U_EMRSETVIEWPORTEXTEX_set(U_SIZEL{static_cast<int32_t>(std::lround(pxW)), static_cast<int32_t>(std::lround(pxH))}));
  // GDI's defaults for a WMF that does not set them.
  w.Append(U_EMRSETBKMODE_set(U_OPAQUE));
  Converter c(w, objects);
  size_t records = 0;
  while (off + 6 <= size && records < kMaxRecords) {
    const uint32_t words = Le32(data + off);
    const uint16_t fn = Le16(data + off + 4);
    if (words < 3 || words > (size - off) / 2) break;  // runs past the data: stop here
    if (fn == 0) break;  // META_EOF
    c.Record(fn, WRec{data + off + 6, size_t{words} - 3});
    off += 2 * size_t{words};
    ++records;
  }
  w.AddBounds(0, 0, std::lround(pxW), std::lround(pxH));
  const gdi::RECT frame{0, 0, static_cast<gdi::LONG>(std::lround(pxW * 2540 / 96)) - 1,
                        static_cast<gdi::LONG>(std::lround(pxH * 2540 / 96)) - 1};
  emf = w.Finish(frame, kDevicePx, kDeviceMm, u"");
  if (emf.empty()) error = "Invalid metafile";
  return !emf.empty();
}

}  // namespace qb::metafile

// The EMF record interpreter. Every record is checked by libuemf's
// U_emf_record_safe before any field is read, and every field read goes
// through bounds-checked copies, so a damaged record is skipped (and
// counted) instead of being read past its end.
#include "platform/metafile/EmfPlayer.h"

#include "platform/metafile/ClipBoxes.h"
#include "platform/metafile/EmfPlusPlayer.h"
#include "platform/metafile/WmfText.h"

#include <uemf.h>
#include <uemf_safe.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiSurface.h"
#include "platform/gdi/FontCatalog.h"
#include "platform/gdiplus/GdipFontFace.h"
#include "platform/gdiplus/GdipInternal.h"
#include "platform/rtl/Unicode.h"

namespace qb::metafile {

using namespace qb::gdiplus;

// Stricter than UsableWorld below, which takes any finite determinant but zero: a scale of 1e-7 on
// both axes has a determinant of 1e-14, passes there and counts as not invertible here.
bool Xf::Invertible() const { return std::isfinite(Det()) && std::fabs(Det()) > 1e-12; }

namespace {

// Each saved level is a full copy of DcState, so a long run of SAVEDC records has to be bounded.
// Past the limit the record is counted as skipped and nothing is pushed.
constexpr int kMaxSaveDepth = 4096;
constexpr uint32_t kMaxObjects = 65536;

using Rec = TBoundedBytes;

// Takes the four bytes as they lie in the record and clears the top one, so that colours compare
// and convert by their three channels alone.
gdi::COLORREF FromCref(const U_COLORREF& u) {
  gdi::COLORREF c;
  std::memcpy(&c, &u, 4);
  return c & 0xFFFFFF;
}

// A COLORREF keeps red in its low byte and an ARGB keeps it in bits 16 to 23, so the outer two
// channels change places: 0x0000FF, pure red, becomes 0xFFFF0000.
ARGB Argb(gdi::COLORREF c, uint8_t alpha = 255) {
  return (static_cast<ARGB>(alpha) << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Holds a pen as its record gave it. Nothing is scaled here, because the same pen can be used
// under several transforms; MakePen turns width and dashes into device pixels at each drawing.
struct PenObj {
  uint32_t Style = U_PS_SOLID;
  double Width = 0;  // logical units (geometric) or pixels (cosmetic)
  gdi::COLORREF Color = 0;
  bool Geometric = false;
  std::vector<float> Dashes;  // user style entries
};
struct BrushObj {
  uint32_t Style = U_BS_SOLID;
  gdi::COLORREF Color = 0xFFFFFF;
  uint32_t Hatch = 0;
  std::shared_ptr<DecodedDib> Pattern;
  // A monochrome pattern keeps only which pixels are set: set pixels paint in
  // the background colour, the others in the text colour current when the
  // brush draws.
  bool Mono = false;
};

// One slot of the object table. K says which of P, B and F is meaningful, and None marks a free
// slot. Selecting copies the whole object into DcState, so a slot may be deleted or overwritten
// while its former contents are still selected; a pattern bitmap is shared between the copies.
struct Obj {
  enum Kind { None, Pen, Brush, Font, Other } K = None;
  PenObj P;
  BrushObj B;
  U_LOGFONT F{};
};

// The stock objects that records select with U_STOCK_OBJECT (libuemf's
// U_*_BRUSH/PEN/FONT constants carry that bit).
Obj StockObj(uint32_t index) {
  constexpr uint32_t kDcBrush = U_STOCK_OBJECT | 18, kDcPen = U_STOCK_OBJECT | 19;
  Obj o;
  auto brush = [&](uint32_t style, gdi::COLORREF c) { o.K = Obj::Brush, o.B.Style = style, o.B.Color = c; };
  auto pen = [&](uint32_t style, gdi::COLORREF c) { o.K = Obj::Pen, o.P.Style = style, o.P.Color = c; };
  auto font = [&](const char* name) {
    o.K = Obj::Font;
    o.F.lfHeight = -13;
    o.F.lfWeight = 400;
    // F starts zeroed, so the characters after the copied name stay zero and end it.
    for (int i = 0; name[i]; ++i) o.F.lfFaceName[i] = static_cast<uint16_t>(name[i]);
  };
  // The OR lets a bare stock number and one that already carries the stock bit reach the same
  // labels. A number without a label becomes kind Other, which SELECTOBJECT accepts without
  // changing the pen, brush or font.
  switch (index | U_STOCK_OBJECT) {
    case U_WHITE_BRUSH: brush(U_BS_SOLID, 0xFFFFFF); break;
    case U_LTGRAY_BRUSH: brush(U_BS_SOLID, 0xC0C0C0); break;
    case U_GRAY_BRUSH: brush(U_BS_SOLID, 0x808080); break;
    case U_DKGRAY_BRUSH: brush(U_BS_SOLID, 0x404040); break;
    case U_BLACK_BRUSH: brush(U_BS_SOLID, 0); break;
    case U_NULL_BRUSH: brush(U_BS_NULL, 0); break;
    case U_WHITE_PEN: pen(U_PS_SOLID, 0xFFFFFF); break;
    case U_BLACK_PEN: pen(U_PS_SOLID, 0); break;
    case U_NULL_PEN: pen(U_PS_NULL, 0); break;
    case kDcBrush: brush(U_BS_SOLID, 0xFFFFFF); break;
    case kDcPen: pen(U_PS_SOLID, 0); break;
    case U_OEM_FIXED_FONT:
    case U_ANSI_FIXED_FONT:
    case U_SYSTEM_FIXED_FONT: font("Courier New"); break;
    case U_ANSI_VAR_FONT:
    case U_SYSTEM_FONT:
    case U_DEVICE_DEFAULT_FONT:
    case U_DEFAULT_GUI_FONT: font("Arial"); break;
    default: o.K = Obj::Other; break;
  }
  return o;
}

// Everything that SAVEDC copies and RESTOREDC brings back. The open path and the object table lie
// outside it and so survive a restore. Clip and Boxes are shared pointers whose targets are
// replaced by new objects and not edited in place, so a saved level keeps the clip it had while
// later records change the current one.
struct DcState {
  uint32_t MapMode = U_MM_TEXT;
  // Window and viewport extents of 1 make the scale 1 when a scaled mapping mode is chosen before
  // its extents are set.
  double WinOrgX = 0, WinOrgY = 0, WinExtX = 1, WinExtY = 1;
  double VpOrgX = 0, VpOrgY = 0, VpExtX = 1, VpExtY = 1;
  Xf World;
  Obj Pen = StockObj(U_BLACK_PEN), Brush = StockObj(U_WHITE_BRUSH), Font = StockObj(U_SYSTEM_FONT);
  gdi::COLORREF TextColor = 0, BkColor = 0xFFFFFF;
  uint32_t BkMode = U_OPAQUE, TextAlign = 0, PolyFill = U_ALTERNATE, StretchMode = U_BLACKONWHITE;
  uint32_t ArcDirection = U_AD_COUNTERCLOCKWISE, Rop2 = U_R2_COPYPEN;
  double CurX = 0, CurY = 0;  // logical
  double MiterLimit = 10;
  double BreakExtra = 0;  // SetTextJustification: logical units over BreakCount breaks
  int32_t BreakCount = 0;
  std::shared_ptr<GpRegion> Clip;  // target device pixels; null: no clip
  // While the clip is made of rectangles only: its pixels (Clip is then
  // their outline, one path).
  std::shared_ptr<const ClipBoxes> Boxes;
};

struct RegionDeleter {
  void operator()(GpRegion* r) const { GdipDeleteRegion(r); }
};
std::shared_ptr<GpRegion> ShareRegion(GpRegion* r) { return std::shared_ptr<GpRegion>(r, RegionDeleter{}); }

// A path in target device pixels, as GDI+ point types.
struct DevPath {
  std::vector<PointF> Points;
  std::vector<BYTE> Types;
  // Tells whether the next line continues the last figure. When it is false, drawing from the
  // current position must call Start first. Moving the position just clears the flag and adds no
  // point, so a move that nothing follows leaves no trace in the path.
  bool FigureOpen = false;
  void Start(PointF p) {
    Points.push_back(p);
    Types.push_back(PathPointTypeStart);
    FigureOpen = true;
  }
  void Line(PointF p) {
    Points.push_back(p);
    Types.push_back(PathPointTypeLine);
  }
  void Bezier(PointF p) {
    Points.push_back(p);
    Types.push_back(PathPointTypeBezier);
  }
  void Close() {
    // The close flag is set on the last point's type, beside its line or curve kind. With no open
    // figure this does nothing, so closing twice does no harm and a finished figure is not marked
    // again.
    if (!Types.empty() && FigureOpen) Types.back() |= PathPointTypeCloseSubpath;
    FigureOpen = false;
  }
  void Clear() { Points.clear(), Types.clear(), FigureOpen = false; }
};

struct PathDeleter {
  void operator()(GpPath* p) const { GdipDeletePath(p); }
};
using PathPtr = std::unique_ptr<GpPath, PathDeleter>;

// GDI draws nothing whose device coordinates leave +-2^27.
constexpr float kMaxDeviceCoordinate = 134217728.0f;

// Null stands for "draw nothing" and is returned for an empty path, for a coordinate beyond the
// limit and when GDI+ refuses the points. The comparison is written negated so that a NaN, which
// fails every comparison, is refused as well.
PathPtr MakePath(const DevPath& d, FillMode mode) {
  GpPath* p = nullptr;
  if (d.Points.empty()) return PathPtr();
  for (const PointF& q : d.Points)
    if (!(std::fabs(q.X) <= kMaxDeviceCoordinate && std::fabs(q.Y) <= kMaxDeviceCoordinate)) return PathPtr();
  if (GdipCreatePath2(d.Points.data(), d.Types.data(), static_cast<INT>(d.Points.size()), mode, &p) != Ok) return PathPtr();
  return PathPtr(p);
}

// Appends a GDI+ path (given in logical units) to a device path through `m`.
void AppendLogicalPath(DevPath& out, GpPath* logical, const Xf& m, bool connect) {
  // Only the points go through the transform and the types are kept. That is enough for curves
  // too, since an affine map of a Bézier's control points gives the mapped curve.
  INT n = 0;
  if (!logical || GdipGetPointCount(logical, &n) != Ok || n <= 0) return;
  std::vector<PointF> pts(static_cast<size_t>(n));
  std::vector<BYTE> types(static_cast<size_t>(n));
  GdipGetPathPoints(logical, pts.data(), n);
  GdipGetPathTypes(logical, types.data(), n);
  for (INT i = 0; i < n; ++i) {
    const PointF p = m.Apply(pts[i].X, pts[i].Y);
    BYTE t = types[i];
    // With `connect`, the first point's Start becomes a Line, which joins the new part to the open
    // figure instead of beginning another. Only the kind bits are replaced, so a close flag on
    // that point survives.
    if (i == 0 && connect && out.FigureOpen) t = (t & ~PathPointTypePathTypeMask) | PathPointTypeLine;
    out.Points.push_back(p);
    out.Types.push_back(t);
  }
  // The flag follows the last point appended, so a later record knows whether it may continue this
  // figure.
  out.FigureOpen = (types.back() & PathPointTypeCloseSubpath) == 0;
}

// A world transform GDI accepts: finite and not singular. Scales far from
// 1 (1e-7 with coordinates of 1e7) are real; only a zero determinant is refused.
bool UsableWorld(const Xf& w) {
  return std::isfinite(w.A) && std::isfinite(w.B) && std::isfinite(w.C) && std::isfinite(w.D) && std::isfinite(w.E) &&
         std::isfinite(w.F) && w.Det() != 0 && std::isfinite(w.Det());
}

constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Records whose layout libuemf's checks do not know (POLYTEXTOUT) or read
// too strictly (SMALLTEXTOUT without its optional rectangle, EXTTEXTOUT
// without an advance array): the interpreter checks every offset and
// count of these itself through its bounds-checked reader.
bool OwnValidation(uint32_t type) {
  return type == U_EMR_SMALLTEXTOUT || type == U_EMR_POLYTEXTOUTA || type == U_EMR_POLYTEXTOUTW ||
         type == U_EMR_EXTTEXTOUTA || type == U_EMR_EXTTEXTOUTW;
}

// Gives degrees from the x axis. On a page whose y grows downwards they grow clockwise, as GDI+
// arcs count them: a point straight below the centre is at 90.
double Angle(double cx, double cy, double x, double y) { return std::atan2(y - cy, x - cx) * 180.0 / std::numbers::pi; }

}  // namespace

// ---------------------------------------------------------------- DIBs
void FinishPixels(DecodedDib& out, bool keepAlpha);

// A DIB whose bits are a JPEG or PNG file (BI_JPEG, BI_PNG), decoded by the
// GDI+ stand-in into upright rows; a positive header height still counts
// source rectangles from the bottom, as for every DIB.
bool DecodeEmbeddedImage(const uint8_t* bits, uint32_t size, const U_BITMAPINFOHEADER& h, DecodedDib& out) {
  std::unique_ptr<GpBitmapImpl> img;
  if (size == 0 || DecodeImage(bits, size, img) != Ok || !img) return false;
  UINT w = 0, hh = 0;
  GdipGetImageWidth(img.get(), &w);
  GdipGetImageHeight(img.get(), &hh);
  // The size comes from the embedded file and may differ from the one in the DIB header, so the
  // memory bound is tested again before the pixels are allocated.
  if (w == 0 || hh == 0 || uint64_t{w} * hh * 4 > gdi::kMaxBitmapBytes) return false;
  out.Width = static_cast<int>(w), out.Height = static_cast<int>(hh);
  out.BottomUp = h.biHeight > 0;
  out.Pixels.assign(static_cast<size_t>(w) * hh, 0);
  BitmapData bd;
  // ImageLockModeUserInputBuf makes GDI+ write into the buffer named here. Scan0 and Stride
  // therefore have to describe out.Pixels before the lock, and no copy is needed after it.
  bd.Width = w, bd.Height = hh, bd.Stride = static_cast<INT>(w * 4), bd.PixelFormat = PixelFormat32bppPARGB;
  bd.Scan0 = out.Pixels.data();
  const GpRect all{0, 0, static_cast<INT>(w), static_cast<INT>(hh)};
  if (GdipBitmapLockBits(img.get(), &all, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat32bppPARGB, &bd) != Ok)
    return false;
  GdipBitmapUnlockBits(img.get(), &bd);
  // The alpha byte is forced to 255 while the premultiplied colour stays, so a half-transparent
  // white pixel 0x80808080 ends as opaque grey 0xFF808080.
  FinishPixels(out, false);
  return true;
}

bool DecodeRecordDib(const uint8_t* record, uint32_t recordSize, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                     uint32_t cbBits, uint32_t usage, bool alpha, DecodedDib& out) {
  // The checks run from the outside in: both blocks must fit the record, then libuemf looks at the
  // bitmap info, and only then is the header read. After that there are three routes: an embedded
  // image file, a direct copy of 32-bit rows, or a conversion by SetDIBits. `out` may be partly
  // filled when the result is false, so it is meaningful only on true.
  const Rec r{record, recordSize};
  if (cbBmi < sizeof(U_BITMAPINFOHEADER) || !r.Fits(offBmi, cbBmi) || !r.Fits(offBits, cbBits)) return false;
  if (!bitmapinfo_safe(reinterpret_cast<const char*>(record + offBmi), reinterpret_cast<const char*>(record + recordSize)))
    return false;
  U_BITMAPINFOHEADER h = r.At<U_BITMAPINFOHEADER>(offBmi);
  // A negative height marks top-down rows, and the height is used by its magnitude below.
  // INT32_MIN is refused because its magnitude does not fit a 32-bit signed number.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biPlanes > 1) return false;
  const int64_t w = h.biWidth, hh = std::llabs(static_cast<long long>(h.biHeight));
  if (w * hh * 4 > MaxPlaybackPixelBytes() || w > 0x7FFFFFF || hh > 0x7FFFFFF) return false;  // the pixel-memory bound
  if (h.biCompression == U_BI_JPEG || h.biCompression == U_BI_PNG) return DecodeEmbeddedImage(record + offBits, cbBits, h, out);
  if (h.biCompression != U_BI_RGB && h.biCompression != U_BI_BITFIELDS && h.biCompression != U_BI_RLE8 &&
      h.biCompression != U_BI_RLE4)
    return false;
  // The header, colour table (or masks) and the bits as one packed DIB for
  // the GDI stand-in to convert; its header says how many bytes it needs.
  const uint64_t rowBytes = ((static_cast<uint64_t>(w) * h.biBitCount + 31) / 32) * 4;
  if (h.biCompression == U_BI_RGB || h.biCompression == U_BI_BITFIELDS) {
    if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 16 && h.biBitCount != 24 &&
        h.biBitCount != 32)
      return false;
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, which take 16 bytes.
    // Run-length data has no fixed row size, so this test covers uncompressed bits alone.
    if (rowBytes * static_cast<uint64_t>(hh) > cbBits) return false;
  }
  out.Width = static_cast<int>(w);
  out.Height = static_cast<int>(hh);
  out.BottomUp = h.biHeight > 0;
  // 32-bit pixels with the standard layout are copied with their alpha byte.
  const bool standardMasks =
      h.biCompression == U_BI_RGB ||
      (cbBmi >= h.biSize + 12 && r.At<uint32_t>(offBmi + h.biSize) == 0xFF0000u &&
       r.At<uint32_t>(offBmi + h.biSize + 4) == 0xFF00u && r.At<uint32_t>(offBmi + h.biSize + 8) == 0xFFu);
  if (h.biBitCount == 32 && standardMasks) {
    out.Pixels.resize(static_cast<size_t>(w * hh));
    for (int64_t y = 0; y < hh; ++y) {
      // Output rows run from the top. For a bottom-up bitmap of 10 rows, output row 0 is read from
      // stored row 9.
      const int64_t srcRow = out.BottomUp ? hh - 1 - y : y;
      std::memcpy(out.Pixels.data() + y * w, record + offBits + srcRow * rowBytes, static_cast<size_t>(w) * 4);
    }
    // Rows are now top-down; source rectangles still count as the file says.
    FinishPixels(out, alpha);
    return true;
  }
  gdi::BITMAPINFOHEADER gh{};
  std::memcpy(&gh, &h, sizeof(gh));
  // Only the basic header is copied, even when the record has a longer one. biSize has to say so,
  // because the table is placed directly behind it and would otherwise be looked for further on.
  gh.biSize = sizeof(gdi::BITMAPINFOHEADER);
  // A header that claims to be longer than the whole info block gives a table of zero bytes here
  // instead of a negative length.
  const size_t tableBytes = cbBmi - std::min<uint32_t>(cbBmi, h.biSize);
  // The buffer is larger than the table and starts zeroed, so entries the record does not supply
  // read as zero instead of coming from beyond the copied bytes.
  std::vector<uint8_t> info(sizeof(gdi::BITMAPINFOHEADER) + std::max<size_t>(tableBytes, 12) + 1024);
  std::memcpy(info.data(), &gh, sizeof(gh));
  std::memcpy(info.data() + sizeof(gh), record + offBmi + std::min<uint32_t>(cbBmi, h.biSize), tableBytes);
  gdi::BITMAPINFO dst{};
  dst.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
  dst.bmiHeader.biWidth = static_cast<gdi::LONG>(w);
  // The negative height asks for top-down rows, the order in which Pixels is kept on the other
  // routes too.
  dst.bmiHeader.biHeight = -static_cast<gdi::LONG>(hh);
  dst.bmiHeader.biPlanes = 1;
  dst.bmiHeader.biBitCount = 32;
  dst.bmiHeader.biCompression = gdi::BI_RGB;
  void* bits = nullptr;
  gdi::HBITMAP bmp = gdi::CreateDIBSection(nullptr, &dst, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp || !bits) return false;
  const int rows = gdi::SetDIBits(nullptr, bmp, 0, static_cast<gdi::UINT>(hh), record + offBits,
                                  reinterpret_cast<const gdi::BITMAPINFO*>(info.data()),
                                  usage == U_DIB_PAL_COLORS ? gdi::DIB_PAL_COLORS : gdi::DIB_RGB_COLORS);
  if (rows <= 0) {
    gdi::DeleteObject(bmp);
    return false;
  }
  // The bits belong to the bitmap, so they are copied out before DeleteObject frees them.
  out.Pixels.assign(static_cast<const uint32_t*>(bits), static_cast<const uint32_t*>(bits) + w * hh);
  gdi::DeleteObject(bmp);
  FinishPixels(out, false);
  return true;
}

// Turns the decoded pixels of a monochrome pattern (EMR_CREATEMONOBRUSH)
// into set (non-zero) and clear (zero) pixels: a 1-bit DIB by its bits, any
// other depth by brightness, white being set.
void MarkMonoPixels(const Rec& r, uint32_t offBmi, uint32_t offBits, DecodedDib& dib) {
  // For a 1-bit DIB the record's own bits are read again instead of the decoded colours, since the
  // colour table may give a set bit any colour. MakeBrush later turns the marks into the
  // background and text colours.
  const U_BITMAPINFOHEADER h = r.At<U_BITMAPINFOHEADER>(offBmi);
  if (h.biBitCount == 1 && h.biCompression == U_BI_RGB) {
    // The decoder checked that the rows fit the record.
    const size_t rowBytes = ((static_cast<size_t>(dib.Width) + 31) / 32) * 4;
    for (int y = 0; y < dib.Height; ++y) {
      const uint8_t* row = r.P + offBits + rowBytes * static_cast<size_t>(dib.BottomUp ? dib.Height - 1 - y : y);
      // The leftmost pixel is the highest bit of its byte: x = 10 is read from byte 1, bit 5.
      for (int x = 0; x < dib.Width; ++x)
        dib.Pixels[static_cast<size_t>(y) * dib.Width + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    return;
  }
  // The limit of 384 is an average of 128 per channel: white sums to 765 and is set, while a grey
  // of 127 sums to 381 and stays clear.
  for (uint32_t& px : dib.Pixels) {
    const uint32_t sum = ((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF);
    px = sum >= 3 * 128 ? 1 : 0;
  }
}

// Opaque pixels, or premultiplied ones whose colour is held to their alpha.
void FinishPixels(DecodedDib& out, bool keepAlpha) {
  for (uint32_t& p : out.Pixels) {
    if (!keepAlpha) {
      p |= 0xFF000000u;
    } else {
      // Premultiplied sources stay so; values above their alpha are clamped.
      const uint32_t a = p >> 24;
      // A premultiplied channel cannot exceed its alpha, so 0x40FF2010 becomes 0x40402010.
      uint32_t rr = std::min((p >> 16) & 0xFF, a), gg = std::min((p >> 8) & 0xFF, a), bb = std::min(p & 0xFF, a);
      p = (a << 24) | (rr << 16) | (gg << 8) | bb;
    }
  }
}

// ---------------------------------------------------------------- glyph fallback
// The faces that stand in for characters a font has no glyph for, made on
// first need and kept for one string.
class GlyphFallback {
public:
  // A face without a Font records that its family could not be made. For keeps such an entry so
  // that later characters do not try the same family again.
  struct Face {
    GpFont* Font = nullptr;
    double Ascent = 0;  // in the font's units (its em is `unit`)
  };
  GlyphFallback(GpFont* primary, INT style, double unit) : FPrimary(primary), FStyle(style), FUnit(unit) {}
  ~GlyphFallback() {
    for (auto& [name, f] : FFaces)
      if (f.Font) GdipDeleteFont(f.Font);
  }
  // The destructor deletes the fonts, so a copy would delete them a second time.
  GlyphFallback(const GlyphFallback&) = delete;
  GlyphFallback& operator=(const GlyphFallback&) = delete;

  // The face to draw `c` in: null for the font itself (it has the glyph, or
  // nothing has one, or `c` draws nothing).
  const Face* For(char32_t c) {
    // Control characters, spaces and zero-width marks draw nothing and need no other face.
    // HasGlyph comes last because it takes the font lock.
    if (c < 0x20 || c == 0x20 || c == 0xA0 || (c >= 0x200B && c <= 0x200F) || HasGlyph(FPrimary, c)) return nullptr;
    const std::string name = gdi::FontCatalog::Instance().FamilyForChar(c);
    if (name.empty()) return nullptr;
    auto it = FFaces.find(name);
    if (it == FFaces.end()) {
      // At most a few stand-in faces per string.
      if (FFaces.size() >= 8) return nullptr;
      Face f;
      GpFontFamily* family = nullptr;
      const std::u16string wide = Utf8ToUtf16(name);
      if (GdipCreateFontFamilyFromName(reinterpret_cast<const WCHAR*>(wide.c_str()), nullptr, &family) == Ok && family) {
        UINT16 em = 2048, ascent = 1638;
        GdipGetEmHeight(family, FStyle, &em);
        GdipGetCellAscent(family, FStyle, &ascent);
        // Scaled to the same unit as the primary font, so that DrawChars can subtract one ascent
        // from the other: a cell ascent of 1638 in an em of 2048 is about 80 at a unit of 100.
        f.Ascent = FUnit * ascent / std::max<UINT16>(em, 1);
        GdipCreateFont(family, static_cast<REAL>(FUnit), FStyle, UnitPixel, &f.Font);
        GdipDeleteFontFamily(family);
      }
      it = FFaces.emplace(name, f).first;
    }
    if (!it->second.Font || !HasGlyph(it->second.Font, c)) return nullptr;
    FUsed = true;
    // Map entries do not move when others are added, so the pointer stays valid as long as this
    // object. DrawChars keeps one for each character until the string is drawn.
    return &it->second;
  }
  bool Used() const { return FUsed; }

private:
  // Says true when the face cannot be examined, which leaves the character to the primary font.
  // The lock is needed because a FreeType face must not be used by two threads at once.
  bool HasGlyph(GpFont* font, char32_t c) const {
    if (!font || !font->family) return true;
    // Only the bold and italic bits choose a face; underline and strikeout are masked off, as they
    // are not separate faces.
    const std::shared_ptr<FontFace>& face = font->family->faces[static_cast<size_t>(FStyle & FontStyleBoldItalic)];
    if (!face || !face->face) return true;
    std::lock_guard<std::mutex> lock(FontMutex());
    return FT_Get_Char_Index(face->face, c) != 0;
  }
  GpFont* FPrimary;
  INT FStyle;
  double FUnit;
  std::map<std::string, Face> FFaces;
  bool FUsed = false;
};

// ---------------------------------------------------------------- player state
struct EmfPlayer::Impl {
  EmfPlayer& P;
  const gdi::ENHMETAHEADER& H;
  DcState S;
  std::vector<DcState> Saved;
  std::vector<Obj> Objects;
  DevPath Path;
  bool InPath = false;
  bool PathDone = false;
  // Every device coordinate is made through this matrix, so it must be rebuilt after a change of
  // mapping mode, origins, extents or world transform. Record does that at its end.
  Xf M;  // logical to target device, rebuilt when the state changes

  Impl(EmfPlayer& p, const gdi::ENHMETAHEADER& h) : P(p), H(h) {
    // The table gets at least one slot and at most kMaxObjects, whatever the header claims, and is
    // not resized afterwards. Pointers from ObjectAt therefore stay valid, and an index beyond the
    // size gives null.
    Objects.resize(std::min<uint32_t>(std::max<uint32_t>(h.nHandles, 1), kMaxObjects));
    Rebuild();
  }

  // Logical to reference-device pixels.
  Xf Page() const {
    double sx = 1, sy = 1;
    // Pixels per millimetre of the device the picture was made on. If the header gives no usable
    // size, 96 pixels per inch are assumed.
    const double mmX = H.szlMillimeters.cx > 0 && H.szlDevice.cx > 0 ? H.szlDevice.cx / double(H.szlMillimeters.cx) : 96 / 25.4;
    const double mmY = H.szlMillimeters.cy > 0 && H.szlDevice.cy > 0 ? H.szlDevice.cy / double(H.szlMillimeters.cy) : 96 / 25.4;
    double ox = S.WinOrgX, oy = S.WinOrgY;
    switch (S.MapMode) {
      // The metric, English and twips modes count y upwards while device rows count downwards,
      // hence the negative y scales. At 96 pixels per inch, 1440 twips come to 96 pixels.
      case U_MM_LOMETRIC: sx = mmX / 10, sy = -mmY / 10; break;
      case U_MM_HIMETRIC: sx = mmX / 100, sy = -mmY / 100; break;
      case U_MM_LOENGLISH: sx = mmX * 0.254, sy = -mmY * 0.254; break;
      case U_MM_HIENGLISH: sx = mmX * 0.0254, sy = -mmY * 0.0254; break;
      case U_MM_TWIPS: sx = mmX * 25.4 / 1440, sy = -mmY * 25.4 / 1440; break;
      case U_MM_ISOTROPIC:
      case U_MM_ANISOTROPIC:
        sx = S.WinExtX != 0 ? S.VpExtX / S.WinExtX : 1;
        sy = S.WinExtY != 0 ? S.VpExtY / S.WinExtY : 1;
        if (S.MapMode == U_MM_ISOTROPIC) {
          // Isotropic mapping uses the smaller magnitude on both axes and keeps each sign: scales
          // of 2 and -3 become 2 and -2, so circles stay round and the axes keep their directions.
          const double m = std::min(std::fabs(sx), std::fabs(sy));
          sx = std::copysign(m, sx), sy = std::copysign(m, sy);
        }
        break;
      default: break;
    }
    // The window origin lands on the viewport origin. With a window origin of 100, a scale of 2
    // and a viewport origin of 10, x = 100 maps to 200 + 10 - 200 = 10.
    return Xf{sx, 0, 0, sy, S.VpOrgX - ox * sx, S.VpOrgY - oy * sy};
  }
  // The order counts: the world transform acts on logical units, the page mapping turns them into
  // reference-device pixels, and Fit places those in the target rectangle.
  void Rebuild() { M = S.World.Then(Page()).Then(P.Fit()); }

  PointF Dev(double x, double y) const { return M.Apply(x, y); }
  // The scale of a logical length in device pixels.
  double Scale() const { return std::sqrt(std::fabs(M.Det())); }

  // ---- objects
  Obj* ObjectAt(uint32_t index) { return index < Objects.size() ? &Objects[index] : nullptr; }

  // ---- drawing
  GpGraphics* G() {
    // Ask for the graphics anew at each use instead of keeping the pointer. RopPass can release
    // the target's graphics or redirect drawing to a scratch surface, and this is also where a
    // pending clip is handed over before anything is drawn.
    GpGraphics* g = Redirect ? Redirect : P.Graphics();
    if (ClipPending && g) FlushClip(g);
    return g;
  }

  FillMode Fill() const { return S.PolyFill == U_WINDING ? FillModeWinding : FillModeAlternate; }

  // A brush for the selected GDI brush, or null for the null brush.
  // Pattern brushes are laid pixel for pixel, never averaged: the graphics
  // picks their pixels while one of them fills.
  struct PickPatternPixels {
    // Without a pattern the graphics is stored as null and both constructor and destructor do
    // nothing. With one, the old interpolation mode returns when the object leaves its scope.
    PickPatternPixels(GpGraphics* g, const BrushObj& b) : G(b.Pattern ? g : nullptr) {
      if (!G) return;
      GdipGetInterpolationMode(G, &Keep);
      GdipSetInterpolationMode(G, InterpolationModeNearestNeighbor);
    }
    ~PickPatternPixels() {
      if (G) GdipSetInterpolationMode(G, Keep);
    }
    PickPatternPixels(const PickPatternPixels&) = delete;
    PickPatternPixels& operator=(const PickPatternPixels&) = delete;
    GpGraphics* G;
    InterpolationMode Keep = InterpolationModeDefault;
  };

  // The brush is made for each drawing because hatch gaps and monochrome patterns take the text
  // and background settings in force at that moment. The caller deletes it. Null means that
  // nothing is filled, except in FillPattern, which puts black in its place.
  GpBrush* MakeBrush(const BrushObj& b) {
    GpBrush* brush = nullptr;
    switch (b.Style) {
      case U_BS_SOLID: {
        GpSolidFill* f = nullptr;
        GdipCreateSolidFill(Argb(b.Color), &f);
        brush = f;
        break;
      }
      case U_BS_HATCHED: {
        static constexpr HatchStyle kHatch[] = {HatchStyleHorizontal, HatchStyleVertical, HatchStyleForwardDiagonal,
                                                HatchStyleBackwardDiagonal, HatchStyleCross, HatchStyleDiagonalCross};
        GpHatch* h = nullptr;
        // In transparent mode the gap colour has zero alpha, so what lies below shows between the
        // hatch lines.
        const ARGB back = S.BkMode == U_OPAQUE ? Argb(S.BkColor) : 0;
        GdipCreateHatchBrush(kHatch[std::min<uint32_t>(b.Hatch, 5)], Argb(b.Color), back, &h);
        brush = h;
        break;
      }
      case U_BS_PATTERN:
      case U_BS_DIBPATTERN:
      case U_BS_DIBPATTERNPT:
        if (b.Pattern && !b.Pattern->Pixels.empty()) {
          // Declared outside the inner block so that the colours live until the image made on them
          // has been disposed of.
          std::vector<uint32_t> mono;
          if (b.Mono) {
            const ARGB text = Argb(S.TextColor), back = Argb(S.BkColor);
            mono.reserve(b.Pattern->Pixels.size());
            for (uint32_t px : b.Pattern->Pixels) mono.push_back(px ? back : text);
          }
          GpBitmap* img = nullptr;
          GdipCreateBitmapFromScan0(b.Pattern->Width, b.Pattern->Height, b.Pattern->Width * 4, PixelFormat32bppPARGB,
                                    reinterpret_cast<BYTE*>(b.Mono ? mono.data() : b.Pattern->Pixels.data()), &img);
          GpTexture* t = nullptr;
          if (img) GdipCreateTexture(img, WrapModeTile, &t);
          if (t) {
            // The pattern is laid in device pixels of the reference device.
            GpMatrix* m = nullptr;
            const Xf& f = P.Fit();
            // Only the Fit scale and offset are used, not M, so the mapping mode and world
            // transform leave the pattern's size alone. At a fit of 2, an 8 pixel pattern repeats
            // every 16 target pixels.
            GdipCreateMatrix2(static_cast<REAL>(f.A), 0, 0, static_cast<REAL>(f.D), static_cast<REAL>(f.E),
                              static_cast<REAL>(f.F), &m);
            if (m) GdipSetTextureTransform(t, m), GdipDeleteMatrix(m);
          }
          if (img) GdipDisposeImage(img);
          brush = t;
        } else {
          // Reached when the pattern bitmap could not be decoded. The brush then still has the
          // default colour of a new BrushObj and fills with solid white.
          GpSolidFill* f = nullptr;
          GdipCreateSolidFill(Argb(b.Color), &f);
          brush = f;
        }
        break;
      default: break;  // BS_NULL and kinds not drawn
    }
    return brush;
  }

  GpPen* MakePen(const PenObj& p) {
    const uint32_t style = p.Style & U_PS_STYLE_MASK;
    if (style == U_PS_NULL) return nullptr;
    // A geometric pen is never thinner than a pixel of the device the
    // picture was made for, nor of the target; a cosmetic pen is one target pixel.
    const double referencePixel = std::sqrt(std::fabs(P.Fit().Det()));
    // A width above 1 counts as geometric even if the record did not call the pen so. A width of 3
    // at a scale of 0.1 is 0.3; with a reference pixel of 0.5 it is raised to 0.5, and the next
    // line raises it to one whole target pixel.
    double width = p.Geometric || p.Width > 1 ? std::max(p.Width * Scale(), referencePixel) : 1.0;
    if (width < 1) width = 1;
    GpPen* pen = nullptr;
    if (GdipCreatePen1(Argb(p.Color), static_cast<REAL>(width), UnitPixel, &pen) != Ok) return nullptr;
    const bool geometric = p.Geometric || p.Width > 1;
    LineCap cap = LineCapRound;
    LineJoin join = LineJoinRound;
    if (geometric) {
      const uint32_t endcap = p.Style & U_PS_ENDCAP_MASK, j = p.Style & U_PS_JOIN_MASK;
      cap = endcap == U_PS_ENDCAP_SQUARE ? LineCapSquare : endcap == U_PS_ENDCAP_FLAT ? LineCapFlat : LineCapRound;
      join = j == U_PS_JOIN_BEVEL ? LineJoinBevel : j == U_PS_JOIN_MITER ? LineJoinMiter : LineJoinRound;
    } else {
      // One-pixel pens end flat, so a line does not reach past its end points.
      cap = LineCapFlat;
      join = LineJoinMiter;
    }
    GdipSetPenLineCap197819(pen, cap, cap, DashCapFlat);
    GdipSetPenLineJoin(pen, join);
    GdipSetPenMiterLimit(pen, static_cast<REAL>(std::max(1.0, S.MiterLimit)));
    switch (style) {
      case U_PS_DASH: GdipSetPenDashStyle(pen, DashStyleDash); break;
      case U_PS_DOT: GdipSetPenDashStyle(pen, DashStyleDot); break;
      case U_PS_DASHDOT: GdipSetPenDashStyle(pen, DashStyleDashDot); break;
      case U_PS_DASHDOTDOT: GdipSetPenDashStyle(pen, DashStyleDashDotDot); break;
      case U_PS_USERSTYLE:
        if (!p.Dashes.empty()) {
          std::vector<REAL> d;
          // GDI+ counts dash lengths in pen widths, so the device length is divided by the width:
          // 20 logical units at a scale of 0.5 with a pen 5 pixels wide give 2. The floor of 0.01
          // keeps a zero entry positive, as a dash array requires.
          for (float v : p.Dashes) d.push_back(std::max(0.01f, static_cast<float>(v * (geometric ? Scale() : 1.0) / width)));
          if (d.size() % 2) d.insert(d.end(), d.begin(), d.end());
          GdipSetPenDashArray(pen, d.data(), static_cast<INT>(d.size()));
        }
        break;
      default: break;
    }
    return pen;
  }

  // Pens and brushes under a binary raster operation other than copy
  // combine with the pixels they cover (R2_NOP draws nothing).
  void FillDev(const DevPath& path) {
    if (path.Points.empty() || S.Rop2 == U_R2_NOP) return;
    // Codes outside 1..16 fall through to a plain copy. The lambda calls the copy variant because
    // RopPass needs the brush's own pixels, which it then combines with the target itself.
    if (S.Rop2 != U_R2_COPYPEN && S.Rop2 >= 1 && S.Rop2 <= 16)
      return RopPass(RopTable2(S.Rop2), [&] { FillDevCopy(path); }, nullptr, nullptr, kRopDest, InkOf(path, 0));
    FillDevCopy(path);
  }
  void FillDevCopy(const DevPath& path) {
    GpBrush* b = MakeBrush(S.Brush.B);
    if (!b) return;
    PathPtr p = MakePath(path, Fill());
    const PickPatternPixels pick(G(), S.Brush.B);
    if (p) GdipFillPath(G(), b, p.get());
    GdipDeleteBrush(b);
  }
  void StrokeDev(const DevPath& path) {
    if (path.Points.empty() || S.Rop2 == U_R2_NOP) return;
    if (S.Rop2 != U_R2_COPYPEN && S.Rop2 >= 1 && S.Rop2 <= 16)
      return RopPass(RopTable2(S.Rop2), [&] { StrokeDevCopy(path); }, nullptr, nullptr, kRopDest, InkOf(path, PenReach()));
    StrokeDevCopy(path);
  }
  void StrokeDevCopy(const DevPath& path) {
    GpPen* pen = MakePen(S.Pen.P);
    if (!pen) return;
    // GDI draws a line of one pixel on the pixels right of and below its
    // coordinates (pixel x spans x to x + 1 here), so such a line on whole
    // device coordinates covers one pixel row, not half of two.
    REAL width = 0;
    GdipGetPenWidth(pen, &width);
    PathPtr p;
    // MakePen gives no width below 1, so this means exactly one pixel. A line on y = 10 would
    // cover 9.5 to 10.5, half of two rows; shifted by 0.5 it covers row 10 alone. The path is
    // copied first because the caller may still need the original.
    if (width <= 1) {
      DevPath shifted = path;
      for (PointF& q : shifted.Points) q.X += 0.5f, q.Y += 0.5f;
      p = MakePath(shifted, Fill());
    } else {
      p = MakePath(path, Fill());
    }
    if (p) GdipDrawPath(G(), pen, p.get());
    GdipDeletePen(pen);
  }
  // A closed shape: added to the open path, or filled and outlined.
  void Shape(const DevPath& d) {
    // Between BEGINPATH and ENDPATH shapes are collected and not drawn. The figure counts as
    // finished, so a following line starts a new one at the current position.
    if (InPath) {
      Path.Points.insert(Path.Points.end(), d.Points.begin(), d.Points.end());
      Path.Types.insert(Path.Types.end(), d.Types.begin(), d.Types.end());
      Path.FigureOpen = false;
      return;
    }
    FillDev(d);
    StrokeDev(d);
  }
  // Like Shape, but the figure is not filled, and its open state is passed on so that a
  // CLOSEFIGURE record can still close it.
  void OpenShape(const DevPath& d) {
    if (InPath) {
      Path.Points.insert(Path.Points.end(), d.Points.begin(), d.Points.end());
      Path.Types.insert(Path.Types.end(), d.Types.begin(), d.Types.end());
      Path.FigureOpen = d.FigureOpen;
      return;
    }
    StrokeDev(d);
  }

  // Serves the polygon, polyline and Bézier records with 32-bit and 16-bit points. With
  // `fromCurrent` the first point is a line or curve point that follows the current position;
  // otherwise it starts a new figure. The current position is read and moved only with
  // `fromCurrent`.
  template <typename Pt>
  void Poly(const Rec& r, size_t countOff, size_t ptsOff, bool closed, bool bezier, bool fromCurrent) {
    const uint32_t n = r.At<uint32_t>(countOff);
    // The product is made in 64 bits, so a huge count cannot wrap to a size that seems to fit.
    if (!r.Fits(ptsOff, uint64_t{n} * sizeof(Pt))) return P.Skip("bad point count");
    if (n == 0) return;
    DevPath d;
    // Only the "to" records write straight into the open path, since they may continue its last
    // figure. The others build their own figure, which Shape or OpenShape appends.
    DevPath& target = fromCurrent && InPath ? Path : d;
    if (fromCurrent) {
      if (!target.FigureOpen) target.Start(Dev(S.CurX, S.CurY));
    }
    for (uint32_t i = 0; i < n; ++i) {
      const Pt q = r.At<Pt>(ptsOff + i * sizeof(Pt));
      const PointF p = Dev(q.x, q.y);
      if (!fromCurrent && i == 0)
        target.Start(p);
      else if (bezier)
        target.Bezier(p);
      else
        target.Line(p);
      if (fromCurrent) S.CurX = q.x, S.CurY = q.y;
    }
    if (bezier) {
      // An incomplete last curve is dropped.
      const size_t first = fromCurrent ? target.Points.size() - n : target.Points.size() - n + 1;
      // The start point is not part of a curve, so it is left out of the count. A Bézier record of
      // 6 points has 5 curve points; 5 % 3 = 2 are removed, and one whole curve remains.
      const size_t curvePts = target.Points.size() - first;
      for (size_t k = 0; k < curvePts % 3; ++k) target.Points.pop_back(), target.Types.pop_back();
    }
    if (fromCurrent && InPath) return;
    if (closed) {
      d.Close();
      Shape(d);
    } else if (fromCurrent) {
      StrokeDev(d);
    } else {
      OpenShape(d);
    }
  }

  template <typename Pt>
  void PolyPoly(const Rec& r, size_t headerSize, bool closed) {
    // The record holds the number of figures, the total number of points, one count per figure and
    // then all points in one run. Both arrays are checked against the record before either is
    // read.
    const uint32_t nPolys = r.At<uint32_t>(headerSize), total = r.At<uint32_t>(headerSize + 4);
    const size_t countsOff = headerSize + 8;
    const size_t ptsOff = countsOff + size_t{nPolys} * 4;
    if (!r.Fits(countsOff, uint64_t{nPolys} * 4) || !r.Fits(ptsOff, uint64_t{total} * sizeof(Pt)))
      return P.Skip("bad polygon counts");
    DevPath d;
    uint64_t used = 0;
    for (uint32_t k = 0; k < nPolys; ++k) {
      const uint32_t c = r.At<uint32_t>(countsOff + k * 4);
      // The counts are summed in 64 bits and held to the total, because only that many points were
      // checked. Nothing has been drawn yet when this fails, so a bad record leaves no partial
      // picture.
      if (used + c > total) return P.Skip("bad polygon counts");
      for (uint32_t i = 0; i < c; ++i) {
        const Pt q = r.At<Pt>(ptsOff + (used + i) * sizeof(Pt));
        const PointF p = Dev(q.x, q.y);
        if (i == 0)
          d.Start(p);
        else
          d.Line(p);
      }
      if (closed) d.Close();
      used += c;
    }
    if (closed)
      Shape(d);
    else
      OpenShape(d);
  }

  // Rectangle, ellipse, round rectangle in logical units.
  void Box(const U_RECTL& b, int kind, double rx = 0, double ry = 0) {
    GpPath* lp = nullptr;
    GdipCreatePath(FillModeAlternate, &lp);
    if (!lp) return;
    // The corners may come in any order, so the box is normalised first. The widths are taken in
    // double because the difference of two 32-bit coordinates can overflow. The figure is built in
    // logical units and transformed afterwards, which lets a world transform turn or shear
    // ellipses as well.
    const double l = std::min(b.left, b.right), t = std::min(b.top, b.bottom);
    const double w = std::fabs(double(b.right) - b.left), h = std::fabs(double(b.bottom) - b.top);
    if (kind == 0) {
      GdipAddPathRectangle(lp, static_cast<REAL>(l), static_cast<REAL>(t), static_cast<REAL>(w), static_cast<REAL>(h));
    } else if (kind == 1) {
      GdipAddPathEllipse(lp, static_cast<REAL>(l), static_cast<REAL>(t), static_cast<REAL>(w), static_cast<REAL>(h));
    } else {
      // The radii arguments are the full width and height of the corner ellipse and are held to
      // the box. If either is zero, the corners are square and a plain rectangle is used.
      rx = std::min(std::fabs(rx), w), ry = std::min(std::fabs(ry), h);
      if (rx <= 0 || ry <= 0) {
        GdipAddPathRectangle(lp, static_cast<REAL>(l), static_cast<REAL>(t), static_cast<REAL>(w), static_cast<REAL>(h));
      } else {
        auto arc = [&](double x, double y, double a) {
          GdipAddPathArc(lp, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(rx), static_cast<REAL>(ry),
                         static_cast<REAL>(a), 90);
        };
        // The four quarter arcs go clockwise from the top right corner. GDI+ joins each arc to the
        // one before with a line, and these lines are the straight sides.
        arc(l + w - rx, t, 270);
        arc(l + w - rx, t + h - ry, 0);
        arc(l, t + h - ry, 90);
        arc(l, t, 180);
        GdipClosePathFigure(lp);
      }
    }
    DevPath d;
    AppendLogicalPath(d, lp, M, false);
    GdipDeletePath(lp);
    d.Close();
    Shape(d);
  }

  // Arc, chord, pie and arc-to: the box and the radials' end points.
  void ArcKind(const Rec& r, int kind) {
    // The kinds are 0 for an arc, 1 for a chord, 2 for a pie and 3 for arc-to. The box lies at
    // offset 8, and the two points that end the radials at 24 and 32.
    const U_RECTL b = r.At<U_RECTL>(8);
    const U_POINTL s = r.At<U_POINTL>(24), e = r.At<U_POINTL>(32);
    const double l = std::min(b.left, b.right), t = std::min(b.top, b.bottom);
    const double w = std::fabs(double(b.right) - b.left), h = std::fabs(double(b.bottom) - b.top);
    if (w <= 0 || h <= 0) return;
    const double cx = l + w / 2, cy = t + h / 2;
    // The radial points need not lie on the ellipse, because only their direction from the centre
    // is used.
    double a1 = Angle(cx, cy, s.x, s.y), a2 = Angle(cx, cy, e.x, e.y);
    // Counter-clockwise on a y-down page is towards smaller angles.
    double sweep = S.ArcDirection == U_AD_COUNTERCLOCKWISE ? -std::fmod(a1 - a2 + 720.0, 360.0)
                                                          : std::fmod(a2 - a1 + 720.0, 360.0);
    // Equal directions mean the whole ellipse and not an empty arc.
    if (sweep == 0) sweep = S.ArcDirection == U_AD_COUNTERCLOCKWISE ? -360 : 360;
    if (M.Det() < 0) sweep = -sweep, std::swap(a1, a2), a1 = Angle(cx, cy, s.x, s.y);
    GpPath* lp = nullptr;
    GdipCreatePath(FillModeAlternate, &lp);
    if (!lp) return;
    GdipAddPathArc(lp, static_cast<REAL>(l), static_cast<REAL>(t), static_cast<REAL>(w), static_cast<REAL>(h),
                   static_cast<REAL>(a1), static_cast<REAL>(sweep));
    DevPath d;
    const bool arcTo = kind == 3;
    if (arcTo) {
      DevPath& target = InPath ? Path : d;
      // An arc-to is joined by a line to the current position. If no figure is open, one has to
      // start there before the arc is appended with `connect`.
      if (!target.FigureOpen) target.Start(Dev(S.CurX, S.CurY));
      AppendLogicalPath(target, lp, M, true);
      INT n = 0;
      GdipGetPointCount(lp, &n);
      if (n > 0) {
        std::vector<PointF> pts(static_cast<size_t>(n));
        GdipGetPathPoints(lp, pts.data(), n);
        // The new current position is the arc's last point taken from the untransformed path,
        // because the position is kept in logical units.
        S.CurX = pts.back().X, S.CurY = pts.back().Y;
      }
      GdipDeletePath(lp);
      if (!InPath) StrokeDev(d);
      return;
    }
    AppendLogicalPath(d, lp, M, false);
    GdipDeletePath(lp);
    if (kind == 0) return OpenShape(d);
    // A pie passes through the centre before it closes, which gives its two straight sides. A
    // chord closes directly from end to start.
    if (kind == 2) d.Line(Dev(cx, cy));
    d.Close();
    Shape(d);
  }

  // ---- clipping (target device pixels)
  void CombineClip(GpRegion* region, CombineMode mode) {
    // The result can have any outline, so the box form is given up. Rectangle records after this
    // work on regions until a record sets the clip to boxes again or removes it.
    S.Boxes.reset();
    if (mode == CombineModeReplace) {
      GpRegion* c = nullptr;
      GdipCloneRegion(region, &c);
      S.Clip = ShareRegion(c);
    } else {
      // The current clip is cloned and not changed, because saved states may share it. Without a
      // clip the base is a new region, which GDI+ makes infinite, so that an intersection gives
      // the region itself.
      GpRegion* base = nullptr;
      if (S.Clip)
        GdipCloneRegion(S.Clip.get(), &base);
      else
        GdipCreateRegion(&base);
      if (!base) return;
      GdipCombineRegionRegion(base, region, mode);
      S.Clip = ShareRegion(base);
    }
    ApplyClip();
  }
  // The clip goes to the graphics when it is next used, once for a run of
  // clip records (each would otherwise hand over the whole region).
  void ApplyClip() { ClipPending = true; }
  // The flag is cleared before the call, and the whole clip is replaced, not combined, so the
  // graphics' earlier clip has no influence.
  void FlushClip(GpGraphics* g) {
    ClipPending = false;
    if (S.Clip)
      GdipSetClipRegion(g, S.Clip.get(), CombineModeReplace);
    else
      GdipResetClip(g);
  }
  void FlushClip() {
    if (ClipPending) G();
  }
  static CombineMode ModeOf(uint32_t m) {
    switch (m) {
      case U_RGN_AND: return CombineModeIntersect;
      case U_RGN_OR: return CombineModeUnion;
      case U_RGN_XOR: return CombineModeXor;
      case U_RGN_DIFF: return CombineModeExclude;
      default: return CombineModeReplace;
    }
  }
  // Combines rectangles into a clip of rectangles; false when the clip is
  // of another kind or would grow too large (the caller combines regions).
  bool CombineBoxes(const ClipBoxes& with, ClipBoxes::Op op) {
    // A clip without boxes has another shape and cannot be combined here. No clip at all is
    // different: it counts as the whole plane, so excluding a box leaves everything around it.
    if (S.Clip && !S.Boxes) return false;
    ClipBoxes next = S.Boxes ? *S.Boxes : ClipBoxes::Everything();
    if (!next.Combine(with, op)) return false;
    SetBoxes(std::move(next));
    return true;
  }
  // Sets the region and the boxes together, so that Boxes describes exactly what Clip covers. An
  // empty list still gives a clip, made from an empty path, because a null clip would mean that
  // drawing is not limited. If the region cannot be made, both keep their former values.
  void SetBoxes(ClipBoxes boxes) {
    GpPath* raw = nullptr;
    GdipCreatePath(FillModeWinding, &raw);
    PathPtr p(raw);
    GpRegion* rg = nullptr;
    if (p) {
      std::vector<RectF> rects;
      rects.reserve(boxes.Size());
      for (const ClipBox& b : boxes.Boxes())
        rects.push_back({static_cast<REAL>(b.X0), static_cast<REAL>(b.Y0), static_cast<REAL>(b.X1 - b.X0),
                         static_cast<REAL>(b.Y1 - b.Y0)});
      if (!rects.empty()) GdipAddPathRectangles(p.get(), rects.data(), static_cast<INT>(rects.size()));
      GdipCreateRegionPath(p.get(), &rg);
    }
    if (!rg) return;
    S.Clip = ShareRegion(rg);
    S.Boxes = std::make_shared<const ClipBoxes>(std::move(boxes));
    ApplyClip();
  }
  static ClipBoxes::Op BoxOpOf(uint32_t m) {
    switch (m) {
      case U_RGN_AND: return ClipBoxes::Op::And;
      case U_RGN_OR: return ClipBoxes::Op::Or;
      case U_RGN_XOR: return ClipBoxes::Op::Xor;
      case U_RGN_DIFF: return ClipBoxes::Op::Diff;
      default: return ClipBoxes::Op::Copy;
    }
  }
  void ClipRect(const U_RECTL& r, bool exclude) {
    // Under a transform without rotation or shear the rectangle stays one.
    const PointF a = Dev(r.left, r.top), b = Dev(r.right, r.top), c = Dev(r.right, r.bottom), e = Dev(r.left, r.bottom);
    const bool inside = std::fabs(a.X) <= kMaxDeviceCoordinate && std::fabs(a.Y) <= kMaxDeviceCoordinate &&
                        std::fabs(c.X) <= kMaxDeviceCoordinate && std::fabs(c.Y) <= kMaxDeviceCoordinate;
    // The exact comparisons hold when the top and bottom edges are level and the sides upright, as
    // with pure scaling and shifting. A quarter turn fails them, since its top edge is upright,
    // and goes through the region path below.
    if (inside && a.Y == b.Y && b.X == c.X && c.Y == e.Y && e.X == a.X) {
      ClipBoxes box;
      ClipBoxes::UnionOf({ClipBoxes::Snap(a.X, a.Y, c.X, c.Y)}, box);
      // When the box form refuses, the code goes on and combines the same rectangle as a region
      // instead.
      if (CombineBoxes(box, exclude ? ClipBoxes::Op::Diff : ClipBoxes::Op::And)) return;
    }
    PathPtr p = MakePath(RectPath(r), FillModeAlternate);
    GpRegion* rg = nullptr;
    if (p) GdipCreateRegionPath(p.get(), &rg);
    if (!rg) return;
    CombineClip(rg, exclude ? CombineModeExclude : CombineModeIntersect);
    GdipDeleteRegion(rg);
  }

  // ---- bitmaps
  // Draws a decoded DIB's source rectangle into the logical destination.
  void DrawDib(const DecodedDib& dib, double xd, double yd, double wd, double hd, double xs, double ys, double ws,
               double hs, const gdi::BLENDFUNCTION* blend) {
    // Three mapped corners describe the destination, so mirrored, turned and sheared pictures need
    // no special case; a negative width or height simply puts the second or third corner on the
    // other side.
    if (wd == 0 || hd == 0) return;
    DrawDibAt(dib, {Dev(xd, yd), Dev(xd + wd, yd), Dev(xd, yd + hd)}, xs, ys, ws, hs, blend);
  }
  // The same into the device parallelogram of `pts` (top-left, top-right, bottom-left).
  void DrawDibAt(const DecodedDib& dib, const std::array<PointF, 3>& pts, double xs, double ys, double ws, double hs,
                 const gdi::BLENDFUNCTION* blend) {
    // The pixels are stored upright, so a bottom-up source rectangle is counted again from the
    // top: in a bitmap 100 rows high, one at 10 with height 20 begins at row 100 - 10 - 20 = 70.
    if (ws == 0 || hs == 0 || dib.Pixels.empty()) return;
    // Source rectangles of bottom-up bitmaps count from the bottom row.
    if (dib.BottomUp) ys = dib.Height - ys - hs;
    GpBitmap* img = nullptr;
    GdipCreateBitmapFromScan0(dib.Width, dib.Height, dib.Width * 4, PixelFormat32bppPARGB,
                              const_cast<BYTE*>(reinterpret_cast<const BYTE*>(dib.Pixels.data())), &img);
    if (!img) return;
    GpImageAttributes* attr = nullptr;
    // A constant alpha of 255 changes nothing and needs no attributes. For other values an
    // identity colour matrix with a reduced alpha entry fades the picture: 128 gives a factor of
    // about 0.5.
    if (blend && blend->SourceConstantAlpha != 255) {
      GdipCreateImageAttributes(&attr);
      ColorMatrix cm{};
      for (int i = 0; i < 5; ++i) cm.m[i][i] = 1;
      cm.m[3][3] = blend->SourceConstantAlpha / 255.0f;
      if (attr) GdipSetImageAttributesColorMatrix(attr, ColorAdjustTypeBitmap, TRUE, &cm, nullptr, ColorMatrixFlagsDefault);
    }
    // HALFTONE averages; the other stretch modes pick pixels.
    GdipSetInterpolationMode(G(), S.StretchMode == U_STRETCH_HALFTONE ? InterpolationModeHighQualityBilinear
                                                                       : InterpolationModeNearestNeighbor);
    GdipDrawImagePointsRect(G(), img, pts.data(), 3, static_cast<REAL>(xs), static_cast<REAL>(ys),
                            static_cast<REAL>(ws), static_cast<REAL>(hs), UnitPixel, attr, nullptr, nullptr);
    if (attr) GdipDisposeImageAttributes(attr);
    GdipDisposeImage(img);
  }

  // Fills a device path with the selected brush, hatch gaps in the
  // background colour and a null brush as black: the pattern of a blit.
  void FillPattern(const DevPath& d) {
    // MakeBrush reads the background mode from the state, so it is switched to opaque for that
    // call and put back at once.
    const uint32_t keepMode = S.BkMode;
    S.BkMode = U_OPAQUE;
    GpBrush* brush = MakeBrush(S.Brush.B);
    S.BkMode = keepMode;
    if (!brush) {
      GpSolidFill* black = nullptr;
      GdipCreateSolidFill(0xFF000000u, &black);
      brush = black;
    }
    PathPtr p = MakePath(d, FillModeAlternate);
    const PickPatternPixels pick(G(), S.Brush.B);
    if (brush && p) GdipFillPath(G(), brush, p.get());
    if (brush) GdipDeleteBrush(brush);
  }
  static DevPath Parallelogram(const std::array<PointF, 3>& pts) {
    DevPath d;
    d.Start(pts[0]);
    d.Line(pts[1]);
    // The fourth corner follows from the other three: (0,0), (10,0) and (0,5) give (10,5). It
    // comes third so that the outline runs around the figure and does not cross itself.
    d.Line(PointF{pts[1].X + pts[2].X - pts[0].X, pts[1].Y + pts[2].Y - pts[0].Y});
    d.Line(pts[2]);
    d.Close();
    return d;
  }

  // A blit of a rectangle without source bitmap: BLACKNESS, WHITENESS and
  // PATCOPY fill it; every other raster operation combines the brush with
  // the pixels there.
  void PatternRect(double x, double y, double w, double h, uint32_t rop) {
    const std::array<PointF, 3> pts = {Dev(x, y), Dev(x + w, y), Dev(x, y + h)};
    const DevPath d = Parallelogram(pts);
    const uint8_t table = RopTable3(rop);
    // An operation whose result is the destination itself changes no pixel, so the costly pass is
    // avoided.
    if (table == kRopDest) return;
    // These three tables do not depend on the pixels already there, so an ordinary fill gives the
    // result. Black and white come from a solid brush that is in the state for this one fill.
    if (table == kRopCopyPattern || table == 0x00 || table == 0xFF) {
      const BrushObj keep = S.Brush.B;
      if (table != kRopCopyPattern) S.Brush.B = BrushObj{U_BS_SOLID, table ? 0xFFFFFFu : 0u, 0, nullptr};
      // Raster operations are not anti-aliased.
      GdipSetSmoothingMode(G(), SmoothingModeNone);
      FillPattern(d);
      // Antialiasing is the mode Graphics sets when it makes the target's graphics, and later
      // shapes rely on it.
      GdipSetSmoothingMode(G(), SmoothingModeAntiAlias);
      S.Brush.B = keep;
      return;
    }
    RopPass(table, [&] { FillPattern(d); }, nullptr, nullptr, kRopDest, InkOf(d, 0));
  }

  // A blit with a source bitmap under any ternary raster operation.
  void SourceBlit(const DecodedDib& dib, const std::array<PointF, 3>& pts, double xs, double ys, double ws, double hs,
                  uint32_t rop, const DecodedDib* mask = nullptr, double xm = 0, double ym = 0) {
    // Bits 16 to 23 of the code hold the table for the foreground, and with a mask the top byte
    // holds the one for the background. Without a mask both are the same.
    const uint8_t fore = RopTable3(rop), back = mask ? static_cast<uint8_t>(rop >> 24) : fore;
    // A plain copy depends on neither brush nor destination, so the bitmap is drawn directly,
    // without scratch surfaces.
    if (!mask && fore == kRopCopySource) return DrawDibAt(dib, pts, xs, ys, ws, hs, nullptr);
    const DevPath d = Parallelogram(pts);
    std::function<void()> source = [&] { DrawDibAt(dib, pts, xs, ys, ws, hs, nullptr); };
    std::function<void()> maskPaint = [&] { DrawDibAt(*mask, pts, xm, ym, ws, hs, nullptr); };
    RopPass(fore, [&] { FillPattern(d); }, &source, mask ? &maskPaint : nullptr, back, InkOf(d, 0));
  }

  // ---- raster operations on the target's pixels
  // Truth tables of ternary raster operations: bit P*4 + S*2 + D of the
  // table is the result for pattern bit P, source bit S, destination bit D.
  static constexpr uint8_t kRopDest = 0xAA, kRopCopySource = 0xCC, kRopCopyPattern = 0xF0;
  static uint8_t RopTable3(uint32_t rop) { return static_cast<uint8_t>(rop >> 16); }
  // The binary raster operations of pens and brushes (R2_BLACK = 1 ...
  // R2_WHITE = 16): their 4-bit table, bit P*2 + D, widened over S.
  static uint8_t RopTable2(uint32_t rop2) {
    // The widened table gives the same answer for S = 0 and S = 1. For code 13, copy pen, t is
    // binary 1100, which sets the bits with P = 1 and yields 0xF0. For code 7, xor pen, t is 0110
    // and yields 0x5A.
    const uint32_t t = (rop2 - 1) & 15;
    uint8_t out = 0;
    for (int p = 0; p < 2; ++p)
      for (int s = 0; s < 2; ++s)
        for (int d = 0; d < 2; ++d)
          if (t >> (p * 2 + d) & 1) out |= static_cast<uint8_t>(1u << (p * 4 + s * 2 + d));
    return out;
  }
  // Adds up one term for each set bit of the table, namely the positions where pattern, source and
  // destination have just that combination. All 24 colour bits are handled at once; with 0x5A the
  // sum is p xor d. The top byte is cleared, as RopPass works out alpha on its own.
  static uint32_t ApplyRop(uint8_t table, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i)
      if (table >> i & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r & 0xFFFFFF;
  }

  // G returns this surface in place of the target's graphics, so the usual drawing methods paint
  // on it without knowing.
  GpGraphics* Redirect = nullptr;  // a scratch surface that drawing goes to, while set
  bool ClipPending = false;        // S.Clip is not on the graphics yet

  // Draws `pattern` (and `source`, `mask`) onto scratch surfaces of the
  // target's size, then combines them with the target's pixels through the
  // truth table: `fore` where the mask is white (or everywhere), `back`
  // where it is black. Coverage is the pattern's; nothing is anti-aliased.
  // The device box a drawing of `path` can touch: its points (Béziers lie
  // within them) widened by `reach` and a margin for rounding.
  static std::optional<RectF> InkOf(const DevPath& path, double reach) {
    if (path.Points.empty()) return std::nullopt;
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (const PointF& q : path.Points)
      x0 = std::min<double>(x0, q.X), y0 = std::min<double>(y0, q.Y), x1 = std::max<double>(x1, q.X), y1 = std::max<double>(y1, q.Y);
    const double m = reach + 3;
    if (!(x1 - x0 < 1e9 && y1 - y0 < 1e9)) return std::nullopt;  // NaN or vast: the whole target
    return RectF{static_cast<REAL>(x0 - m), static_cast<REAL>(y0 - m), static_cast<REAL>(x1 - x0 + 2 * m),
                 static_cast<REAL>(y1 - y0 + 2 * m)};
  }
  // How far the selected pen reaches from its path, in device pixels.
  double PenReach() {
    // The pen is made just as for drawing, so its width includes the minimum applied there. A
    // mitred corner sticks out by up to half the width times the limit; width times limit is an
    // upper bound, 40 pixels for a width of 4 and a limit of 10.
    GpPen* pen = MakePen(S.Pen.P);
    if (!pen) return 0;
    REAL width = 1, miter = 10;
    GdipGetPenWidth(pen, &width);
    GdipGetPenMiterLimit(pen, &miter);
    GdipDeletePen(pen);
    return std::max<double>(width, 1) * std::max<double>(miter, 2);
  }
  void RopPass(uint8_t fore, const std::function<void()>& pattern, const std::function<void()>* source,
               const std::function<void()>* mask = nullptr, uint8_t back = kRopDest,
               std::optional<RectF> ink = std::nullopt) {
    // The target's pixels are read and written directly below, so its graphics is given up first.
    // The next use of G makes a new one, to which Graphics gives the current clip.
    P.ReleaseGraphics();
    gdi::SurfaceInfo info;
    if (!gdi::GetSurfaceInfo(P.Target(), info) || !info.Pixels.Bits || info.Pixels.BitsPerPixel != 32 ||
        info.Pixels.Width <= 0 || info.Pixels.Height <= 0) {
      // On a surface that is not 32 bits deep the pixels cannot be combined here. The drawing is
      // counted as skipped but still painted as a plain copy.
      P.Skip("raster operation on this device");
      return pattern();
    }
    // The scratch pictures cover the target, or only the box the drawing
    // can touch (in target pixels: the device box moved by the DC's origins).
    const int ox = info.ViewportOrg.x - info.WindowOrg.x, oy = info.ViewportOrg.y - info.WindowOrg.y;
    int bx = 0, by = 0, w = info.Pixels.Width, h = info.Pixels.Height;
    if (ink) {
      const double left = std::max(0.0, std::floor(double(ink->X) + ox)), top = std::max(0.0, std::floor(double(ink->Y) + oy));
      const double right = std::min<double>(w, std::ceil(double(ink->X) + ink->Width + ox));
      const double bottom = std::min<double>(h, std::ceil(double(ink->Y) + ink->Height + oy));
      // The box can be empty after it has been held to the surface, for a drawing wholly off the
      // target.
      if (!(right > left && bottom > top)) return;  // nothing of the target is touched
      bx = static_cast<int>(left), by = static_cast<int>(top);
      w = static_cast<int>(right) - bx, h = static_cast<int>(bottom) - by;
    }
    const size_t count = static_cast<size_t>(w) * h;
    // Paints on a transparent surface of the box's size and copies the result into px. What stays
    // at alpha 0 was not touched by the drawing, which is how the pattern's coverage is found
    // later. If the surface cannot be made, px stays all zero.
    auto paint = [&](const std::function<void()>& f, std::vector<uint32_t>& px) {
      px.assign(count, 0);
      GpBitmap* bmp = nullptr;
      GdipCreateBitmapFromScan0(w, h, 0, PixelFormat32bppPARGB, nullptr, &bmp);
      GpGraphics* g = nullptr;
      if (bmp) GdipGetImageGraphicsContext(bmp, &g);
      if (g) {
        GdipSetSmoothingMode(g, SmoothingModeNone);
        // The same half-pixel offset as on the target keeps both grids in step. The shift below
        // brings the box to the surface's corner: with ox = 5 and bx = 20, device x = 30 lands in
        // column 15, which is target pixel 35.
        GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
        // The target's logical origin, as its own graphics applies it.
        GdipTranslateWorldTransform(g, static_cast<REAL>(ox - bx), static_cast<REAL>(oy - by), MatrixOrderPrepend);
        if (S.Clip) GdipSetClipRegion(g, S.Clip.get(), CombineModeReplace);
        FlushClip();  // the target's own graphics keeps the clip too
        Redirect = g;
        const uint32_t keepMode = S.Rop2;
        // The drawing is to yield plain pen or brush pixels. With the raster operation set to
        // copy, drawing code called from here cannot start another pass inside this one.
        S.Rop2 = U_R2_COPYPEN;
        f();
        S.Rop2 = keepMode;
        Redirect = nullptr;
        GdipDeleteGraphics(g);
        // The drawing, read into `px`.
        BitmapData bd;
        bd.Width = static_cast<UINT>(w), bd.Height = static_cast<UINT>(h), bd.Stride = w * 4;
        bd.PixelFormat = PixelFormat32bppPARGB, bd.Scan0 = px.data();
        const GpRect all{0, 0, w, h};
        if (GdipBitmapLockBits(bmp, &all, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat32bppPARGB, &bd) ==
            Ok)
          GdipBitmapUnlockBits(bmp, &bd);
      }
      if (bmp) GdipDisposeImage(bmp);
    };
    std::vector<uint32_t> pat, src, msk;
    paint(pattern, pat);
    if (source) paint(*source, src);
    if (mask) paint(*mask, msk);
    // The surfaces hold premultiplied colours while the truth table works on plain ones. A channel
    // of 64 at alpha 128 becomes 64 * 255 / 128 = 127.
    auto straight = [](uint32_t px) {
      const uint32_t a = px >> 24;
      if (a == 0 || a == 255) return px & 0xFFFFFF;
      auto c = [&](int sh) { return std::min<uint32_t>(255, ((px >> sh) & 255) * 255 / a) << sh; };
      return c(16) | c(8) | c(0);
    };
    // Writing straight to the surface goes round the DC's own clip rectangles, so each pixel is
    // tested against them here.
    auto open = [&](int x, int y) {
      if (!info.HasClip) return true;
      for (const gdi::RECT& rc : info.ClipRects)
        if (x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom) return true;
      return false;
    };
    for (int y = by; y < by + h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(info.Pixels.Row(y));
      for (int x = bx; x < bx + w; ++x) {
        const size_t i = static_cast<size_t>(y - by) * w + (x - bx);
        // The pattern's alpha is the coverage. Pixels it leaves at 0 keep their value, whatever
        // the source and the table say.
        const uint32_t a = pat[i] >> 24;
        if (a == 0 || !open(x, y)) continue;
        const uint32_t d = row[x];
        uint8_t table = fore;
        // The mask picture is black or white, so one channel is enough to tell the two apart.
        if (mask) table = (straight(msk[i]) & 0xFF) >= 128 ? fore : back;
        const uint32_t r = ApplyRop(table, straight(pat[i]), src.empty() ? 0 : straight(src[i]), d);
        uint32_t out = 0;
        for (int sh = 0; sh < 24; sh += 8) {
          const int dc = (d >> sh) & 255, rc = (r >> sh) & 255;
          // Moves each channel from the old value to the result by the coverage: at 255 it is the
          // result itself, at 128 about half way.
          out |= static_cast<uint32_t>(dc + (rc - dc) * static_cast<int>(a) / 255) << sh;
        }
        const uint32_t da = d >> 24;
        row[x] = out | ((da + (255 - da) * a / 255) << 24);
      }
    }
  }

  // ---- regions
  // A region's rectangles (RGNDATA at `off`, `cb` bytes) through `m`; null
  // when the data does not fit the record.
  // The rectangles of region data as a clip of boxes, when they map to
  // rectangles; the same corners RegionOf gives.
  bool BoxesOf(const Rec& r, size_t off, uint32_t cb, const Xf& m, ClipBoxes& out) {
    // A turned or sheared mapping does not keep rectangles, so it is declined and the caller uses
    // RegionOf.
    if (cb < sizeof(U_RGNDATAHEADER) || !r.Fits(off, cb) || m.B != 0 || m.C != 0) return false;
    const U_RGNDATAHEADER rh = r.At<U_RGNDATAHEADER>(off);
    // The count must fit both the record and the size the record gives for the region data. It is
    // multiplied in 64 bits so that a huge count cannot wrap.
    if (!r.Fits(off + sizeof(U_RGNDATAHEADER), uint64_t{rh.nCount} * 16) ||
        uint64_t{rh.nCount} * 16 + sizeof(U_RGNDATAHEADER) > cb || rh.nCount > ClipBoxes::kMaxBoxes)
      return false;
    std::vector<ClipBox> boxes;
    for (uint32_t i = 0; i < rh.nCount; ++i) {
      const U_RECTL q = r.At<U_RECTL>(off + sizeof(U_RGNDATAHEADER) + i * 16);
      const PointF a = m.Apply(q.left, q.top), b = m.Apply(q.right, q.bottom);
      // As the region's rectangle figure: its far corner is origin + size.
      const REAL x = std::min(a.X, b.X), y = std::min(a.Y, b.Y);
      const REAL x1 = x + std::fabs(b.X - a.X), y1 = y + std::fabs(b.Y - a.Y);
      boxes.push_back(ClipBoxes::Snap(x, y, x1, y1));
    }
    // UnionOf also drops boxes that became empty by snapping and removes overlaps the data may
    // contain.
    return ClipBoxes::UnionOf(boxes, out);
  }
  // Builds the region rectangle by rectangle, for mappings that may turn them. The caller owns the
  // result and deletes it; null means that the data does not fit or that no region could be made.
  GpRegion* RegionOf(const Rec& r, size_t off, uint32_t cb, const Xf& m) {
    if (cb < sizeof(U_RGNDATAHEADER) || !r.Fits(off, cb)) return nullptr;
    const U_RGNDATAHEADER rh = r.At<U_RGNDATAHEADER>(off);
    if (!r.Fits(off + sizeof(U_RGNDATAHEADER), uint64_t{rh.nCount} * 16) ||
        uint64_t{rh.nCount} * 16 + sizeof(U_RGNDATAHEADER) > cb)
      return nullptr;
    GpRegion* rg = nullptr;
    GdipCreateRegion(&rg);
    if (!rg) return nullptr;
    // A new GDI+ region is infinite. It has to be emptied before the unions, or every union would
    // stay infinite.
    GdipSetEmpty(rg);
    const bool axisAligned = m.B == 0 && m.C == 0;
    for (uint32_t i = 0; i < rh.nCount; ++i) {
      const U_RECTL q = r.At<U_RECTL>(off + sizeof(U_RGNDATAHEADER) + i * 16);
      if (axisAligned) {
        const PointF a = m.Apply(q.left, q.top), b = m.Apply(q.right, q.bottom);
        const RectF rf{std::min(a.X, b.X), std::min(a.Y, b.Y), std::fabs(b.X - a.X), std::fabs(b.Y - a.Y)};
        GdipCombineRegionRect(rg, &rf, CombineModeUnion);
      } else {
        DevPath d = Parallelogram({m.Apply(q.left, q.top), m.Apply(q.right, q.top), m.Apply(q.left, q.bottom)});
        PathPtr p = MakePath(d, FillModeAlternate);
        if (p) GdipCombineRegionPath(rg, p.get(), CombineModeUnion);
      }
    }
    return rg;
  }
  // Fills a device region with a brush (null: the selected one).
  void FillRegion(GpRegion* rg, const BrushObj* brush) {
    // The chosen brush is put into the state for the time of the fill, because FillRegionCopy and
    // MakeBrush take their brush from there, and the former one returns afterwards.
    const BrushObj& b = brush ? *brush : S.Brush.B;
    if (S.Rop2 != U_R2_COPYPEN) {
      const BrushObj keep = S.Brush.B;
      S.Brush.B = b;
      const uint32_t table = RopTable2(S.Rop2);
      RopPass(static_cast<uint8_t>(table), [&] { FillRegionCopy(rg); }, nullptr);
      S.Brush.B = keep;
      return;
    }
    const BrushObj keep = S.Brush.B;
    S.Brush.B = b;
    FillRegionCopy(rg);
    S.Brush.B = keep;
  }
  void FillRegionCopy(GpRegion* rg) {
    GpBrush* br = MakeBrush(S.Brush.B);
    if (!br) return;
    // Regions are sets of pixels, so their edges are not smoothed. The usual smoothing is set
    // again after the fill.
    GdipSetSmoothingMode(G(), SmoothingModeNone);
    const PickPatternPixels pick(G(), S.Brush.B);
    GdipFillRegion(G(), br, rg);
    GdipSetSmoothingMode(G(), SmoothingModeAntiAlias);
    GdipDeleteBrush(br);
  }
  const BrushObj* BrushAt(uint32_t index, BrushObj& stock) {
    // A stock brush exists only as a temporary, so it is copied into the caller's `stock` and the
    // pointer lives as long as that. Otherwise the pointer leads into the object table. Null means
    // there is no brush at this index.
    if (index & U_STOCK_OBJECT) {
      const Obj o = StockObj(index);
      if (o.K != Obj::Brush) return nullptr;
      stock = o.B;
      return &stock;
    }
    const Obj* o = ObjectAt(index);
    return o && o->K == Obj::Brush ? &o->B : nullptr;
  }
  // EMR_FILLRGN, EMR_FRAMERGN, EMR_INVERTRGN, EMR_PAINTRGN. The region is
  // in logical units.
  void RegionRecord(const Rec& r, uint32_t type) {
    const uint32_t cb = r.At<uint32_t>(24);
    // The data offset depends on the fields before it: FILLRGN has a brush index at 28, FRAMERGN
    // has that and a stroke size, and the other two have neither.
    const size_t off = type == U_EMR_FILLRGN ? 32 : type == U_EMR_FRAMERGN ? 40 : 28;
    GpRegion* rg = RegionOf(r, off, cb, M);
    if (!rg) return P.Skip("bad region");
    BrushObj stock;
    const BrushObj* brush = nullptr;
    if (type == U_EMR_FILLRGN || type == U_EMR_FRAMERGN) {
      brush = BrushAt(r.At<uint32_t>(28), stock);
      if (!brush) {
        GdipDeleteRegion(rg);
        return P.Skip("bad object index");
      }
    }
    if (type == U_EMR_INVERTRGN) {
      RopPass(0x55 /* DSTINVERT */, [&] { FillRegionCopy(rg); }, nullptr);
    } else if (type == U_EMR_FRAMERGN) {
      // The frame is the region less the region shrunk by the stroke size.
      const U_SIZEL st = r.At<U_SIZEL>(32);
      // The stroke size is in logical units and the region already in device pixels, so each axis
      // is scaled by the length of its mapped unit vector.
      const double fx = std::fabs(st.cx * std::hypot(M.A, M.B)), fy = std::fabs(st.cy * std::hypot(M.C, M.D));
      GpRegion* inner = nullptr;
      GdipCloneRegion(rg, &inner);
      if (inner) {
        // Intersecting the region with copies of itself shifted in eight directions leaves the
        // points that are at least the stroke size from the edge. For a rectangle from 0 to 100
        // and a stroke of 3 this is 3 to 97, so the frame is a ring 3 pixels wide.
        for (const auto& [ox, oy] : std::array<std::pair<double, double>, 8>{
                 {{fx, 0}, {-fx, 0}, {0, fy}, {0, -fy}, {fx, fy}, {-fx, fy}, {fx, -fy}, {-fx, -fy}}}) {
          GpRegion* moved = nullptr;
          GdipCloneRegion(rg, &moved);
          if (!moved) continue;
          GdipTranslateRegion(moved, static_cast<REAL>(ox), static_cast<REAL>(oy));
          GdipCombineRegionRegion(inner, moved, CombineModeIntersect);
          GdipDeleteRegion(moved);
        }
        GdipCombineRegionRegion(rg, inner, CombineModeExclude);
        GdipDeleteRegion(inner);
      }
      FillRegion(rg, brush);
    } else {
      FillRegion(rg, brush);
    }
    GdipDeleteRegion(rg);
  }

  // ---- EMR_POLYDRAW / EMR_POLYDRAW16: points with their own kinds, from
  // the current position.
  template <typename Pt>
  void PolyDraw(const Rec& r) {
    const uint32_t n = r.At<uint32_t>(24);
    // The kinds are one byte each and follow the whole point array, so their offset depends on the
    // point size.
    const size_t typesOff = 28 + size_t{n} * sizeof(Pt);
    if (!r.Fits(28, uint64_t{n} * sizeof(Pt)) || !r.Fits(typesOff, n)) return P.Skip("bad point count");
    DevPath d;
    DevPath& target = InPath ? Path : d;
    double startX = S.CurX, startY = S.CurY;
    for (uint32_t i = 0; i < n; ++i) {
      const Pt q = r.At<Pt>(28 + size_t{i} * sizeof(Pt));
      const uint8_t t = r.At<uint8_t>(typesOff + i);
      const PointF p = Dev(q.x, q.y);
      // The close flag can accompany a line or curve kind, so it is taken off before the kinds are
      // compared.
      switch (t & ~U_PT_CLOSEFIGURE) {
        case U_PT_MOVETO:
          // A move adds no point. It ends the figure and remembers where the next one begins,
          // because closing returns the current position to that place.
          target.FigureOpen = false;
          startX = q.x, startY = q.y;
          break;
        case U_PT_LINETO:
          if (!target.FigureOpen) target.Start(Dev(S.CurX, S.CurY)), startX = S.CurX, startY = S.CurY;
          target.Line(p);
          break;
        case U_PT_BEZIERTO:
          // Three points make one curve; an incomplete one is dropped.
          if (i + 2 >= n) {
            // Moves the index past the end so that the loop stops without drawing the leftover
            // points.
            i = n;
            continue;
          }
          if (!target.FigureOpen) target.Start(Dev(S.CurX, S.CurY)), startX = S.CurX, startY = S.CurY;
          for (uint32_t k = 0; k < 3; ++k) {
            const Pt b = r.At<Pt>(28 + size_t{i + k} * sizeof(Pt));
            target.Bezier(Dev(b.x, b.y));
          }
          // Together with the loop's own step this passes over all three points. The close flag of
          // a curve is read from its last point.
          i += 2;
          {
            const Pt last = r.At<Pt>(28 + size_t{i} * sizeof(Pt));
            S.CurX = last.x, S.CurY = last.y;
            if (r.At<uint8_t>(typesOff + i) & U_PT_CLOSEFIGURE) target.Close(), S.CurX = startX, S.CurY = startY;
          }
          continue;
        default: return P.Skip("bad point type");
      }
      S.CurX = q.x, S.CurY = q.y;
      if (t & U_PT_CLOSEFIGURE) target.Close(), S.CurX = startX, S.CurY = startY;
    }
    if (!InPath) StrokeDev(d);
  }

  // ---- text
  // One string of a text record: where, how and what.
  struct TextRun {
    double X = 0, Y = 0;  // logical reference point
    uint32_t Options = 0;
    bool HasRect = false;
    U_RECTL Rect{0, 0, 0, 0};
    std::u16string Chars;
    // An empty Dx means that the record gave no usable advances, and DrawChars then measures the
    // text itself. Filled, it has one entry for each UTF-16 unit in Chars.
    std::vector<double> Dx, Dy;  // logical advances (Dy only with ETO_PDY)
    bool Advanced = false;       // GM_ADVANCED: orientation turns the glyphs
  };

  // The EMRTEXT at `t`; false (and counted) when it does not fit the record.
  // `after` receives the offset just past its fixed part.
  bool ReadEmrText(const Rec& r, size_t t, bool wide, TextRun& run, size_t* after = nullptr) {
    // The string and advance offsets count from the start of the record, not from `t`. The
    // selected font matters already here, because 8-bit text is decoded by its character set and
    // face.
    if (!r.Fits(t, 24)) return false;
    const U_POINTL ref = r.At<U_POINTL>(t);
    const uint32_t nChars = r.At<uint32_t>(t + 8), offString = r.At<uint32_t>(t + 12);
    run.X = ref.x, run.Y = ref.y;
    run.Options = r.At<uint32_t>(t + 16);
    size_t next = t + 20;
    // The rectangle is optional and moves what follows. With t = 36 the advance offset is read at
    // 72 when there is a rectangle and at 56 when there is none.
    if (!(run.Options & U_ETO_NO_RECT)) run.HasRect = true, run.Rect = r.At<U_RECTL>(next), next += 16;
    const uint32_t offDx = r.At<uint32_t>(next);
    next += 4;
    if (after) *after = next;
    if (nChars == 0) return true;
    if (!r.Fits(offString, uint64_t{nChars} * (wide ? 2 : 1))) return false;
    // 8-bit text is in the code page of the font's character set; each
    // character takes the advances of its bytes.
    std::vector<WmfTextUnit> units;
    if (wide) {
      run.Chars.resize(nChars);
      for (uint32_t i = 0; i < nChars; ++i) run.Chars[i] = r.At<char16_t>(offString + i * 2);
    } else {
      units = DecodeWmfText(r.P + offString, nChars, S.Font.F.lfCharSet, FaceOf(S.Font.F));
      for (const WmfTextUnit& u : units) run.Chars.push_back(u.Unit);
    }
    const bool pdy = (run.Options & U_ETO_PDY) != 0;
    const uint64_t per = pdy ? 8 : 4;
    // Advances that are absent or do not fit are no error. The string is still drawn, with
    // measured widths.
    if (offDx && r.Fits(offDx, uint64_t{nChars} * per)) {
      std::vector<double> dx, dy;
      for (uint32_t i = 0; i < nChars; ++i) {
        dx.push_back(r.At<int32_t>(offDx + i * per));
        dy.push_back(pdy ? r.At<int32_t>(offDx + i * per + 4) : 0);
      }
      if (wide) {
        run.Dx = dx;
        if (pdy) run.Dy = dy;
      } else {
        size_t byte = 0;
        for (const WmfTextUnit& u : units) {
          double a = 0, b = 0;
          // A character of two bytes takes the advances of both, so bytes with 6 and 6 give one
          // entry of 12 and Dx stays in step with Chars.
          for (size_t k = 0; k < u.Bytes && byte < nChars; ++k, ++byte) a += dx[byte], b += dy[byte];
          run.Dx.push_back(a);
          if (pdy) run.Dy.push_back(b);
        }
      }
    }
    return true;
  }

  // EMR_EXTTEXTOUTA/W.
  void ExtText(const Rec& r, bool wide) {
    TextRun run;
    if (!ReadEmrText(r, 36, wide, run)) return P.Skip("bad text length");
    run.Advanced = r.At<uint32_t>(24) == U_GM_ADVANCED;
    DrawRun(run);
  }

  // EMR_POLYTEXTOUTA/W: several strings, each with its own reference point.
  void PolyText(const Rec& r, bool wide) {
    const uint32_t n = r.At<uint32_t>(36);
    const bool advanced = r.At<uint32_t>(24) == U_GM_ADVANCED;
    // The fixed parts lie one after another from offset 40, and each is as long as its options
    // make it, so the next one is found from where the last ended. Strings before a damaged one
    // have already been drawn.
    size_t t = 40;
    for (uint32_t i = 0; i < n; ++i) {
      TextRun run;
      size_t next = 0;
      if (!ReadEmrText(r, t, wide, run, &next)) return P.Skip("bad text length");
      run.Advanced = advanced;
      DrawRun(run);
      t = next;
    }
  }

  // EMR_SMALLTEXTOUT: characters without advances, 8-bit with ETO_SMALL_CHARS.
  void SmallText(const Rec& r) {
    TextRun run;
    const U_POINTL ref = r.At<U_POINTL>(8);
    const uint32_t nChars = r.At<uint32_t>(16);
    run.X = ref.x, run.Y = ref.y;
    run.Options = r.At<uint32_t>(20);
    run.Advanced = r.At<uint32_t>(24) == U_GM_ADVANCED;
    // The characters follow directly after the fixed part, at 36, or at 52 when a rectangle comes
    // first.
    size_t off = 36;
    if (!(run.Options & U_ETO_NO_RECT)) run.HasRect = true, run.Rect = r.At<U_RECTL>(off), off += 16;
    const bool small = (run.Options & U_ETO_SMALL_CHARS) != 0;
    if (!r.Fits(off, uint64_t{nChars} * (small ? 1 : 2))) return P.Skip("bad text length");
    for (uint32_t i = 0; i < nChars; ++i)
      run.Chars.push_back(small ? static_cast<char16_t>(r.At<uint8_t>(off + i)) : r.At<char16_t>(off + i * 2));
    DrawRun(run);
  }

  static std::u16string FaceOf(const U_LOGFONT& lf) {
    std::u16string face;
    // A face name of 32 characters may fill the field without a closing zero, so the length is
    // bounded as well.
    for (int i = 0; i < 32 && lf.lfFaceName[i]; ++i) face.push_back(static_cast<char16_t>(lf.lfFaceName[i]));
    return face;
  }
  // A character of Symbol-font text (0x20..0xFF, or the same at U+F020..)
  // as the Unicode character of its glyph.
  static char16_t SymbolGlyph(char16_t c, const std::u16string& face) {
    // Both ways of writing a symbol lead to one code: 0xF041 and 0x41 are looked up as 0x41. If
    // the decoder knows no Unicode character for it, the original is kept.
    const char16_t code = c >= 0xF020 && c <= 0xF0FF ? static_cast<char16_t>(c - 0xF000) : c;
    if (code < 0x20 || code > 0xFF) return c;
    const uint8_t b = static_cast<uint8_t>(code);
    const std::vector<WmfTextUnit> u = DecodeWmfText(&b, 1, U_SYMBOL_CHARSET, face);
    return u.size() == 1 && u[0].Unit && u[0].Unit != 0xF000 + b ? u[0].Unit : c;
  }

  // The generic face that stands in for a face the machine lacks: the
  // design of a well-known Windows face, else the font's own family and
  // pitch bits (FF_ROMAN serif, FF_MODERN or FIXED_PITCH monospace), else sans.
  static GpFontFamily* StandInFamily(const U_LOGFONT& lf, const std::u16string& face) {
    enum class Design { Sans, Serif, Mono };
    struct KnownFace {
      std::u16string_view Name;
      Design Kind;
    };
    static constexpr KnownFace kKnown[] = {
        {u"garamond", Design::Serif},        {u"bookman old style", Design::Serif}, {u"book antiqua", Design::Serif},
        {u"century schoolbook", Design::Serif}, {u"century", Design::Serif},       {u"georgia", Design::Serif},
        {u"palatino linotype", Design::Serif}, {u"cambria", Design::Serif},       {u"constantia", Design::Serif},
        {u"ms serif", Design::Serif},        {u"roman", Design::Serif},             {u"times", Design::Serif},
        {u"courier", Design::Mono},          {u"lucida console", Design::Mono},     {u"consolas", Design::Mono},
        {u"fixedsys", Design::Mono},         {u"terminal", Design::Mono},
    };
    // Only ASCII letters are lowered, as std::tolower is defined for byte values alone. The style
    // words are then taken off in the order listed, so "garamond bold italic" loses " italic"
    // first, then " bold", and matches the table.
    std::u16string lower;
    for (char16_t c : face) lower.push_back(c < 128 ? static_cast<char16_t>(std::tolower(c)) : c);
    // Style words some writers append to the family ("Garamond Italic").
    for (std::u16string_view style : {u" italic", u" bold", u" regular"})
      if (lower.size() > style.size() && lower.ends_with(style)) lower.resize(lower.size() - style.size());
    std::optional<Design> kind;
    for (const KnownFace& k : kKnown)
      if (lower == k.Name) kind = k.Kind;
    if (!kind) {
      // The high four bits are the family and the low two the pitch. The family is tested first,
      // so a serif family with fixed pitch counts as serif.
      const uint8_t family = lf.lfPitchAndFamily & 0xF0, pitch = lf.lfPitchAndFamily & 3;
      kind = family == U_FF_ROMAN ? Design::Serif
             : family == U_FF_MODERN || pitch == U_FIXED_PITCH ? Design::Mono
                                                                : Design::Sans;
    }
    GpFontFamily* generic = nullptr;
    if (*kind == Design::Serif) GdipGetGenericFontFamilySerif(&generic);
    else if (*kind == Design::Mono) GdipGetGenericFontFamilyMonospace(&generic);
    // The sans face also stands in when the chosen generic family is not available.
    if (!generic) GdipGetGenericFontFamilySansSerif(&generic);
    return generic;
  }

  // The average character width of the face per unit of em height, for
  // fonts that ask for a width (lfWidth).
  static double AverageWidthPerEm(const U_LOGFONT& lf) {
    // Asks GDI for the metrics of the same face with an em of 1000 units and its natural width, so
    // the average width divided by 1000 is the share of the em. If this fails, half an em is
    // assumed, which keeps the caller from dividing by zero.
    gdi::LOGFONTW g{};
    static_assert(sizeof(g) == sizeof(lf));
    std::memcpy(&g, &lf, sizeof(g));
    g.lfHeight = -1000, g.lfWidth = 0, g.lfEscapement = g.lfOrientation = 0;
    gdi::HFONT f = gdi::CreateFontIndirectW(&g);
    if (!f) return 0.5;
    gdi::HDC screen = gdi::GetDC(nullptr);
    gdi::HGDIOBJ old = gdi::SelectObject(screen, f);
    gdi::TEXTMETRICW tm{};
    const bool ok = gdi::GetTextMetricsW(screen, &tm);
    // The old font is selected again before the deletion, because a font must not be deleted while
    // a DC has it selected.
    gdi::SelectObject(screen, old);
    gdi::ReleaseDC(nullptr, screen);
    gdi::DeleteObject(f);
    return ok && tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth / 1000.0 : 0.5;
  }

  void DrawRun(TextRun& run) {
    const bool updateCp = (S.TextAlign & U_TA_UPDATECP) != 0;
    // With TA_UPDATECP the text starts at the current position and the record's reference point is
    // ignored. DrawChars moves the position on after drawing.
    if (updateCp) run.X = S.CurX, run.Y = S.CurY;
    // The opaque rectangle is painted even without characters (a common
    // way of filling a background).
    if ((run.Options & U_ETO_OPAQUE) && run.HasRect) FillLogicalRect(run.Rect, S.BkColor);
    if (run.Chars.empty()) return;
    if (run.Options & U_ETO_GLYPH_INDEX) return P.Skip("glyph-index text");
    if ((run.Options & U_ETO_CLIPPED) && run.HasRect) {
      PathPtr clip = MakePath(RectPath(run.Rect), FillModeAlternate);
      // The rectangle is laid on the graphics' clip only and S.Clip stays unchanged. G first hands
      // over a pending clip, which would otherwise replace this one later. After the text,
      // ApplyClip marks the state's clip to be set again, which removes the rectangle.
      if (clip && G()) GdipSetClipPath(G(), clip.get(), CombineModeIntersect);
    }
    DrawChars(run);
    if ((run.Options & U_ETO_CLIPPED) && run.HasRect) ApplyClip();
  }

  // All four corners are mapped one by one, so a turned or sheared world gives the right
  // quadrilateral and not its bounding box.
  DevPath RectPath(const U_RECTL& q) const {
    DevPath d;
    d.Start(Dev(q.left, q.top));
    d.Line(Dev(q.right, q.top));
    d.Line(Dev(q.right, q.bottom));
    d.Line(Dev(q.left, q.bottom));
    d.Close();
    return d;
  }
  void FillLogicalRect(const U_RECTL& q, gdi::COLORREF color) {
    GpSolidFill* f = nullptr;
    GdipCreateSolidFill(Argb(color), &f);
    PathPtr p = MakePath(RectPath(q), FillModeAlternate);
    if (f && p) GdipFillPath(G(), f, p.get());
    if (f) GdipDeleteBrush(f);
  }

  // Draws one string in these steps: choose a family, measure with a font of fixed size, find a
  // face for characters it lacks, work out directions and scales in device pixels, collect one
  // advance per character, align, paint the background and then the glyphs. Fonts, formats and
  // brushes made here are released at the end.
  void DrawChars(TextRun& run) {
    const U_LOGFONT& lf = S.Font.F;
    const std::u16string face = FaceOf(lf);
    std::u16string& text = run.Chars;
    if (lf.lfCharSet == U_SYMBOL_CHARSET && IsSymbolFontFace(face))
      for (char16_t& c : text) c = SymbolGlyph(c, face);
    // Faces the machine lacks are matched by fontconfig; the generic sans
    // face stands in when nothing matches.
    GpFontFamily* family = nullptr;
    if (face.empty() || GdipCreateFontFamilyFromName(face.c_str(), nullptr, &family) != Ok || !family)
      family = StandInFamily(lf, face);
    if (!family) return P.Skip("font");
    const INT style = (lf.lfWeight >= 600 ? FontStyleBold : 0) | (lf.lfItalic ? FontStyleItalic : 0) |
                      (lf.lfUnderline ? FontStyleUnderline : 0) | (lf.lfStrikeOut ? FontStyleStrikeout : 0);
    UINT16 emUnits = 2048, ascent = 1638, descent = 410;
    GdipGetEmHeight(family, style, &emUnits);
    GdipGetCellAscent(family, style, &ascent);
    GdipGetCellDescent(family, style, &descent);
    // Kept from zero because it is a divisor below. A positive lfHeight includes ascent and
    // descent: a height of 20 in a face with an em of 2048 and 2288 for both together gives an em
    // of 20 * 2048 / 2288, about 17.9.
    emUnits = std::max<UINT16>(emUnits, 1);
    // lfHeight < 0 is the em height, > 0 the cell height, 0 a default; in
    // logical units either way.
    double em = lf.lfHeight < 0 ? -double(lf.lfHeight)
                : lf.lfHeight > 0 ? lf.lfHeight * double(emUnits) / std::max(1, ascent + descent)
                                  : 12;
    // The negated test also catches NaN, and heights of no practical use fall back to the default
    // of 12.
    if (!(em > 0) || em > 1e7) em = 12;
    // The font is made at 100 units and scaled, so that tiny logical heights
    // (high-resolution pages) keep their outlines and hinting stays out.
    constexpr double kUnit = 100;
    GpFont* font = nullptr;
    GdipCreateFont(family, static_cast<REAL>(kUnit), style, UnitPixel, &font);
    if (!font) {
      GdipDeleteFontFamily(family);
      return P.Skip("font");
    }
    const double asc = kUnit * ascent / emUnits, desc = kUnit * descent / emUnits;
    GpStringFormat* generic = nullptr;
    GdipStringFormatGetGenericTypographic(&generic);
    GpStringFormat* fmt = nullptr;
    // The generic format is shared, so a clone gets the flags. Trailing spaces have to be
    // measured, or a single space would have no advance.
    if (generic) GdipCloneStringFormat(generic, &fmt);
    if (fmt)
      GdipSetStringFormatFlags(fmt, StringFormatFlagsNoWrap | StringFormatFlagsNoClip |
                                        StringFormatFlagsMeasureTrailingSpaces);
    auto measureIn = [&](GpFont* f, const char16_t* s, size_t n) {
      RectF box{}, layout{0, 0, 0, 0};
      GdipMeasureString(G(), reinterpret_cast<const WCHAR*>(s), static_cast<INT>(n), f, &layout, fmt, &box, nullptr,
                        nullptr);
      return double(box.Width);
    };
    auto measure = [&](const char16_t* s, size_t n) { return measureIn(font, s, n); };
    // Characters the face has no glyph for are drawn in a face that has one
    // (fontconfig's choice), on the same baseline.
    const size_t n = text.size();
    GlyphFallback fallback(font, style, kUnit);
    std::vector<const GlyphFallback::Face*> faceOf(n, nullptr);
    for (size_t i = 0; i < n; ++i) {
      const bool pair = i + 1 < n && IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1]);
      // A surrogate pair is joined into one code point: 0xD83D and 0xDE00 give 0x1F600. The face
      // is stored at the first half, and the loops below draw and measure both halves from there.
      const char32_t c = pair ? 0x10000 + ((char32_t(text[i]) - 0xD800) << 10) + (text[i + 1] - 0xDC00) : text[i];
      faceOf[i] = fallback.For(c);
      i += pair ? 1 : 0;
    }

    // Device frame: the baseline direction u, the glyphs' up direction, the
    // logical-to-device scales of the page's axes.
    const double sx = std::hypot(M.A, M.B), sy = std::hypot(M.C, M.D);
    // Escapement and orientation count tenths of a degree, so 900 is a quarter turn. Outside
    // advanced mode the glyphs turn with the baseline and lfOrientation is ignored.
    const double esc = lf.lfEscapement / 10.0 * std::numbers::pi / 180.0;
    const double orient = run.Advanced ? lf.lfOrientation / 10.0 * std::numbers::pi / 180.0 : esc;
    const double axis = std::atan2(M.B, M.A);
    // The font's angles count counter-clockwise and device angles clockwise, so they are
    // subtracted. With an upright page and an escapement of 90 degrees the direction is (0, -1),
    // up the page.
    const double base = axis - esc, glyph = axis - orient;
    const double ux = std::cos(base), uy = std::sin(base);
    // Logical y goes down or up the device with the page.
    const double ySign = M.Det() >= 0 ? 1 : -1;
    // The direction for advances across the baseline, a quarter turn from it. On an upright page
    // with level text it is (0, 1), so a positive dy moves the next character down.
    const double vx = -uy * ySign, vy = ux * ySign;
    // Glyph scales from font units (kUnit per em) to device pixels: the
    // height follows the page's y scale; the width keeps the face's aspect
    // (GDI's compatible mode), follows the x scale (advanced mode), or is the
    // one the font asks for.
    const double gy = em * sy / kUnit;
    double gx = run.Advanced ? em * sx / kUnit : gy;
    // The requested average width is set against the face's own. For lfWidth 6, sx 1 and an
    // average of half an em, 6 / (0.5 * 100) = 0.12 turns the 50 units of an average character
    // into 6 pixels.
    if (lf.lfWidth != 0) gx = std::fabs(double(lf.lfWidth)) * sx / (AverageWidthPerEm(lf) * kUnit);

    // Advances in device pixels along the baseline (and across it for ETO_PDY).
    std::vector<double> adv(n, 0), across(n, 0);
    if (!run.Dx.empty()) {
      // Advances given by the record are used as they are, without justification or kerning.
      // Characters beyond the end of the list advance by 0.
      for (size_t i = 0; i < n && i < run.Dx.size(); ++i) adv[i] = run.Dx[i] * sx;
      for (size_t i = 0; i < n && i < run.Dy.size(); ++i) across[i] = run.Dy[i] * sy;
    } else {
      const bool justify = S.BreakCount > 0 && S.BreakExtra != 0;
      double whole = 0;
      for (size_t i = 0; i < n; ++i) {
        const size_t k = i + 1 < n && IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1]) ? 2 : 1;
        adv[i] = (faceOf[i] ? measureIn(faceOf[i]->Font, &text[i], k) : measure(&text[i], k)) * gx;
        // The extra space is shared by the break count and given to each blank: 30 units over 5
        // breaks widen each by 6. The line before has measured the blank itself.
        if (justify && text[i] == u' ') adv[i] += S.BreakExtra / S.BreakCount * sx;
        whole += adv[i];
        i += k - 1;
      }
      // Kerning and shaping of the whole string, spread over its characters.
      if (!justify && !fallback.Used() && n > 1 && whole > 0) {
        const double f = measure(text.data(), n) * gx / whole;
        for (double& a : adv) a *= f;
      }
    }
    double width = 0;
    for (double a : adv) width += a;

    // TA_CENTER contains the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM, so each field is
    // masked and compared as a whole instead of bit by bit.
    const uint32_t h = S.TextAlign & (U_TA_CENTER | U_TA_RIGHT);
    const double shift = h == U_TA_CENTER ? -width / 2 : h == U_TA_RIGHT ? -width : 0;
    const uint32_t v = S.TextAlign & (U_TA_BASELINE | U_TA_BOTTOM);
    // The distance from the reference point to the top of the line. With baseline alignment the
    // top lies one ascent above the point, hence the minus; with top alignment it is the point
    // itself.
    const double top = v == U_TA_BASELINE ? -asc : v == U_TA_BOTTOM ? -(asc + desc) : 0;  // font units
    const PointF o = Dev(run.X, run.Y);
    const double gcos = std::cos(glyph), gsin = std::sin(glyph);

    // The background of the text cell in opaque mode.
    if (S.BkMode == U_OPAQUE && !(run.Options & U_ETO_OPAQUE) && width > 0) {
      const double t = top * gy, b = (top + asc + desc) * gy;
      // The cell runs along the baseline and across it in the glyphs' direction, so rotated text
      // gets a rotated background. With ETO_OPAQUE this is left out, as the record's rectangle is
      // the background then.
      const double x0 = o.X + ux * shift, y0 = o.Y + uy * shift;
      const double px = -gsin, py = gcos;  // the glyphs' down direction
      DevPath d;
      d.Start(PointF{static_cast<REAL>(x0 + px * t), static_cast<REAL>(y0 + py * t)});
      d.Line(PointF{static_cast<REAL>(x0 + ux * width + px * t), static_cast<REAL>(y0 + uy * width + py * t)});
      d.Line(PointF{static_cast<REAL>(x0 + ux * width + px * b), static_cast<REAL>(y0 + uy * width + py * b)});
      d.Line(PointF{static_cast<REAL>(x0 + px * b), static_cast<REAL>(y0 + py * b)});
      d.Close();
      GpSolidFill* bk = nullptr;
      GdipCreateSolidFill(Argb(S.BkColor), &bk);
      PathPtr p = MakePath(d, FillModeAlternate);
      if (bk && p) GdipFillPath(G(), bk, p.get());
      if (bk) GdipDeleteBrush(bk);
    }

    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(Argb(S.TextColor), &brush);
    auto drawAt = [&](double along, double acrossDev, const char16_t* s, size_t k,
                      const GlyphFallback::Face* other = nullptr) {
      // Moves from the reference point along the baseline and across it. A glyph beyond the device
      // limit is left out, while the others are still drawn.
      const double x = o.X + ux * along + vx * acrossDev, y = o.Y + uy * along + vy * acrossDev;
      if (!(std::fabs(x) <= kMaxDeviceCoordinate && std::fabs(y) <= kMaxDeviceCoordinate)) return;
      GpMatrix* m = nullptr;
      // The matrix scales font units to device pixels and turns them by the glyph angle, with its
      // origin at the character's place. The layout's y is in font units, so the vertical
      // alignment is scaled and turned along with it.
      GdipCreateMatrix2(static_cast<REAL>(gx * gcos), static_cast<REAL>(gx * gsin), static_cast<REAL>(-gy * gsin),
                        static_cast<REAL>(gy * gcos), static_cast<REAL>(x), static_cast<REAL>(y), &m);
      if (!m) return;
      GdipSetWorldTransform(G(), m);
      // Another face's line top sits so that both baselines meet.
      RectF layout{0, static_cast<REAL>(top + (other ? asc - other->Ascent : 0)), 0, 0};
      GdipDrawString(G(), reinterpret_cast<const WCHAR*>(s), static_cast<INT>(k), other ? other->Font : font, &layout,
                     fmt, brush);
      GdipDeleteMatrix(m);
    };
    // A scale that is zero, negative or not finite draws nothing, but the current position below
    // is updated all the same.
    if (brush && std::isfinite(gx) && std::isfinite(gy) && gx > 0 && gy > 0) {
      if (run.Dx.empty() && glyph == base && !(S.BreakCount > 0 && S.BreakExtra != 0) && !fallback.Used()) {
        drawAt(shift, 0, text.data(), n);  // one string: the face's own shaping and kerning
      } else {
        double along = shift, acrossDev = 0;
        for (size_t i = 0; i < n; ++i) {
          const size_t k = i + 1 < n && IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1]) ? 2 : 1;
          if (text[i] != u' ') drawAt(along, acrossDev, &text[i], k, faceOf[i]);
          // Both halves of a surrogate pair add their advances. When the widths were measured, the
          // second half has 0.
          for (size_t j = i; j < i + k; ++j) along += adv[j], acrossDev += across[j];
          i += k - 1;
        }
      }
      // Other drawing passes device pixels to the graphics and expects no world transform on it.
      GdipResetWorldTransform(G());
    }
    if (S.TextAlign & U_TA_UPDATECP) {
      // The current position moves by the advance, in logical units.
      double dxLog = 0, dyLog = 0;
      if (!run.Dx.empty())
        for (size_t i = 0; i < run.Dx.size(); ++i) dxLog += run.Dx[i], dyLog += i < run.Dy.size() ? run.Dy[i] : 0;
      else
        dxLog = sx > 0 ? width / sx : 0;
      // Left-aligned text moves the position forward along the baseline, right-aligned text moves
      // it back, and centred text leaves it alone. The sign of the y part follows the direction in
      // which logical y runs.
      if (h == U_TA_LEFT) S.CurX = run.X + dxLog * std::cos(esc), S.CurY = run.Y + dyLog - dxLog * std::sin(esc) * ySign;
      else if (h == U_TA_RIGHT) S.CurX = run.X - dxLog * std::cos(esc), S.CurY = run.Y - dyLog + dxLog * std::sin(esc) * ySign;
    }
    if (brush) GdipDeleteBrush(brush);
    if (fmt) GdipDeleteStringFormat(fmt);
    GdipDeleteFont(font);
    GdipDeleteFontFamily(family);
  }

  // ---- one record
  void Record(const Rec& r, uint32_t type);
};

// ---------------------------------------------------------------- records
void EmfPlayer::Impl::Record(const Rec& r, uint32_t type) {
  // Offsets count from the start of the record, whose first 8 bytes are type and size, so the
  // fields begin at 8. A case that ends with `return` skips the Rebuild at the end, so cases that
  // change the mapping must leave with `break`.
  switch (type) {
    case U_EMR_HEADER:
    case U_EMR_EOF: return;
    // -------- state
    case U_EMR_SETMAPMODE: {
      const uint32_t m = r.At<uint32_t>(8);
      if (m >= U_MM_TEXT && m <= U_MM_ANISOTROPIC) S.MapMode = m;
      // Leaving the two scaled modes resets the extents, so a later return to one of them begins
      // at a scale of 1 and not with old values.
      if (m != U_MM_ISOTROPIC && m != U_MM_ANISOTROPIC) S.WinExtX = S.WinExtY = S.VpExtX = S.VpExtY = 1;
      break;
    }
    case U_EMR_SETWINDOWEXTEX: {
      const U_SIZEL s = r.At<U_SIZEL>(8);
      // The fixed modes have their own scales, so extents are taken in the scaled modes only. A
      // zero extent is ignored; as a window extent it would be a divisor.
      if (S.MapMode == U_MM_ISOTROPIC || S.MapMode == U_MM_ANISOTROPIC) {
        if (s.cx != 0 && s.cy != 0) S.WinExtX = s.cx, S.WinExtY = s.cy;
      }
      break;
    }
    case U_EMR_SETVIEWPORTEXTEX: {
      const U_SIZEL s = r.At<U_SIZEL>(8);
      if (S.MapMode == U_MM_ISOTROPIC || S.MapMode == U_MM_ANISOTROPIC) {
        if (s.cx != 0 && s.cy != 0) S.VpExtX = s.cx, S.VpExtY = s.cy;
      }
      break;
    }
    case U_EMR_SETWINDOWORGEX: {
      const U_POINTL p = r.At<U_POINTL>(8);
      S.WinOrgX = p.x, S.WinOrgY = p.y;
      break;
    }
    case U_EMR_SETVIEWPORTORGEX: {
      const U_POINTL p = r.At<U_POINTL>(8);
      S.VpOrgX = p.x, S.VpOrgY = p.y;
      break;
    }
    case U_EMR_SCALEVIEWPORTEXTEX:
    case U_EMR_SCALEWINDOWEXTEX: {
      const int32_t xn = r.At<int32_t>(8), xd = r.At<int32_t>(12), yn = r.At<int32_t>(16), yd = r.At<int32_t>(20);
      if (xd == 0 || yd == 0 || xn == 0 || yn == 0) break;
      double& ex = type == U_EMR_SCALEVIEWPORTEXTEX ? S.VpExtX : S.WinExtX;
      double& ey = type == U_EMR_SCALEVIEWPORTEXTEX ? S.VpExtY : S.WinExtY;
      // The extent is a double, so the product and the quotient keep fractions: 100 scaled by 3
      // over 2 is 150, and 5 by 1 over 2 is 2.5.
      ex = ex * xn / xd, ey = ey * yn / yd;
      break;
    }
    case U_EMR_SETWORLDTRANSFORM: {
      const U_XFORM x = r.At<U_XFORM>(8);
      const Xf w{x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy};
      if (UsableWorld(w)) S.World = w;
      break;
    }
    case U_EMR_MODIFYWORLDTRANSFORM: {
      const U_XFORM x = r.At<U_XFORM>(8);
      const uint32_t mode = r.At<uint32_t>(32);
      const Xf w{x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy};
      if (mode == U_MWT_IDENTITY) {
        S.World = Xf{};
      } else if (UsableWorld(w)) {
        Xf next = S.World;
        // A left multiplication applies the new transform before the present one, a right
        // multiplication after it. With a scale of 2 in force, a shift by 10 moves the picture by
        // 20 in the first case and by 10 in the second.
        if (mode == U_MWT_LEFTMULTIPLY) next = w.Then(S.World);
        else if (mode == U_MWT_RIGHTMULTIPLY) next = S.World.Then(w);
        else if (mode == 4) next = w;  // MWT_SET
        // Two usable transforms can still multiply to an overflow or a zero determinant, so the
        // product is tested too and the old transform stays if it fails.
        if (UsableWorld(next)) S.World = next;
      }
      break;
    }
    case U_EMR_SAVEDC:
      if (Saved.size() < kMaxSaveDepth) Saved.push_back(S);
      else P.Skip("save depth");
      break;
    case U_EMR_RESTOREDC: {
      const int32_t rel = r.At<int32_t>(8);
      const int64_t count = static_cast<int64_t>(Saved.size());
      // A negative number counts back from the newest level and a positive one names a level from
      // the oldest. With 3 levels saved, -1 gives index 2 and 1 gives index 0; zero gives -1 and
      // is ignored.
      const int64_t target = rel < 0 ? count + rel : rel - 1;
      if (target < 0 || target >= count) break;
      S = Saved[static_cast<size_t>(target)];
      // The restored level and those saved after it are dropped, so the same level cannot be
      // restored twice.
      Saved.resize(static_cast<size_t>(target));
      ApplyClip();
      break;
    }
    case U_EMR_SETBKMODE: S.BkMode = r.At<uint32_t>(8); break;
    case U_EMR_SETPOLYFILLMODE: S.PolyFill = r.At<uint32_t>(8); break;
    case U_EMR_SETTEXTALIGN: S.TextAlign = r.At<uint32_t>(8); break;
    case U_EMR_SETTEXTJUSTIFICATION: {
      // Extra space spread over the break characters of the next strings.
      const int32_t extra = r.At<int32_t>(8), count = r.At<int32_t>(12);
      S.BreakExtra = count > 0 ? extra : 0, S.BreakCount = count > 0 ? count : 0;
      break;
    }
    case U_EMR_SETSTRETCHBLTMODE: S.StretchMode = r.At<uint32_t>(8); break;
    case U_EMR_SETROP2: S.Rop2 = r.At<uint32_t>(8); break;
    case U_EMR_SETTEXTCOLOR: S.TextColor = r.At<uint32_t>(8) & 0xFFFFFF; break;
    case U_EMR_SETBKCOLOR: S.BkColor = r.At<uint32_t>(8) & 0xFFFFFF; break;
    case U_EMR_SETARCDIRECTION: S.ArcDirection = r.At<uint32_t>(8); break;
    case U_EMR_SETMITERLIMIT: {
      // Written as a float by some programs and as an integer by others.
      const uint32_t raw = r.At<uint32_t>(8);
      float f;
      std::memcpy(&f, &raw, 4);
      // A float whose bit pattern is below 0x10000 is vanishingly small and no sensible limit, so
      // such a value is read as an integer. 10.0 as a float is 0x41200000 and takes the other
      // branch.
      S.MiterLimit = raw < 0x10000 ? double(raw) : std::isfinite(f) ? f : 10.0;
      break;
    }
    case U_EMR_MOVETOEX: {
      const U_POINTL p = r.At<U_POINTL>(8);
      S.CurX = p.x, S.CurY = p.y;
      if (InPath) Path.FigureOpen = false;
      break;
    }
    // Listed so that these records do not reach the default case, which would count them as
    // skipped.
    case U_EMR_SETBRUSHORGEX:
    case U_EMR_SETMAPPERFLAGS:
    case U_EMR_SETICMMODE:
    case U_EMR_SETLAYOUT:
    case U_EMR_SETCOLORADJUSTMENT:
    case U_EMR_SETMETARGN:
    case U_EMR_SELECTPALETTE:
    case U_EMR_CREATEPALETTE:
    case U_EMR_SETPALETTEENTRIES:
    case U_EMR_RESIZEPALETTE:
    case U_EMR_REALIZEPALETTE:
    case U_EMR_COMMENT:
      break;  // no effect on a true-colour target
    // -------- objects
    case U_EMR_CREATEPEN: {
      Obj* o = ObjectAt(r.At<uint32_t>(8));
      if (!o) return P.Skip("bad object index");
      const U_LOGPEN lp = r.At<U_LOGPEN>(12);
      *o = Obj{};
      o->K = Obj::Pen;
      o->P.Style = lp.lopnStyle;
      o->P.Width = lp.lopnWidth.x;
      o->P.Color = FromCref(lp.lopnColor);
      o->P.Geometric = lp.lopnWidth.x > 1;
      break;
    }
    case U_EMR_EXTCREATEPEN: {
      Obj* o = ObjectAt(r.At<uint32_t>(8));
      if (!o) return P.Skip("bad object index");
      // The pen's description begins here, after the table index and the four fields for a bitmap.
      // The offsets below count from it.
      const size_t e = 28;
      *o = Obj{};
      o->K = Obj::Pen;
      o->P.Style = r.At<uint32_t>(e);
      o->P.Width = r.At<uint32_t>(e + 4);
      o->P.Color = r.At<uint32_t>(e + 12) & 0xFFFFFF;
      o->P.Geometric = (o->P.Style & U_PS_TYPE_MASK) == U_PS_GEOMETRIC;
      // A pen with a null brush draws nothing. Only the style bits are replaced, and the cap, join
      // and type bits stay.
      if (r.At<uint32_t>(e + 8) == U_BS_NULL) o->P.Style = (o->P.Style & ~U_PS_STYLE_MASK) | U_PS_NULL;
      const uint32_t n = r.At<uint32_t>(e + 20);
      // A dash list that is too long or does not fit is left out. MakePen then sets no dash array
      // and the line is solid.
      if ((o->P.Style & U_PS_STYLE_MASK) == U_PS_USERSTYLE && n <= 64 && r.Fits(e + 24, uint64_t{n} * 4))
        for (uint32_t i = 0; i < n; ++i) o->P.Dashes.push_back(static_cast<float>(r.At<uint32_t>(e + 24 + i * 4)));
      break;
    }
    case U_EMR_CREATEBRUSHINDIRECT: {
      Obj* o = ObjectAt(r.At<uint32_t>(8));
      if (!o) return P.Skip("bad object index");
      const U_LOGBRUSH lb = r.At<U_LOGBRUSH>(12);
      *o = Obj{};
      o->K = Obj::Brush;
      o->B.Style = lb.lbStyle;
      o->B.Color = FromCref(lb.lbColor);
      o->B.Hatch = lb.lbHatch;
      break;
    }
    case U_EMR_CREATEDIBPATTERNBRUSHPT:
    case U_EMR_CREATEMONOBRUSH: {
      Obj* o = ObjectAt(r.At<uint32_t>(8));
      if (!o) return P.Skip("bad object index");
      *o = Obj{};
      o->K = Obj::Brush;
      o->B.Style = U_BS_DIBPATTERNPT;
      auto dib = std::make_shared<DecodedDib>();
      if (DecodeRecordDib(r.P, r.Size, r.At<uint32_t>(16), r.At<uint32_t>(20), r.At<uint32_t>(24), r.At<uint32_t>(28),
                          r.At<uint32_t>(12), false, *dib)) {
        if (type == U_EMR_CREATEMONOBRUSH) {
          // From here the pixels are marks and no longer colours, and Mono tells MakeBrush to read
          // them that way.
          MarkMonoPixels(r, r.At<uint32_t>(16), r.At<uint32_t>(24), *dib);
          o->B.Mono = true;
        }
        o->B.Pattern = dib;
      } else
        P.Skip("bad pattern bitmap");
      break;
    }
    case U_EMR_EXTCREATEFONTINDIRECTW: {
      Obj* o = ObjectAt(r.At<uint32_t>(8));
      if (!o) return P.Skip("bad object index");
      *o = Obj{};
      o->K = Obj::Font;
      o->F = r.At<U_LOGFONT>(12);
      break;
    }
    case U_EMR_SELECTOBJECT: {
      const uint32_t index = r.At<uint32_t>(8);
      Obj o;
      if (index & U_STOCK_OBJECT) {
        o = StockObj(index);
      } else {
        const Obj* p = ObjectAt(index);
        // A free slot cannot be selected. The former pen, brush or font stays selected then.
        if (!p || p->K == Obj::None) return P.Skip("bad object index");
        o = *p;
      }
      if (o.K == Obj::Pen) S.Pen = o;
      else if (o.K == Obj::Brush) S.Brush = o;
      else if (o.K == Obj::Font) S.Font = o;
      break;
    }
    case U_EMR_DELETEOBJECT: {
      Obj* o = ObjectAt(r.At<uint32_t>(8));
      // Clears the table slot only. If the object is selected, DcState has its own copy and goes
      // on drawing with it.
      if (o) *o = Obj{};
      break;
    }
    // -------- lines and shapes
    case U_EMR_POLYGON: Poly<U_POINTL>(r, 24, 28, true, false, false); break;
    case U_EMR_POLYLINE: Poly<U_POINTL>(r, 24, 28, false, false, false); break;
    case U_EMR_POLYBEZIER: Poly<U_POINTL>(r, 24, 28, false, true, false); break;
    case U_EMR_POLYLINETO: Poly<U_POINTL>(r, 24, 28, false, false, true); break;
    case U_EMR_POLYBEZIERTO: Poly<U_POINTL>(r, 24, 28, false, true, true); break;
    case U_EMR_POLYGON16: Poly<U_POINT16>(r, 24, 28, true, false, false); break;
    case U_EMR_POLYLINE16: Poly<U_POINT16>(r, 24, 28, false, false, false); break;
    case U_EMR_POLYBEZIER16: Poly<U_POINT16>(r, 24, 28, false, true, false); break;
    case U_EMR_POLYLINETO16: Poly<U_POINT16>(r, 24, 28, false, false, true); break;
    case U_EMR_POLYBEZIERTO16: Poly<U_POINT16>(r, 24, 28, false, true, true); break;
    case U_EMR_POLYPOLYGON: PolyPoly<U_POINTL>(r, 24, true); break;
    case U_EMR_POLYPOLYLINE: PolyPoly<U_POINTL>(r, 24, false); break;
    case U_EMR_POLYPOLYGON16: PolyPoly<U_POINT16>(r, 24, true); break;
    case U_EMR_POLYPOLYLINE16: PolyPoly<U_POINT16>(r, 24, false); break;
    case U_EMR_POLYDRAW: PolyDraw<U_POINTL>(r); break;
    case U_EMR_POLYDRAW16: PolyDraw<U_POINT16>(r); break;
    case U_EMR_LINETO: {
      const U_POINTL p = r.At<U_POINTL>(8);
      DevPath d;
      DevPath& target = InPath ? Path : d;
      // Inside a path a LINETO continues the open figure, so a start point is added only when
      // there is none, as after a move.
      if (!target.FigureOpen) target.Start(Dev(S.CurX, S.CurY));
      target.Line(Dev(p.x, p.y));
      S.CurX = p.x, S.CurY = p.y;
      if (!InPath) StrokeDev(d);
      break;
    }
    case U_EMR_RECTANGLE: Box(r.At<U_RECTL>(8), 0); break;
    case U_EMR_ELLIPSE: Box(r.At<U_RECTL>(8), 1); break;
    case U_EMR_ROUNDRECT: {
      const U_SIZEL c = r.At<U_SIZEL>(24);
      Box(r.At<U_RECTL>(8), 2, c.cx, c.cy);
      break;
    }
    case U_EMR_ARC: ArcKind(r, 0); break;
    case U_EMR_CHORD: ArcKind(r, 1); break;
    case U_EMR_PIE: ArcKind(r, 2); break;
    case U_EMR_ARCTO: ArcKind(r, 3); break;
    case U_EMR_ANGLEARC: {
      const U_POINTL c = r.At<U_POINTL>(8);
      const double rad = r.At<uint32_t>(16);
      const float a = r.At<float>(20), sw = r.At<float>(24);
      if (!std::isfinite(a) || !std::isfinite(sw)) return P.Skip("bad angle");
      GpPath* lp = nullptr;
      GdipCreatePath(FillModeAlternate, &lp);
      if (!lp) break;
      // The record counts angles counter-clockwise and GDI+ clockwise, so both signs are changed.
      GdipAddPathArc(lp, static_cast<REAL>(c.x - rad), static_cast<REAL>(c.y - rad), static_cast<REAL>(2 * rad),
                     static_cast<REAL>(2 * rad), -a, -sw);
      DevPath d;
      DevPath& target = InPath ? Path : d;
      if (!target.FigureOpen) target.Start(Dev(S.CurX, S.CurY));
      AppendLogicalPath(target, lp, M, true);
      GdipDeletePath(lp);
      const double end = (a + sw) * std::numbers::pi / 180;
      // The y part is subtracted for the same reason: a start of 0 and a sweep of 90 with radius
      // 10 around (0,0) end at (0,-10).
      S.CurX = c.x + rad * std::cos(end), S.CurY = c.y - rad * std::sin(end);
      if (!InPath) StrokeDev(d);
      break;
    }
    case U_EMR_SETPIXELV: {
      const U_POINTL p = r.At<U_POINTL>(8);
      const BrushObj keep = S.Brush.B;
      S.Brush.B = BrushObj{U_BS_SOLID, r.At<uint32_t>(16) & 0xFFFFFF, 0, nullptr};
      // The pixel is painted as a box of one logical unit, so at a scale of 3 it covers 3 by 3
      // target pixels and leaves no gaps between neighbours.
      PatternRect(p.x, p.y, 1, 1, U_PATCOPY);
      S.Brush.B = keep;
      break;
    }
    // -------- paths
    case U_EMR_BEGINPATH:
      Path.Clear();
      InPath = true;
      PathDone = false;
      break;
    case U_EMR_ENDPATH:
      InPath = false;
      PathDone = true;
      break;
    case U_EMR_ABORTPATH:
      Path.Clear();
      InPath = PathDone = false;
      break;
    case U_EMR_CLOSEFIGURE:
      if (InPath) Path.Close();
      break;
    case U_EMR_FILLPATH:
    case U_EMR_STROKEPATH:
    case U_EMR_STROKEANDFILLPATH:
      // Drawing a path that was not ended also leaves path mode. Otherwise later shapes would be
      // collected and not drawn.
      if (InPath) InPath = false;
      if (type != U_EMR_STROKEPATH) FillDev(Path);
      // The outline comes after the fill so that it lies on top of it.
      if (type != U_EMR_FILLPATH) StrokeDev(Path);
      Path.Clear();
      PathDone = false;
      break;
    case U_EMR_FLATTENPATH: break;  // curves are flattened when drawn
    case U_EMR_WIDENPATH: {
      GpPen* pen = MakePen(S.Pen.P);
      PathPtr p = MakePath(Path, Fill());
      if (pen && p && GdipWidenPath(p.get(), pen, nullptr, 0.25f) == Ok) {
        INT n = 0;
        GdipGetPointCount(p.get(), &n);
        Path.Clear();
        if (n > 0) {
          Path.Points.resize(static_cast<size_t>(n));
          Path.Types.resize(static_cast<size_t>(n));
          GdipGetPathPoints(p.get(), Path.Points.data(), n);
          GdipGetPathTypes(p.get(), Path.Types.data(), n);
        }
        // A widened outline overlaps itself at joins and crossings. Under the alternate rule these
        // places would be holes, so the winding rule is set for what follows.
        S.PolyFill = U_WINDING;
      }
      if (pen) GdipDeletePen(pen);
      break;
    }
    case U_EMR_SELECTCLIPPATH: {
      // The path already holds device pixels and becomes a region without another transform. The
      // polygon fill mode decides what counts as inside.
      PathPtr p = MakePath(Path, Fill());
      GpRegion* rg = nullptr;
      if (p) GdipCreateRegionPath(p.get(), &rg);
      if (rg) {
        CombineClip(rg, ModeOf(r.At<uint32_t>(8)));
        GdipDeleteRegion(rg);
      }
      Path.Clear();
      InPath = PathDone = false;
      break;
    }
    // -------- clipping
    case U_EMR_INTERSECTCLIPRECT: ClipRect(r.At<U_RECTL>(8), false); break;
    case U_EMR_EXCLUDECLIPRECT: ClipRect(r.At<U_RECTL>(8), true); break;
    case U_EMR_OFFSETCLIPRGN:
      if (S.Clip) {
        const U_POINTL o = r.At<U_POINTL>(8);
        // An offset is a direction and not a point, so only the scale and rotation of M apply,
        // without its translation.
        const double dx = o.x * M.A + o.y * M.C, dy = o.x * M.B + o.y * M.D;
        // Boxes can be moved exactly by whole pixels alone. At a scale of 0.5 an offset of 4 is 2
        // pixels and keeps the box form, while 3 gives 1.5 and goes through the region below.
        if (S.Boxes && dx == std::trunc(dx) && dy == std::trunc(dy) && std::fabs(dx) < 1e7 && std::fabs(dy) < 1e7) {
          ClipBoxes moved = *S.Boxes;
          moved.Offset(static_cast<int32_t>(dx), static_cast<int32_t>(dy));
          SetBoxes(std::move(moved));
          break;
        }
        S.Boxes.reset();
        GpRegion* c = nullptr;
        GdipCloneRegion(S.Clip.get(), &c);
        if (c) {
          // The offset is in logical units.
          GdipTranslateRegion(c, static_cast<REAL>(o.x * M.A + o.y * M.C), static_cast<REAL>(o.x * M.B + o.y * M.D));
          S.Clip = ShareRegion(c);
          ApplyClip();
        }
      }
      break;
    case U_EMR_EXTSELECTCLIPRGN: {
      const uint32_t cb = r.At<uint32_t>(8), mode = r.At<uint32_t>(12);
      if (cb == 0) {
        // No region: RGN_COPY removes the clip; the other modes fail.
        if (mode == U_RGN_COPY) {
          S.Clip.reset();
          S.Boxes.reset();
          ApplyClip();
        }
        break;
      }
      // The region is in device units of the reference device.
      if (ClipBoxes boxes; BoxesOf(r, 16, cb, P.Fit(), boxes) && CombineBoxes(boxes, BoxOpOf(mode))) break;
      // Reached when the mapped data cannot be kept as boxes or the present clip has another
      // shape. Damaged data arrives here as well and is refused by RegionOf's own checks.
      GpRegion* rg = RegionOf(r, 16, cb, P.Fit());
      if (!rg) return P.Skip("bad region");
      CombineClip(rg, ModeOf(mode));
      GdipDeleteRegion(rg);
      break;
    }
    // -------- bitmaps
    case U_EMR_STRETCHDIBITS: {
      DecodedDib dib;
      if (!DecodeRecordDib(r.P, r.Size, r.At<uint32_t>(48), r.At<uint32_t>(52), r.At<uint32_t>(56), r.At<uint32_t>(60),
                           r.At<uint32_t>(64), false, dib))
        return P.Skip("bad bitmap");
      const U_POINTL d = r.At<U_POINTL>(24), s = r.At<U_POINTL>(32), cs = r.At<U_POINTL>(40), cd = r.At<U_POINTL>(72);
      const uint32_t rop = r.At<uint32_t>(68);
      // With a zero destination size DrawDib is chosen, which returns without drawing.
      if (RopTable3(rop) != kRopCopySource && cd.x != 0 && cd.y != 0)
        SourceBlit(dib, {Dev(d.x, d.y), Dev(d.x + cd.x, d.y), Dev(d.x, d.y + cd.y)}, s.x, s.y, cs.x, cs.y, rop);
      else
        DrawDib(dib, d.x, d.y, cd.x, cd.y, s.x, s.y, cs.x, cs.y, nullptr);
      break;
    }
    case U_EMR_SETDIBITSTODEVICE: {
      DecodedDib dib;
      if (!DecodeRecordDib(r.P, r.Size, r.At<uint32_t>(48), r.At<uint32_t>(52), r.At<uint32_t>(56), r.At<uint32_t>(60),
                           r.At<uint32_t>(64), false, dib))
        return P.Skip("bad bitmap");
      const U_POINTL d = r.At<U_POINTL>(24), s = r.At<U_POINTL>(32), cs = r.At<U_POINTL>(40);
      // This record has no destination size of its own, so the source size serves for both.
      DrawDib(dib, d.x, d.y, cs.x, cs.y, s.x, s.y, cs.x, cs.y, nullptr);
      break;
    }
    case U_EMR_BITBLT:
    case U_EMR_STRETCHBLT:
    case U_EMR_ALPHABLEND:
    case U_EMR_TRANSPARENTBLT: {
      const U_POINTL d = r.At<U_POINTL>(24), cd = r.At<U_POINTL>(32);
      const bool alpha = type == U_EMR_ALPHABLEND;
      const size_t base = 44;  // Src follows dwRop, Blend or TColor
      const U_POINTL s = r.At<U_POINTL>(base);
      const uint32_t usage = r.At<uint32_t>(base + 36), offBmi = r.At<uint32_t>(base + 40), cbBmi = r.At<uint32_t>(base + 44),
                     offBits = r.At<uint32_t>(base + 48), cbBits = r.At<uint32_t>(base + 52);
      // BITBLT has no source size because it does not stretch, so the destination size is used.
      // The other three store theirs behind the bitmap fields.
      U_POINTL cs = cd;
      if (type != U_EMR_BITBLT) cs = r.At<U_POINTL>(base + 56);
      const uint32_t rop = r.At<uint32_t>(40);
      const bool withRop = type == U_EMR_BITBLT || type == U_EMR_STRETCHBLT;
      if (cbBmi == 0) {
        PatternRect(d.x, d.y, cd.x, cd.y, withRop ? rop : U_PATCOPY);
        break;
      }
      DecodedDib dib;
      if (!DecodeRecordDib(r.P, r.Size, offBmi, cbBmi, offBits, cbBits, usage, alpha, dib)) return P.Skip("bad bitmap");
      if (type == U_EMR_TRANSPARENTBLT) {
        // Argb puts the key into the pixels' channel order. Alpha is set on both sides so that
        // colour alone decides, and a matching pixel becomes fully transparent.
        const uint32_t key = Argb(r.At<uint32_t>(40)) | 0xFF000000u;
        for (uint32_t& p : dib.Pixels)
          if ((p | 0xFF000000u) == key) p = 0;
      }
      gdi::BLENDFUNCTION blend{};
      // The four bytes at 40 mean different things by record type: a raster operation, a blend
      // function or the transparent colour.
      if (alpha) std::memcpy(&blend, r.P + 40, 4);
      if (withRop && RopTable3(rop) != kRopCopySource) {
        if (cd.x == 0 || cd.y == 0) break;
        SourceBlit(dib, {Dev(d.x, d.y), Dev(d.x + cd.x, d.y), Dev(d.x, d.y + cd.y)}, s.x, s.y, cs.x, cs.y, rop);
        break;
      }
      DrawDib(dib, d.x, d.y, cd.x, cd.y, s.x, s.y, cs.x, cs.y, alpha ? &blend : nullptr);
      break;
    }
    case U_EMR_MASKBLT: {
      // A blit whose monochrome mask picks the foreground raster operation
      // (mask 1) or the background one (mask 0) per pixel.
      const U_POINTL d = r.At<U_POINTL>(24), cd = r.At<U_POINTL>(32), s = r.At<U_POINTL>(44), m = r.At<U_POINTL>(100);
      const uint32_t rop = r.At<uint32_t>(40);
      if (cd.x == 0 || cd.y == 0) break;
      const std::array<PointF, 3> pts = {Dev(d.x, d.y), Dev(d.x + cd.x, d.y), Dev(d.x, d.y + cd.y)};
      DecodedDib dib, mask;
      // A bitmap is present when its info block has a size, so a mask or source that the record
      // leaves out is not an error.
      const bool hasSource = r.At<uint32_t>(88) != 0, hasMask = r.At<uint32_t>(116) != 0;
      if (hasSource && !DecodeRecordDib(r.P, r.Size, r.At<uint32_t>(84), r.At<uint32_t>(88), r.At<uint32_t>(92),
                                        r.At<uint32_t>(96), r.At<uint32_t>(80), false, dib))
        return P.Skip("bad bitmap");
      if (hasMask && !DecodeRecordDib(r.P, r.Size, r.At<uint32_t>(112), r.At<uint32_t>(116), r.At<uint32_t>(120),
                                      r.At<uint32_t>(124), r.At<uint32_t>(108), false, mask))
        return P.Skip("bad bitmap");
      if (!hasSource) {
        // The top byte holds the background operation, which is cut off because no mask is applied
        // on this route.
        PatternRect(d.x, d.y, cd.x, cd.y, rop & 0xFFFFFF);
        break;
      }
      SourceBlit(dib, pts, s.x, s.y, cd.x, cd.y, rop, hasMask ? &mask : nullptr, m.x, m.y);
      break;
    }
    case U_EMR_PLGBLT: {
      // The source rectangle copied into a parallelogram, where the mask (if any) is 1.
      const std::array<PointF, 3> pts = {Dev(r.At<int32_t>(24), r.At<int32_t>(28)),
                                         Dev(r.At<int32_t>(32), r.At<int32_t>(36)),
                                         Dev(r.At<int32_t>(40), r.At<int32_t>(44))};
      const int32_t xs = r.At<int32_t>(48), ys = r.At<int32_t>(52), ws = r.At<int32_t>(56), hs = r.At<int32_t>(60);
      DecodedDib dib, mask;
      if (!DecodeRecordDib(r.P, r.Size, r.At<uint32_t>(96), r.At<uint32_t>(100), r.At<uint32_t>(104),
                           r.At<uint32_t>(108), r.At<uint32_t>(92), false, dib))
        return P.Skip("bad bitmap");
      if (r.At<uint32_t>(128) != 0 &&
          DecodeRecordDib(r.P, r.Size, r.At<uint32_t>(124), r.At<uint32_t>(128), r.At<uint32_t>(132),
                          r.At<uint32_t>(136), r.At<uint32_t>(120), false, mask)) {
        // The top byte makes the background operation "keep the destination", so pixels where the
        // mask is 0 stay as they are, and the rest get the source.
        SourceBlit(dib, pts, xs, ys, ws, hs, (uint32_t{kRopDest} << 24) | U_SRCCOPY, &mask, r.At<int32_t>(112),
                   r.At<int32_t>(116));
        break;
      }
      // Without a mask, or with one that cannot be decoded, the whole parallelogram is drawn.
      DrawDibAt(dib, pts, xs, ys, ws, hs, nullptr);
      break;
    }
    case U_EMR_FILLRGN:
    case U_EMR_FRAMERGN:
    case U_EMR_INVERTRGN:
    case U_EMR_PAINTRGN: RegionRecord(r, type); break;
    case U_EMR_GRADIENTFILL: {
      const uint32_t nv = r.At<uint32_t>(24), ng = r.At<uint32_t>(28), mode = r.At<uint32_t>(32);
      // The corner array comes first and the index groups after it: two indices for a rectangle,
      // three for a triangle.
      const size_t vOff = 36, gOff = vOff + size_t{nv} * sizeof(U_TRIVERTEX);
      const uint32_t per = mode == U_GRADIENT_FILL_TRIANGLE ? 3 : 2;
      if (!r.Fits(vOff, uint64_t{nv} * sizeof(U_TRIVERTEX)) || !r.Fits(gOff, uint64_t{ng} * per * 4))
        return P.Skip("bad gradient");
      for (uint32_t g = 0; g < ng; ++g) {
        uint32_t idx[3] = {r.At<uint32_t>(gOff + (g * per) * 4), r.At<uint32_t>(gOff + (g * per + 1) * 4),
                           per == 3 ? r.At<uint32_t>(gOff + (g * per + 2) * 4) : 0};
        // A group with an index past the corner array is left out and the others are still drawn.
        // For rectangles the unused third index is 0.
        if (idx[0] >= nv || idx[1] >= nv || idx[2] >= nv) continue;
        U_TRIVERTEX v[3];
        for (int k = 0; k < 3; ++k) v[k] = r.At<U_TRIVERTEX>(vOff + idx[k] * sizeof(U_TRIVERTEX));
        // The record's channels have 16 bits and the high byte is kept, so 0xFF00 becomes 0xFF.
        // The corner's alpha is not used and the result is opaque.
        auto col = [](const U_TRIVERTEX& t) {
          return ARGB{0xFF000000u | (static_cast<ARGB>(t.Red >> 8) << 16) | (static_cast<ARGB>(t.Green >> 8) << 8) |
                      (t.Blue >> 8)};
        };
        DevPath d;
        GpBrush* brush = nullptr;
        if (per == 2) {
          d.Start(Dev(v[0].x, v[0].y));
          d.Line(Dev(v[1].x, v[0].y));
          d.Line(Dev(v[1].x, v[1].y));
          d.Line(Dev(v[0].x, v[1].y));
          d.Close();
          const bool vertical = mode == U_GRADIENT_FILL_RECT_V;
          const PointF a = Dev(v[0].x, v[0].y), b = vertical ? Dev(v[0].x, v[1].y) : Dev(v[1].x, v[0].y);
          GpLineGradient* lg = nullptr;
          // Two equal end points give no direction for a gradient, so no brush is made and nothing
          // is filled.
          if (a.X != b.X || a.Y != b.Y) GdipCreateLineBrush(&a, &b, col(v[0]), col(v[1]), WrapModeTileFlipXY, &lg);
          brush = lg;
        } else {
          d.Start(Dev(v[0].x, v[0].y));
          d.Line(Dev(v[1].x, v[1].y));
          d.Line(Dev(v[2].x, v[2].y));
          d.Close();
          GpPathGradient* pg = nullptr;
          GdipCreatePathGradient(d.Points.data(), 3, WrapModeClamp, &pg);
          if (pg) {
            ARGB cols[3] = {col(v[0]), col(v[1]), col(v[2])};
            INT n = 3;
            GdipSetPathGradientSurroundColorsWithCount(pg, cols, &n);
            // The centre gets the mean of the three corners, channel by channel: 255, 0 and 0 give
            // 85.
            const ARGB center = 0xFF000000u | ((((cols[0] >> 16 & 255) + (cols[1] >> 16 & 255) + (cols[2] >> 16 & 255)) / 3) << 16) |
                                ((((cols[0] >> 8 & 255) + (cols[1] >> 8 & 255) + (cols[2] >> 8 & 255)) / 3) << 8) |
                                (((cols[0] & 255) + (cols[1] & 255) + (cols[2] & 255)) / 3);
            GdipSetPathGradientCenterColor(pg, center);
          }
          brush = pg;
        }
        PathPtr p = MakePath(d, FillModeAlternate);
        if (brush && p) GdipFillPath(G(), brush, p.get());
        if (brush) GdipDeleteBrush(brush);
      }
      break;
    }
    // -------- text
    case U_EMR_EXTTEXTOUTW: ExtText(r, true); break;
    case U_EMR_EXTTEXTOUTA: ExtText(r, false); break;
    case U_EMR_POLYTEXTOUTW: PolyText(r, true); break;
    case U_EMR_POLYTEXTOUTA: PolyText(r, false); break;
    case U_EMR_SMALLTEXTOUT: SmallText(r); break;
    default: P.Skip(EmfRecordName(type).c_str()); break;
  }
  // M is derived from these records' state. A new record that changes mapping or world transform
  // has to be added here, or later drawing would still use the old matrix.
  if (type == U_EMR_SETMAPMODE || type == U_EMR_SETWINDOWEXTEX || type == U_EMR_SETVIEWPORTEXTEX ||
      type == U_EMR_SETWINDOWORGEX || type == U_EMR_SETVIEWPORTORGEX || type == U_EMR_SCALEVIEWPORTEXTEX ||
      type == U_EMR_SCALEWINDOWEXTEX || type == U_EMR_SETWORLDTRANSFORM || type == U_EMR_MODIFYWORLDTRANSFORM ||
      type == U_EMR_RESTOREDC)
    Rebuild();
}

// ---------------------------------------------------------------- player
EmfPlayer::EmfPlayer(gdi::HDC dc, const EmfObject& emf, const gdi::RECT& rect, PlaybackStats& stats)
    : FDC(dc), FEmf(emf), FStats(stats) {
  const gdi::ENHMETAHEADER& h = emf.Facts.Header;
  // The frame in reference-device pixels is mapped onto the rectangle.
  const double pxPerMmX = h.szlMillimeters.cx > 0 && h.szlDevice.cx > 0 ? h.szlDevice.cx / double(h.szlMillimeters.cx) : 96 / 25.4;
  const double pxPerMmY = h.szlMillimeters.cy > 0 && h.szlDevice.cy > 0 ? h.szlDevice.cy / double(h.szlMillimeters.cy) : 96 / 25.4;
  // The frame is in hundredths of a millimetre: a width of 10000 at 4 pixels per millimetre is 400
  // pixels.
  double fx0 = h.rclFrame.left * pxPerMmX / 100, fy0 = h.rclFrame.top * pxPerMmY / 100;
  double fw = (double(h.rclFrame.right) - h.rclFrame.left) * pxPerMmX / 100;
  double fh = (double(h.rclFrame.bottom) - h.rclFrame.top) * pxPerMmY / 100;
  // The negated comparisons also catch NaN. The bounds used instead name their last pixel, which
  // is why 1 is added to the extent.
  if (!(std::fabs(fw) >= 1e-6) || !(std::fabs(fh) >= 1e-6)) {
    // No usable frame: the bounds.
    fx0 = h.rclBounds.left, fy0 = h.rclBounds.top;
    fw = double(h.rclBounds.right) - h.rclBounds.left + 1, fh = double(h.rclBounds.bottom) - h.rclBounds.top + 1;
  }
  if (!(std::fabs(fw) >= 1e-6)) fw = 1;
  if (!(std::fabs(fh) >= 1e-6)) fh = 1;
  // A frame of 400 pixels played into a rectangle 200 wide gives a scale of 0.5. If the rectangle
  // runs backwards, the scale is negative and the picture is mirrored.
  const double sx = (double(rect.right) - rect.left) / fw, sy = (double(rect.bottom) - rect.top) / fh;
  // The rectangle is in logical units of the target DC; GDI+ applies the
  // DC's origins itself.
  FFit = Xf{sx, 0, 0, sy, rect.left - fx0 * sx, rect.top - fy0 * sy};
  // Comes last because the constructor of Impl builds its matrix from Fit, which must be set by
  // then.
  FImpl = std::make_unique<Impl>(*this, h);
}

EmfPlayer::~EmfPlayer() { ReleaseGraphics(); }

// Makes the graphics on first use and again after ReleaseGraphics. A new one gets the same drawing
// modes and the current clip, so drawing goes on as before. The result is null when GDI+ cannot
// draw on the DC, and the next call tries again.
GpGraphics* EmfPlayer::Graphics() {
  if (!FGraphics) {
    if (GdipCreateFromHDC(FDC, &FGraphics) != Ok) FGraphics = nullptr;
    if (FGraphics) {
      GdipSetSmoothingMode(FGraphics, SmoothingModeAntiAlias);
      GdipSetPixelOffsetMode(FGraphics, PixelOffsetModeHalf);
      GdipSetTextRenderingHint(FGraphics, TextRenderingHintAntiAlias);
      if (FImpl && FImpl->S.Clip) GdipSetClipRegion(FGraphics, FImpl->S.Clip.get(), CombineModeReplace);
    }
  }
  return FGraphics;
}

void EmfPlayer::ReleaseGraphics() {
  if (FGraphics) GdipDeleteGraphics(FGraphics);
  FGraphics = nullptr;
}

void EmfPlayer::Skip(const char* kind) {
  // Keeps one total and one count per reason, so a caller can tell how much of a picture was left
  // out and why.
  ++FStats.Skipped;
  ++FStats.SkippedKinds[kind];
}

bool EmfPlayer::Play() {
  if (!Graphics()) return false;
  // A metafile with an EMF+ header is drawn from its EMF+ records; its GDI
  // records are the fallback for other readers and are played only after
  // EmfPlusGetDC.
  std::unique_ptr<EmfPlusPlayer> plus;
  if (FEmf.Facts.EmfPlus) plus = std::make_unique<EmfPlusPlayer>(*this), FStats.UsedEmfPlus = true;
  // Without EMF+ data the GDI records are played from the start. With it they wait until
  // PlayComment returns true, and each further EMF+ comment decides again.
  bool gdi = !plus;
  for (const EmfRecordRef& ref : FEmf.Records) {
    const uint8_t* p = FEmf.Bytes.data() + ref.Offset;
    ++FStats.Played;
    if (ref.Type == U_EMR_HEADER) continue;
    if (ref.Type == U_EMR_EOF) break;
    if (plus && ref.Type == U_EMR_COMMENT && ref.Size >= 16 && ReadLe32(p + 12) == U_EMR_COMMENT_EMFPLUSRECORD) {
      // The comment's data begins at 12 and includes the 4-byte identifier, so the size given is
      // held to the record: for a record of 40 bytes that claims 100, cb is 28 and 24 bytes from
      // offset 16 are passed on.
      const uint32_t cb = std::min<uint32_t>(ReadLe32(p + 8), ref.Size - 12);
      FImpl->FlushClip();  // a GDI clip before EmfPlusGetDC's records holds for them too
      if (cb >= 4) gdi = plus->PlayComment(p + 16, cb - 4);
      // EMF+ drawing may leave a world transform on the shared graphics, while the GDI records
      // pass device pixels.
      GdipResetWorldTransform(Graphics());
      continue;
    }
    if (!gdi) continue;
    // The safe check reads the record's own size field, which the walk has
    // already held to the data.
    if (!OwnValidation(ref.Type) && !U_emf_record_safe(reinterpret_cast<const char*>(p))) {
      Skip("refused by validation");
      continue;
    }
    FImpl->Record(Rec{p, ref.Size}, ref.Type);
  }
  // The graphics is given up before returning, so the caller gets the DC without one still open on
  // it.
  ReleaseGraphics();
  return true;
}

bool PlayEnhMetaFileStats(gdi::HDC dc, gdi::HENHMETAFILE emf, const gdi::RECT& rect, PlaybackStats& stats) {
  const EmfObject* m = LookupEmf(emf);
  // An unknown metafile handle or DC gives false before a player is made. Otherwise the result
  // tells whether a graphics could be made for the DC; records that were skipped show in `stats`
  // alone.
  if (!m || !gdi::LookupDC(dc)) return false;
  EmfPlayer player(dc, *m, rect, stats);
  return player.Play();
}

}  // namespace qb::metafile

namespace qb::gdi {

// The GDI entry point. The statistics are dropped, so TRUE does not mean that each record could be
// drawn.
BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE emf, const RECT* rect) {
  if (!rect) return FALSE;
  metafile::PlaybackStats stats;
  return metafile::PlayEnhMetaFileStats(dc, emf, *rect, stats) ? TRUE : FALSE;
}

}  // namespace qb::gdi

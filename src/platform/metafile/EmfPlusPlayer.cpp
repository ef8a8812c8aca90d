// Playback of EMF+ records (inside EMF comments) through the GDI+ stand-in:
// the object table (paths, brushes, pens, fonts, images), fills and draws of
// shapes and paths, images, strings, world and page transforms, clipping,
// saved states and containers. Every record's fields are read through
// bounds checks against the record's data size; a field that does not fit
// makes the record skipped (and counted).
#include "platform/metafile/EmfPlusPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "platform/gdiplus/GdipInternal.h"
#include "platform/metafile/MetafileInternal.h"

namespace qb::metafile {

using namespace qb::gdiplus;

namespace {

using Data = TBoundedBytes;

struct Deleter {
  void operator()(GpPath* p) const { GdipDeletePath(p); }
  void operator()(GpBrush* b) const { GdipDeleteBrush(b); }
  void operator()(GpPen* p) const { GdipDeletePen(p); }
  void operator()(GpFont* f) const { GdipDeleteFont(f); }
  void operator()(GpImage* i) const { GdipDisposeImage(i); }
};

struct PlusObject {
  std::unique_ptr<GpPath, Deleter> Path;
  std::unique_ptr<GpBrush, Deleter> Brush;
  std::unique_ptr<GpPen, Deleter> Pen;
  std::unique_ptr<GpFont, Deleter> Font;
  std::unique_ptr<GpImage, Deleter> Image;
  std::vector<uint32_t> Pixels;  // the memory of a pixel-data image
  gdi::HENHMETAFILE Metafile = nullptr;  // an image holding a metafile
  PlusObject() = default;
  PlusObject(PlusObject&& o) noexcept { *this = std::move(o); }
  PlusObject& operator=(PlusObject&& o) noexcept {
    Path = std::move(o.Path), Brush = std::move(o.Brush), Pen = std::move(o.Pen), Font = std::move(o.Font);
    Image = std::move(o.Image), Pixels = std::move(o.Pixels);
    if (Metafile && Metafile != o.Metafile) gdi::DeleteEnhMetaFile(Metafile);
    Metafile = std::exchange(o.Metafile, nullptr);
    return *this;
  }
  ~PlusObject() {
    if (Metafile) gdi::DeleteEnhMetaFile(Metafile);
  }
};

// Metafiles inside metafiles are played to this depth.
constexpr int kMaxNesting = 4;
thread_local int tNesting = 0;

constexpr uint32_t kMaxObjectBytes = 64u << 20;

}  // namespace

struct EmfPlusPlayer::Impl {
  EmfPlayer& P;
  double DpiX = 96, DpiY = 96;
  Xf World;
  uint32_t PageUnit = UnitDisplay;
  double PageScale = 1;
  std::map<uint8_t, PlusObject> Objects;
  // An object arriving in several records.
  std::vector<uint8_t> Pending;
  uint16_t PendingFlags = 0;
  uint32_t PendingTotal = 0;
  struct Saved {
    Xf World;
    uint32_t Unit;
    double Scale;
    GraphicsState State;
  };
  std::map<uint32_t, Saved> States;

  explicit Impl(EmfPlayer& p) : P(p) {}

  GpGraphics* G() { return P.Graphics(); }

  double UnitScale(double dpi) const {
    switch (PageUnit) {
      case UnitPoint: return dpi / 72;
      case UnitInch: return dpi;
      case UnitDocument: return dpi / 300;
      case UnitMillimeter: return dpi / 25.4;
      default: return 1;
    }
  }
  // World units to target pixels: world, page, then the fit of the
  // reference device onto the rectangle.
  void ApplyTransform() {
    const Xf page{UnitScale(DpiX) * PageScale, 0, 0, UnitScale(DpiY) * PageScale, 0, 0};
    const Xf m = World.Then(page).Then(P.Fit());
    GpMatrix* mx = nullptr;
    GdipCreateMatrix2(static_cast<REAL>(m.A), static_cast<REAL>(m.B), static_cast<REAL>(m.C), static_cast<REAL>(m.D),
                      static_cast<REAL>(m.E), static_cast<REAL>(m.F), &mx);
    if (mx && m.Invertible()) GdipSetWorldTransform(G(), mx);
    if (mx) GdipDeleteMatrix(mx);
  }

  // ---- readers
  static bool ReadRects(const Data& d, size_t off, uint32_t count, bool compressed, std::vector<RectF>& out) {
    const size_t each = compressed ? 8 : 16;
    if (!d.Fits(off, uint64_t{count} * each)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t o = off + i * each;
      if (compressed)
        out.push_back({float(d.At<int16_t>(o)), float(d.At<int16_t>(o + 2)), float(d.At<int16_t>(o + 4)),
                       float(d.At<int16_t>(o + 6))});
      else
        out.push_back({d.At<float>(o), d.At<float>(o + 4), d.At<float>(o + 8), d.At<float>(o + 12)});
    }
    return true;
  }
  static bool ReadPoints(const Data& d, size_t off, uint32_t count, uint16_t flags, std::vector<PointF>& out) {
    if (flags & 0x0800) {
      // Relative points: 7- or 15-bit signed offsets from the previous point.
      size_t o = off;
      PointF last{0, 0};
      auto next = [&](float& v) {
        if (!d.Fits(o, 1)) return false;
        const uint8_t b = d.At<uint8_t>(o);
        if (b & 0x80) {
          if (!d.Fits(o, 2)) return false;
          int v15 = ((b & 0x7F) << 8) | d.At<uint8_t>(o + 1);
          if (v15 & 0x4000) v15 -= 0x8000;
          v = static_cast<float>(v15), o += 2;
        } else {
          int v7 = b & 0x7F;
          if (v7 & 0x40) v7 -= 0x80;
          v = static_cast<float>(v7), o += 1;
        }
        return true;
      };
      for (uint32_t i = 0; i < count; ++i) {
        float dx, dy;
        if (!next(dx) || !next(dy)) return false;
        last = {last.X + dx, last.Y + dy};
        out.push_back(last);
      }
      return true;
    }
    const bool compressed = flags & 0x4000;
    const size_t each = compressed ? 4 : 8;
    if (!d.Fits(off, uint64_t{count} * each)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t o = off + i * each;
      if (compressed)
        out.push_back({float(d.At<int16_t>(o)), float(d.At<int16_t>(o + 2))});
      else
        out.push_back({d.At<float>(o), d.At<float>(o + 4)});
    }
    return true;
  }

  // A brush given inline (S flag: an ARGB colour) or by object.
  GpBrush* BrushFor(uint16_t flags, uint32_t id, std::unique_ptr<GpBrush, Deleter>& owned) {
    if (flags & 0x8000) {
      GpSolidFill* f = nullptr;
      GdipCreateSolidFill(id, &f);
      owned.reset(f);
      return f;
    }
    auto it = Objects.find(static_cast<uint8_t>(id & 0xFF));
    return it != Objects.end() ? it->second.Brush.get() : nullptr;
  }
  GpPen* PenFor(uint32_t id) {
    auto it = Objects.find(static_cast<uint8_t>(id & 0xFF));
    return it != Objects.end() ? it->second.Pen.get() : nullptr;
  }

  // ---- objects
  std::unique_ptr<GpBrush, Deleter> ReadBrush(const Data& d, size_t off, size_t* used = nullptr) {
    const uint32_t type = d.At<uint32_t>(off + 4);
    std::unique_ptr<GpBrush, Deleter> out;
    switch (type) {
      case 0: {
        GpSolidFill* f = nullptr;
        GdipCreateSolidFill(d.At<uint32_t>(off + 8), &f);
        out.reset(f);
        if (used) *used = 12;
        break;
      }
      case 1: {
        GpHatch* h = nullptr;
        const uint32_t style = d.At<uint32_t>(off + 8);
        if (style <= HatchStyleMax) GdipCreateHatchBrush(static_cast<HatchStyle>(style), d.At<uint32_t>(off + 12), d.At<uint32_t>(off + 16), &h);
        out.reset(h);
        if (used) *used = 20;
        break;
      }
      case 4: {
        // Linear gradient: flags, wrap, rectangle, start and end colours,
        // two reserved colours, then optional transform.
        const uint32_t bflags = d.At<uint32_t>(off + 8), wrap = d.At<uint32_t>(off + 12);
        const RectF r{d.At<float>(off + 16), d.At<float>(off + 20), d.At<float>(off + 24), d.At<float>(off + 28)};
        GpLineGradient* lg = nullptr;
        if (r.Width != 0 && r.Height != 0 && std::isfinite(r.Width) && std::isfinite(r.Height))
          GdipCreateLineBrushFromRect(&r, d.At<uint32_t>(off + 32), d.At<uint32_t>(off + 36), LinearGradientModeHorizontal,
                                      wrap <= WrapModeClamp ? static_cast<WrapMode>(wrap) : WrapModeTile, &lg);
        if (lg && (bflags & 0x02)) {
          GpMatrix* m = nullptr;
          GdipCreateMatrix2(d.At<float>(off + 48), d.At<float>(off + 52), d.At<float>(off + 56), d.At<float>(off + 60),
                            d.At<float>(off + 64), d.At<float>(off + 68), &m);
          if (m) GdipSetLineTransform(lg, m), GdipDeleteMatrix(m);
        }
        out.reset(lg);
        if (used) *used = d.Size - off;
        break;
      }
      default: {
        // Textures and path gradients are painted by a mid grey.
        GpSolidFill* f = nullptr;
        GdipCreateSolidFill(0xFF808080, &f);
        out.reset(f);
        if (used) *used = d.Size - off;
        P.Skip("EMF+ brush kind");
        break;
      }
    }
    return out;
  }

  void ReadPen(const Data& d, PlusObject& o) {
    const uint32_t flags = d.At<uint32_t>(8), unit = d.At<uint32_t>(12);
    const float width = d.At<float>(16);
    size_t at = 20;
    GpPen* pen = nullptr;
    if (GdipCreatePen1(0xFF000000, std::isfinite(width) ? width : 1, unit <= UnitMillimeter ? static_cast<Unit>(unit) : UnitWorld, &pen) != Ok)
      return;
    o.Pen.reset(pen);
    if (flags & 0x0001) at += 24;  // transform
    if (flags & 0x0002) GdipSetPenStartCap(pen, static_cast<LineCap>(d.At<int32_t>(at) & 0xFF)), at += 4;
    if (flags & 0x0004) GdipSetPenEndCap(pen, static_cast<LineCap>(d.At<int32_t>(at) & 0xFF)), at += 4;
    if (flags & 0x0008) {
      const uint32_t j = d.At<uint32_t>(at);
      if (j <= LineJoinMiterClipped) GdipSetPenLineJoin(pen, static_cast<LineJoin>(j));
      at += 4;
    }
    if (flags & 0x0010) {
      const float m = d.At<float>(at);
      if (std::isfinite(m) && m >= 1) GdipSetPenMiterLimit(pen, m);
      at += 4;
    }
    if (flags & 0x0020) {
      const int32_t style = d.At<int32_t>(at);
      if (style >= DashStyleSolid && style <= DashStyleDashDotDot) GdipSetPenDashStyle(pen, static_cast<DashStyle>(style));
      at += 4;
    }
    if (flags & 0x0040) at += 4;  // dashed line cap
    if (flags & 0x0080) at += 4;  // dash offset
    if (flags & 0x0100) {
      const uint32_t n = d.At<uint32_t>(at);
      at += 4;
      if (n > 0 && n <= 64 && d.Fits(at, uint64_t{n} * 4)) {
        std::vector<REAL> dashes;
        for (uint32_t i = 0; i < n; ++i) dashes.push_back(std::max(0.01f, d.At<float>(at + 4 * i)));
        GdipSetPenDashArray(pen, dashes.data(), static_cast<INT>(n));
      }
      at += uint64_t{n} * 4;
    }
    if (flags & 0x0200) at += 4;  // alignment
    if (flags & 0x0400) at += 4 + uint64_t{d.At<uint32_t>(at)} * 4;
    if (flags & 0x0800) at += 4 + uint64_t{d.At<uint32_t>(at)};
    if (flags & 0x1000) at += 4 + uint64_t{d.At<uint32_t>(at)};
    if (!d.Fits(at, 12)) return;
    std::unique_ptr<GpBrush, Deleter> brush = ReadBrush(d, at);
    if (brush) GdipSetPenBrushFill(pen, brush.get());
  }

  void ReadImage(const Data& d, PlusObject& o) {
    if (d.At<uint32_t>(4) == 2) {
      // A metafile: its type, its size, its bytes (WMF types placeable or not, EMF types).
      const uint32_t type = d.At<uint32_t>(8);
      const uint32_t size = std::min<uint32_t>(d.At<uint32_t>(12), d.Size > 16 ? d.Size - 16 : 0);
      if (size == 0) return P.Skip("EMF+ bad image");
      const uint8_t* bytes = d.P + 16;
      std::vector<uint8_t> emf;
      std::string error;
      if (type <= 2) {
        if (!WmfToEmf(bytes, size, emf, error)) return P.Skip("EMF+ bad image");
      } else {
        emf.assign(bytes, bytes + size);
      }
      o.Metafile = gdi::SetEnhMetaFileBits(static_cast<gdi::UINT>(emf.size()), emf.data());
      if (!o.Metafile) P.Skip("EMF+ bad image");
      return;
    }
    if (d.At<uint32_t>(4) != 1) return P.Skip("EMF+ image kind");
    const int32_t w = d.At<int32_t>(8), h = d.At<int32_t>(12), stride = d.At<int32_t>(16);
    const uint32_t format = d.At<uint32_t>(20), kind = d.At<uint32_t>(24);
    if (kind == 1) {
      std::unique_ptr<GpBitmapImpl> img;
      if (d.Size > 28 && DecodeImage(d.P + 28, d.Size - 28, img) == Ok) o.Image.reset(img.release());
      else P.Skip("EMF+ bad image");
      return;
    }
    const int bpp = format == PixelFormat24bppRGB ? 3 : 4;
    if (w <= 0 || h <= 0 || int64_t{w} * h * 4 > gdi::kMaxBitmapBytes || stride < w * bpp ||
        !d.Fits(28, uint64_t(stride) * h) ||
        (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB && format != PixelFormat32bppRGB &&
         format != PixelFormat24bppRGB))
      return P.Skip("EMF+ bad image");
    o.Pixels.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = d.P + 28 + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bpp;
        uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (bpp == 4 ? uint32_t{p[3]} << 24 : 0xFF000000u);
        if (format == PixelFormat32bppRGB) v |= 0xFF000000u;
        o.Pixels[static_cast<size_t>(y) * w + x] = v;
      }
    GpBitmap* bmp = nullptr;
    GdipCreateBitmapFromScan0(w, h, w * 4, format == PixelFormat32bppPARGB ? PixelFormat32bppPARGB : PixelFormat32bppARGB,
                              reinterpret_cast<BYTE*>(o.Pixels.data()), &bmp);
    o.Image.reset(bmp);
  }

  void Object(uint16_t flags, const Data& d) {
    const uint8_t id = flags & 0xFF;
    const uint32_t type = (flags >> 8) & 0x7F;
    PlusObject o;
    switch (type) {
      case 1: o.Brush = ReadBrush(d, 0); break;
      case 2: ReadPen(d, o); break;
      case 3: {  // path: version, count, flags, points, types
        const uint32_t n = d.At<uint32_t>(4);
        const uint16_t pf = static_cast<uint16_t>(d.At<uint32_t>(8));
        std::vector<PointF> pts;
        if (n == 0 || n > (1u << 24) || !ReadPoints(d, 12, n, pf, pts)) return P.Skip("EMF+ bad path");
        size_t typesAt = 12 + (pf & 0x0800 ? 0 : uint64_t{n} * (pf & 0x4000 ? 4 : 8));
        if (pf & 0x0800) return P.Skip("EMF+ relative path");
        std::vector<BYTE> types;
        if (pf & 0x1000) {
          // Run-length encoded types: count (6 bits, bezier flag), type.
          size_t o2 = typesAt;
          while (types.size() < n && d.Fits(o2, 2)) {
            const uint8_t c = d.At<uint8_t>(o2) & 0x3F, t = d.At<uint8_t>(o2 + 1);
            for (int k = 0; k < c && types.size() < n; ++k) types.push_back(t);
            o2 += 2;
          }
        } else {
          if (!d.Fits(typesAt, n)) return P.Skip("EMF+ bad path");
          for (uint32_t i = 0; i < n; ++i) types.push_back(d.At<uint8_t>(typesAt + i));
        }
        if (types.size() != n) return P.Skip("EMF+ bad path");
        types[0] = (types[0] & ~PathPointTypePathTypeMask) | PathPointTypeStart;
        GpPath* p = nullptr;
        GdipCreatePath2(pts.data(), types.data(), static_cast<INT>(n), FillModeAlternate, &p);
        o.Path.reset(p);
        break;
      }
      case 5: ReadImage(d, o); break;
      case 6: {  // font: version, em size, unit, style, reserved, length, name
        const float em = d.At<float>(4);
        const uint32_t unit = d.At<uint32_t>(8), len = d.At<uint32_t>(20);
        const int32_t style = d.At<int32_t>(12);
        std::u16string name;
        if (len <= 64 && d.Fits(24, uint64_t{len} * 2))
          for (uint32_t i = 0; i < len; ++i) name.push_back(d.At<char16_t>(24 + 2 * i));
        GpFontFamily* family = nullptr;
        if (name.empty() || GdipCreateFontFamilyFromName(name.c_str(), nullptr, &family) != Ok || !family)
          GdipGetGenericFontFamilySansSerif(&family);
        GpFont* font = nullptr;
        if (family && std::isfinite(em) && em > 0)
          GdipCreateFont(family, em, style & 0x0F, unit <= UnitMillimeter ? static_cast<INT>(unit) : UnitPixel, &font);
        if (family) GdipDeleteFontFamily(family);
        o.Font.reset(font);
        break;
      }
      default: break;  // string formats, image attributes, regions, caps: not kept
    }
    Objects[id] = std::move(o);
  }

  // A nested metafile played into the device rectangle of its destination.
  void DrawMetafile(gdi::HENHMETAFILE mf, uint16_t flags, const Data& d, bool points) {
    std::vector<RectF> dst;
    if (points) {
      // The parallelogram's bounding box.
      std::vector<PointF> p;
      if (d.At<uint32_t>(24) != 3 || !ReadPoints(d, 28, 3, flags, p)) return P.Skip("EMF+ bad image");
      const PointF q{p[1].X + p[2].X - p[0].X, p[1].Y + p[2].Y - p[0].Y};
      const float x0 = std::min({p[0].X, p[1].X, p[2].X, q.X}), y0 = std::min({p[0].Y, p[1].Y, p[2].Y, q.Y});
      const float x1 = std::max({p[0].X, p[1].X, p[2].X, q.X}), y1 = std::max({p[0].Y, p[1].Y, p[2].Y, q.Y});
      dst.push_back({x0, y0, x1 - x0, y1 - y0});
    } else if (!ReadRects(d, 24, 1, flags & 0x4000, dst)) {
      return P.Skip("EMF+ bad image");
    }
    if (tNesting >= kMaxNesting) return P.Skip("metafile nesting");
    const Xf page{UnitScale(DpiX) * PageScale, 0, 0, UnitScale(DpiY) * PageScale, 0, 0};
    const Xf m = World.Then(page).Then(P.Fit());
    const PointF a = m.Apply(dst[0].X, dst[0].Y), b = m.Apply(dst[0].X + dst[0].Width, dst[0].Y + dst[0].Height);
    auto c = [](float v) { return static_cast<gdi::LONG>(std::clamp<double>(std::lround(v), -(1 << 27), 1 << 27)); };
    const gdi::RECT r{c(std::min(a.X, b.X)), c(std::min(a.Y, b.Y)), c(std::max(a.X, b.X)), c(std::max(a.Y, b.Y))};
    P.ReleaseGraphics();
    ++tNesting;
    PlaybackStats nested;
    PlayEnhMetaFileStats(P.Target(), mf, r, nested);
    --tNesting;
  }

  void Record(uint16_t type, uint16_t flags, const Data& d);
};

void EmfPlusPlayer::Impl::Record(uint16_t type, uint16_t flags, const Data& d) {
  auto draw = [&](auto&& f) {
    ApplyTransform();
    f();
    GdipResetWorldTransform(G());
  };
  switch (type & 0x3FFF) {
    case 0x01:  // header
      DpiX = d.At<uint32_t>(8) > 0 && d.At<uint32_t>(8) < 100000 ? d.At<uint32_t>(8) : 96;
      DpiY = d.At<uint32_t>(12) > 0 && d.At<uint32_t>(12) < 100000 ? d.At<uint32_t>(12) : 96;
      break;
    case 0x02:  // end of file
    case 0x03:  // comment
    case 0x04:  // get DC: handled by the caller
      break;
    case 0x08: {  // object, possibly continued
      if (flags & 0x8000) {
        const uint32_t total = d.At<uint32_t>(0);
        if (Pending.empty()) PendingTotal = std::min(total, kMaxObjectBytes), PendingFlags = flags;
        if (d.Size > 4 && Pending.size() + d.Size - 4 <= PendingTotal) Pending.insert(Pending.end(), d.P + 4, d.P + d.Size);
        // Writers also set the continuation flag on the last part: the
        // object is whole when its total size has arrived.
        if (Pending.size() >= PendingTotal) {
          const std::vector<uint8_t> whole = std::move(Pending);
          Pending.clear();
          Object(flags, Data{whole.data(), static_cast<uint32_t>(whole.size())});
        }
        break;
      }
      if (!Pending.empty()) {
        if (Pending.size() + d.Size <= PendingTotal + 4) Pending.insert(Pending.end(), d.P, d.P + d.Size);
        const std::vector<uint8_t> whole = std::move(Pending);
        Pending.clear();
        Object(flags, Data{whole.data(), static_cast<uint32_t>(whole.size())});
        break;
      }
      Object(flags, d);
      break;
    }
    case 0x09: {  // clear
      GpSolidFill* f = nullptr;
      GdipCreateSolidFill(d.At<uint32_t>(0), &f);
      std::unique_ptr<GpBrush, Deleter> own(f);
      GdipSetCompositingMode(G(), CompositingModeSourceCopy);
      GdipFillRectangle(G(), f, -1e6f, -1e6f, 2e6f, 2e6f);
      GdipSetCompositingMode(G(), CompositingModeSourceOver);
      break;
    }
    case 0x0A:    // fill rects
    case 0x0B: {  // draw rects
      const bool fill = (type & 0x3FFF) == 0x0A;
      const uint32_t count = d.At<uint32_t>(fill ? 4 : 0);
      std::vector<RectF> rects;
      if (!ReadRects(d, fill ? 8 : 4, count, flags & 0x4000, rects)) return P.Skip("EMF+ bad count");
      std::unique_ptr<GpBrush, Deleter> own;
      GpBrush* b = fill ? BrushFor(flags, d.At<uint32_t>(0), own) : nullptr;
      GpPen* pen = fill ? nullptr : PenFor(flags);
      draw([&] {
        for (const RectF& r : rects) {
          if (b) GdipFillRectangle(G(), b, r.X, r.Y, r.Width, r.Height);
          if (pen) GdipDrawRectangle(G(), pen, r.X, r.Y, r.Width, r.Height);
        }
      });
      break;
    }
    case 0x0C: {  // fill polygon
      const uint32_t count = d.At<uint32_t>(4);
      std::vector<PointF> pts;
      if (!ReadPoints(d, 8, count, flags, pts)) return P.Skip("EMF+ bad count");
      std::unique_ptr<GpBrush, Deleter> own;
      GpBrush* b = BrushFor(flags, d.At<uint32_t>(0), own);
      if (b && pts.size() >= 3) draw([&] { GdipFillPolygon(G(), b, pts.data(), static_cast<INT>(pts.size()), FillModeAlternate); });
      break;
    }
    case 0x0D:    // draw lines
    case 0x19: {  // draw beziers
      const uint32_t count = d.At<uint32_t>(0);
      std::vector<PointF> pts;
      if (!ReadPoints(d, 4, count, flags, pts)) return P.Skip("EMF+ bad count");
      GpPen* pen = PenFor(flags);
      if (!pen || pts.size() < 2) break;
      GpPath* path = nullptr;
      GdipCreatePath(FillModeAlternate, &path);
      std::unique_ptr<GpPath, Deleter> own(path);
      if ((type & 0x3FFF) == 0x0D) {
        GdipAddPathLine2(path, pts.data(), static_cast<INT>(pts.size()));
        if (flags & 0x2000) GdipClosePathFigure(path);
      } else if (pts.size() >= 4) {
        GdipAddPathBeziers(path, pts.data(), static_cast<INT>((pts.size() - 1) / 3 * 3 + 1));
      }
      draw([&] { GdipDrawPath(G(), pen, path); });
      break;
    }
    case 0x0E:    // fill ellipse
    case 0x0F:    // draw ellipse
    case 0x10:    // fill pie
    case 0x11:    // draw pie
    case 0x12: {  // draw arc
      const uint16_t t = type & 0x3FFF;
      const bool fill = t == 0x0E || t == 0x10;
      const bool angles = t >= 0x10;
      size_t at = fill ? 4 : 0;
      float start = 0, sweep = 0;
      if (angles) start = d.At<float>(at), sweep = d.At<float>(at + 4), at += 8;
      std::vector<RectF> rects;
      if (!ReadRects(d, at, 1, flags & 0x4000, rects) || !std::isfinite(start) || !std::isfinite(sweep))
        return P.Skip("EMF+ bad shape");
      const RectF r = rects[0];
      std::unique_ptr<GpBrush, Deleter> own;
      GpBrush* b = fill ? BrushFor(flags, d.At<uint32_t>(0), own) : nullptr;
      GpPen* pen = fill ? nullptr : PenFor(flags);
      draw([&] {
        if (t == 0x0E && b) GdipFillEllipse(G(), b, r.X, r.Y, r.Width, r.Height);
        if (t == 0x0F && pen) GdipDrawEllipse(G(), pen, r.X, r.Y, r.Width, r.Height);
        if (t == 0x10 && b && r.Width > 0 && r.Height > 0) GdipFillPie(G(), b, r.X, r.Y, r.Width, r.Height, start, sweep);
        if (t == 0x11 && pen && r.Width > 0 && r.Height > 0) GdipDrawPie(G(), pen, r.X, r.Y, r.Width, r.Height, start, sweep);
        if (t == 0x12 && pen && r.Width > 0 && r.Height > 0) GdipDrawArc(G(), pen, r.X, r.Y, r.Width, r.Height, start, sweep);
      });
      break;
    }
    case 0x14:    // fill path
    case 0x15: {  // draw path
      auto it = Objects.find(static_cast<uint8_t>(flags & 0xFF));
      if (it == Objects.end() || !it->second.Path) return P.Skip("EMF+ missing path");
      GpPath* path = it->second.Path.get();
      if ((type & 0x3FFF) == 0x14) {
        std::unique_ptr<GpBrush, Deleter> own;
        GpBrush* b = BrushFor(flags, d.At<uint32_t>(0), own);
        if (b) draw([&] { GdipFillPath(G(), b, path); });
      } else {
        GpPen* pen = PenFor(d.At<uint32_t>(0));
        if (pen) draw([&] { GdipDrawPath(G(), pen, path); });
      }
      break;
    }
    case 0x1A:    // draw image
    case 0x1B: {  // draw image points
      auto it = Objects.find(static_cast<uint8_t>(flags & 0xFF));
      if (it != Objects.end() && it->second.Metafile) return DrawMetafile(it->second.Metafile, flags, d, (type & 0x3FFF) == 0x1B);
      if (it == Objects.end() || !it->second.Image) return P.Skip("EMF+ missing image");
      const int32_t unit = d.At<int32_t>(4);
      const RectF src{d.At<float>(8), d.At<float>(12), d.At<float>(16), d.At<float>(20)};
      if (unit != UnitPixel || !(src.Width != 0) || !(src.Height != 0)) return P.Skip("EMF+ image unit");
      PointF pts[3];
      if ((type & 0x3FFF) == 0x1A) {
        std::vector<RectF> dst;
        if (!ReadRects(d, 24, 1, flags & 0x4000, dst)) return P.Skip("EMF+ bad image");
        pts[0] = {dst[0].X, dst[0].Y}, pts[1] = {dst[0].X + dst[0].Width, dst[0].Y}, pts[2] = {dst[0].X, dst[0].Y + dst[0].Height};
      } else {
        std::vector<PointF> p;
        if (d.At<uint32_t>(24) != 3 || !ReadPoints(d, 28, 3, flags, p)) return P.Skip("EMF+ bad image");
        std::copy(p.begin(), p.end(), pts);
      }
      draw([&] {
        GdipDrawImagePointsRect(G(), it->second.Image.get(), pts, 3, src.X, src.Y, src.Width, src.Height, UnitPixel,
                                nullptr, nullptr, nullptr);
      });
      break;
    }
    case 0x1C: {  // draw string: brush, format, length, layout rectangle, text
      auto it = Objects.find(static_cast<uint8_t>(flags & 0xFF));
      if (it == Objects.end() || !it->second.Font) return P.Skip("EMF+ missing font");
      const uint32_t len = d.At<uint32_t>(8);
      if (!d.Fits(28, uint64_t{len} * 2)) return P.Skip("EMF+ bad string");
      std::u16string text;
      for (uint32_t i = 0; i < len; ++i) text.push_back(d.At<char16_t>(28 + 2 * i));
      const RectF layout{d.At<float>(12), d.At<float>(16), d.At<float>(20), d.At<float>(24)};
      std::unique_ptr<GpBrush, Deleter> own;
      GpBrush* b = BrushFor(flags, d.At<uint32_t>(0), own);
      if (b && !text.empty())
        draw([&] { GdipDrawString(G(), text.c_str(), static_cast<INT>(text.size()), it->second.Font.get(), &layout, nullptr, b); });
      break;
    }
    case 0x36: {  // draw driver string: brush, options, matrix present, count, glyphs, positions
      auto it = Objects.find(static_cast<uint8_t>(flags & 0xFF));
      if (it == Objects.end() || !it->second.Font) return P.Skip("EMF+ missing font");
      const uint32_t options = d.At<uint32_t>(4), count = d.At<uint32_t>(12);
      if (!(options & 1) || !d.Fits(16, uint64_t{count} * 10)) return P.Skip("EMF+ glyph indices");
      std::unique_ptr<GpBrush, Deleter> own;
      GpBrush* b = BrushFor(flags, d.At<uint32_t>(0), own);
      if (!b) break;
      GpFontFamily* family = nullptr;
      GdipGetFamily(it->second.Font.get(), &family);
      INT style = 0;
      GdipGetFontStyle(it->second.Font.get(), &style);
      REAL em = 12;
      GdipGetFontSize(it->second.Font.get(), &em);
      UINT16 emH = 2048, asc = 1638;
      if (family) GdipGetEmHeight(family, style, &emH), GdipGetCellAscent(family, style, &asc), GdipDeleteFontFamily(family);
      const float ascent = em * asc / std::max<UINT16>(1, emH);
      GpStringFormat* fmt = nullptr;
      GdipStringFormatGetGenericTypographic(&fmt);
      draw([&] {
        for (uint32_t i = 0; i < count; ++i) {
          const char16_t ch = d.At<char16_t>(16 + 2 * i);
          const RectF layout{d.At<float>(16 + 2 * count + 8 * i), d.At<float>(16 + 2 * count + 8 * i + 4) - ascent, 0, 0};
          GdipDrawString(G(), &ch, 1, it->second.Font.get(), &layout, fmt, b);
        }
      });
      break;
    }
    case 0x25:    // save
    case 0x27:    // begin container
    case 0x28: {  // begin container (no parameters)
      const uint32_t index = d.At<uint32_t>((type & 0x3FFF) == 0x27 ? 32 : 0);
      Saved s{World, PageUnit, PageScale, 0};
      GdipSaveGraphics(G(), &s.State);
      if (States.size() < 4096) States[index] = s;
      if ((type & 0x3FFF) == 0x27) {
        // The container maps its source rectangle onto the destination.
        const RectF dst{d.At<float>(0), d.At<float>(4), d.At<float>(8), d.At<float>(12)};
        const RectF src{d.At<float>(16), d.At<float>(20), d.At<float>(24), d.At<float>(28)};
        if (src.Width != 0 && src.Height != 0 && std::isfinite(dst.Width / src.Width) && std::isfinite(dst.Height / src.Height)) {
          const Xf c{dst.Width / src.Width, 0, 0, dst.Height / src.Height, dst.X - src.X * dst.Width / src.Width,
                     dst.Y - src.Y * dst.Height / src.Height};
          World = c.Then(World);
        }
      }
      break;
    }
    case 0x26:    // restore
    case 0x29: {  // end container
      auto it = States.find(d.At<uint32_t>(0));
      if (it == States.end()) break;
      World = it->second.World, PageUnit = it->second.Unit, PageScale = it->second.Scale;
      GdipRestoreGraphics(G(), it->second.State);
      States.erase(it);
      break;
    }
    case 0x2A: {  // set world transform
      const Xf w{d.At<float>(0), d.At<float>(4), d.At<float>(8), d.At<float>(12), d.At<float>(16), d.At<float>(20)};
      if (w.Invertible() && std::isfinite(w.E) && std::isfinite(w.F)) World = w;
      break;
    }
    case 0x2B: World = Xf{}; break;
    case 0x2C: {  // multiply: flag 0x2000 appends
      const Xf w{d.At<float>(0), d.At<float>(4), d.At<float>(8), d.At<float>(12), d.At<float>(16), d.At<float>(20)};
      if (!w.Invertible() || !std::isfinite(w.E) || !std::isfinite(w.F)) break;
      World = (flags & 0x2000) ? World.Then(w) : w.Then(World);
      break;
    }
    case 0x2D: {  // translate
      const Xf w{1, 0, 0, 1, d.At<float>(0), d.At<float>(4)};
      if (std::isfinite(w.E) && std::isfinite(w.F)) World = (flags & 0x2000) ? World.Then(w) : w.Then(World);
      break;
    }
    case 0x2E: {  // scale
      const Xf w{d.At<float>(0), 0, 0, d.At<float>(4), 0, 0};
      if (w.Invertible()) World = (flags & 0x2000) ? World.Then(w) : w.Then(World);
      break;
    }
    case 0x2F: {  // rotate
      const double a = d.At<float>(0) * 3.14159265358979323846 / 180;
      if (!std::isfinite(a)) break;
      const Xf w{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0};
      World = (flags & 0x2000) ? World.Then(w) : w.Then(World);
      break;
    }
    case 0x30: {  // page transform: unit in the flags, scale
      const float s = d.At<float>(0);
      PageUnit = flags & 0xFF;
      PageScale = std::isfinite(s) && s > 0 ? s : 1;
      break;
    }
    case 0x31: GdipResetClip(G()); break;
    case 0x32: {  // clip rectangle
      std::vector<RectF> r;
      if (!ReadRects(d, 0, 1, false, r)) return P.Skip("EMF+ bad clip");
      const CombineMode mode = static_cast<CombineMode>(std::min((flags >> 8) & 0x0F, 5));
      draw([&] { GdipSetClipRect(G(), r[0].X, r[0].Y, r[0].Width, r[0].Height, mode); });
      break;
    }
    case 0x33: {  // clip path
      auto it = Objects.find(static_cast<uint8_t>(flags & 0xFF));
      if (it == Objects.end() || !it->second.Path) return P.Skip("EMF+ missing path");
      const CombineMode mode = static_cast<CombineMode>(std::min((flags >> 8) & 0x0F, 5));
      draw([&] { GdipSetClipPath(G(), it->second.Path.get(), mode); });
      break;
    }
    case 0x1E: case 0x1F: case 0x20: case 0x21: case 0x22: case 0x23: case 0x24:
      break;  // rendering quality settings: the player's own apply
    default: P.Skip(EmfPlusRecordName(type | 0x4000).c_str()); break;
  }
}

EmfPlusPlayer::EmfPlusPlayer(EmfPlayer& player) : FImpl(std::make_unique<Impl>(player)) {}
EmfPlusPlayer::~EmfPlusPlayer() = default;

bool EmfPlusPlayer::PlayComment(const uint8_t* data, uint32_t size) {
  // Records: type, flags (16 bits each), size, data size (32 bits each).
  bool getDC = false;
  size_t p = 0;
  while (p + 12 <= size) {
    uint16_t type, flags;
    uint32_t rsize, dsize;
    std::memcpy(&type, data + p, 2);
    std::memcpy(&flags, data + p + 2, 2);
    std::memcpy(&rsize, data + p + 4, 4);
    std::memcpy(&dsize, data + p + 8, 4);
    if (rsize < 12 || rsize > size - p) break;
    dsize = std::min(dsize, rsize - 12);
    getDC = (type & 0x3FFF) == 0x04;
    FImpl->Record(type, flags, Data{data + p + 12, dsize});
    p += rsize;
  }
  return getDC;
}

}  // namespace qb::metafile

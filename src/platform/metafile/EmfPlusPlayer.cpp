// Playback of EMF+ records (inside EMF comments) through the GDI+ stand-in:
// the object table (paths, regions, brushes, pens with their inset
// alignment, compound stripes and custom caps, fonts, string formats,
// images, image attributes), fills and draws of shapes, cardinal curves,
// paths and regions, images (bitmaps in every pixel format, compressed
// images, and metafiles played by this player recursively to a fixed depth,
// cut to their source rectangle and the clip), strings and driver strings
// (characters or glyph indices), world and page transforms, clipping, saved
// states and containers. Every record's fields are read through bounds
// checks against the record's data size; a field that does not fit makes
// the record skipped (and counted).
//
// The clip and the saved states of the EMF+ records are kept here (the clip
// in target device pixels), not only on the graphics: the player drops its
// graphics when a nested metafile or GDI records draw on the device, and
// the clip and the states outlive that.
#include "platform/metafile/EmfPlusPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiSurface.h"
#include "platform/gdiplus/GdipFontFace.h"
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
  void operator()(GpRegion* r) const { GdipDeleteRegion(r); }
  void operator()(GpStringFormat* f) const { GdipDeleteStringFormat(f); }
  void operator()(GpMatrix* m) const { GdipDeleteMatrix(m); }
  void operator()(GpFontFamily* f) const { GdipDeleteFontFamily(f); }
  void operator()(GpImageAttributes* a) const { GdipDisposeImageAttributes(a); }
};
template <typename T>
using Owned = std::unique_ptr<T, Deleter>;

struct MetafileHandle {
  gdi::HENHMETAFILE H;
  // The picture's extent in the units of a source rectangle: a placeable
  // WMF's box; unset for an EMF (its frame) and a WMF without a box.
  std::optional<RectF> Box;
  bool Wmf = false;
  explicit MetafileHandle(gdi::HENHMETAFILE h) : H(h) {}
  ~MetafileHandle() { gdi::DeleteEnhMetaFile(H); }
  MetafileHandle(const MetafileHandle&) = delete;
  MetafileHandle& operator=(const MetafileHandle&) = delete;
};

// A custom line cap: an arrow (width, height and middle inset in pen
// widths, filled or outlined) or a default cap whose fill or line path is
// in pen widths, with the end point at the origin and y pointing onward
// from the line's end. The line stops `BaseInset` pen widths short of its
// end point.
struct CapShape {
  bool Arrow = false, Filled = true;
  float Width = 0, Height = 0, MiddleInset = 0;
  std::vector<PointF> Points;  // default cap: its path
  std::vector<BYTE> Types;
  float BaseInset = 0, WidthScale = 1;
};

// What a pen object carries beyond the GDI+ pen: inset alignment, compound
// stripes and custom caps, which the player draws itself.
struct PenStyle {
  bool Inset = false;
  std::vector<REAL> Compound;  // pairs of positions across the width, 0 to 1
  std::shared_ptr<const CapShape> StartCap, EndCap;
};

// One slot of the object table; a record fills the member of its kind.
struct PlusObject {
  Owned<GpPath> Path;
  Owned<GpRegion> Region;
  Owned<GpBrush> Brush;
  Owned<GpPen> Pen;
  Owned<GpFont> Font;
  Owned<GpStringFormat> Format;
  Owned<GpImage> Image;
  std::unique_ptr<MetafileHandle> Metafile;  // an image holding a metafile
  PenStyle Style;                            // of a pen
  std::shared_ptr<const CapShape> Cap;       // a custom line cap object
  Owned<GpImageAttributes> Attributes;
};

// Object kinds of EmfPlusObject records.
enum : uint32_t { kBrush = 1, kPen, kPath, kRegion, kImage, kFont, kStringFormat, kImageAttributes, kCustomLineCap };

// Flags of brush data (gradients and textures).
enum : uint32_t {
  kBrushPath = 0x01,
  kBrushTransform = 0x02,
  kBrushPresetColors = 0x04,
  kBrushBlendH = 0x08,
  kBrushBlendV = 0x10,
  kBrushFocusScales = 0x40,
  kBrushGamma = 0x80,
};

// Metafiles inside metafiles are played to this depth.
constexpr int kMaxNesting = 4;
thread_local int tNesting = 0;

constexpr uint32_t kMaxObjectBytes = 64u << 20;
// Regions nest combine nodes; deeper trees are refused.
constexpr int kMaxRegionDepth = 256;
constexpr uint32_t kMaxPathPoints = 1u << 24;
constexpr uint32_t kMaxBlendPositions = 4096;
// Compound pens widen their path twice a stripe; a cap's path is drawn at
// every open end: both are held to small sizes.
constexpr uint32_t kMaxCompound = 16;
constexpr size_t kMaxCapPoints = 1024;

// The `size` bytes at `off`, when they lie inside `d`.
std::optional<Data> Sub(const Data& d, uint64_t off, uint64_t size) {
  if (!d.Fits(off, size)) return std::nullopt;
  return Data{d.P + off, static_cast<uint32_t>(size)};
}
// The bytes from `off` to the end (none when `off` is past it).
Data Rest(const Data& d, uint64_t off) {
  return off <= d.Size ? Data{d.P + off, static_cast<uint32_t>(d.Size - off)} : Data{d.P, 0};
}

Owned<GpMatrix> ReadMatrix(const Data& d, size_t off) {
  if (!d.Fits(off, 24)) return nullptr;
  float v[6];
  for (int i = 0; i < 6; ++i) {
    v[i] = d.At<float>(off + 4 * i);
    if (!std::isfinite(v[i])) return nullptr;
  }
  GpMatrix* m = nullptr;
  GdipCreateMatrix2(v[0], v[1], v[2], v[3], v[4], v[5], &m);
  return Owned<GpMatrix>(m);
}

Xf ReadXf(const Data& d, size_t off) {
  return {d.At<float>(off), d.At<float>(off + 4), d.At<float>(off + 8),
          d.At<float>(off + 12), d.At<float>(off + 16), d.At<float>(off + 20)};
}
bool UsableXf(const Xf& w) { return w.Invertible() && std::isfinite(w.E) && std::isfinite(w.F); }

// Reads `count` points at `off`: 32-bit floats, 16-bit integers (C flag
// 0x4000) or relative 7/15-bit offsets from the previous point (R flag
// 0x0800). `end` receives the offset after the points.
bool ReadPoints(const Data& d, size_t off, uint32_t count, uint16_t flags, std::vector<PointF>& out,
                size_t* end = nullptr) {
  if (flags & 0x0800) {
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
    // Every point takes at least two bytes.
    if (uint64_t{count} * 2 > d.Size) return false;
    for (uint32_t i = 0; i < count; ++i) {
      float dx, dy;
      if (!next(dx) || !next(dy)) return false;
      last = {last.X + dx, last.Y + dy};
      out.push_back(last);
    }
    if (end) *end = o;
    return true;
  }
  const bool compressed = flags & 0x4000;
  const size_t each = compressed ? 4 : 8;
  if (!d.Fits(off, uint64_t{count} * each)) return false;
  out.reserve(out.size() + count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t o = off + i * each;
    if (compressed)
      out.push_back({float(d.At<int16_t>(o)), float(d.At<int16_t>(o + 2))});
    else
      out.push_back({d.At<float>(o), d.At<float>(o + 4)});
  }
  if (end) *end = off + uint64_t{count} * each;
  return true;
}

bool ReadRects(const Data& d, size_t off, uint32_t count, bool compressed, std::vector<RectF>& out) {
  const size_t each = compressed ? 8 : 16;
  if (!d.Fits(off, uint64_t{count} * each)) return false;
  out.reserve(out.size() + count);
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

// A path object: version, point count, point flags, points, point types
// (one byte each, or run-length encoded with flag 0x1000).
Owned<GpPath> ReadPath(const Data& d) {
  const uint32_t n = d.At<uint32_t>(4);
  const uint16_t pf = static_cast<uint16_t>(d.At<uint32_t>(8));
  std::vector<PointF> pts;
  size_t typesAt = 0;
  if (n == 0 || n > kMaxPathPoints || !ReadPoints(d, 12, n, pf, pts, &typesAt)) return nullptr;
  std::vector<BYTE> types;
  if (pf & 0x1000) {
    // Runs: a count (6 bits; bit 7 marks Bézier runs) and the type.
    size_t o = typesAt;
    while (types.size() < n && d.Fits(o, 2)) {
      const uint8_t c = d.At<uint8_t>(o) & 0x3F, t = d.At<uint8_t>(o + 1);
      for (int k = 0; k < c && types.size() < n; ++k) types.push_back(t);
      o += 2;
    }
  } else {
    if (!d.Fits(typesAt, n)) return nullptr;
    types.assign(d.P + typesAt, d.P + typesAt + n);
  }
  if (types.size() != n) return nullptr;
  types[0] = (types[0] & ~PathPointTypePathTypeMask) | PathPointTypeStart;
  for (const PointF& p : pts)
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return nullptr;
  GpPath* p = nullptr;
  GdipCreatePath2(pts.data(), types.data(), static_cast<INT>(n), FillModeAlternate, &p);
  return Owned<GpPath>(p);
}

// A custom line cap object: version, type (0 default, 1 arrow), then the
// cap's data. Null when a field does not fit or is not finite.
std::shared_ptr<const CapShape> ReadCustomCap(const Data& d) {
  auto cap = std::make_shared<CapShape>();
  const uint32_t type = d.At<uint32_t>(4);
  auto finite = [](std::initializer_list<float> v) {
    return std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f) && std::fabs(f) < 1e4f; });
  };
  if (type == 1) {
    // Width, height, middle inset, fill state, line caps and join, miter
    // limit, width scale, hot spots.
    if (!d.Fits(8, 36)) return nullptr;
    cap->Arrow = true;
    cap->Width = d.At<float>(8), cap->Height = d.At<float>(12), cap->MiddleInset = d.At<float>(16);
    cap->Filled = d.At<uint32_t>(20) != 0;
    cap->WidthScale = d.At<float>(40);
    if (!finite({cap->Width, cap->Height, cap->MiddleInset, cap->WidthScale})) return nullptr;
    cap->BaseInset = cap->Height;
    return cap;
  }
  if (type != 0 || !d.Fits(8, 48)) return nullptr;
  // Flags (fill path 1, line path 2), base cap, base inset, stroke caps and
  // join, miter limit, width scale, hot spots, then the path.
  const uint32_t flags = d.At<uint32_t>(8);
  cap->BaseInset = d.At<float>(16), cap->WidthScale = d.At<float>(36);
  if (!finite({cap->BaseInset, cap->WidthScale}) || !(flags & 3)) return nullptr;
  cap->Filled = flags & 1;
  const uint32_t size = d.At<uint32_t>(56);
  const std::optional<Data> pd = Sub(d, 60, size);
  if (!pd) return nullptr;
  Owned<GpPath> path = ReadPath(*pd);
  if (!path || path->points.size() > kMaxCapPoints) return nullptr;
  for (const PointF& p : path->points)
    if (!finite({p.X, p.Y})) return nullptr;
  cap->Points = path->points, cap->Types = path->types;
  return cap;
}

// One region node at `at` (advanced past it): a combine node (1 to 5: the
// combine modes intersect, union, xor, exclude, complement) with its left
// and right nodes, or a rectangle, a path, the empty or the infinite region.
Owned<GpRegion> ReadRegionNode(const Data& d, size_t& at, int depth) {
  if (depth > kMaxRegionDepth || !d.Fits(at, 4)) return nullptr;
  const uint32_t type = d.At<uint32_t>(at);
  at += 4;
  GpRegion* r = nullptr;
  switch (type) {
    case 0x10000000: {  // rectangle
      if (!d.Fits(at, 16)) return nullptr;
      const RectF rect{d.At<float>(at), d.At<float>(at + 4), d.At<float>(at + 8), d.At<float>(at + 12)};
      at += 16;
      if (!std::isfinite(rect.X) || !std::isfinite(rect.Y) || !std::isfinite(rect.Width) || !std::isfinite(rect.Height))
        return nullptr;
      GdipCreateRegionRect(&rect, &r);
      return Owned<GpRegion>(r);
    }
    case 0x10000001: {  // path: its size, then the path object
      const uint32_t size = d.At<uint32_t>(at);
      const std::optional<Data> pd = Sub(d, at + 4, size);
      if (!pd) return nullptr;
      at += 4 + size;
      Owned<GpPath> path = ReadPath(*pd);
      if (!path) return nullptr;
      GdipCreateRegionPath(path.get(), &r);
      return Owned<GpRegion>(r);
    }
    case 0x10000002:  // empty
      GdipCreateRegion(&r);
      if (r) GdipSetEmpty(r);
      return Owned<GpRegion>(r);
    case 0x10000003:  // infinite
      GdipCreateRegion(&r);
      return Owned<GpRegion>(r);
    default: break;
  }
  if (type < 1 || type > 5) return nullptr;
  Owned<GpRegion> left = ReadRegionNode(d, at, depth + 1);
  if (!left) return nullptr;
  Owned<GpRegion> right = ReadRegionNode(d, at, depth + 1);
  if (!right) return nullptr;
  GdipCombineRegionRegion(left.get(), right.get(), static_cast<CombineMode>(type));
  return left;
}

// A blend: count, positions, then `count` colours or factors.
struct Blend {
  std::vector<REAL> Positions;
  std::vector<ARGB> Colors;
  std::vector<REAL> Factors;
};
bool ReadBlend(const Data& d, size_t& at, bool colors, Blend& out) {
  const uint32_t n = d.At<uint32_t>(at);
  if (n < 2 || n > kMaxBlendPositions || !d.Fits(at + 4, uint64_t{n} * 8)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    out.Positions.push_back(d.At<float>(at + 4 + 4 * i));
    if (colors)
      out.Colors.push_back(d.At<uint32_t>(at + 4 + 4 * (n + i)));
    else
      out.Factors.push_back(d.At<float>(at + 4 + 4 * (n + i)));
  }
  at += 4 + uint64_t{n} * 8;
  return true;
}

// Converts `count` pixels of one row of an EMF+ bitmap to straight ARGB.
void DecodeRow(const uint8_t* row, int width, uint32_t format, const std::vector<ARGB>& palette, uint32_t* out) {
  const int bpp = static_cast<int>((format >> 8) & 0xFF);
  auto five = [](uint32_t f) { return (f << 3) | (f >> 2); };
  for (int x = 0; x < width; ++x) {
    ARGB c = 0xFF000000u;
    if (format & 0x00010000) {  // indexed
      const int bit = x * bpp;
      const size_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1);
      c = index < palette.size() ? palette[index] : 0xFF000000u;
    } else if (bpp == 16) {
      const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
      if (format == PixelFormat16bppRGB565)
        c |= (five((v >> 11) & 31) << 16) | ((((v >> 5) & 63) << 2 | ((v >> 9) & 3)) << 8) | five(v & 31);
      else if (format == PixelFormat16bppGrayScale)
        c |= (v >> 8) * 0x010101u;
      else
        c = ((format == PixelFormat16bppARGB1555 && !(v & 0x8000)) ? 0 : 0xFF000000u) | (five((v >> 10) & 31) << 16) |
            (five((v >> 5) & 31) << 8) | five(v & 31);
    } else if (bpp == 24) {
      const uint8_t* p = row + 3 * x;
      c |= p[0] | (p[1] << 8) | (p[2] << 16);
    } else if (bpp == 32) {
      const uint8_t* p = row + 4 * x;
      c = p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
      if (!(format & 0x00040000)) c |= 0xFF000000u;  // no alpha channel
    } else if (bpp == 48 || bpp == 64) {
      // 16 bits a channel: the high bytes.
      const uint8_t* p = row + (bpp / 8) * x;
      c = p[1] | (p[3] << 8) | (uint32_t{p[5]} << 16) | (bpp == 64 ? uint32_t{p[7]} << 24 : 0xFF000000u);
    }
    out[x] = c;
  }
}

}  // namespace

struct EmfPlusPlayer::Impl {
  EmfPlayer& P;
  double DpiX = 96, DpiY = 96;
  // World transform, and the transform of the containers it sits in (world
  // units of the outermost level).
  Xf World, Base;
  uint32_t PageUnit = UnitDisplay;
  double PageScale = 1;
  std::map<uint8_t, PlusObject> Objects;
  // An object arriving in several records.
  std::vector<uint8_t> Pending;
  uint32_t PendingTotal = 0;
  // The EMF+ clip in target device pixels; null: none of its own.
  Owned<GpRegion> Clip;
  struct Saved {
    Xf World, Base;
    uint32_t Unit;
    double Scale;
    Owned<GpRegion> Clip;
  };
  std::map<uint32_t, Saved> States;
  // How images are resampled.
  InterpolationMode Interpolation = InterpolationModeDefault;

  explicit Impl(EmfPlayer& p) : P(p) {}

  GpGraphics* G() { return P.Graphics(); }

  double UnitScale(uint32_t unit, double dpi) const {
    switch (unit) {
      case UnitPoint: return dpi / 72;
      case UnitInch: return dpi;
      case UnitDocument: return dpi / 300;
      case UnitMillimeter: return dpi / 25.4;
      default: return 1;
    }
  }
  // World units to target pixels: world, containers, page, then the fit of
  // the reference device onto the rectangle.
  Xf Device() const {
    const Xf page{UnitScale(PageUnit, DpiX) * PageScale, 0, 0, UnitScale(PageUnit, DpiY) * PageScale, 0, 0};
    return World.Then(Base).Then(page).Then(P.Fit());
  }
  bool ApplyTransform() {
    const Xf m = Device();
    if (!m.Invertible()) return false;
    GpMatrix* mx = nullptr;
    GdipCreateMatrix2(static_cast<REAL>(m.A), static_cast<REAL>(m.B), static_cast<REAL>(m.C), static_cast<REAL>(m.D),
                      static_cast<REAL>(m.E), static_cast<REAL>(m.F), &mx);
    Owned<GpMatrix> own(mx);
    return mx && GdipSetWorldTransform(G(), mx) == Ok;
  }
  // Runs `f` with the world transform of the records set on the graphics.
  template <typename F>
  void Draw(F&& f) {
    if (ApplyTransform()) f();
    GdipResetWorldTransform(G());
  }

  // ---- clip
  // Puts the records' clip back on a graphics made anew.
  void RestoreClip() {
    if (Clip) GdipSetClipRegion(G(), Clip.get(), CombineModeReplace);
  }
  // Changes the clip by `f` under the world transform, then keeps the
  // result in device pixels.
  template <typename F>
  void ChangeClip(F&& f) {
    Draw(f);
    GpRegion* r = nullptr;
    GdipCreateRegion(&r);
    Owned<GpRegion> own(r);
    BOOL infinite = FALSE;
    if (r && GdipGetClip(G(), r) == Ok && GdipIsInfiniteRegion(r, G(), &infinite) == Ok && !infinite)
      Clip = std::move(own);
    else
      Clip.reset();
  }
  static Owned<GpRegion> CloneRegion(const Owned<GpRegion>& r) {
    GpRegion* c = nullptr;
    if (r) GdipCloneRegion(r.get(), &c);
    return Owned<GpRegion>(c);
  }
  void SaveState(uint32_t index) {
    if (States.size() < 4096 || States.count(index))
      States[index] = Saved{World, Base, PageUnit, PageScale, CloneRegion(Clip)};
  }
  void RestoreState(uint32_t index) {
    auto it = States.find(index);
    if (it == States.end()) return;
    World = it->second.World, Base = it->second.Base, PageUnit = it->second.Unit, PageScale = it->second.Scale;
    Clip = std::move(it->second.Clip);
    // States saved after this one are gone with it.
    const uint32_t seq = index;
    States.erase(it);
    for (auto s = States.begin(); s != States.end();) s = s->first > seq ? States.erase(s) : std::next(s);
    if (Clip)
      RestoreClip();
    else
      GdipResetClip(G());
  }

  // ---- lookups
  PlusObject* Find(uint32_t id) {
    auto it = Objects.find(static_cast<uint8_t>(id & 0xFF));
    return it != Objects.end() ? &it->second : nullptr;
  }
  // A brush given inline (S flag: an ARGB colour) or by object.
  GpBrush* BrushFor(uint16_t flags, uint32_t id, Owned<GpBrush>& owned) {
    if (flags & 0x8000) {
      GpSolidFill* f = nullptr;
      GdipCreateSolidFill(id, &f);
      owned.reset(f);
      return f;
    }
    PlusObject* o = Find(id);
    return o ? o->Brush.get() : nullptr;
  }
  const PlusObject* PenFor(uint32_t id) {
    PlusObject* o = Find(id);
    return o && o->Pen ? o : nullptr;
  }

  // ---- strokes
  static Owned<GpPen> ClonePen(GpPen* pen, REAL width) {
    GpPen* c = nullptr;
    GdipClonePen(pen, &c);
    if (c) GdipSetPenWidth(c, width);
    return Owned<GpPen>(c);
  }
  static Owned<GpPath> NewPath() {
    GpPath* path = nullptr;
    GdipCreatePath(FillModeAlternate, &path);
    return Owned<GpPath>(path);
  }
  // Strokes `path` (world units, the records' transform set) with a pen
  // object: inset pens stroke closed figures inside the shape, compound
  // pens draw their stripes, custom caps are drawn at open ends. Pens keep
  // their width however thin it comes out on the target (other readers
  // draw them so; zero-width pens are one pixel wide).
  void Stroke(const PlusObject& o, GpPath* path) {
    GpPen* pen = o.Pen.get();
    const PenStyle& st = o.Style;
    Owned<GpPath> shortened;
    GpPath* line = path;
    if (st.StartCap || st.EndCap) {
      shortened = CapEnds(o, *path);
      if (shortened) line = shortened.get();
    }
    const bool closed = !path->points.empty() && Figures(*path, true).empty();
    if (!st.Compound.empty()) {
      CompoundStroke(pen, line, st.Compound);
    } else if (st.Inset && closed) {
      // Twice the width, clipped to the shape: the inner half remains.
      Owned<GpPen> wide = ClonePen(pen, pen->width * 2);
      if (wide && GdipSetClipPath(G(), path, CombineModeIntersect) == Ok) {
        GdipDrawPath(G(), wide.get(), path);
        GdipResetWorldTransform(G());
        if (Clip)
          RestoreClip();
        else
          GdipResetClip(G());
        ApplyTransform();
      }
    } else {
      GdipDrawPath(G(), pen, line);
    }
    DrawCaps(o, *path);
  }

  // The open figures of `path` (first and last point index); with `open`
  // false, the closed ones.
  static std::vector<std::pair<size_t, size_t>> Figures(const GpPath& path, bool open) {
    std::vector<std::pair<size_t, size_t>> out;
    const size_t n = path.points.size();
    for (size_t i = 0; i < n;) {
      size_t j = i;
      while (j + 1 < n && (path.types[j + 1] & PathPointTypePathTypeMask) != PathPointTypeStart) ++j;
      const bool isClosed = path.types[j] & PathPointTypeCloseSubpath;
      if (isClosed != open && j > i) out.emplace_back(i, j);
      i = j + 1;
    }
    return out;
  }

  // The stripes of a compound pen: each pair of positions across the width
  // is filled as the band between two widenings of the path (stripes are
  // drawn symmetric about the line, as the pairs of GDI+'s samples are).
  void CompoundStroke(GpPen* pen, GpPath* path, const std::vector<REAL>& stripes) {
    GpBrush* brush = nullptr;
    GdipGetPenBrushFill(pen, &brush);
    Owned<GpBrush> ownBrush(brush);
    if (!brush) return;
    auto widened = [&](double halfWidth) -> Owned<GpPath> {
      GpPath* c = nullptr;
      GdipClonePath(path, &c);
      Owned<GpPath> out(c);
      Owned<GpPen> p = ClonePen(pen, static_cast<REAL>(2 * halfWidth));
      if (!c || !p || GdipWidenPath(c, p.get(), nullptr, 0.25f) != Ok) return nullptr;
      return out;
    };
    for (size_t i = 0; i + 1 < stripes.size(); i += 2) {
      const double a = (stripes[i] - 0.5) * pen->width, b = (stripes[i + 1] - 0.5) * pen->width;
      const double outer = std::max(std::fabs(a), std::fabs(b));
      const double inner = a < 0 && b > 0 ? 0 : std::min(std::fabs(a), std::fabs(b));
      if (outer <= inner) continue;
      Owned<GpPath> out = widened(outer);
      if (!out) continue;
      GpRegion* r = nullptr;
      GdipCreateRegionPath(out.get(), &r);
      Owned<GpRegion> region(r);
      if (!r) continue;
      if (inner > 0)
        if (Owned<GpPath> in = widened(inner)) GdipCombineRegionPath(r, in.get(), CombineModeExclude);
      GdipFillRegion(G(), brush, r);
    }
  }

  // A copy of `path` whose open ends with custom caps stop the caps' base
  // inset short of their end points.
  Owned<GpPath> CapEnds(const PlusObject& o, const GpPath& path) {
    GpPath* c = nullptr;
    GdipClonePath(const_cast<GpPath*>(&path), &c);
    Owned<GpPath> out(c);
    if (!c) return nullptr;
    for (auto [first, last] : Figures(path, true)) {
      auto pull = [&](const std::shared_ptr<const CapShape>& cap, size_t end, size_t next) {
        if (!cap) return;
        const PointF e = path.points[end], q = path.points[next];
        const double len = std::hypot(e.X - q.X, e.Y - q.Y), inset = cap->BaseInset * o.Pen->width * cap->WidthScale;
        if (len > 1e-6 && inset > 0 && inset < len)
          c->points[end] = {static_cast<REAL>(e.X + (q.X - e.X) * inset / len), static_cast<REAL>(e.Y + (q.Y - e.Y) * inset / len)};
      };
      pull(o.Style.StartCap, first, first + 1);
      pull(o.Style.EndCap, last, last - 1);
    }
    return out;
  }
  void DrawCaps(const PlusObject& o, const GpPath& path) {
    if (!o.Style.StartCap && !o.Style.EndCap) return;
    GpBrush* brush = nullptr;
    GdipGetPenBrushFill(o.Pen.get(), &brush);
    Owned<GpBrush> ownBrush(brush);
    Owned<GpPen> outline = ClonePen(o.Pen.get(), o.Pen->width);
    if (!brush || !outline) return;
    GdipSetPenLineCap197819(outline.get(), LineCapFlat, LineCapFlat, DashCapFlat);
    GdipSetPenDashStyle(outline.get(), DashStyleSolid);
    for (auto [first, last] : Figures(path, true)) {
      for (int end = 0; end < 2; ++end) {
        const std::shared_ptr<const CapShape>& cap = end ? o.Style.EndCap : o.Style.StartCap;
        if (!cap) continue;
        const size_t at = end ? last : first, prev = end ? last - 1 : first + 1;
        const PointF e = path.points[at], q = path.points[prev];
        const double len = std::hypot(e.X - q.X, e.Y - q.Y);
        if (!(len > 1e-6)) continue;
        const double ux = (e.X - q.X) / len, uy = (e.Y - q.Y) / len, k = o.Pen->width * cap->WidthScale;
        // Cap units: x across the line, y onward from its end.
        auto map = [&](double x, double y) {
          return PointF{static_cast<REAL>(e.X + (uy * -x + ux * y) * k), static_cast<REAL>(e.Y + (ux * x + uy * y) * k)};
        };
        Owned<GpPath> shape = NewPath();
        if (!shape) continue;
        if (cap->Arrow) {
          const double w = cap->Width / 2, h = cap->Height;
          const PointF pts[] = {map(-w, -h), map(0, 0), map(w, -h), map(0, -h + cap->MiddleInset)};
          GdipAddPathLine2(shape.get(), pts, 4);
          GdipClosePathFigure(shape.get());
        } else {
          std::vector<PointF> pts;
          for (const PointF& p : cap->Points) pts.push_back(map(p.X, p.Y));
          GpPath* mapped = nullptr;
          GdipCreatePath2(pts.data(), cap->Types.data(), static_cast<INT>(pts.size()), FillModeWinding, &mapped);
          shape.reset(mapped);
          if (!mapped) continue;
        }
        if (cap->Filled)
          GdipFillPath(G(), brush, shape.get());
        else
          GdipDrawPath(G(), outline.get(), shape.get());
      }
    }
  }

  // ---- objects
  // A brush object (version, type, data) at the start of `d`.
  Owned<GpBrush> ReadBrush(const Data& d) {
    const uint32_t type = d.At<uint32_t>(4);
    switch (type) {
      case 0: {
        GpSolidFill* f = nullptr;
        GdipCreateSolidFill(d.At<uint32_t>(8), &f);
        return Owned<GpBrush>(f);
      }
      case 1: {
        GpHatch* h = nullptr;
        const uint32_t style = d.At<uint32_t>(8);
        if (style <= HatchStyleMax)
          GdipCreateHatchBrush(static_cast<HatchStyle>(style), d.At<uint32_t>(12), d.At<uint32_t>(16), &h);
        return Owned<GpBrush>(h);
      }
      case 2: return ReadTexture(d);
      case 3: return ReadPathGradient(d);
      case 4: return ReadLinearGradient(d);
      default: P.Skip("EMF+ brush kind"); return nullptr;
    }
  }

  static WrapMode Wrap(uint32_t w) { return w <= WrapModeClamp ? static_cast<WrapMode>(w) : WrapModeTile; }

  // Texture: flags, wrap mode, optional transform, then an image object.
  Owned<GpBrush> ReadTexture(const Data& d) {
    const uint32_t flags = d.At<uint32_t>(8);
    size_t at = 16;
    Owned<GpMatrix> m;
    if (flags & kBrushTransform) m = ReadMatrix(d, at), at += 24;
    PlusObject img;
    ReadImage(Rest(d, at), img);
    GpTexture* t = nullptr;
    if (!img.Image) {
      P.Skip("EMF+ texture image");
      return nullptr;
    }
    GdipCreateTexture(img.Image.get(), Wrap(d.At<uint32_t>(12)), &t);
    if (t && m) GdipSetTextureTransform(t, m.get());
    return Owned<GpBrush>(t);
  }

  // Path gradient: flags, wrap, centre colour and point, surround colours,
  // the boundary (a path object or points), then transform, blend and
  // focus scales as the flags say.
  Owned<GpBrush> ReadPathGradient(const Data& d) {
    const uint32_t flags = d.At<uint32_t>(8);
    const WrapMode wrap = Wrap(d.At<uint32_t>(12));
    const ARGB centre = d.At<uint32_t>(16);
    const PointF centrePoint{d.At<float>(20), d.At<float>(24)};
    const uint32_t nSurround = d.At<uint32_t>(28);
    if (!d.Fits(32, uint64_t{nSurround} * 4)) return nullptr;
    std::vector<ARGB> surround(nSurround);
    for (uint32_t i = 0; i < nSurround; ++i) surround[i] = d.At<uint32_t>(32 + 4 * i);
    size_t at = 32 + size_t{nSurround} * 4;
    GpPathGradient* g = nullptr;
    if (flags & kBrushPath) {
      const uint32_t size = d.At<uint32_t>(at);
      const std::optional<Data> pd = Sub(d, at + 4, size);
      if (!pd) return nullptr;
      Owned<GpPath> boundary = ReadPath(*pd);
      if (!boundary) return nullptr;
      GdipCreatePathGradientFromPath(boundary.get(), &g);
      at += 4 + uint64_t{size};
    } else {
      const uint32_t n = d.At<uint32_t>(at);
      std::vector<PointF> pts;
      size_t end = 0;
      if (n < 2 || n > kMaxPathPoints || !ReadPoints(d, at + 4, n, 0, pts, &end)) return nullptr;
      GdipCreatePathGradient(pts.data(), static_cast<INT>(n), wrap, &g);
      at = end;
    }
    Owned<GpBrush> out(g);
    if (!g) return nullptr;
    GdipSetPathGradientWrapMode(g, wrap);
    GdipSetPathGradientCenterColor(g, centre);
    if (std::isfinite(centrePoint.X) && std::isfinite(centrePoint.Y)) GdipSetPathGradientCenterPoint(g, &centrePoint);
    INT points = 0;
    GdipGetPathGradientPointCount(g, &points);
    INT count = std::min<INT>(static_cast<INT>(std::min<uint32_t>(nSurround, 1u << 24)), points);
    if (count > 0) GdipSetPathGradientSurroundColorsWithCount(g, surround.data(), &count);
    if (flags & kBrushTransform) {
      if (Owned<GpMatrix> m = ReadMatrix(d, at)) GdipSetPathGradientTransform(g, m.get());
      at += 24;
    }
    Blend blend;
    if ((flags & kBrushPresetColors) && ReadBlend(d, at, true, blend))
      GdipSetPathGradientPresetBlend(g, blend.Colors.data(), blend.Positions.data(),
                                     static_cast<INT>(blend.Positions.size()));
    else if ((flags & kBrushBlendH) && ReadBlend(d, at, false, blend))
      GdipSetPathGradientBlend(g, blend.Factors.data(), blend.Positions.data(), static_cast<INT>(blend.Positions.size()));
    if ((flags & kBrushFocusScales) && d.At<uint32_t>(at) == 2 && d.Fits(at + 4, 8)) {
      const float sx = d.At<float>(at + 4), sy = d.At<float>(at + 8);
      if (std::isfinite(sx) && std::isfinite(sy)) GdipSetPathGradientFocusScales(g, sx, sy);
    }
    return out;
  }

  // Linear gradient: flags, wrap, rectangle, start and end colours, two
  // reserved colours, then transform and blends as the flags say.
  Owned<GpBrush> ReadLinearGradient(const Data& d) {
    const uint32_t flags = d.At<uint32_t>(8);
    const RectF r{d.At<float>(16), d.At<float>(20), d.At<float>(24), d.At<float>(28)};
    GpLineGradient* lg = nullptr;
    if (r.Width != 0 && r.Height != 0 && std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.Width) &&
        std::isfinite(r.Height))
      GdipCreateLineBrushFromRect(&r, d.At<uint32_t>(32), d.At<uint32_t>(36), LinearGradientModeHorizontal,
                                  Wrap(d.At<uint32_t>(12)), &lg);
    Owned<GpBrush> out(lg);
    if (!lg) return nullptr;
    size_t at = 48;
    if (flags & kBrushTransform) {
      if (Owned<GpMatrix> m = ReadMatrix(d, at)) GdipSetLineTransform(lg, m.get());
      at += 24;
    }
    Blend blend;
    if ((flags & kBrushPresetColors) && ReadBlend(d, at, true, blend))
      GdipSetLinePresetBlend(lg, blend.Colors.data(), blend.Positions.data(), static_cast<INT>(blend.Positions.size()));
    else if ((flags & (kBrushBlendH | kBrushBlendV)) && ReadBlend(d, at, false, blend))
      GdipSetLineBlend(lg, blend.Factors.data(), blend.Positions.data(), static_cast<INT>(blend.Positions.size()));
    if (flags & kBrushGamma) GdipSetLineGammaCorrection(lg, TRUE);
    return out;
  }

  void ReadPen(const Data& d, PlusObject& o) {
    const uint32_t flags = d.At<uint32_t>(8), unit = d.At<uint32_t>(12);
    const float width = d.At<float>(16);
    uint64_t at = 20;
    GpPen* pen = nullptr;
    if (GdipCreatePen1(0xFF000000, std::isfinite(width) ? width : 1,
                       unit <= UnitMillimeter ? static_cast<Unit>(unit) : UnitWorld, &pen) != Ok)
      return;
    o.Pen.reset(pen);
    if (flags & 0x0001) {
      if (Owned<GpMatrix> m = ReadMatrix(d, at)) GdipSetPenTransform(pen, m.get());
      at += 24;
    }
    auto cap = [](int32_t c) {
      return (c >= LineCapFlat && c <= LineCapTriangle) || (c >= LineCapNoAnchor && c <= LineCapArrowAnchor);
    };
    if (flags & 0x0002) {
      if (cap(d.At<int32_t>(at))) GdipSetPenStartCap(pen, static_cast<LineCap>(d.At<int32_t>(at)));
      at += 4;
    }
    if (flags & 0x0004) {
      if (cap(d.At<int32_t>(at))) GdipSetPenEndCap(pen, static_cast<LineCap>(d.At<int32_t>(at)));
      at += 4;
    }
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
    if (flags & 0x0040) {
      const int32_t c = d.At<int32_t>(at);
      if (c == DashCapFlat || c == DashCapRound || c == DashCapTriangle)
        GdipSetPenDashCap197819(pen, static_cast<DashCap>(c));
      at += 4;
    }
    if (flags & 0x0080) {
      const float off = d.At<float>(at);
      if (std::isfinite(off)) GdipSetPenDashOffset(pen, off);
      at += 4;
    }
    if (flags & 0x0100) {
      const uint32_t n = d.At<uint32_t>(at);
      at += 4;
      if (n > 0 && n <= 64 && d.Fits(at, uint64_t{n} * 4)) {
        std::vector<REAL> dashes;
        for (uint32_t i = 0; i < n; ++i) {
          const float v = d.At<float>(at + 4 * i);
          dashes.push_back(std::isfinite(v) ? std::max(0.01f, v) : 1.0f);
        }
        GdipSetPenDashArray(pen, dashes.data(), static_cast<INT>(n));
      }
      at += uint64_t{n} * 4;
    }
    if (flags & 0x0200) {  // alignment: 1 inset
      o.Style.Inset = d.At<uint32_t>(at) == PenAlignmentInset;
      at += 4;
    }
    if (flags & 0x0400) {  // compound lines: increasing positions in pairs
      const uint32_t n = d.At<uint32_t>(at);
      at += 4;
      if (n >= 2 && n <= kMaxCompound && n % 2 == 0 && d.Fits(at, uint64_t{n} * 4)) {
        for (uint32_t i = 0; i < n; ++i) o.Style.Compound.push_back(d.At<float>(at + 4 * i));
        const bool ordered = std::is_sorted(o.Style.Compound.begin(), o.Style.Compound.end()) &&
                             o.Style.Compound.front() >= 0 && o.Style.Compound.back() <= 1;
        // One stripe over the whole width is the plain line.
        if (!ordered || (n == 2 && o.Style.Compound[0] == 0 && o.Style.Compound[1] == 1)) o.Style.Compound.clear();
      }
      at += uint64_t{n} * 4;
    }
    for (uint32_t bit : {0x0800u, 0x1000u}) {  // custom start and end caps: size, cap object
      if (!(flags & bit)) continue;
      const uint32_t size = d.At<uint32_t>(at);
      if (const std::optional<Data> cd = Sub(d, at + 4, size))
        (bit == 0x0800 ? o.Style.StartCap : o.Style.EndCap) = ReadCustomCap(*cd);
      at += 4 + uint64_t{size};
    }
    if (!d.Fits(at, 12)) return;
    Owned<GpBrush> brush = ReadBrush(Rest(d, at));
    if (brush) GdipSetPenBrushFill(pen, brush.get());
  }

  // An image object: a bitmap (raw pixels or a compressed file) or a metafile.
  void ReadImage(const Data& d, PlusObject& o) {
    const uint32_t kind = d.At<uint32_t>(4);
    if (kind == 2) {
      // A metafile: its type (WMF, placeable WMF, EMF, EMF+), size, bytes.
      const uint32_t type = d.At<uint32_t>(8);
      const uint32_t available = d.Size > 16 ? d.Size - 16 : 0;
      uint32_t size = std::min<uint32_t>(d.At<uint32_t>(12), available);
      const uint8_t* bytes = d.P + 16;
      std::vector<uint8_t> wmf;
      std::optional<RectF> box;
      if (type == 2 && available >= 42 && ReadLe32(bytes) == 0x9AC6CDD7u) {
        const auto at = [&](size_t o) { return static_cast<float>(static_cast<int16_t>(ReadLe16(bytes + o))); };
        box = RectF{at(6), at(8), at(10) - at(6), at(12) - at(8)};
        // GDI+ writes a placeable header of 24 bytes (the 22 of the format
        // and 2 of padding) and a size that leaves the header out: the WMF
        // is taken with a 22-byte header and the size its own header states.
        const bool padded = ReadLe16(bytes + 22) == 0 && ReadLe16(bytes + 24) <= 2 && ReadLe16(bytes + 26) == 9;
        const uint32_t header = padded ? 24 : 22;
        const uint64_t own =
            header + uint64_t{ReadLe16(bytes + header + 6) | (uint32_t{ReadLe16(bytes + header + 8)} << 16)} * 2;
        if (own > size && own <= available) size = static_cast<uint32_t>(own);
        if (padded && size > 24) {
          wmf.assign(bytes, bytes + 22);
          wmf.insert(wmf.end(), bytes + 24, bytes + size);
          bytes = wmf.data(), size = static_cast<uint32_t>(wmf.size());
        }
      }
      if (size == 0) return P.Skip("EMF+ bad image");
      std::vector<uint8_t> emf;
      std::string error;
      if (type <= 2) {
        if (!WmfToEmf(bytes, size, emf, error)) return P.Skip("EMF+ bad image");
      } else {
        emf.assign(bytes, bytes + size);
      }
      gdi::HENHMETAFILE h = gdi::SetEnhMetaFileBits(static_cast<gdi::UINT>(emf.size()), emf.data());
      if (!h) return P.Skip("EMF+ bad image");
      o.Metafile = std::make_unique<MetafileHandle>(h);
      o.Metafile->Box = box, o.Metafile->Wmf = type <= 2;
      return;
    }
    if (kind != 1) return P.Skip("EMF+ image kind");
    const int32_t w = d.At<int32_t>(8), h = d.At<int32_t>(12), stride = d.At<int32_t>(16);
    const uint32_t format = d.At<uint32_t>(20), type = d.At<uint32_t>(24);
    if (type == 1) {
      std::unique_ptr<GpBitmapImpl> img;
      if (d.Size > 28 && DecodeImage(d.P + 28, d.Size - 28, img) == Ok) o.Image.reset(img.release());
      else P.Skip("EMF+ bad image");
      return;
    }
    const int bpp = static_cast<int>((format >> 8) & 0xFF);
    constexpr int kDepths[] = {1, 4, 8, 16, 24, 32, 48, 64};
    const bool known = std::find(std::begin(kDepths), std::end(kDepths), bpp) != std::end(kDepths) &&
                       ((format & 0x00010000) != 0) == (bpp <= 8);
    if (!known || w <= 0 || h <= 0 || int64_t{w} * h * 4 > MaxPlaybackPixelBytes() ||
        stride < (int64_t{w} * bpp + 7) / 8)
      return P.Skip("EMF+ bad image");
    // An indexed bitmap carries its palette first: flags, count, colours.
    size_t at = 28;
    std::vector<ARGB> palette;
    if (format & 0x00010000) {
      const uint32_t n = d.At<uint32_t>(32);
      if (n > 256 || !d.Fits(36, uint64_t{n} * 4)) return P.Skip("EMF+ bad image");
      for (uint32_t i = 0; i < n; ++i) palette.push_back(d.At<uint32_t>(36 + 4 * i));
      at = 36 + size_t{n} * 4;
    }
    if (!d.Fits(at, uint64_t(stride) * (h - 1) + (int64_t{w} * bpp + 7) / 8)) return P.Skip("EMF+ bad image");
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      DecodeRow(d.P + at + static_cast<size_t>(y) * stride, w, format, palette, &pixels[static_cast<size_t>(y) * w]);
    GpBitmap* bmp = nullptr;
    // The bitmap copies the pixels.
    GdipCreateBitmapFromScan0(w, h, w * 4, format == PixelFormat32bppPARGB ? PixelFormat32bppPARGB : PixelFormat32bppARGB,
                              reinterpret_cast<BYTE*>(pixels.data()), &bmp);
    o.Image.reset(bmp);
  }

  void ReadFont(const Data& d, PlusObject& o) {
    // Version, em size, unit, style, reserved, name length, name.
    const float em = d.At<float>(4);
    const uint32_t unit = d.At<uint32_t>(8), len = d.At<uint32_t>(20);
    const int32_t style = d.At<int32_t>(12);
    std::u16string name;
    if (len <= 64 && d.Fits(24, uint64_t{len} * 2))
      for (uint32_t i = 0; i < len; ++i) name.push_back(d.At<char16_t>(24 + 2 * i));
    GpFontFamily* family = nullptr;
    if (name.empty() || GdipCreateFontFamilyFromName(name.c_str(), nullptr, &family) != Ok || !family)
      GdipGetGenericFontFamilySansSerif(&family);
    Owned<GpFontFamily> own(family);
    GpFont* font = nullptr;
    if (family && std::isfinite(em) && em > 0)
      GdipCreateFont(family, em, style & 0x0F, unit <= UnitMillimeter ? static_cast<INT>(unit) : UnitPixel, &font);
    o.Font.reset(font);
  }

  void ReadStringFormat(const Data& d, PlusObject& o) {
    // Version, flags, language, alignment, line alignment, digit
    // substitution and language, first tab offset, hotkey prefix, margins,
    // tracking, trimming, tab stop count, range count, tab stops.
    GpStringFormat* f = nullptr;
    if (GdipCreateStringFormat(static_cast<INT>(d.At<uint32_t>(4)), static_cast<LANGID>(d.At<uint32_t>(8) & 0xFFFF), &f) !=
            Ok ||
        !f)
      return;
    o.Format.reset(f);
    const uint32_t align = d.At<uint32_t>(12), line = d.At<uint32_t>(16), hotkey = d.At<uint32_t>(32);
    const uint32_t trimming = d.At<uint32_t>(48), tabs = d.At<uint32_t>(52);
    if (align <= StringAlignmentFar) GdipSetStringFormatAlign(f, static_cast<StringAlignment>(align));
    if (line <= StringAlignmentFar) GdipSetStringFormatLineAlign(f, static_cast<StringAlignment>(line));
    if (hotkey <= HotkeyPrefixHide) GdipSetStringFormatHotkeyPrefix(f, static_cast<INT>(hotkey));
    if (trimming <= StringTrimmingEllipsisPath) GdipSetStringFormatTrimming(f, static_cast<StringTrimming>(trimming));
    if (tabs > 0 && tabs <= 256 && d.Fits(60, uint64_t{tabs} * 4)) {
      std::vector<REAL> stops;
      for (uint32_t i = 0; i < tabs; ++i) stops.push_back(d.At<float>(60 + 4 * i));
      const float first = d.At<float>(28);
      if (std::isfinite(first) && std::all_of(stops.begin(), stops.end(), [](float v) { return std::isfinite(v); }))
        GdipSetStringFormatTabStops(f, first, static_cast<INT>(tabs), stops.data());
    }
  }

  void Object(uint16_t flags, const Data& d) {
    const uint8_t id = flags & 0xFF;
    PlusObject o;
    switch ((flags >> 8) & 0x7F) {
      case kBrush: o.Brush = ReadBrush(d); break;
      case kPen: ReadPen(d, o); break;
      case kPath:
        o.Path = ReadPath(d);
        if (!o.Path) P.Skip("EMF+ bad path");
        break;
      case kRegion: {
        // Version, node count, then the node tree.
        size_t at = 8;
        o.Region = ReadRegionNode(d, at, 0);
        if (!o.Region) P.Skip("EMF+ bad region");
        break;
      }
      case kImage: ReadImage(d, o); break;
      case kFont: ReadFont(d, o); break;
      case kStringFormat: ReadStringFormat(d, o); break;
      case kImageAttributes: {
        // Version, reserved, wrap mode, clamp colour, object clamp.
        GpImageAttributes* a = nullptr;
        GdipCreateImageAttributes(&a);
        o.Attributes.reset(a);
        const uint32_t wrap = d.At<uint32_t>(8);
        if (a && wrap <= WrapModeClamp)
          GdipSetImageAttributesWrapMode(a, static_cast<WrapMode>(wrap), d.At<uint32_t>(12), d.At<uint32_t>(16) != 0);
        break;
      }
      case kCustomLineCap:
        o.Cap = ReadCustomCap(d);
        if (!o.Cap) P.Skip("EMF+ bad line cap");
        break;
      default: break;
    }
    Objects[id] = std::move(o);
  }

  // A nested metafile: the part of it that the source rectangle selects is
  // played into the destination (a rectangle or the parallelogram of three
  // points, played into its bounding box). The source rectangle is in the
  // units of the record, of the metafile's frame in its reference pixels.
  // When the records have a clip or the source leaves out part of the
  // metafile, it is played into a layer holding the target's pixels, which
  // goes back onto the target through the clip and the destination's shape.
  void DrawMetafile(const MetafileHandle& handle, uint16_t flags, const Data& d, bool points) {
    const gdi::HENHMETAFILE mf = handle.H;
    const EmfObject* emf = LookupEmf(mf);
    std::vector<PointF> corner;  // upper-left, upper-right, lower-left
    if (points) {
      if (d.At<uint32_t>(24) != 3 || !ReadPoints(d, 28, 3, flags, corner)) return P.Skip("EMF+ bad image");
    } else {
      std::vector<RectF> r;
      if (!ReadRects(d, 24, 1, flags & 0x4000, r)) return P.Skip("EMF+ bad image");
      corner = {{r[0].X, r[0].Y}, {r[0].X + r[0].Width, r[0].Y}, {r[0].X, r[0].Y + r[0].Height}};
    }
    if (!emf) return P.Skip("EMF+ bad image");
    if (tNesting >= kMaxNesting) return P.Skip("metafile nesting");
    // The metafile's extent as source rectangles give it: the frame in its
    // reference pixels, a pixel wider and higher (GDI+ counts the frame's
    // last row and column), or a placeable WMF's box.
    const gdi::ENHMETAHEADER& h = emf->Facts.Header;
    const double kx = h.szlMillimeters.cx > 0 && h.szlDevice.cx > 0 ? h.szlDevice.cx / (100.0 * h.szlMillimeters.cx) : 96 / 2540.0;
    const double ky = h.szlMillimeters.cy > 0 && h.szlDevice.cy > 0 ? h.szlDevice.cy / (100.0 * h.szlMillimeters.cy) : 96 / 2540.0;
    double bx = h.rclFrame.left * kx, by = h.rclFrame.top * ky;
    double bw = (double(h.rclFrame.right) - h.rclFrame.left) * kx + 1, bh = (double(h.rclFrame.bottom) - h.rclFrame.top) * ky + 1;
    double dpiX = kx * 2540, dpiY = ky * 2540;
    if (handle.Box) bx = handle.Box->X, by = handle.Box->Y, bw = handle.Box->Width, bh = handle.Box->Height, dpiX = dpiY = 96;
    const uint32_t unit = d.At<uint32_t>(4);
    const double ux = UnitScale(unit, dpiX), uy = UnitScale(unit, dpiY);
    double sx = d.At<float>(8) * ux, sy = d.At<float>(12) * uy, sw = d.At<float>(16) * ux, sh = d.At<float>(20) * uy;
    if (!(std::fabs(sw) > 1e-6) || !(std::fabs(sh) > 1e-6) || !(std::fabs(bw) > 1e-6) || !(std::fabs(bh) > 1e-6))
      return P.Skip("EMF+ bad image");
    // A WMF without a box: the source is taken as the whole picture.
    if (handle.Wmf && !handle.Box) bx = sx, by = sy, bw = sw, bh = sh;
    // Source to world: the parallelogram's axes per source pixel.
    const Xf toWorld{(corner[1].X - corner[0].X) / sw, (corner[1].Y - corner[0].Y) / sw, (corner[2].X - corner[0].X) / sh,
                     (corner[2].Y - corner[0].Y) / sh, 0, 0};
    const Xf m = Device();
    auto device = [&](double x, double y) {  // source pixels to target pixels
      const double wx = corner[0].X + toWorld.A * (x - sx) + toWorld.C * (y - sy);
      const double wy = corner[0].Y + toWorld.B * (x - sx) + toWorld.D * (y - sy);
      return m.Apply(wx, wy);
    };
    const PointF frame[4] = {device(bx, by), device(bx + bw, by), device(bx + bw, by + bh), device(bx, by + bh)};
    const PointF dest[4] = {device(sx, sy), device(sx + sw, sy), device(sx + sw, sy + sh), device(sx, sy + sh)};
    for (const PointF& p : frame)
      if (!std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(dest[0].X) || !std::isfinite(dest[2].Y))
        return P.Skip("EMF+ bad image");
    auto c = [](double v) { return static_cast<gdi::LONG>(std::clamp<double>(std::lround(v), -(1 << 27), 1 << 27)); };
    auto box = [&](const PointF (&q)[4]) {
      double x0 = q[0].X, y0 = q[0].Y, x1 = q[0].X, y1 = q[0].Y;
      for (const PointF& p : q) x0 = std::min<double>(x0, p.X), y0 = std::min<double>(y0, p.Y), x1 = std::max<double>(x1, p.X), y1 = std::max<double>(y1, p.Y);
      return gdi::RECT{c(x0), c(y0), c(x1), c(y1)};
    };
    const gdi::RECT whole = box(frame);
    const double slack = 0.5 + 1e-3 * std::max(std::fabs(bw), std::fabs(bh));
    const bool cropped = sx > bx + slack || sy > by + slack || sx + sw < bx + bw - slack || sy + sh < by + bh - slack;
    P.ReleaseGraphics();
    ++tNesting;
    PlaybackStats nested;
    if (!Clip && !cropped)
      PlayEnhMetaFileStats(P.Target(), mf, whole, nested);
    else
      PlayThroughLayer(mf, whole, box(dest), dest, nested);
    --tNesting;
    // The graphics is made anew: the records' modes and clip go back on it.
    GdipSetInterpolationMode(G(), Interpolation);
    RestoreClip();
  }

  // Plays `mf` into `whole` on a layer covering `area` (target pixels),
  // then copies the layer back inside the records' clip and `shape`.
  void PlayThroughLayer(gdi::HENHMETAFILE mf, const gdi::RECT& whole, const gdi::RECT& area, const PointF (&shape)[4],
                        PlaybackStats& nested) {
    gdi::SurfaceInfo info;
    if (!gdi::GetSurfaceInfo(P.Target(), info) || !info.Pixels.Bits) {
      // No pixels to layer over (a recording or measuring device): played
      // without the clip.
      P.Skip("EMF+ clipped metafile on this device");
      PlayEnhMetaFileStats(P.Target(), mf, whole, nested);
      return;
    }
    // The area in target pixels, within the surface and the clip's bounds.
    const int ox = info.ViewportOrg.x - info.WindowOrg.x, oy = info.ViewportOrg.y - info.WindowOrg.y;
    gdi::RECT open{-ox, -oy, info.Pixels.Width - ox, info.Pixels.Height - oy};
    if (Clip) {
      GpRectF cb{};
      if (GdipGetRegionBounds(Clip.get(), G(), &cb) == Ok) {
        const gdi::RECT clipBox{static_cast<gdi::LONG>(std::floor(cb.X)), static_cast<gdi::LONG>(std::floor(cb.Y)),
                                static_cast<gdi::LONG>(std::ceil(cb.X + cb.Width)),
                                static_cast<gdi::LONG>(std::ceil(cb.Y + cb.Height))};
        gdi::IntersectRect(&open, &open, &clipBox);
      }
      P.ReleaseGraphics();
    }
    gdi::RECT layer{};
    const gdi::RECT grown{area.left - 1, area.top - 1, area.right + 1, area.bottom + 1};
    if (!gdi::IntersectRect(&layer, &open, &grown)) return;
    const int w = layer.right - layer.left, lh = layer.bottom - layer.top;
    gdi::BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w, bi.bmiHeader.biHeight = -lh;
    bi.bmiHeader.biPlanes = 1, bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    gdi::HBITMAP bmp = gdi::CreateDIBSection(nullptr, &bi, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
    gdi::HDC dc = bmp ? gdi::CreateCompatibleDC(nullptr) : nullptr;
    if (dc) {
      const gdi::HGDIOBJ old = gdi::SelectObject(dc, bmp);
      gdi::BitBlt(dc, 0, 0, w, lh, P.Target(), layer.left, layer.top, gdi::SRCCOPY);
      const gdi::RECT moved{whole.left - layer.left, whole.top - layer.top, whole.right - layer.left,
                            whole.bottom - layer.top};
      PlayEnhMetaFileStats(dc, mf, moved, nested);
      gdi::GdiFlush();
      // Back onto the target: a pixel-exact copy inside the clip and shape.
      GpBitmap* image = nullptr;
      GdipCreateBitmapFromScan0(w, lh, w * 4, PixelFormat32bppPARGB, static_cast<BYTE*>(bits), &image);
      Owned<GpImage> ownImage(image);
      Owned<GpPath> outline = NewPath();
      if (image && outline && G()) {
        GdipAddPathLine2(outline.get(), shape, 4);
        GdipClosePathFigure(outline.get());
        RestoreClip();
        GdipSetClipPath(G(), outline.get(), CombineModeIntersect);
        GdipSetCompositingMode(G(), CompositingModeSourceCopy);
        GdipSetInterpolationMode(G(), InterpolationModeNearestNeighbor);
        GdipDrawImageRectI(G(), image, layer.left, layer.top, w, lh);
        // The next graphics is made with the player's own clips.
        P.ReleaseGraphics();
      }
      gdi::SelectObject(dc, old);
      gdi::DeleteDC(dc);
    }
    if (bmp) gdi::DeleteObject(bmp);
  }

  void DrawImage(uint16_t type, uint16_t flags, const Data& d) {
    PlusObject* o = Find(flags);
    if (o && o->Metafile) return DrawMetafile(*o->Metafile, flags, d, type == 0x1B);
    if (!o || !o->Image) return P.Skip("EMF+ missing image");
    // Image attributes, source unit, source rectangle, destination.
    const uint32_t unit = d.At<uint32_t>(4);
    RectF src{d.At<float>(8), d.At<float>(12), d.At<float>(16), d.At<float>(20)};
    if (!(src.Width != 0) || !(src.Height != 0) || !std::isfinite(src.X) || !std::isfinite(src.Y) ||
        !std::isfinite(src.Width) || !std::isfinite(src.Height))
      return P.Skip("EMF+ bad image");
    // The source rectangle in pixels of the image at its own resolution
    // (world and display units are taken as pixels).
    REAL rx = 96, ry = 96;
    GdipGetImageHorizontalResolution(o->Image.get(), &rx);
    GdipGetImageVerticalResolution(o->Image.get(), &ry);
    const double sx = UnitScale(unit, rx > 0 ? rx : 96), sy = UnitScale(unit, ry > 0 ? ry : 96);
    src = {static_cast<REAL>(src.X * sx), static_cast<REAL>(src.Y * sy), static_cast<REAL>(src.Width * sx),
           static_cast<REAL>(src.Height * sy)};
    PointF pts[3];
    if (type == 0x1A) {
      std::vector<RectF> dst;
      if (!ReadRects(d, 24, 1, flags & 0x4000, dst)) return P.Skip("EMF+ bad image");
      pts[0] = {dst[0].X, dst[0].Y}, pts[1] = {dst[0].X + dst[0].Width, dst[0].Y},
      pts[2] = {dst[0].X, dst[0].Y + dst[0].Height};
    } else {
      std::vector<PointF> p;
      if (d.At<uint32_t>(24) != 3 || !ReadPoints(d, 28, 3, flags, p)) return P.Skip("EMF+ bad image");
      std::copy(p.begin(), p.end(), pts);
    }
    // The image attributes object (wrap mode and clamp colour at the edges).
    const PlusObject* a = Find(d.At<uint32_t>(0));
    GpImageAttributes* attributes = a ? a->Attributes.get() : nullptr;
    Draw([&] {
      GdipDrawImagePointsRect(G(), o->Image.get(), pts, 3, src.X, src.Y, src.Width, src.Height, UnitPixel, attributes,
                              nullptr, nullptr);
    });
  }

  void DrawString(uint16_t flags, const Data& d) {
    // Brush, format, length, layout rectangle, text.
    PlusObject* o = Find(flags);
    if (!o || !o->Font) return P.Skip("EMF+ missing font");
    const uint32_t len = d.At<uint32_t>(8);
    if (!d.Fits(28, uint64_t{len} * 2)) return P.Skip("EMF+ bad string");
    std::u16string text(len, u'\0');
    std::memcpy(text.data(), d.P + 28, size_t{len} * 2);
    const RectF layout{d.At<float>(12), d.At<float>(16), d.At<float>(20), d.At<float>(24)};
    Owned<GpBrush> own;
    GpBrush* b = BrushFor(flags, d.At<uint32_t>(0), own);
    PlusObject* f = Find(d.At<uint32_t>(4));
    GpStringFormat* format = f ? f->Format.get() : nullptr;
    if (b && !text.empty())
      Draw([&] { GdipDrawString(G(), text.c_str(), static_cast<INT>(text.size()), o->Font.get(), &layout, format, b); });
  }

  void DrawDriverString(uint16_t flags, const Data& d) {
    // Brush, options, matrix present, count, glyphs, positions, matrix.
    PlusObject* o = Find(flags);
    if (!o || !o->Font) return P.Skip("EMF+ missing font");
    const uint32_t options = d.At<uint32_t>(4), count = d.At<uint32_t>(12);
    if (!d.Fits(16, uint64_t{count} * 10)) return P.Skip("EMF+ bad string");
    Owned<GpBrush> own;
    GpBrush* b = BrushFor(flags, d.At<uint32_t>(0), own);
    if (!b) return;
    if (!(options & 1)) return DrawGlyphs(*o->Font, b, options, count, d);
    GpFontFamily* family = nullptr;
    GdipGetFamily(o->Font.get(), &family);
    Owned<GpFontFamily> ownFamily(family);
    INT style = 0;
    GdipGetFontStyle(o->Font.get(), &style);
    REAL em = 12;
    GdipGetFontSize(o->Font.get(), &em);
    UINT16 emH = 2048, asc = 1638;
    if (family) GdipGetEmHeight(family, style, &emH), GdipGetCellAscent(family, style, &asc);
    const float ascent = em * asc / std::max<UINT16>(1, emH);
    GpStringFormat* fmt = nullptr;
    GdipStringFormatGetGenericTypographic(&fmt);
    const Xf saved = World;
    if (d.At<uint32_t>(8) != 0 && d.Fits(16 + uint64_t{count} * 10, 24)) {
      const Xf m = ReadXf(d, 16 + size_t{count} * 10);
      if (UsableXf(m)) World = m.Then(World);
    }
    // With the realized-advance option only the first position is given.
    const bool realized = options & 4;
    Draw([&] {
      PointF pen{d.At<float>(16 + 2 * count), d.At<float>(16 + 2 * count + 4)};
      for (uint32_t i = 0; i < count; ++i) {
        const char16_t ch = d.At<char16_t>(16 + 2 * i);
        if (!realized) pen = {d.At<float>(16 + 2 * count + 8 * i), d.At<float>(16 + 2 * count + 8 * i + 4)};
        const RectF layout{pen.X, pen.Y - ascent, 0, 0};
        GdipDrawString(G(), &ch, 1, o->Font.get(), &layout, fmt, b);
        if (realized) {
          RectF box{};
          GdipMeasureString(G(), &ch, 1, o->Font.get(), &layout, fmt, &box, nullptr, nullptr);
          pen.X += box.Width;
        }
      }
    });
    World = saved;
  }

  // Glyph indices of the font's face, filled as their outlines at the
  // positions (or from the first one by the glyphs' advances, with the
  // realized-advance option), under the record's optional matrix.
  void DrawGlyphs(const GpFont& font, GpBrush* brush, uint32_t options, uint32_t count, const Data& d) {
    if (!font.family) return;
    const FontFace& face = FaceOf(*font.family, font.style);
    if (!face.face || face.emHeight == 0) return P.Skip("EMF+ glyph indices");
    // The em in world units: fonts in world units keep it, others go
    // through the page unit.
    double em = font.emSize;
    if (font.unit != UnitWorld) em *= UnitScale(font.unit, DpiY) / (UnitScale(PageUnit, DpiY) * PageScale);
    const double k = em / face.emHeight;
    Owned<GpPath> path = NewPath();
    if (!path || !std::isfinite(k)) return;
    path->fillMode = FillModeWinding;
    const size_t at = 16 + size_t{count} * 2;
    PointF pen{d.At<float>(at), d.At<float>(at + 4)};
    for (uint32_t i = 0; i < count; ++i) {
      if (!(options & 4)) pen = {d.At<float>(at + 8 * i), d.At<float>(at + 8 * i + 4)};
      if (!std::isfinite(pen.X) || !std::isfinite(pen.Y)) return P.Skip("EMF+ bad string");
      const GlyphOutline& g = GlyphOfIndex(face, d.At<uint16_t>(16 + 2 * i));
      for (size_t j = 0; j < g.points.size(); ++j) {
        path->points.push_back({static_cast<REAL>(pen.X + g.points[j].X * k), static_cast<REAL>(pen.Y - g.points[j].Y * k)});
        path->types.push_back(g.types[j]);
      }
      if (options & 4) pen.X += static_cast<REAL>(g.advance * k);
    }
    const Xf saved = World;
    if (d.At<uint32_t>(8) != 0 && d.Fits(at + uint64_t{count} * 8, 24)) {
      const Xf m = ReadXf(d, at + size_t{count} * 8);
      if (UsableXf(m)) World = m.Then(World);
    }
    if (!path->points.empty()) Draw([&] { GdipFillPath(G(), brush, path.get()); });
    World = saved;
  }

  // Tension, then (for open curves) the first segment and the segment count,
  // then the points.
  void Curve(uint16_t type, uint16_t flags, const Data& d) {
    const bool fill = type == 0x16, closed = type != 0x18;
    const size_t base = fill ? 4 : 0;
    const float tension = d.At<float>(base);
    const uint32_t offset = closed ? 0 : d.At<uint32_t>(4), segments = closed ? 0 : d.At<uint32_t>(8);
    const size_t countAt = closed ? base + 4 : 12;
    const uint32_t count = d.At<uint32_t>(countAt);
    std::vector<PointF> pts;
    if (!std::isfinite(tension) || !ReadPoints(d, countAt + 4, count, type == 0x18 ? (flags & 0x4000) : flags, pts))
      return P.Skip("EMF+ bad curve");
    const INT n = static_cast<INT>(pts.size());
    if (fill) {
      Owned<GpBrush> own;
      GpBrush* b = BrushFor(flags, d.At<uint32_t>(0), own);
      if (b && n >= 3)
        Draw([&] { GdipFillClosedCurve2(G(), b, pts.data(), n, tension, flags & 0x2000 ? FillModeWinding : FillModeAlternate); });
      return;
    }
    const PlusObject* pen = PenFor(flags);
    Owned<GpPath> path = NewPath();
    if (!pen || !path) return;
    if (closed && n >= 3)
      GdipAddPathClosedCurve2(path.get(), pts.data(), n, tension);
    else if (!closed && n >= 2 && segments >= 1 && uint64_t{offset} + segments < static_cast<uint64_t>(n))
      GdipAddPathCurve3(path.get(), pts.data(), n, static_cast<INT>(offset), static_cast<INT>(segments), tension);
    else
      return;
    Draw([&] { Stroke(*pen, path.get()); });
  }

  void Record(uint16_t type, uint16_t flags, const Data& d);
};

void EmfPlusPlayer::Impl::Record(uint16_t type, uint16_t flags, const Data& d) {
  const uint16_t t = type & 0x3FFF;
  switch (t) {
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
        if (Pending.empty()) PendingTotal = std::min(total, kMaxObjectBytes);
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
      Owned<GpBrush> own(f);
      GdipSetCompositingMode(G(), CompositingModeSourceCopy);
      GdipFillRectangle(G(), f, -1e6f, -1e6f, 2e6f, 2e6f);
      GdipSetCompositingMode(G(), CompositingModeSourceOver);
      break;
    }
    case 0x0A:    // fill rects
    case 0x0B: {  // draw rects
      const bool fill = t == 0x0A;
      const uint32_t count = d.At<uint32_t>(fill ? 4 : 0);
      std::vector<RectF> rects;
      if (!ReadRects(d, fill ? 8 : 4, count, flags & 0x4000, rects)) return P.Skip("EMF+ bad count");
      Owned<GpBrush> own;
      GpBrush* b = fill ? BrushFor(flags, d.At<uint32_t>(0), own) : nullptr;
      const PlusObject* pen = fill ? nullptr : PenFor(flags);
      Owned<GpPath> outline = NewPath();
      Draw([&] {
        for (const RectF& r : rects) {
          if (b) GdipFillRectangle(G(), b, r.X, r.Y, r.Width, r.Height);
          if (pen && outline) GdipAddPathRectangle(outline.get(), r.X, r.Y, r.Width, r.Height);
        }
        if (pen && outline) Stroke(*pen, outline.get());
      });
      break;
    }
    case 0x0C: {  // fill polygon
      const uint32_t count = d.At<uint32_t>(4);
      std::vector<PointF> pts;
      if (!ReadPoints(d, 8, count, flags, pts)) return P.Skip("EMF+ bad count");
      Owned<GpBrush> own;
      GpBrush* b = BrushFor(flags, d.At<uint32_t>(0), own);
      if (b && pts.size() >= 3)
        Draw([&] { GdipFillPolygon(G(), b, pts.data(), static_cast<INT>(pts.size()), FillModeAlternate); });
      break;
    }
    case 0x0D:    // draw lines
    case 0x19: {  // draw beziers
      const uint32_t count = d.At<uint32_t>(0);
      std::vector<PointF> pts;
      if (!ReadPoints(d, 4, count, flags, pts)) return P.Skip("EMF+ bad count");
      const PlusObject* pen = PenFor(flags);
      if (!pen || pts.size() < 2) break;
      GpPath* path = nullptr;
      GdipCreatePath(FillModeAlternate, &path);
      Owned<GpPath> own(path);
      if (t == 0x0D) {
        GdipAddPathLine2(path, pts.data(), static_cast<INT>(pts.size()));
        if (flags & 0x2000) GdipClosePathFigure(path);
      } else if (pts.size() >= 4) {
        GdipAddPathBeziers(path, pts.data(), static_cast<INT>((pts.size() - 1) / 3 * 3 + 1));
      }
      Draw([&] { Stroke(*pen, path); });
      break;
    }
    case 0x0E:    // fill ellipse
    case 0x0F:    // draw ellipse
    case 0x10:    // fill pie
    case 0x11:    // draw pie
    case 0x12: {  // draw arc
      const bool fill = t == 0x0E || t == 0x10;
      const bool angles = t >= 0x10;
      size_t at = fill ? 4 : 0;
      float start = 0, sweep = 0;
      if (angles) start = d.At<float>(at), sweep = d.At<float>(at + 4), at += 8;
      std::vector<RectF> rects;
      if (!ReadRects(d, at, 1, flags & 0x4000, rects) || !std::isfinite(start) || !std::isfinite(sweep))
        return P.Skip("EMF+ bad shape");
      const RectF r = rects[0];
      Owned<GpBrush> own;
      GpBrush* b = fill ? BrushFor(flags, d.At<uint32_t>(0), own) : nullptr;
      const PlusObject* pen = fill ? nullptr : PenFor(flags);
      Owned<GpPath> outline = NewPath();
      if (pen && outline) {
        if (t == 0x0F) GdipAddPathEllipse(outline.get(), r.X, r.Y, r.Width, r.Height);
        if (t == 0x11 && r.Width > 0 && r.Height > 0) GdipAddPathPie(outline.get(), r.X, r.Y, r.Width, r.Height, start, sweep);
        if (t == 0x12 && r.Width > 0 && r.Height > 0) GdipAddPathArc(outline.get(), r.X, r.Y, r.Width, r.Height, start, sweep);
      }
      Draw([&] {
        if (t == 0x0E && b) GdipFillEllipse(G(), b, r.X, r.Y, r.Width, r.Height);
        if (t == 0x10 && b && r.Width > 0 && r.Height > 0) GdipFillPie(G(), b, r.X, r.Y, r.Width, r.Height, start, sweep);
        if (pen && outline && !outline->points.empty()) Stroke(*pen, outline.get());
      });
      break;
    }
    case 0x13: {  // fill region: the brush
      PlusObject* o = Find(flags);
      if (!o || !o->Region) return P.Skip("EMF+ missing region");
      Owned<GpBrush> own;
      GpBrush* b = BrushFor(flags, d.At<uint32_t>(0), own);
      if (b) Draw([&] { GdipFillRegion(G(), b, o->Region.get()); });
      break;
    }
    case 0x14:    // fill path
    case 0x15: {  // draw path
      PlusObject* o = Find(flags);
      if (!o || !o->Path) return P.Skip("EMF+ missing path");
      GpPath* path = o->Path.get();
      if (t == 0x14) {
        Owned<GpBrush> own;
        GpBrush* b = BrushFor(flags, d.At<uint32_t>(0), own);
        if (b) Draw([&] { GdipFillPath(G(), b, path); });
      } else {
        const PlusObject* pen = PenFor(d.At<uint32_t>(0));
        if (pen) Draw([&] { Stroke(*pen, path); });
      }
      break;
    }
    case 0x16:  // fill closed curve
    case 0x17:  // draw closed curve
    case 0x18:  // draw curve
      Curve(t, flags, d);
      break;
    case 0x1A:  // draw image
    case 0x1B:  // draw image points
      DrawImage(t, flags, d);
      break;
    case 0x1C: DrawString(flags, d); break;
    case 0x36: DrawDriverString(flags, d); break;
    case 0x25:  // save
    case 0x28:  // begin container (no parameters)
      SaveState(d.At<uint32_t>(0));
      if (t == 0x28) Base = World.Then(Base), World = Xf{};
      break;
    case 0x27: {  // begin container: destination, source, index
      SaveState(d.At<uint32_t>(32));
      // The container maps its source rectangle onto the destination in
      // the current world space; drawing inside starts from identity.
      const RectF dst{d.At<float>(0), d.At<float>(4), d.At<float>(8), d.At<float>(12)};
      const RectF src{d.At<float>(16), d.At<float>(20), d.At<float>(24), d.At<float>(28)};
      Xf c;
      if (src.Width != 0 && src.Height != 0 && std::isfinite(dst.Width / src.Width) &&
          std::isfinite(dst.Height / src.Height)) {
        const Xf m{dst.Width / src.Width, 0, 0, dst.Height / src.Height, dst.X - src.X * dst.Width / src.Width,
                   dst.Y - src.Y * dst.Height / src.Height};
        if (UsableXf(m)) c = m;
      }
      Base = c.Then(World).Then(Base), World = Xf{};
      break;
    }
    case 0x26:  // restore
    case 0x29:  // end container
      RestoreState(d.At<uint32_t>(0));
      break;
    case 0x2A: {  // set world transform
      const Xf w = ReadXf(d, 0);
      if (UsableXf(w)) World = w;
      break;
    }
    case 0x2B: World = Xf{}; break;
    case 0x2C:    // multiply: flag 0x2000 appends
    case 0x2D:    // translate
    case 0x2E:    // scale
    case 0x2F: {  // rotate
      Xf w;
      if (t == 0x2C) w = ReadXf(d, 0);
      if (t == 0x2D) w = Xf{1, 0, 0, 1, d.At<float>(0), d.At<float>(4)};
      if (t == 0x2E) w = Xf{d.At<float>(0), 0, 0, d.At<float>(4), 0, 0};
      if (t == 0x2F) {
        const double a = d.At<float>(0) * 3.14159265358979323846 / 180;
        if (!std::isfinite(a)) break;
        w = Xf{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0};
      }
      if (UsableXf(w)) World = (flags & 0x2000) ? World.Then(w) : w.Then(World);
      break;
    }
    case 0x30: {  // page transform: unit in the flags, scale
      const float s = d.At<float>(0);
      PageUnit = flags & 0xFF;
      PageScale = std::isfinite(s) && s > 0 ? s : 1;
      break;
    }
    case 0x31:
      Clip.reset();
      GdipResetClip(G());
      break;
    case 0x32: {  // clip rectangle
      std::vector<RectF> r;
      if (!ReadRects(d, 0, 1, false, r)) return P.Skip("EMF+ bad clip");
      const CombineMode mode = static_cast<CombineMode>(std::min((flags >> 8) & 0x0F, 5));
      ChangeClip([&] { GdipSetClipRect(G(), r[0].X, r[0].Y, r[0].Width, r[0].Height, mode); });
      break;
    }
    case 0x33:    // clip path
    case 0x34: {  // clip region
      PlusObject* o = Find(flags);
      const CombineMode mode = static_cast<CombineMode>(std::min((flags >> 8) & 0x0F, 5));
      if (t == 0x33 && (!o || !o->Path)) return P.Skip("EMF+ missing path");
      if (t == 0x34 && (!o || !o->Region)) return P.Skip("EMF+ missing region");
      ChangeClip([&] {
        if (t == 0x33)
          GdipSetClipPath(G(), o->Path.get(), mode);
        else
          GdipSetClipRegion(G(), o->Region.get(), mode);
      });
      break;
    }
    case 0x35: {  // offset clip
      const float dx = d.At<float>(0), dy = d.At<float>(4);
      if (std::isfinite(dx) && std::isfinite(dy)) ChangeClip([&] { GdipTranslateClip(G(), dx, dy); });
      break;
    }
    case 0x21:  // interpolation mode
      if ((flags & 0xFF) <= InterpolationModeHighQualityBicubic) {
        Interpolation = static_cast<InterpolationMode>(flags & 0xFF);
        GdipSetInterpolationMode(G(), Interpolation);
      }
      break;
    case 0x1D: case 0x1E: case 0x1F: case 0x20: case 0x22: case 0x23: case 0x24:
      // Rendering origin, anti-aliasing, text, pixel offset and compositing
      // settings: the player's own apply (pixel centres as GDI has them,
      // where the picture's GDI records and other readers put them too).
      break;
    default: P.Skip(EmfPlusRecordName(type | 0x4000).c_str()); break;
  }
}

EmfPlusPlayer::EmfPlusPlayer(EmfPlayer& player) : FImpl(std::make_unique<Impl>(player)) {}
EmfPlusPlayer::~EmfPlusPlayer() = default;

bool EmfPlusPlayer::PlayComment(const uint8_t* data, uint32_t size) {
  // The graphics may have been made anew since the last comment (GDI
  // records drew on the device): the records' clip and modes go back on
  // it, and the GDI records' modes are put back after the comment.
  GpGraphics* g = FImpl->G();
  if (!g) return false;
  InterpolationMode gdiInterpolation = InterpolationModeDefault;
  GdipGetInterpolationMode(g, &gdiInterpolation);
  GdipSetInterpolationMode(g, FImpl->Interpolation);
  FImpl->RestoreClip();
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
  if ((g = FImpl->G()) != nullptr) GdipSetInterpolationMode(g, gdiInterpolation);
  return getDC;
}

}  // namespace qb::metafile

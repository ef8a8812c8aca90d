// GDI+ drawing on a metafile DC, recorded as a dual metafile: each fill,
// stroke, text run, image and clear becomes EMF+ records (in EMF+ comments)
// followed by GDI records that draw the same for readers without EMF+.
//
// EMF+ geometry is written in world units under an EMF+ world transform
// that maps them to the metafile DC's device units (the graphics' world,
// page and pixel-offset transforms); the GDI fallback is in device units.
// Solid fills and strokes are vector records in both forms (a translucent
// one's GDI form blends its colour inside the path as clip, GDI having no
// alpha in its fills); the GDI
// form of a stroke is the fill of its outline, widened by the GDI+
// stand-in's own widener, so dashes, caps and joins come out as drawn on
// pixels. Fills with gradient, hatch or texture brushes are rendered by
// the GDI+ stand-in into a bitmap of their bounds (at most kMaxRasterPixels)
// and recorded as an image, and so are winding fills and clips whose
// even-odd fill would differ (EMF+ paths have no fill mode). Clip paths are
// written before each drawing.
//
// Images are EMF+ image objects holding PNG data (a compressed bitmap: the
// form that every EMF+ reader decodes, LibreOffice's included, which draws
// no raw pixel bitmaps), drawn by EmfPlusDrawImagePoints at their device
// place; their GDI fallback is an EMR_ALPHABLEND of the pixels, reduced to
// the device resolution they cover (GDI keeps them uncompressed).
#include <uemf.h>
#include <upmf.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/gdiplus/GdipInternal.h"
#include "platform/metafile/MetafileInternal.h"
#include "platform/vcl/PngCodec.h"

namespace qb::gdiplus {

namespace {

using metafile::EmfPlusRecord;
using metafile::MetafileDC;

constexpr uint32_t kEmfPlusVersion = 0xDBC01002u;
// Largest raster a brush fill is rendered into, and largest GDI fallback
// bitmap of an image.
constexpr int64_t kMaxRasterPixels = int64_t{1024} * 1024;
constexpr int64_t kMaxFallbackPixels = int64_t{1024} * 1024;
// The GDI copy of a rendered brush fill or stroke (gradients, hatches,
// textures: smooth or repeating content) is kept at half the device
// resolution it covers, a quarter of the uncompressed bytes; images keep
// theirs.
constexpr double kRenderedFallbackShare = 0.25;
// GDI fallback coordinates are written in 1/16 device units.
constexpr int kSub = 16;
constexpr uint8_t kPathObject = 0, kClipObject = 1, kPenObject = 2, kImageObject = 3;
// EMF+ object records carry at most this many data bytes; larger objects
// are split into continued records.
constexpr size_t kMaxObjectChunk = 32768;
constexpr uint32_t kPixelFormat32bppARGB = 0x0026200A;

uint32_t F32(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

U_COLORREF Cref(ARGB c) {
  const uint32_t v = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
  U_COLORREF u;
  std::memcpy(&u, &v, 4);
  return u;
}

// A premultiplied 32-bit picture placed at (X, Y) of the device with the
// given device size (Width/Height pixels stretched over W x H).
struct Raster {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;  // top-down
  double X = 0, Y = 0, W = 0, H = 0;
  bool Clipped = false;  // rendered under the graphics' clip already
};

class Recorder final : public GpRecorder {
public:
  explicit Recorder(HDC dc) : FDC(dc) {}

  Status Fill(GpGraphics& g, const GpBrush& brush, const GpPath& path) override {
    const cairo_matrix_t m = g.DeviceMatrix();
    GpPath dev = path;
    TransformPoints(m, dev.points);
    const BrushImpl* b = Impl(&brush);
    if (brush.Type == BrushTypeSolidColor && !FillRuleMatters(dev) && !ClipRuleMatters(g)) {
      const ARGB c = b->Color();
      if ((c >> 24) == 0) return Ok;
      WriteClip(g);
      Emit(PathObject(kPathObject, path));
      Emit(EmfPlusRecord(U_PMR_RECFLAG | U_PMR_FILLPATH, 0x8000 | kPathObject, {c}));
      EndClip(g);
      return (c >> 24) == 255 ? FallbackFill(g, dev, c) : FallbackTranslucentFill(g, dev, c);
    }
    Raster r;
    if (RenderFill(g, brush, path, r)) RecordRaster(g, r, kRenderedFallbackShare);
    return Ok;
  }

  Status Stroke(GpGraphics& g, const GpPen& pen, const GpPath& path) override {
    // The outline of the stroke in device units.
    GpPen* widePen = nullptr;
    if (GdipClonePen(const_cast<GpPen*>(&pen), &widePen) != Ok || !widePen) return OutOfMemory;
    const cairo_matrix_t m = g.DeviceMatrix();
    if (pen.width <= 0) {
      // A hairline is one device pixel wide.
      const double scale = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
      GdipSetPenWidth(widePen, static_cast<REAL>(scale > 0 ? 1 / scale : 1));
    }
    GpPath outline = path;
    GpMatrix matrix{m};
    const Status s = GdipWidenPath(&outline, widePen, &matrix, 0.25f);
    if (s != Ok || outline.points.empty()) {
      GdipDeletePen(widePen);
      return Ok;
    }
    outline.fillMode = FillModeWinding;
    // The outline is in device units already: filled under the identity.
    Status result = Ok;
    const GpBrush* brush = pen.brush.get();
    if (brush && brush->Type == BrushTypeSolidColor && !ClipRuleMatters(g)) {
      const ARGB c = Impl(brush)->Color();
      if ((c >> 24) != 0) {
        WriteClip(g);
        Emit(PathObject(kPathObject, path));
        Emit(PenObject(kPenObject, pen, c));
        Emit(EmfPlusRecord(U_PMR_RECFLAG | U_PMR_DRAWPATH, kPathObject, {kPenObject}));
        EndClip(g);
        if ((c >> 24) != 255) result = FallbackTranslucentFill(g, outline, c);
        else if (!FallbackPenStroke(g, pen, path, outline, c)) result = FallbackFill(g, outline, c);
      }
    } else if (brush) {
      Raster r;
      if (RenderStroke(g, pen, path, r)) RecordRaster(g, r, kRenderedFallbackShare);
    }
    GdipDeletePen(widePen);
    return result;
  }

  Status Image(GpGraphics& g, const GpBitmapImpl& image, const PointF* points, double sx, double sy, double sw,
               double sh, const GpImageAttributes* attributes) override {
    const cairo_matrix_t m = g.DeviceMatrix();
    PointF p[3] = {points[0], points[1], points[2]};
    std::vector<PointF> pts(p, p + 3);
    TransformPoints(m, pts);
    const bool axisAligned = pts[0].Y == pts[1].Y && pts[0].X == pts[2].X && sw > 0 && sh > 0;
    double alpha = 1;
    cairo_surface_t* src = AdjustedSurface(image, attributes, &alpha);
    Raster r;
    if (axisAligned && alpha == 1) {
      // The source pixels themselves, stretched by the readers.
      const int x0 = std::clamp(static_cast<int>(std::floor(sx)), 0, image.Width());
      const int y0 = std::clamp(static_cast<int>(std::floor(sy)), 0, image.Height());
      const int x1 = std::clamp(static_cast<int>(std::ceil(sx + sw)), 0, image.Width());
      const int y1 = std::clamp(static_cast<int>(std::ceil(sy + sh)), 0, image.Height());
      if (x1 > x0 && y1 > y0) {
        cairo_surface_flush(src);
        const uint8_t* data = cairo_image_surface_get_data(src);
        const int stride = cairo_image_surface_get_stride(src);
        const bool opaque = cairo_image_surface_get_format(src) == CAIRO_FORMAT_RGB24;
        r.Width = x1 - x0, r.Height = y1 - y0;
        r.Pixels.resize(static_cast<size_t>(r.Width) * r.Height);
        for (int y = 0; y < r.Height; ++y)
          for (int x = 0; x < r.Width; ++x) {
            uint32_t v;
            std::memcpy(&v, data + static_cast<size_t>(y + y0) * stride + 4 * (x + x0), 4);
            r.Pixels[static_cast<size_t>(y) * r.Width + x] = opaque ? v | 0xFF000000u : v;
          }
        const double kx = (pts[1].X - pts[0].X) / sw, ky = (pts[2].Y - pts[0].Y) / sh;
        r.X = pts[0].X + (x0 - sx) * kx, r.Y = pts[0].Y + (y0 - sy) * ky;
        r.W = r.Width * kx, r.H = r.Height * ky;
      }
      cairo_surface_destroy(src);
      if (!r.Pixels.empty()) RecordRaster(g, r);
      return Ok;
    }
    cairo_surface_destroy(src);
    // Rotated, sheared or faded images: drawn by the stand-in into a bitmap
    // of their device bounds.
    GpPath box;
    const PointF p3{pts[1].X + pts[2].X - pts[0].X, pts[1].Y + pts[2].Y - pts[0].Y};
    box.StartAt(pts[0]);
    box.LineTo(pts[1]);
    box.LineTo(p3);
    box.LineTo(pts[2]);
    box.CloseFigure();
    if (!PrepareRaster(g, box, r)) return Ok;
    if (!DrawIntoRaster(g, r, [&](GpGraphics* tg) {
          tg->s.interpolation = g.s.interpolation;
          GdipDrawImagePointsRect(tg, const_cast<GpBitmapImpl*>(&image), points, 3, static_cast<REAL>(sx),
                                  static_cast<REAL>(sy), static_cast<REAL>(sw), static_cast<REAL>(sh), UnitPixel,
                                  attributes, nullptr, nullptr);
        }))
      return Ok;
    RecordRaster(g, r);
    return Ok;
  }

  Status Clear(GpGraphics& g, ARGB color) override {
    Emit(EmfPlusRecord(U_PMR_RECFLAG | U_PMR_CLEAR, 0, {color}));
    GpPath all;
    AddRectangleFigure(all, 0, 0, static_cast<REAL>(g.width), static_cast<REAL>(g.height));
    if ((color >> 24) == 255) return FallbackFill(g, all, color);
    return Ok;
  }

private:
  MetafileDC* DC() const { return metafile::LookupMetafileDC(FDC); }

  // Whether a winding (nonzero) device path covers other pixels than the
  // same path filled alternate (even-odd): EMF+ paths carry no fill mode and
  // readers fill them alternate, so such a fill or clip is recorded as the
  // stand-in's rendering instead. Tested on a mask of at most 128 pixels a
  // side over the path's bounds.
  static bool FillRuleMatters(const GpPath& dev) {
    if (dev.fillMode != FillModeWinding || dev.points.size() < 4) return false;
    const RectF b = PointBounds(dev.points, nullptr);
    if (!(b.Width > 0) || !(b.Height > 0) || !std::isfinite(b.Width) || !std::isfinite(b.Height)) return false;
    const double k = 128 / std::max(b.Width, b.Height);
    const int w = std::max(1, static_cast<int>(std::ceil(b.Width * k))), h = std::max(1, static_cast<int>(std::ceil(b.Height * k)));
    cairo_matrix_t m;
    cairo_matrix_init(&m, k, 0, 0, k, -b.X * k, -b.Y * k);
    std::vector<uint8_t> cover[2];
    const cairo_fill_rule_t rules[2] = {CAIRO_FILL_RULE_WINDING, CAIRO_FILL_RULE_EVEN_ODD};
    for (int i = 0; i < 2; ++i) {
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
      cairo_t* cr = cairo_create(s);
      cairo_set_matrix(cr, &m);
      AppendPath(cr, dev);
      cairo_set_fill_rule(cr, rules[i]);
      cairo_fill(cr);
      cairo_destroy(cr);
      cairo_surface_flush(s);
      const uint8_t* d = cairo_image_surface_get_data(s);
      const int stride = cairo_image_surface_get_stride(s);
      for (int y = 0; y < h; ++y) cover[i].insert(cover[i].end(), d + static_cast<size_t>(y) * stride, d + static_cast<size_t>(y) * stride + w);
      cairo_surface_destroy(s);
    }
    for (size_t i = 0; i < cover[0].size(); ++i)
      if (std::abs(int(cover[0][i]) - int(cover[1][i])) > 64) return true;
    return false;
  }
  static bool ClipRuleMatters(const GpGraphics& g) {
    return std::any_of(g.s.clip.begin(), g.s.clip.end(), [](const auto& c) { return FillRuleMatters(*c); });
  }

  void Emit(const std::vector<uint8_t>& records) {
    if (MetafileDC* dc = DC()) dc->AddEmfPlusRecords(static_cast<gdi::UINT>(records.size()), records.data());
  }

  // EmfPlusObject holding a path of float points (no compression).
  static std::vector<uint8_t> PathObject(uint8_t id, const GpPath& p) {
    std::vector<uint32_t> d{kEmfPlusVersion, static_cast<uint32_t>(p.points.size()), 0};
    for (const PointF& q : p.points) d.push_back(F32(q.X)), d.push_back(F32(q.Y));
    std::vector<uint8_t> types(p.types.begin(), p.types.end());
    types.resize((types.size() + 3) / 4 * 4, 0);
    for (size_t i = 0; i < types.size(); i += 4) {
      uint32_t w;
      std::memcpy(&w, types.data() + i, 4);
      d.push_back(w);
    }
    return EmfPlusRecord(U_PMR_RECFLAG | U_PMR_OBJECT, static_cast<uint16_t>((3 << 8) | id), d);
  }

  // EmfPlusPen of a solid colour: width in world units, caps, join, miter
  // limit and dashes.
  static std::vector<uint8_t> PenObject(uint8_t id, const GpPen& pen, ARGB color) {
    uint32_t flags = 0x0002 | 0x0004 | 0x0008 | 0x0010;  // start cap, end cap, join, miter limit
    std::vector<uint32_t> opt{static_cast<uint32_t>(pen.startCap), static_cast<uint32_t>(pen.endCap),
                              static_cast<uint32_t>(pen.lineJoin), F32(pen.miterLimit)};
    if (pen.dashStyle != DashStyleSolid && !pen.dashes.empty()) {
      // Line style custom with the dash lengths (in pen widths), cap and offset.
      flags |= 0x0020 | 0x0040 | 0x0080 | 0x0100;
      opt.push_back(5 /* DashStyleCustom */);
      opt.push_back(static_cast<uint32_t>(pen.dashCap));
      opt.push_back(F32(pen.dashOffset));
      opt.push_back(static_cast<uint32_t>(pen.dashes.size()));
      for (REAL d : pen.dashes) opt.push_back(F32(d));
    }
    std::vector<uint32_t> d{kEmfPlusVersion, 0, flags, 0 /* UnitWorld */, F32(pen.width)};
    d.insert(d.end(), opt.begin(), opt.end());
    // The pen's brush: EmfPlusBrush of a solid colour.
    d.push_back(kEmfPlusVersion), d.push_back(0), d.push_back(color);
    return EmfPlusRecord(U_PMR_RECFLAG | U_PMR_OBJECT, static_cast<uint16_t>((2 << 8) | id), d);
  }

  static std::vector<uint8_t> WorldTransform(const cairo_matrix_t& m) {
    return EmfPlusRecord(U_PMR_RECFLAG | U_PMR_SETWORLDTRANSFORM, 0,
                         {F32(static_cast<float>(m.xx)), F32(static_cast<float>(m.yx)), F32(static_cast<float>(m.xy)),
                          F32(static_cast<float>(m.yy)), F32(static_cast<float>(m.x0)), F32(static_cast<float>(m.y0))});
  }

  // The clip paths of the graphics (device space) as EMF+ clip records,
  // then the world transform of what follows.
  void WriteClip(const GpGraphics& g, bool deviceUnits = false) {
    if (!g.s.clip.empty()) Emit(WorldTransform(IdentityMatrix()));
    bool first = true;
    for (const auto& c : g.s.clip) {
      Emit(PathObject(kClipObject, *c));
      const uint16_t mode = first ? 0 /* replace */ : 1 /* intersect */;
      Emit(EmfPlusRecord(U_PMR_RECFLAG | U_PMR_SETCLIPPATH, static_cast<uint16_t>((mode << 8) | kClipObject), {}));
      first = false;
    }
    Emit(WorldTransform(deviceUnits ? IdentityMatrix() : g.DeviceMatrix()));
  }
  void EndClip(const GpGraphics& g) {
    if (!g.s.clip.empty()) Emit(EmfPlusRecord(U_PMR_RECFLAG | U_PMR_RESETCLIP, 0, {}));
  }

  // ---- GDI fallback
  // A path of device points as a GDI path bracket (in 1/`units` device
  // units, 1/16 by default).
  void GdiPath(MetafileDC& dc, const GpPath& p, double units = kSub) {
    const U_RECTL none{0, 0, -1, -1};
    dc.Record(U_EMRBEGINPATH_set());
    auto pt = [units](PointF q) {
      auto c = [units](double v) { return static_cast<int32_t>(std::clamp(std::lround(v * units), -(1L << 30), 1L << 30)); };
      return U_POINTL{c(q.X), c(q.Y)};
    };
    size_t i = 0;
    const size_t n = p.points.size();
    while (i < n) {
      dc.Record(U_EMRMOVETOEX_set(pt(p.points[i])));
      bool closed = (p.types[i] & PathPointTypeCloseSubpath) != 0;
      ++i;
      while (i < n && (p.types[i] & PathPointTypePathTypeMask) != PathPointTypeStart) {
        const BYTE kind = p.types[i] & PathPointTypePathTypeMask;
        std::vector<U_POINTL> run;
        while (i < n && (p.types[i] & PathPointTypePathTypeMask) == kind) {
          run.push_back(pt(p.points[i]));
          closed = (p.types[i] & PathPointTypeCloseSubpath) != 0;
          ++i;
          if (closed) break;
        }
        if (kind == PathPointTypeBezier) {
          run.resize(run.size() / 3 * 3);
          if (!run.empty()) dc.Record(U_EMRPOLYBEZIERTO_set(none, static_cast<uint32_t>(run.size()), run.data()));
        } else {
          dc.Record(U_EMRPOLYLINETO_set(none, static_cast<uint32_t>(run.size()), run.data()));
        }
        if (closed) break;
      }
      if (closed) dc.Record(U_EMRCLOSEFIGURE_set());
    }
    dc.Record(U_EMRENDPATH_set());
  }

  // Opens the fallback bracket: saved state, the 1/16 transform, the clip
  // (unless what follows is clipped already).
  void BeginGdi(MetafileDC& dc, const GpGraphics& g, bool withClip = true) {
    dc.BeginFallback();
    dc.Record(U_EMRSAVEDC_set());
    for (const auto& c : g.s.clip) {
      if (!withClip) break;
      SubUnits(dc, true);
      GdiPath(dc, *c);
      SubUnits(dc, false);
      dc.Record(U_EMRSETPOLYFILLMODE_set(c->fillMode == FillModeWinding ? U_WINDING : U_ALTERNATE));
      dc.Record(U_EMRSELECTCLIPPATH_set(U_RGN_AND));
    }
  }
  void EndGdi(MetafileDC& dc) {
    dc.Record(U_EMRRESTOREDC_set(-1));
    dc.EndFallback();
  }
  static void SubUnits(MetafileDC& dc, bool on) {
    dc.Record(U_EMRMODIFYWORLDTRANSFORM_set(on ? xform_set(static_cast<float>(1.0 / kSub), 0, 0, static_cast<float>(1.0 / kSub), 0, 0)
                                               : xform_set(1, 0, 0, 1, 0, 0),
                                            on ? U_MWT_LEFTMULTIPLY : U_MWT_IDENTITY));
  }

  Status FallbackFill(const GpGraphics& g, const GpPath& dev, ARGB color) {
    MetafileDC* dc = DC();
    if (!dc) return Ok;
    BeginGdi(*dc, g);
    const uint32_t brush = dc->Writer().NewHandle();
    if (brush) {
      dc->Record(U_EMRCREATEBRUSHINDIRECT_set(brush, logbrush_set(U_BS_SOLID, Cref(color), 0)));
      dc->Record(U_EMRSELECTOBJECT_set(brush));
    }
    dc->Record(U_EMRSELECTOBJECT_set(U_STOCK_OBJECT | U_NULL_PEN));
    dc->Record(U_EMRSETPOLYFILLMODE_set(dev.fillMode == FillModeWinding ? U_WINDING : U_ALTERNATE));
    SubUnits(*dc, true);
    GdiPath(*dc, dev);
    const RectF b = PointBounds(dev.points, nullptr);
    auto c = [](double v) { return static_cast<int32_t>(std::clamp<double>(v, -(1 << 30), 1 << 30)); };
    dc->Record(U_EMRFILLPATH_set(U_RECTL{c(std::floor(b.X)), c(std::floor(b.Y)), c(std::ceil(b.X + b.Width)),
                                         c(std::ceil(b.Y + b.Height))}));
    dc->Writer().AddBounds(c(std::floor(b.X)), c(std::floor(b.Y)), c(std::ceil(b.X + b.Width)), c(std::ceil(b.Y + b.Height)));
    EndGdi(*dc);
    if (brush) {
      dc->Record(U_EMRDELETEOBJECT_set(brush));
      dc->Writer().FreeHandle(brush);
    }
    return Ok;
  }

  // The GDI form of an opaque, undashed stroke: the path stroked by a
  // geometric pen of the same width, caps and join. (Its filled outline
  // overlaps itself at joins, which readers that fill paths even-odd, as
  // LibreOffice does, show as holes.) In whole device units: readers differ
  // on whether a world transform scales pen widths. False when no GDI pen
  // draws it: a sheared or unevenly scaled world, cap kinds GDI lacks, pen
  // transforms.
  bool FallbackPenStroke(const GpGraphics& g, const GpPen& pen, const GpPath& path, const GpPath& outline, ARGB color) {
    MetafileDC* dc = DC();
    if (!dc || pen.dashStyle != DashStyleSolid || pen.startCap != pen.endCap ||
        pen.alignment != PenAlignmentCenter || (pen.unit != UnitWorld && pen.unit != UnitPixel) ||
        !IsIdentity(pen.transform))
      return false;
    const cairo_matrix_t m = g.DeviceMatrix();
    const double sx = std::hypot(m.xx, m.yx), sy = std::hypot(m.xy, m.yy);
    if (!(sx > 0) || std::fabs(sx - sy) > 1e-4 * sx || std::fabs(m.xx * m.xy + m.yx * m.yy) > 1e-4 * sx * sy)
      return false;
    uint32_t cap = 0, join = 0;
    switch (pen.startCap) {
      case LineCapFlat: cap = U_PS_ENDCAP_FLAT; break;
      case LineCapSquare: cap = U_PS_ENDCAP_SQUARE; break;
      case LineCapRound: cap = U_PS_ENDCAP_ROUND; break;
      default: return false;
    }
    switch (pen.lineJoin) {
      case LineJoinMiter:
      case LineJoinMiterClipped: join = U_PS_JOIN_MITER; break;
      case LineJoinBevel: join = U_PS_JOIN_BEVEL; break;
      case LineJoinRound: join = U_PS_JOIN_ROUND; break;
      default: return false;
    }
    const double width = pen.width > 0 ? pen.width * sx : 1;  // a hairline is one device pixel
    const uint32_t deviceWidth = static_cast<uint32_t>(std::clamp<double>(std::lround(width), 1, 1 << 24));
    const uint32_t index = dc->Writer().NewHandle();
    if (!index) return false;
    GpPath dev = path;
    TransformPoints(m, dev.points);
    BeginGdi(*dc, g);
    PU_EXTLOGPEN elp = extlogpen_set(U_PS_GEOMETRIC | U_PS_SOLID | cap | join, deviceWidth, U_BS_SOLID, Cref(color), 0,
                                     0, nullptr);
    dc->Record(U_EMREXTCREATEPEN_set(index, nullptr, 0, nullptr, elp));
    std::free(elp);
    dc->Record(U_EMRSELECTOBJECT_set(index));
    dc->Record(U_EMRSELECTOBJECT_set(U_STOCK_OBJECT | U_NULL_BRUSH));
    dc->Record(U_EMRSETMITERLIMIT_set(static_cast<uint32_t>(std::clamp<double>(std::lround(pen.miterLimit), 1, 1000))));
    GdiPath(*dc, dev, 1);
    const RectF b = PointBounds(outline.points, nullptr);
    auto c = [](double v) { return static_cast<int32_t>(std::clamp<double>(v, -(1 << 30), 1 << 30)); };
    const U_RECTL box{c(std::floor(b.X)), c(std::floor(b.Y)), c(std::ceil(b.X + b.Width)), c(std::ceil(b.Y + b.Height))};
    dc->Record(U_EMRSTROKEPATH_set(box));
    dc->Writer().AddBounds(box.left, box.top, box.right, box.bottom);
    EndGdi(*dc);
    dc->Record(U_EMRDELETEOBJECT_set(index));
    dc->Writer().FreeHandle(index);
    return true;
  }

  // A translucent colour: the path as clip, and one pixel of the colour
  // stretched over its bounds by EMR_ALPHABLEND with the colour's alpha as
  // constant alpha. Without per-pixel alpha there is no premultiplied
  // source, which some readers (LibreOffice) take for straight alpha.
  Status FallbackTranslucentFill(const GpGraphics& g, const GpPath& dev, ARGB color) {
    MetafileDC* dc = DC();
    if (!dc || dev.points.empty()) return Ok;
    const RectF b = PointBounds(dev.points, nullptr);
    auto s = [](double v) { return static_cast<int>(std::clamp<double>(std::lround(v * kSub), -(1 << 30), 1 << 30)); };
    const int x0 = s(std::floor(b.X)), y0 = s(std::floor(b.Y));
    const int x1 = s(std::ceil(b.X + b.Width)), y1 = s(std::ceil(b.Y + b.Height));
    if (x1 <= x0 || y1 <= y0) return Ok;
    gdi::BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 1;
    bi.bmiHeader.biHeight = 1;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    gdi::HBITMAP bmp = gdi::CreateDIBSection(nullptr, &bi, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp) return Ok;
    const uint32_t px = (color & 0xFFFFFFu) | 0xFF000000u;
    std::memcpy(bits, &px, 4);
    gdi::HDC mem = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ old = gdi::SelectObject(mem, bmp);
    BeginGdi(*dc, g);
    SubUnits(*dc, true);
    GdiPath(*dc, dev);
    dc->Record(U_EMRSETPOLYFILLMODE_set(dev.fillMode == FillModeWinding ? U_WINDING : U_ALTERNATE));
    dc->Record(U_EMRSELECTCLIPPATH_set(U_RGN_AND));
    dc->Record(U_EMRSETSTRETCHBLTMODE_set(U_COLORONCOLOR));
    dc->SetSubUnits(kSub);
    const gdi::BLENDFUNCTION blend{gdi::AC_SRC_OVER, 0, static_cast<gdi::BYTE>(color >> 24), 0};
    gdi::AlphaBlend(FDC, x0, y0, x1 - x0, y1 - y0, mem, 0, 0, 1, 1, blend);
    dc->SetSubUnits(1);
    EndGdi(*dc);
    gdi::SelectObject(mem, old);
    gdi::DeleteDC(mem);
    gdi::DeleteObject(bmp);
    return Ok;
  }

  // An alpha-blended bitmap (through a memory DC, which the metafile DC
  // records as EMR_ALPHABLEND).
  void FallbackImage(const GpGraphics& g, const Raster& r) {
    MetafileDC* dc = DC();
    if (!dc || r.Pixels.empty() || dc->EmfPlusOnly()) return;
    gdi::BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = r.Width;
    bi.bmiHeader.biHeight = -r.Height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    gdi::HBITMAP bmp = gdi::CreateDIBSection(nullptr, &bi, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp) return;
    std::memcpy(bits, r.Pixels.data(), r.Pixels.size() * 4);
    gdi::HDC mem = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ old = gdi::SelectObject(mem, bmp);
    BeginGdi(*dc, g, !r.Clipped);
    dc->Record(U_EMRSETSTRETCHBLTMODE_set(g.s.interpolation == InterpolationModeNearestNeighbor ? U_COLORONCOLOR
                                                                                             : U_HALFTONE));
    SubUnits(*dc, true);
    dc->SetSubUnits(kSub);
    const gdi::BLENDFUNCTION blend{gdi::AC_SRC_OVER, 0, 255, gdi::AC_SRC_ALPHA};
    auto s = [](double v) { return static_cast<int>(std::clamp<double>(std::lround(v * kSub), -(1 << 30), 1 << 30)); };
    gdi::AlphaBlend(FDC, s(r.X), s(r.Y), s(r.X + r.W) - s(r.X), s(r.Y + r.H) - s(r.Y), mem, 0, 0, r.Width, r.Height,
                    blend);
    dc->SetSubUnits(1);
    EndGdi(*dc);
    gdi::SelectObject(mem, old);
    gdi::DeleteDC(mem);
    gdi::DeleteObject(bmp);
  }

  // A raster as an EMF+ image drawn at its device place (under the clip
  // unless it is clipped already), with the graphics' interpolation, then
  // its GDI fallback (at `fallbackShare` of the device pixels it covers).
  void RecordRaster(const GpGraphics& g, const Raster& r, double fallbackShare = 1) {
    if (r.Pixels.empty()) return;
    const std::vector<uint8_t> png = EncodeRaster(r);
    if (!png.empty()) {
      if (r.Clipped) Emit(WorldTransform(IdentityMatrix()));
      else WriteClip(g, true);
      Emit(EmfPlusRecord(U_PMR_RECFLAG | U_PMR_SETINTERPOLATIONMODE,
                         static_cast<uint16_t>(std::clamp<int>(g.s.interpolation, 0, InterpolationModeHighQualityBicubic)),
                         {}));
      EmitObject(5, kImageObject, ImageData(r, png));
      Emit(EmfPlusRecord(U_PMR_RECFLAG | U_PMR_DRAWIMAGEPOINTS, kImageObject,
                         {0 /* no image attributes */, 2 /* UnitPixel */, F32(0), F32(0), F32(float(r.Width)),
                          F32(float(r.Height)), 3, F32(float(r.X)), F32(float(r.Y)), F32(float(r.X + r.W)),
                          F32(float(r.Y)), F32(float(r.X)), F32(float(r.Y + r.H))}));
      if (!r.Clipped) EndClip(g);
    }
    FallbackImage(g, Reduced(r, fallbackShare));
  }

  // The raster's straight-alpha pixels as PNG (RGB when opaque).
  static std::vector<uint8_t> EncodeRaster(const Raster& r) {
    TPngData png;
    const bool opaque =
        std::all_of(r.Pixels.begin(), r.Pixels.end(), [](uint32_t v) { return (v >> 24) == 255; });
    png.Header.Width = r.Width, png.Header.Height = r.Height, png.Header.BitDepth = 8;
    png.Header.ColorType = opaque ? COLOR_RGB : COLOR_RGBALPHA;
    png.CompressionLevel = 6;
    try {
      png.Image.Allocate(r.Width, r.Height, 24, "EMF+ image");
      if (!opaque) png.Alpha.resize(static_cast<size_t>(r.Width) * r.Height);
      for (int y = 0; y < r.Height; ++y) {
        uint8_t* row = png.Image.Row(y);
        for (int x = 0; x < r.Width; ++x) {
          const uint32_t v = r.Pixels[static_cast<size_t>(y) * r.Width + x];
          const unsigned a = v >> 24;
          row[3 * x] = UnpremultiplyChannel(v & 0xFF, a);
          row[3 * x + 1] = UnpremultiplyChannel((v >> 8) & 0xFF, a);
          row[3 * x + 2] = UnpremultiplyChannel((v >> 16) & 0xFF, a);
          if (!opaque) png.Alpha[static_cast<size_t>(y) * r.Width + x] = static_cast<uint8_t>(a);
        }
      }
      TMemoryStream out;
      EncodePng(png, out);
      return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
    } catch (const Exception&) {
      return {};
    }
  }

  // EmfPlusImage of a compressed bitmap: version, type bitmap, then width,
  // height, stride and pixel format of the decoded picture, type compressed,
  // and the PNG bytes.
  static std::vector<uint8_t> ImageData(const Raster& r, const std::vector<uint8_t>& png) {
    const uint32_t head[7] = {kEmfPlusVersion, 1, static_cast<uint32_t>(r.Width), static_cast<uint32_t>(r.Height),
                              static_cast<uint32_t>(r.Width) * 4, kPixelFormat32bppARGB, 1};
    std::vector<uint8_t> d(sizeof(head));
    std::memcpy(d.data(), head, sizeof(head));
    d.insert(d.end(), png.begin(), png.end());
    d.resize((d.size() + 3) / 4 * 4, 0);
    return d;
  }

  // An EMF+ object of `type` from its data: one record, or continued
  // records (each starting with the object's total size) when it is large.
  void EmitObject(uint8_t type, uint8_t id, const std::vector<uint8_t>& data) {
    const uint16_t flags = static_cast<uint16_t>((type << 8) | id);
    auto record = [&](uint16_t f, const uint8_t* p, size_t n, bool total) {
      const size_t payload = n + (total ? 4 : 0);
      std::vector<uint8_t> rec(12 + payload);
      const uint32_t head[3] = {(U_PMR_RECFLAG | U_PMR_OBJECT) | (uint32_t{f} << 16), static_cast<uint32_t>(rec.size()),
                                static_cast<uint32_t>(payload)};
      std::memcpy(rec.data(), head, 12);
      if (total) {
        const uint32_t size = static_cast<uint32_t>(data.size());
        std::memcpy(rec.data() + 12, &size, 4);
      }
      if (n) std::memcpy(rec.data() + 12 + (total ? 4 : 0), p, n);
      Emit(rec);
    };
    if (data.size() <= kMaxObjectChunk) return record(flags, data.data(), data.size(), false);
    for (size_t at = 0; at < data.size(); at += kMaxObjectChunk)
      record(static_cast<uint16_t>(flags | 0x8000), data.data() + at, std::min(kMaxObjectChunk, data.size() - at), true);
  }

  // The raster at no more than `share` of the device pixels it covers (and
  // kMaxFallbackPixels), box-filtered: the GDI fallback's copy.
  static Raster Reduced(const Raster& r, double share) {
    const double budget = std::min<double>(double(kMaxFallbackPixels), std::max(1.0, std::fabs(r.W * r.H) * share));
    const double have = double(r.Width) * r.Height;
    if (have <= budget) return r;
    const double k = std::sqrt(budget / have);
    Raster out = r;
    out.Width = std::max(1, static_cast<int>(std::ceil(r.Width * k)));
    out.Height = std::max(1, static_cast<int>(std::ceil(r.Height * k)));
    out.Pixels.assign(static_cast<size_t>(out.Width) * out.Height, 0);
    cairo_surface_t* src = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(r.Pixels.data())), CAIRO_FORMAT_ARGB32, r.Width,
        r.Height, r.Width * 4);
    cairo_surface_t* dst = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.Pixels.data()),
                                                               CAIRO_FORMAT_ARGB32, out.Width, out.Height,
                                                               out.Width * 4);
    cairo_t* cr = cairo_create(dst);
    cairo_scale(cr, double(out.Width) / r.Width, double(out.Height) / r.Height);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(dst);
    cairo_surface_destroy(dst);
    cairo_surface_destroy(src);
    return out;
  }

  // ---- rendering by the stand-in
  // Device bounds of a device-space path, limited to a sane area, and the
  // raster that covers them (scaled down when larger than the budget).
  static bool PrepareRaster(const GpGraphics&, const GpPath& dev, Raster& r) {
    RectF b = PointBounds(dev.points, nullptr);
    const double limit = 1 << 24;
    double x0 = std::clamp<double>(std::floor(b.X), -limit, limit), y0 = std::clamp<double>(std::floor(b.Y), -limit, limit);
    double x1 = std::clamp<double>(std::ceil(b.X + b.Width), -limit, limit), y1 = std::clamp<double>(std::ceil(b.Y + b.Height), -limit, limit);
    if (!(x1 > x0 && y1 > y0)) return false;
    double w = x1 - x0, h = y1 - y0;
    double k = 1;
    if (w * h > double(kMaxRasterPixels)) k = std::sqrt(double(kMaxRasterPixels) / (w * h));
    r.Width = std::max(1, static_cast<int>(std::ceil(w * k)));
    r.Height = std::max(1, static_cast<int>(std::ceil(h * k)));
    r.Pixels.assign(static_cast<size_t>(r.Width) * r.Height, 0);
    r.X = x0, r.Y = y0, r.W = r.Width / k, r.H = r.Height / k;
    return true;
  }

  // Device space to raster pixels.
  static cairo_matrix_t RasterToPixels(const Raster& r) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, r.Width / r.W, 0, 0, r.Height / r.H, -r.X * r.Width / r.W, -r.Y * r.Height / r.H);
    return m;
  }
  // The graphics' world (and page) transform followed by the move into the raster.
  static cairo_matrix_t RasterMatrix(const GpGraphics& g, const Raster& r) {
    cairo_matrix_t m = g.DeviceMatrix();
    // The raster graphics adds no pixel offset (PixelOffsetModeHalf).
    const cairo_matrix_t toPixels = RasterToPixels(r);
    cairo_matrix_multiply(&m, &m, &toPixels);
    return m;
  }

  // Strokes `path` (world units) with the pen by the stand-in into a raster
  // of the path's device bounds grown by the pen's reach, clipped by the
  // graphics' clip.
  bool RenderStroke(const GpGraphics& g, const GpPen& pen, const GpPath& path, Raster& r) {
    // The bounds of the path grown by the pen's reach, in device units.
    const cairo_matrix_t m = g.DeviceMatrix();
    GpPath dev = path;
    TransformPoints(m, dev.points);
    const double scale = std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
    const double reach = (pen.width > 0 ? PenReach(pen) * scale : 1) + 1;
    const RectF b = PointBounds(dev.points, nullptr);
    GpPath box;
    AddRectangleFigure(box, static_cast<REAL>(b.X - reach), static_cast<REAL>(b.Y - reach),
                       static_cast<REAL>(b.Width + 2 * reach), static_cast<REAL>(b.Height + 2 * reach));
    if (!PrepareRaster(g, box, r)) return false;
    r.Clipped = true;
    const cairo_matrix_t toPixels = RasterToPixels(r);
    return DrawIntoRaster(
        g, r,
        [&](GpGraphics* tg) {
          GdipSetSmoothingMode(tg, SmoothingModeAntiAlias);
          GdipDrawPath(tg, const_cast<GpPen*>(&pen), const_cast<GpPath*>(&path));
        },
        [&](GpGraphics* tg) {
          // The clip paths are in device space: moved into the raster.
          for (const auto& c : g.s.clip) {
            GpPath clip = *c;
            TransformPoints(toPixels, clip.points);
            GdipSetClipPath(tg, &clip, CombineModeIntersect);
          }
        });
  }

  // Draws into the raster through a graphics on a bitmap of its pixels whose
  // world maps the graphics' world units into it (`prepare` runs first,
  // under the identity); false when no such bitmap can be made.
  template <typename Draw, typename Prepare = void (*)(GpGraphics*)>
  static bool DrawIntoRaster(const GpGraphics& g, Raster& r, Draw draw, Prepare prepare = [](GpGraphics*) {}) {
    GpBitmap* target = nullptr;
    if (GdipCreateBitmapFromScan0(r.Width, r.Height, r.Width * 4, PixelFormat32bppPARGB,
                                  reinterpret_cast<BYTE*>(r.Pixels.data()), &target) != Ok)
      return false;
    GpGraphics* tg = nullptr;
    GdipGetImageGraphicsContext(target, &tg);
    if (tg) {
      prepare(tg);
      tg->s.world = RasterMatrix(g, r);
      tg->s.pixelOffset = PixelOffsetModeHalf;  // the raster's own matrix places the pixels
      draw(tg);
      GdipDeleteGraphics(tg);
    }
    ReadBack(target, r);
    GdipDisposeImage(target);
    return true;
  }

  // The pixels of a raster's bitmap (made from, but not sharing, its
  // memory) back into the raster.
  static void ReadBack(GpBitmap* bitmap, Raster& r) {
    const GpBitmapImpl* b = BitmapOf(bitmap);
    if (!b || b->Width() != r.Width || b->Height() != r.Height) return;
    cairo_surface_flush(b->surface);
    const uint8_t* data = cairo_image_surface_get_data(b->surface);
    const int stride = cairo_image_surface_get_stride(b->surface);
    for (int y = 0; y < r.Height; ++y)
      std::memcpy(r.Pixels.data() + static_cast<size_t>(y) * r.Width, data + static_cast<size_t>(y) * stride,
                  static_cast<size_t>(r.Width) * 4);
  }

  bool RenderFill(const GpGraphics& g, const GpBrush& brush, const GpPath& path, Raster& r) {
    GpPath dev = path;
    const cairo_matrix_t m = g.DeviceMatrix();
    TransformPoints(m, dev.points);
    return RenderDevicePath(g, brush, path, r, true, &dev);
  }

  // Fills `path` (world units when `world`, else device units) with the
  // brush into a raster of its device bounds, clipped by the graphics' clip.
  bool RenderDevicePath(const GpGraphics& g, const GpBrush& brush, const GpPath& path, Raster& r, bool world,
                        const GpPath* devicePath = nullptr) {
    if (!PrepareRaster(g, devicePath ? *devicePath : path, r)) return false;
    r.Clipped = true;
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(r.Pixels.data()),
                                                             CAIRO_FORMAT_ARGB32, r.Width, r.Height, r.Width * 4);
    cairo_t* cr = cairo_create(s);
    const cairo_matrix_t toPixels = RasterToPixels(r);
    // Clip paths are in device space.
    cairo_set_matrix(cr, &toPixels);
    for (const auto& c : g.s.clip) {
      AppendPath(cr, *c);
      cairo_set_fill_rule(cr, FillRule(c->fillMode));
      cairo_clip(cr);
    }
    cairo_matrix_t m = toPixels;
    if (world) {
      m = g.DeviceMatrix();
      cairo_matrix_multiply(&m, &m, &toPixels);
    }
    cairo_set_matrix(cr, &m);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    AppendPath(cr, path);
    cairo_set_fill_rule(cr, FillRule(path.fillMode));
    // Brush transforms and gradients are laid in world units: the source is
    // set under the world-to-raster matrix.
    cairo_matrix_t src = g.DeviceMatrix();
    cairo_matrix_multiply(&src, &src, &toPixels);
    cairo_set_matrix(cr, &src);
    if (Impl(&brush)->SetSource(cr, &g)) cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    return true;
  }

  HDC FDC;
};

}  // namespace

std::unique_ptr<GpRecorder> CreateRecorder(HDC dc) {
  if (!metafile::LookupMetafileDC(dc)) return nullptr;
  return std::make_unique<Recorder>(dc);
}

}  // namespace qb::gdiplus

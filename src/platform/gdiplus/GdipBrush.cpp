// Brushes of the flat API: solid colours, hatches, textures, linear
// gradients and path gradients, and how each becomes cairo's source.
//
// Every brush paints in its own brush space, which its transform maps to
// world space; cairo's pattern matrix is the inverse (world to brush).
#include <algorithm>

#include "platform/gdiplus/GdipInternal.h"

namespace qb::gdiplus {

namespace {

// A cairo pattern kept by a brush between draws; copies start empty, so a
// cloned brush builds its own.
struct PatternCache {
  PatternCache() = default;
  // The defaulted copy would share one pointer between two caches, and both destructors would then
  // drop the single reference. Leaving the copy empty keeps one owner per pattern.
  PatternCache(const PatternCache&) {}
  // Assignment follows the same rule as copying: the source's pattern is not taken over, and the
  // one held here is released because it may no longer match the brush's new settings.
  PatternCache& operator=(const PatternCache&) {
    Reset();
    return *this;
  }
  ~PatternCache() { Reset(); }
  // Clearing the pointer after the release makes a second Reset harmless and tells SetSource to
  // build the pattern again at the next draw.
  void Reset() {
    if (pattern) cairo_pattern_destroy(pattern);
    pattern = nullptr;
  }
  cairo_pattern_t* pattern = nullptr;
};

// One byte of an ARGB value as a fraction from 0 to 1. The shift picks the channel: 24 alpha, 16
// red, 8 green, 0 blue. For 0x80FF0000, shift 24 gives 128/255, about 0.502.
double Channel(ARGB c, int shift) { return ((c >> shift) & 0xff) / 255.0; }

// Colours go in unpremultiplied, as cairo's rgba calls expect. Stops at equal offsets keep the
// order in which they were added, so callers must add them in ramp order for a hard colour step to
// face the right way.
void AddStop(cairo_pattern_t* p, double offset, ARGB c) {
  cairo_pattern_add_color_stop_rgba(p, offset, Channel(c, 16), Channel(c, 8), Channel(c, 0), Channel(c, 24));
}

// Colour ramp of a gradient: at position 0 the start colour (linear: the
// first colour; path: the surround colour), at 1 the end colour.
struct Ramp {
  // Parallel to `col`: entry i of both describes one stop, in non-decreasing position.
  std::vector<double> pos;
  std::vector<ARGB> col;
};

// Holds the user's blend in one of three states: factors, preset colours, or neither, which means
// a plain two-colour ramp. Each setter fills one pair of vectors and clears the other, and within
// a pair both have the same length, which Build relies on when it indexes them together.
struct BlendSettings {
  std::vector<REAL> factors, positions;     // SetBlend
  std::vector<ARGB> presetColors;           // SetInterpolationColors
  std::vector<REAL> presetPositions;
  bool gamma = false;

  // Turns the settings into concrete stops. Preset colours ignore `start` and `end`; factors mix
  // the two, so a factor of 0.25 gives three parts start and one part end. The number and
  // positions of the stops depend on the settings alone and not on the two colours, which lets
  // BuildMesh combine several ramps by index.
  Ramp Build(ARGB start, ARGB end) const {
    Ramp r;
    if (!presetColors.empty()) {
      for (size_t i = 0; i < presetColors.size(); ++i) {
        r.pos.push_back(presetPositions[i]);
        r.col.push_back(presetColors[i]);
      }
    } else if (!factors.empty()) {
      for (size_t i = 0; i < factors.size(); ++i) {
        r.pos.push_back(positions[i]);
        r.col.push_back(LerpArgb(start, end, factors[i]));
      }
    } else {
      r.pos = {0, 1};
      r.col = {start, end};
    }
    // Runs last so that it works alike on the plain, factor and preset ramps.
    if (gamma) r = GammaExpanded(r);
    return r;
  }

  // Gamma-corrected blending mixes in linear light: each interval gets
  // intermediate stops with colours mixed at gamma 2.2.
  static Ramp GammaExpanded(const Ramp& in) {
    // Each interval yields eight stops, its start included and its end left to the next interval,
    // so a two-stop ramp becomes nine. The input must have at least one stop because of the back()
    // calls below; Build hands over two or more.
    Ramp out;
    auto lin = [](double v) { return std::pow(v, 2.2); };
    auto enc = [](double v) { return std::pow(std::clamp(v, 0.0, 1.0), 1 / 2.2); };
    for (size_t i = 0; i + 1 < in.pos.size(); ++i) {
      constexpr int kSteps = 8;
      for (int k = 0; k < kSteps; ++k) {
        const double t = static_cast<double>(k) / kSteps;
        const ARGB a = in.col[i], b = in.col[i + 1];
        ARGB c = 0;
        for (int shift : {16, 8, 0}) {
          // Halfway from black to white, a plain mix gives 128; here 0.5 in linear light encodes
          // to about 0.73, which is 186.
          const double v = enc(lin(Channel(a, shift)) * (1 - t) + lin(Channel(b, shift)) * t);
          c |= static_cast<ARGB>(std::lround(v * 255)) << shift;
        }
        // Alpha is coverage and not light, so it is mixed linearly without the gamma curve.
        c |= static_cast<ARGB>(std::lround((Channel(a, 24) * (1 - t) + Channel(b, 24) * t) * 255)) << 24;
        out.pos.push_back(in.pos[i] + t * (in.pos[i + 1] - in.pos[i]));
        out.col.push_back(c);
      }
    }
    // The loop stops short of the last stop, so it is added here unchanged.
    out.pos.push_back(in.pos.back());
    out.col.push_back(in.col.back());
    return out;
  }

  static Status CheckPositions(const REAL* positions, INT count) {
    // Two entries are the minimum because the first must sit at 0 and the last at 1. The null and
    // count tests must come before the indexing below.
    GDIP_CHECK(positions && count >= 2);
    GDIP_CHECK(positions[0] == 0 && positions[count - 1] == 1);
    // Equal neighbours are accepted and make a hard colour step. A NaN fails the comparison and is
    // rejected.
    for (INT i = 1; i < count; ++i) GDIP_CHECK(positions[i] >= positions[i - 1]);
    return Ok;
  }

  // Arguments are checked before a member changes, so a rejected call leaves the previous blend in
  // place.
  Status SetBlend(const REAL* blend, const REAL* pos, INT count) {
    GDIP_CHECK(blend && pos && count >= 1);
    // The position passed with a single factor must be non-null but its value is ignored. The
    // factor is stored twice, at 0 and 1, so the rest of the code can count on a ramp with both
    // ends.
    if (count == 1) {
      // One factor: a flat blend at that factor.
      factors = {blend[0], blend[0]};
      positions = {0, 1};
    } else {
      if (Status s = CheckPositions(pos, count); s != Ok) return s;
      factors.assign(blend, blend + count);
      positions.assign(pos, pos + count);
    }
    // Build prefers preset colours, so old ones left here would hide the new factors.
    presetColors.clear();
    presetPositions.clear();
    return Ok;
  }

  // The position pointer is tested inside CheckPositions, before anything is read from it. Factors
  // are dropped afterwards so that the blend getters stop reporting them.
  Status SetPreset(const ARGB* colors, const REAL* pos, INT count) {
    GDIP_CHECK(colors);
    if (Status s = CheckPositions(pos, count); s != Ok) return s;
    presetColors.assign(colors, colors + count);
    presetPositions.assign(pos, pos + count);
    factors.clear();
    positions.clear();
    return Ok;
  }

  // The triangular and bell shapes: the end colour's weight rises from 0 at
  // the start to `scale` at `focus` and falls back to 0 at the end.
  Status SetShape(REAL focus, REAL scale, bool bell) {
    // Written as positive range tests, so NaN arguments fail as well.
    GDIP_CHECK(focus >= 0 && focus <= 1 && scale >= 0 && scale <= 1);
    std::vector<REAL> f, p;
    if (!bell) {
      // At focus 0 or 1 the peak itself is an end of the ramp, so the zero on that side is left
      // out. Focus 0.25 with scale 0.8 gives factors 0, 0.8, 0 at positions 0, 0.25, 1; focus 0
      // gives 0.8, 0 at 0, 1.
      if (focus > 0) f.push_back(0), p.push_back(0);
      f.push_back(scale), p.push_back(focus);
      if (focus < 1) f.push_back(0), p.push_back(1);
    } else {
      // Samples per side of the peak. A focus strictly inside the range gives 16 + 1 + 16 = 33
      // stops, and a focus at either end gives 17.
      constexpr int kHalf = 16;
      auto bellCurve = [](double t) { return 0.5 * (1 + std::erf((t - 0.5) * 4)); };  // 0..1 s-curve
      // The raw curve runs from about 0.002 to 0.998. Rescaling by these two values makes it start
      // at exactly 0 and reach exactly 1, so the slope meets the peak without a jump.
      const double lo = bellCurve(0), hi = bellCurve(1);
      auto norm = [&](double t) { return (bellCurve(t) - lo) / (hi - lo); };
      if (focus > 0)
        for (int i = 0; i < kHalf; ++i) {
          const double t = static_cast<double>(i) / kHalf;
          p.push_back(static_cast<REAL>(t * focus));
          f.push_back(static_cast<REAL>(scale * norm(t)));
        }
      p.push_back(focus), f.push_back(scale);
      // The falling side mirrors the rising one by sampling the curve at 1 - t. It starts at i = 1
      // because the peak has already been pushed.
      if (focus < 1)
        for (int i = 1; i <= kHalf; ++i) {
          const double t = static_cast<double>(i) / kHalf;
          p.push_back(static_cast<REAL>(focus + t * (1 - focus)));
          f.push_back(static_cast<REAL>(scale * norm(1 - t)));
        }
    }
    if (p.size() == 1) p = {0, 1}, f = {f[0], f[0]};
    // Rounding in REAL could leave the last computed position a hair off 1. Pinning the ends keeps
    // the exact 0 and 1 that CheckPositions demands of positions passed in by a caller.
    p.front() = 0, p.back() = 1;
    factors = std::move(f);
    positions = std::move(p);
    presetColors.clear();
    presetPositions.clear();
    return Ok;
  }

  // Without stored factors the answer is a single factor of 1 at position 0, also while preset
  // colours are in use. A larger buffer than needed is fine; entries past the stored ones are not
  // written.
  Status GetBlend(REAL* blend, REAL* pos, INT count) const {
    GDIP_CHECK(blend && pos && count > 0);
    const std::vector<REAL> f = factors.empty() ? std::vector<REAL>{1} : factors;
    const std::vector<REAL> p = factors.empty() ? std::vector<REAL>{0} : positions;
    if (count < static_cast<INT>(f.size())) return InsufficientBuffer;
    std::copy(f.begin(), f.end(), blend);
    std::copy(p.begin(), p.end(), pos);
    return Ok;
  }
  // Must agree with the number of entries GetBlend copies, including the 1 reported when no
  // factors are stored, since callers size their buffers by it.
  INT BlendCount() const { return factors.empty() ? 1 : static_cast<INT>(factors.size()); }

  Status GetPreset(ARGB* colors, REAL* pos, INT count) const {
    GDIP_CHECK(colors && pos && count > 0);
    // No preset colours is an error here, unlike GetBlend, which has a default to report.
    if (presetColors.empty()) return GenericError;
    if (count < static_cast<INT>(presetColors.size())) return InsufficientBuffer;
    std::copy(presetColors.begin(), presetColors.end(), colors);
    std::copy(presetPositions.begin(), presetPositions.end(), pos);
    return Ok;
  }
};

// Works on its own copy of the matrix. A singular matrix yields the identity, because cairo treats
// a pattern matrix that cannot be inverted as an error.
cairo_matrix_t Inverse(cairo_matrix_t m) {
  if (!IsInvertible(m)) return IdentityMatrix();
  cairo_matrix_invert(&m);
  return m;
}

// ------------------------------------------------------------ hatch
struct GpHatchImpl final : GpHatch, BrushImpl {
  GpHatchImpl() : GpHatch(BrushTypeHatchFill) {}
  HatchStyle style = HatchStyleHorizontal;
  // These and the style are baked into the cached tile, so code that changes them after a draw
  // must also reset `cache`.
  ARGB fore = 0, back = 0;
  PatternCache cache;

  // Eight rows of eight bits (bit 7 is the left pixel) per style.
  std::array<BYTE, 8> Bits() const {
    // Starts with every bit clear, so the cases below and `percent` have only foreground pixels to
    // set.
    std::array<BYTE, 8> b{};
    // A pixel is set when its matrix rank, scaled to a percentage, lies below `pct`. For 50, (rank
    // + 0.5) * 6.25 < 50 holds for ranks 0 to 7, so 8 of 16 pixels are set; for 5 it holds for
    // rank 0 alone, 1 of 16. The 4x4 matrix repeats twice each way in the 8x8 tile.
    auto percent = [&](int pct) {
      // Ordered dither with a 4x4 Bayer matrix.
      static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          if ((kBayer[y % 4][x % 4] + 0.5) * 100 / 16 < pct) b[static_cast<size_t>(y)] |= static_cast<BYTE>(0x80 >> x);
    };
    for (int i = 0; i < 8; ++i) {
      const size_t r = static_cast<size_t>(i);
      switch (style) {
        case HatchStyleHorizontal: b[r] = i == 0 ? 0xff : 0; break;
        case HatchStyleVertical: b[r] = 0x80; break;
        // The set bit moves one pixel right per row, from the top left down: row 0 is 0x80, row 3
        // is 0x10.
        case HatchStyleForwardDiagonal: b[r] = static_cast<BYTE>(0x80 >> i); break;
        // The mirror image: row 0 sets the rightmost pixel and each row below moves one to the
        // left.
        case HatchStyleBackwardDiagonal: b[r] = static_cast<BYTE>(0x01 << i); break;
        case HatchStyleCross: b[r] = i == 0 ? 0xff : 0x80; break;
        case HatchStyleDiagonalCross: b[r] = static_cast<BYTE>((0x80 >> i) | (0x01 << i)); break;
        default: break;
      }
    }
    // Indexed by the distance from HatchStyle05Percent, so the entries must follow the order of
    // the percent styles in the enumeration.
    static constexpr int kPercents[] = {5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90};
    if (style >= HatchStyle05Percent && style <= HatchStyle90Percent) percent(kPercents[style - HatchStyle05Percent]);
    else if (style > HatchStyleDiagonalCross) percent(50);
    return b;
  }

  // Builds the 8x8 tile at the first draw and reuses it later. The matrix is set again at each
  // draw, because it depends on the context's current transform and on the rendering origin.
  bool SetSource(cairo_t* cr, const GpGraphics* g) const override {
    if (!cache.pattern) {
      cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
      // cairo requires a flush before direct access to the pixels and a mark_dirty after it;
      // otherwise it may go on using stale contents.
      cairo_surface_flush(tile);
      BYTE* data = cairo_image_surface_get_data(tile);
      const int stride = cairo_image_surface_get_stride(tile);
      const std::array<BYTE, 8> bits = Bits();
      // ARGB32 surfaces store premultiplied colour. Adding 127 before dividing by 255 rounds to
      // nearest: a channel of 200 at alpha 128 becomes 25727 / 255 = 100.
      auto premul = [](ARGB c) {
        const uint32_t a = c >> 24;
        auto ch = [&](int s) { return (((c >> s) & 0xff) * a + 127) / 255; };
        return (a << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
      };
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          reinterpret_cast<uint32_t*>(data + y * stride)[x] =
              premul((bits[static_cast<size_t>(y)] & (0x80 >> x)) ? fore : back);
      cairo_surface_mark_dirty(tile);
      auto* self = const_cast<GpHatchImpl*>(this);
      // The pattern takes its own reference to the surface, so the local one can be released right
      // after.
      self->cache.pattern = cairo_pattern_create_for_surface(tile);
      cairo_surface_destroy(tile);
      cairo_pattern_set_extend(cache.pattern, CAIRO_EXTEND_REPEAT);
      // Nearest sampling keeps the hatch pixels crisp; a smoothing filter could blend foreground
      // and background.
      cairo_pattern_set_filter(cache.pattern, CAIRO_FILTER_NEAREST);
    }
    // Hatches stay aligned to device pixels, from the rendering origin.
    cairo_matrix_t userToDevice;
    cairo_get_matrix(cr, &userToDevice);
    cairo_matrix_t m = userToDevice;
    // Without a graphics object the tile starts at device pixel (0, 0).
    const double ox = g ? g->s.originX : 0, oy = g ? g->s.originY : 0;
    cairo_matrix_t shift;
    cairo_matrix_init_translate(&shift, -ox, -oy);
    // The matrix goes from user space to device space and then to the tile, which cancels the
    // world transform: scaling the drawing does not scale the hatch. With an origin of (3, 0),
    // device x = 3 samples tile column 0, and so does x = 11 through the repeat.
    cairo_matrix_multiply(&m, &m, &shift);
    cairo_pattern_set_matrix(cache.pattern, &m);
    // cairo ties the pattern to the transform in force at this call, so the matrix has to be set
    // first, from that same transform.
    cairo_set_source(cr, cache.pattern);
    return true;
  }
  // The copy carries style and colours but an empty cache, so the two brushes share no pattern.
  GpBrush* Clone() const override { return new GpHatchImpl(*this); }
};

// ------------------------------------------------------------ texture
struct GpTextureImpl final : GpTexture, BrushImpl {
  GpTextureImpl() : GpTexture(BrushTypeTextureFill) {}
  // Written by hand because the unique_ptr cannot be copied; the image is cloned instead. If
  // cloning fails, `image` stays empty and SetSource returns false for the copy. `cache` is not in
  // the list and therefore starts empty.
  GpTextureImpl(const GpTextureImpl& o)
      : GpTexture(BrushTypeTextureFill), BrushImpl(o), wrap(o.wrap), transform(o.transform) {
    GpImage* copy = nullptr;
    if (GdipCloneImage(const_cast<GpBitmapImpl*>(o.image.get()), &copy) == Ok) image.reset(BitmapOf(copy));
  }
  std::unique_ptr<GpBitmapImpl> image;
  WrapMode wrap = WrapModeTile;
  cairo_matrix_t transform = IdentityMatrix();
  PatternCache cache;

  // Needed after a change of the wrap mode or the image, since both are baked into the cached
  // pattern. The matrix is not, as SetSource computes it at each draw.
  void Invalidate() { cache.Reset(); }

  // The cached part is the tile with its extend mode. The filter and matrix depend on the current
  // transform and are set again at each draw.
  bool SetSource(cairo_t* cr, const GpGraphics* g) const override {
    if (!image) return false;
    if (!cache.pattern) {
      cairo_surface_t* src = image->surface;
      const int w = image->Width(), h = image->Height();
      cairo_surface_t* tile = nullptr;
      // cairo can mirror in both directions at once but not in one alone, so the single-axis modes
      // need a doubled tile that is then simply repeated.
      if (wrap == WrapModeTileFlipX || wrap == WrapModeTileFlipY) {
        // One tile and its mirror image side by side (or stacked), repeated.
        const bool flipX = wrap == WrapModeTileFlipX;
        tile = cairo_image_surface_create(cairo_image_surface_get_format(src), flipX ? 2 * w : w, flipX ? h : 2 * h);
        cairo_t* t = cairo_create(tile);
        cairo_set_source_surface(t, src, 0, 0);
        // SOURCE copies the pixels with their alpha instead of blending them over the new surface.
        cairo_set_operator(t, CAIRO_OPERATOR_SOURCE);
        cairo_paint(t);
        cairo_matrix_t mirror;
        // Maps x to 2w - x: with w = 10, source column 0 lands at the far edge 20 and column 10 at
        // the seam, 10. The stacked case does the same in y.
        if (flipX)
          cairo_matrix_init(&mirror, -1, 0, 0, 1, 2 * w, 0);
        else
          cairo_matrix_init(&mirror, 1, 0, 0, -1, 0, 2 * h);
        cairo_transform(t, &mirror);
        // Set again after the transform, because a source is tied to the transform in force when
        // it is set; the earlier one would not be mirrored.
        cairo_set_source_surface(t, src, 0, 0);
        // The rectangle limits the copy to the second half. With the SOURCE operator a full paint
        // would also replace the first half.
        cairo_rectangle(t, 0, 0, w, h);
        cairo_fill(t);
        cairo_destroy(t);
      } else {
        // Takes an extra reference so that the destroy below is right for both branches and the
        // image keeps its surface.
        tile = cairo_surface_reference(src);
      }
      auto* self = const_cast<GpTextureImpl*>(this);
      self->cache.pattern = cairo_pattern_create_for_surface(tile);
      cairo_surface_destroy(tile);
      cairo_extend_t extend = CAIRO_EXTEND_REPEAT;
      // Reflection mirrors along both axes, which is what FlipXY asks for, so the plain tile is
      // enough.
      if (wrap == WrapModeTileFlipXY) extend = CAIRO_EXTEND_REFLECT;
      // Outside the image a clamped texture paints nothing.
      if (wrap == WrapModeClamp) extend = CAIRO_EXTEND_NONE;
      cairo_pattern_set_extend(cache.pattern, extend);
    }
    // Tiles drawn 1:1 are aligned to whole pixels and copied exactly.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_matrix_t full;
    // Tile to world to device: cairo's multiply applies its first operand first.
    cairo_matrix_multiply(&full, &transform, &ctm);
    const bool exact = SnapTranslation(full);
    const bool nearest = exact || (g && g->s.interpolation == InterpolationModeNearestNeighbor);
    // Nearest sampling reproduces pixels unchanged when the tile falls on the device grid;
    // otherwise the smoother filter is used unless the graphics object asks for nearest neighbour.
    cairo_pattern_set_filter(cache.pattern, nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_matrix_t m = Inverse(transform);
    // Goes through device space so that the pattern matrix follows `full` as it stands after
    // SnapTranslation. Were `full` still the plain product of the two transforms, the result would
    // equal the inverse of `transform`.
    if (exact) {
      const cairo_matrix_t deviceToTile = Inverse(full);
      cairo_matrix_multiply(&m, &ctm, &deviceToTile);  // user -> device -> tile
    }
    cairo_pattern_set_matrix(cache.pattern, &m);
    cairo_set_source(cr, cache.pattern);
    return true;
  }
  GpBrush* Clone() const override { return new GpTextureImpl(*this); }
};

// ------------------------------------------------------------ linear gradient
struct GpLineGradientImpl final : GpLineGradient, BrushImpl {
  GpLineGradientImpl() : GpLineGradient(BrushTypeLinearGradient) {}
  // The gradient runs from p1 (colour 0, position 0) to p2 in gradient
  // space; `shape` maps gradient space to brush space, `transform` brush
  // space to world space.
  PointF p1, p2;
  cairo_matrix_t shape = IdentityMatrix();
  cairo_matrix_t transform = IdentityMatrix();
  // Kept to answer the rectangle getters; painting uses p1, p2 and `shape`.
  RectF rect;
  // Start and end colour. A preset blend overrides both when the ramp is built.
  ARGB colors[2] = {0, 0};
  WrapMode wrap = WrapModeTile;
  BlendSettings blend;
  PatternCache cache;

  // Colours, blend, end points and wrap mode are baked into the cached pattern, so a setter that
  // changes one of them must call this.
  void Invalidate() { cache.Reset(); }

  bool SetSource(cairo_t* cr, const GpGraphics*) const override {
    if (!cache.pattern) {
      cairo_pattern_t* p = cairo_pattern_create_linear(p1.X, p1.Y, p2.X, p2.Y);
      const Ramp r = blend.Build(colors[0], colors[1]);
      for (size_t i = 0; i < r.pos.size(); ++i) AddStop(p, r.pos[i], r.col[i]);
      // A linear pattern has a single axis, so the three flip modes all come down to reflection
      // along it. Clamp does not get here, as the creators and the wrap setter reject it.
      cairo_pattern_set_extend(p, wrap == WrapModeTile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_REFLECT);
      const_cast<GpLineGradientImpl*>(this)->cache.pattern = p;
    }
    cairo_matrix_t toWorld;
    // Gradient space to brush space first, then to world space. The inverse is what cairo needs,
    // from world back to the gradient's own line.
    cairo_matrix_multiply(&toWorld, &shape, &transform);
    const cairo_matrix_t inv = Inverse(toWorld);
    cairo_pattern_set_matrix(cache.pattern, &inv);
    cairo_set_source(cr, cache.pattern);
    return true;
  }
  GpBrush* Clone() const override { return new GpLineGradientImpl(*this); }
};

// ------------------------------------------------------------ path gradient
struct GpPathGradientImpl final : GpPathGradient, BrushImpl {
  GpPathGradientImpl() : GpPathGradient(BrushTypePathGradient) {}
  GpPath boundary;
  PointF center;
  ARGB centerColor = 0xff000000;
  // Colours for the boundary points in order. Must not become empty: SurroundAt and
  // UniformSurround read its back and front, and the setter insists on at least one colour.
  std::vector<ARGB> surround{0xffffffff};
  WrapMode wrap = WrapModeClamp;
  cairo_matrix_t transform = IdentityMatrix();
  BlendSettings blend;
  // Size of the inner area that has the end colour, as a fraction of the boundary measured from
  // the centre point. Zero in both directions shrinks it to the centre point itself.
  REAL focusX = 0, focusY = 0;
  PatternCache cache;
  // Flatness, in brush units, for which the cached pattern was built. SetSource compares it with
  // the current one to tell when a mesh has become too coarse or needlessly fine.
  double cacheFlatness = 0;

  void Invalidate() { cache.Reset(); }

  // The radial shortcut has room for one outer colour, so a boundary with differing colours must
  // go through the mesh.
  bool UniformSurround() const {
    return std::all_of(surround.begin(), surround.end(), [&](ARGB c) { return c == surround[0]; });
  }
  // With fewer colours than points the last colour repeats: two colours on four points give c0,
  // c1, c1, c1.
  ARGB SurroundAt(size_t pointIndex) const {
    return pointIndex < surround.size() ? surround[pointIndex] : surround.back();
  }

  // An ellipse with one surround colour is exactly cairo's two-circle radial
  // gradient in the ellipse's unit-circle space: inner circle of radius 0 at
  // the centre point, outer circle the ellipse.
  cairo_pattern_t* BuildRadial(const RectF& e) const {
    // For an ellipse in the rectangle (0, 0, 200, 100) with its centre point at (150, 50), rx is
    // 100 and cx is 100, so fx = 0.5 and fy = 0 in the unit circle.
    const double rx = e.Width / 2.0, ry = e.Height / 2.0, cx = e.X + rx, cy = e.Y + ry;
    // A flat ellipse has no unit-circle space, since the scale below would divide by zero.
    // Returning null sends the caller to the mesh.
    if (rx == 0 || ry == 0) return nullptr;
    const double fx = (center.X - cx) / rx, fy = (center.Y - cy) / ry;
    if (fx * fx + fy * fy >= 1) return nullptr;  // centre outside: the mesh handles it
    cairo_pattern_t* p = cairo_pattern_create_radial(fx, fy, 0, 0, 0, 1);
    const Ramp r = blend.Build(surround[0], centerColor);
    // cairo offset 0 is the centre (GDI+ position 1).
    for (size_t i = r.pos.size(); i-- > 0;) AddStop(p, 1 - r.pos[i], r.col[i]);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_NONE);
    cairo_matrix_t unit;
    cairo_matrix_init(&unit, 1 / rx, 0, 0, 1 / ry, -cx / rx, -cy / ry);
    // SetSource replaces this matrix with one that includes the brush transform.
    cairo_pattern_set_matrix(p, &unit);
    return p;
  }

  // General boundaries: rings shrunk toward the centre at each ramp position,
  // joined by Coons patches, plus the focus area in the centre colour.
  cairo_pattern_t* BuildMesh(double flatness) const {
    // Receives, for each flattened point, the original point its segment ends at and how far along
    // that segment it lies. The colours below depend on it.
    std::vector<std::pair<int, float>> src;
    GpPath flat = FlattenedPath(boundary, nullptr, static_cast<REAL>(flatness), &src);
    // The first figure is the boundary.
    size_t n = 1;
    while (n < flat.points.size() && (flat.types[n] & PathPointTypePathTypeMask) != PathPointTypeStart) ++n;
    if (n < 2) return nullptr;
    std::vector<PointF> pts(flat.points.begin(), flat.points.begin() + static_cast<ptrdiff_t>(n));
    std::vector<ARGB> edge(n);
    for (size_t i = 0; i < n; ++i) {
      const auto [end, t] = src[i];
      // A point on a flattened curve gets a mix of the colours at the segment's two ends. With end
      // = 3 and t = 0.25 it is three parts colour 2 and one part colour 3. Point 0 has no
      // predecessor and uses its own colour.
      const ARGB b = SurroundAt(static_cast<size_t>(end));
      const ARGB a = end > 0 ? SurroundAt(static_cast<size_t>(end - 1)) : b;
      edge[i] = LerpArgb(a, b, t);
    }
    // With the dummy colours this ramp supplies the ring positions, and the ring colours too when
    // a preset is set, since a preset ignores both arguments.
    const Ramp ramp = blend.Build(0, 0);
    const bool preset = !blend.presetColors.empty();
    std::vector<Ramp> perPoint;
    // Without a preset, each boundary point needs its own ramp from its edge colour to the centre
    // colour. Their stops line up with `ramp` because they come from the same settings, so one
    // index k serves both.
    if (!preset) {
      perPoint.reserve(n);
      for (size_t i = 0; i < n; ++i) perPoint.push_back(blend.Build(edge[i], centerColor));
    }
    auto colour = [&](size_t i, size_t k) { return preset ? ramp.col[k] : perPoint[i].col[k]; };
    // Moves boundary point i toward the centre. At position 0 it is the boundary itself; at 1 it
    // is the boundary scaled by the focus factors. With focusX = 0.5, position 0.5 gives a scale
    // of 0.5 + 0.25 = 0.75 in x.
    auto ringPoint = [&](size_t i, double pos) {
      const double sx = (1 - pos) + pos * focusX, sy = (1 - pos) + pos * focusY;
      return PointF{static_cast<REAL>(center.X + sx * (pts[i].X - center.X)),
                    static_cast<REAL>(center.Y + sy * (pts[i].Y - center.Y))};
    };
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    // Corner indices follow the order in which the patch outline visits its points, and colours
    // must be set between begin_patch and end_patch.
    auto corner = [&](int idx, ARGB c) {
      cairo_mesh_pattern_set_corner_color_rgba(mesh, static_cast<unsigned>(idx), Channel(c, 16), Channel(c, 8),
                                               Channel(c, 0), Channel(c, 24));
    };
    const size_t rings = ramp.pos.size();
    for (size_t k = 0; k + 1 < rings; ++k) {
      const double p0 = ramp.pos[k], p1 = ramp.pos[k + 1];
      // Two stops at the same position make a ring without area. Skipping it leaves the hard step,
      // because the next ring starts with the later stop's colour.
      if (p1 <= p0) continue;
      for (size_t i = 0; i < n; ++i) {
        // Wraps from the last point to the first, so the ring closes even if the path's figure is
        // open.
        const size_t j = (i + 1) % n;
        const PointF a = ringPoint(i, p0), b = ringPoint(j, p0), c = ringPoint(j, p1), d = ringPoint(i, p1);
        cairo_mesh_pattern_begin_patch(mesh);
        cairo_mesh_pattern_move_to(mesh, a.X, a.Y);
        cairo_mesh_pattern_line_to(mesh, b.X, b.Y);
        cairo_mesh_pattern_line_to(mesh, c.X, c.Y);
        cairo_mesh_pattern_line_to(mesh, d.X, d.Y);
        corner(0, colour(i, k));
        corner(1, colour(j, k));
        corner(2, colour(j, k + 1));
        corner(3, colour(i, k + 1));
        cairo_mesh_pattern_end_patch(mesh);
      }
    }
    // The rings end at the focus outline, so without this fan the inside would stay unpainted.
    // With both scales 0 the last ring already reaches the centre.
    if (focusX > 0 || focusY > 0) {
      // The focus area: a fan of triangles around the centre in the end colour.
      for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        const PointF a = ringPoint(i, 1), b = ringPoint(j, 1);
        cairo_mesh_pattern_begin_patch(mesh);
        cairo_mesh_pattern_move_to(mesh, center.X, center.Y);
        cairo_mesh_pattern_line_to(mesh, a.X, a.Y);
        cairo_mesh_pattern_line_to(mesh, b.X, b.Y);
        // Corner 0 is the centre and has no boundary point of its own, so it borrows the colour of
        // point i. The last ramp stop is used for the whole fan.
        for (int c = 0; c < 3; ++c) corner(c, colour(c == 2 ? j : i, rings - 1));
        cairo_mesh_pattern_end_patch(mesh);
      }
    }
    return mesh;
  }

  // Chooses the pattern kind, caches it and sets its matrix for this draw. Returns false when no
  // pattern could be built, which happens for a boundary of fewer than two points.
  bool SetSource(cairo_t* cr, const GpGraphics*) const override {
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_matrix_t full;
    cairo_matrix_multiply(&full, &transform, &ctm);
    // The longer image of the two unit vectors is the stretch from brush space to device pixels.
    // The floor of 1e-6 keeps the division below finite for a collapsed transform.
    const double scale = std::max({std::hypot(full.xx, full.yx), std::hypot(full.xy, full.yy), 1e-6});
    // A quarter of a device pixel in brush units: at a scale of 4 the curve may deviate by 0.0625.
    const double flatness = 0.25 / scale;
    // A mesh has its flattening built in, so it is rebuilt when the needed flatness moves by more
    // than half. Built at 0.25, it still serves at 0.125 (twice the zoom) but not at 0.083 (three
    // times). The radial pattern is free of flattening and stays.
    if (cache.pattern && cairo_pattern_get_type(cache.pattern) == CAIRO_PATTERN_TYPE_MESH &&
        std::fabs(flatness - cacheFlatness) > 0.5 * cacheFlatness)
      const_cast<GpPathGradientImpl*>(this)->cache.Reset();
    if (!cache.pattern) {
      auto* self = const_cast<GpPathGradientImpl*>(this);
      RectF e;
      cairo_pattern_t* p = nullptr;
      // The cheap exact form applies only with no focus area, one surround colour and an
      // elliptical boundary. BuildRadial can still decline, and then the mesh takes over.
      if (focusX == 0 && focusY == 0 && UniformSurround() && IsEllipsePath(boundary, e)) p = BuildRadial(e);
      if (!p) p = BuildMesh(flatness);
      if (!p) return false;
      self->cache.pattern = p;
      self->cacheFlatness = flatness;
    }
    // Ellipse patterns carry their own unit-space matrix; combine it.
    cairo_matrix_t inv = Inverse(transform);
    if (cairo_pattern_get_type(cache.pattern) == CAIRO_PATTERN_TYPE_RADIAL) {
      RectF e;
      // The rectangle is worked out again rather than stored. It matches the cached pattern
      // because replacing the boundary invalidates the cache.
      IsEllipsePath(boundary, e);
      const double rx = e.Width / 2.0, ry = e.Height / 2.0;
      cairo_matrix_t unit;
      cairo_matrix_init(&unit, 1 / rx, 0, 0, 1 / ry, -(e.X + rx) / rx, -(e.Y + ry) / ry);
      // World to brush space, then brush space to the unit circle in which the radial gradient was
      // defined.
      cairo_matrix_multiply(&inv, &inv, &unit);
    }
    cairo_pattern_set_matrix(cache.pattern, &inv);
    cairo_set_source(cr, cache.pattern);
    return true;
  }
  GpBrush* Clone() const override { return new GpPathGradientImpl(*this); }
};

// Null for a null handle and for a brush of another class, so one check of the result covers both
// cases in the functions below.
GpLineGradientImpl* Line(GpLineGradient* b) { return dynamic_cast<GpLineGradientImpl*>(b); }
GpPathGradientImpl* PathG(GpPathGradient* b) { return dynamic_cast<GpPathGradientImpl*>(b); }
GpTextureImpl* Tex(GpTexture* b) { return dynamic_cast<GpTextureImpl*>(b); }

// Area centroid of the flattened outline by the shoelace sums. `a` is twice the signed area, hence
// the divisor 3a. For the square from (0, 0) to (2, 2), a = 8 and cx = 24, which gives 24 / 24 =
// 1. The sign cancels, so the winding direction does not matter.
PointF Centroid(const GpPath& path) {
  const GpPath flat = FlattenedPath(path, nullptr, 0.25f);
  double a = 0, cx = 0, cy = 0, sx = 0, sy = 0;
  const size_t n = flat.points.size();
  for (size_t i = 0; i < n; ++i) {
    const PointF p = flat.points[i], q = flat.points[(i + 1) % n];
    const double cross = static_cast<double>(p.X) * q.Y - static_cast<double>(q.X) * p.Y;
    a += cross;
    cx += (p.X + q.X) * cross;
    cy += (p.Y + q.Y) * cross;
    sx += p.X, sy += p.Y;
  }
  // A line or a single point has no area to divide by, so the average of the points is used, or
  // the origin for an empty path.
  if (std::fabs(a) < 1e-9) return n ? PointF{static_cast<REAL>(sx / n), static_cast<REAL>(sy / n)} : PointF{};
  return {static_cast<REAL>(cx / (3 * a)), static_cast<REAL>(cy / (3 * a))};
}

}  // namespace

// ------------------------------------------------------------ shared helpers
BrushImpl* Impl(GpBrush* b) { return dynamic_cast<BrushImpl*>(b); }
// A sideways cast: the brush classes here derive from both their public handle type and BrushImpl.
// Null means the object has no painting side.
const BrushImpl* Impl(const GpBrush* b) { return dynamic_cast<const BrushImpl*>(b); }

void SetSourceArgb(cairo_t* cr, ARGB c) {
  cairo_set_source_rgba(cr, Channel(c, 16), Channel(c, 8), Channel(c, 0), Channel(c, 24));
}

// Mixes all four channels, alpha included, rounding to nearest: 0 to 255 at t = 0.25 gives 63.75,
// stored as 64. The clamp matters because blend factors are not range-checked; without it a t of 2
// would spill into the neighbouring channel.
ARGB LerpArgb(ARGB a, ARGB b, double t) {
  ARGB out = 0;
  for (int shift : {24, 16, 8, 0}) {
    const double v = ((a >> shift) & 0xff) * (1 - t) + ((b >> shift) & 0xff) * t;
    out |= static_cast<ARGB>(std::clamp(std::lround(v), 0L, 255L)) << shift;
  }
  return out;
}

// Reads the colour at each draw and keeps no pattern, so the colour setter has nothing to
// invalidate.
bool GpSolidFillImpl::SetSource(cairo_t* cr, const GpGraphics*) const {
  SetSourceArgb(cr, color);
  return true;
}
GpBrush* GpSolidFillImpl::Clone() const { return new GpSolidFillImpl(*this); }

// ------------------------------------------------------------ any brush
Status GdipCloneBrush(GpBrush* brush, GpBrush** cloneBrush) {
  // The last test guards the dereference that follows, for an object without a BrushImpl.
  GDIP_CHECK(brush && cloneBrush && Impl(brush));
  *cloneBrush = Impl(brush)->Clone();
  return Ok;
}

Status GdipDeleteBrush(GpBrush* brush) { return DeleteObject(brush); }

Status GdipGetBrushType(GpBrush* brush, GpBrushType* type) {
  return Answer(brush, type, [](const auto& o) { return o.Type; });
}

// ------------------------------------------------------------ solid
Status GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
  // The output is written after the checks and the allocation. The caller owns the new brush and
  // frees it with GdipDeleteBrush.
  GDIP_CHECK(brush);
  auto b = new GpSolidFillImpl;
  b->color = color;
  *brush = b;
  return Ok;
}

Status GdipSetSolidFillColor(GpSolidFill* brush, ARGB color) {
  auto* b = dynamic_cast<GpSolidFillImpl*>(brush);
  GDIP_CHECK(b);
  b->color = color;
  return Ok;
}

Status GdipGetSolidFillColor(GpSolidFill* brush, ARGB* color) {
  auto* b = dynamic_cast<GpSolidFillImpl*>(brush);
  GDIP_CHECK(b && color);
  *color = b->color;
  return Ok;
}

// ------------------------------------------------------------ hatch
Status GdipCreateHatchBrush(GpHatchStyle hatchstyle, ARGB forecol, ARGB backcol, GpHatch** brush) {
  // Bits relies on this range when it turns the style into an index.
  GDIP_CHECK(brush && hatchstyle >= HatchStyleMin && hatchstyle <= HatchStyleMax);
  auto b = new GpHatchImpl;
  b->style = hatchstyle;
  b->fore = forecol;
  b->back = backcol;
  *brush = b;
  return Ok;
}

Status GdipGetHatchStyle(GpHatch* brush, GpHatchStyle* hatchstyle) {
  auto* b = dynamic_cast<GpHatchImpl*>(brush);
  GDIP_CHECK(b && hatchstyle);
  *hatchstyle = b->style;
  return Ok;
}

Status GdipGetHatchForegroundColor(GpHatch* brush, ARGB* forecol) {
  auto* b = dynamic_cast<GpHatchImpl*>(brush);
  GDIP_CHECK(b && forecol);
  *forecol = b->fore;
  return Ok;
}

Status GdipGetHatchBackgroundColor(GpHatch* brush, ARGB* backcol) {
  auto* b = dynamic_cast<GpHatchImpl*>(brush);
  GDIP_CHECK(b && backcol);
  *backcol = b->back;
  return Ok;
}

// ------------------------------------------------------------ texture
Status GdipCreateTexture2(GpImage* image, GpWrapMode wrapmode, REAL x, REAL y, REAL width, REAL height,
                          GpTexture** texture) {
  GpBitmapImpl* bmp = BitmapOf(image);
  // Rejects a null result from BitmapOf as well, since the bounds test below reads the bitmap's
  // size.
  GDIP_CHECK(bmp && texture && ValidWrap(wrapmode));
  GDIP_CHECK(x >= 0 && y >= 0 && width > 0 && height > 0);
  // The small tolerance lets through rectangles that exceed the image by mere rounding of x +
  // width.
  GDIP_CHECK(x + width <= bmp->Width() + 1e-3f && y + height <= bmp->Height() + 1e-3f);
  GpBitmap* part = nullptr;
  const Status s = GdipCloneBitmapArea(x, y, width, height, bmp->format, bmp, &part);
  if (s != Ok) return s;
  auto t = new GpTextureImpl;
  // The brush owns this cut-out area and frees it through the unique_ptr.
  t->image.reset(BitmapOf(part));
  t->wrap = wrapmode;
  *texture = t;
  return Ok;
}

Status GdipCreateTexture(GpImage* image, GpWrapMode wrapmode, GpTexture** texture) {
  GpBitmapImpl* bmp = BitmapOf(image);
  // Checked here because the size is read from the bitmap at once; the remaining arguments are
  // tested in GdipCreateTexture2.
  GDIP_CHECK(bmp);
  return GdipCreateTexture2(image, wrapmode, 0, 0, static_cast<REAL>(bmp->Width()), static_cast<REAL>(bmp->Height()),
                            texture);
}

Status GdipCreateTexture2I(GpImage* image, GpWrapMode wrapmode, INT x, INT y, INT width, INT height,
                           GpTexture** texture) {
  return GdipCreateTexture2(image, wrapmode, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                            static_cast<REAL>(height), texture);
}

Status GdipCreateTextureIA(GpImage* image, const GpImageAttributes* imageAttributes, REAL x, REAL y, REAL width,
                           REAL height, GpTexture** texture) {
  const WrapMode wrap = imageAttributes ? imageAttributes->wrap : WrapModeTile;
  GpTexture* t = nullptr;
  const Status s = GdipCreateTexture2(image, wrap == WrapModeClamp && !imageAttributes ? WrapModeTile : wrap, x, y,
                                      width, height, &t);
  if (s != Ok) return s;
  if (imageAttributes) {
    // The attributes' colour adjustments are baked into the texture's copy.
    GpTextureImpl* impl = Tex(t);
    // The adjusted surface is made from the old one, so the old one must be released after this
    // call. No draw has happened yet, so there is no cached pattern to reset.
    cairo_surface_t* adjusted = AdjustedSurface(*impl->image, imageAttributes);
    cairo_surface_destroy(impl->image->surface);
    impl->image->surface = adjusted;
  }
  *texture = t;
  return Ok;
}

Status GdipCreateTextureIAI(GpImage* image, const GpImageAttributes* imageAttributes, INT x, INT y, INT width,
                            INT height, GpTexture** texture) {
  return GdipCreateTextureIA(image, imageAttributes, static_cast<REAL>(x), static_cast<REAL>(y),
                             static_cast<REAL>(width), static_cast<REAL>(height), texture);
}

// A brush's cached pattern is rebuilt after its transform changes.
static cairo_matrix_t* TransformOf(GpTexture* brush) {
  // The result points into the brush, so writing through it changes the transform directly, and it
  // is valid only while the brush lives.
  auto* b = Tex(brush);
  return b ? &b->transform : nullptr;
}
static cairo_matrix_t* TransformOf(GpLineGradient* brush) {
  auto* b = Line(brush);
  return b ? &b->transform : nullptr;
}
static cairo_matrix_t* TransformOf(GpPathGradient* brush) {
  auto* b = PathG(brush);
  return b ? &b->transform : nullptr;
}
// Unlike TransformOf, the three overloads here do not test the cast, so they must be called with a
// handle that TransformOf has already accepted.
static void TransformChanged(GpTexture* brush) { Tex(brush)->Invalidate(); }
static void TransformChanged(GpLineGradient* brush) { Line(brush)->Invalidate(); }
static void TransformChanged(GpPathGradient* brush) { PathG(brush)->Invalidate(); }

GDIP_TRANSFORM_OPERATIONS(Texture, GpTexture)
GDIP_TRANSFORM_OPERATIONS(Line, GpLineGradient)
GDIP_TRANSFORM_OPERATIONS(PathGradient, GpPathGradient)

// The blend operations of a gradient kind, on its `blend` settings.
#define GDIP_BRUSH_BLENDS(Kind, Type, Cast)                                                               \
  Status GdipSet##Kind##GammaCorrection(Type* brush, BOOL useGammaCorrection) {                           \
    auto* b = Cast(brush);                                                                                \
    GDIP_CHECK(b);                                                                                        \
    b->blend.gamma = useGammaCorrection != FALSE;                                                         \
    b->Invalidate();                                                                                      \
    return Ok;                                                                                            \
  }                                                                                                       \
  Status GdipGet##Kind##GammaCorrection(Type* brush, BOOL* useGammaCorrection) {                          \
    auto* b = Cast(brush);                                                                                \
    GDIP_CHECK(b && useGammaCorrection);                                                                  \
    *useGammaCorrection = b->blend.gamma ? TRUE : FALSE;                                                  \
    return Ok;                                                                                            \
  }                                                                                                       \
  Status GdipGet##Kind##BlendCount(Type* brush, INT* count) {                                             \
    auto* b = Cast(brush);                                                                                \
    GDIP_CHECK(b && count);                                                                               \
    *count = b->blend.BlendCount();                                                                       \
    return Ok;                                                                                            \
  }                                                                                                       \
  Status GdipGet##Kind##Blend(Type* brush, REAL* blend, REAL* positions, INT count) {                     \
    auto* b = Cast(brush);                                                                                \
    GDIP_CHECK(b);                                                                                        \
    return b->blend.GetBlend(blend, positions, count);                                                    \
  }                                                                                                       \
  Status GdipSet##Kind##Blend(Type* brush, const REAL* blend, const REAL* positions, INT count) {         \
    auto* b = Cast(brush);                                                                                \
    GDIP_CHECK(b);                                                                                        \
    b->Invalidate();                                                                                      \
    return b->blend.SetBlend(blend, positions, count);                                                    \
  }                                                                                                       \
  Status GdipGet##Kind##PresetBlendCount(Type* brush, INT* count) {                                       \
    auto* b = Cast(brush);                                                                                \
    GDIP_CHECK(b && count);                                                                               \
    *count = static_cast<INT>(b->blend.presetColors.size());                                              \
    return Ok;                                                                                            \
  }                                                                                                       \
  Status GdipGet##Kind##PresetBlend(Type* brush, ARGB* blend, REAL* positions, INT count) {               \
    auto* b = Cast(brush);                                                                                \
    GDIP_CHECK(b);                                                                                        \
    return b->blend.GetPreset(blend, positions, count);                                                   \
  }                                                                                                       \
  Status GdipSet##Kind##PresetBlend(Type* brush, const ARGB* blend, const REAL* positions, INT count) {   \
    auto* b = Cast(brush);                                                                                \
    GDIP_CHECK(b);                                                                                        \
    b->Invalidate();                                                                                      \
    return b->blend.SetPreset(blend, positions, count);                                                   \
  }                                                                                                       \
  Status GdipSet##Kind##SigmaBlend(Type* brush, REAL focus, REAL scale) {                                 \
    auto* b = Cast(brush);                                                                                \
    GDIP_CHECK(b);                                                                                        \
    b->Invalidate();                                                                                      \
    return b->blend.SetShape(focus, scale, true);                                                         \
  }                                                                                                       \
  Status GdipSet##Kind##LinearBlend(Type* brush, REAL focus, REAL scale) {                                \
    auto* b = Cast(brush);                                                                                \
    GDIP_CHECK(b);                                                                                        \
    b->Invalidate();                                                                                      \
    return b->blend.SetShape(focus, scale, false);                                                        \
  }

GDIP_BRUSH_BLENDS(Line, GpLineGradient, Line)
GDIP_BRUSH_BLENDS(PathGradient, GpPathGradient, PathG)

Status GdipSetTextureTransform(GpTexture* brush, const GpMatrix* matrix) { return SetTransformOf(brush, matrix); }

Status GdipSetTextureWrapMode(GpTexture* brush, GpWrapMode wrapmode) {
  auto* b = Tex(brush);
  GDIP_CHECK(b && ValidWrap(wrapmode));
  b->wrap = wrapmode;
  // The wrap mode decides both the tile's layout and its extend mode, so the cached pattern has to
  // go.
  b->Invalidate();
  return Ok;
}

Status GdipGetTextureWrapMode(GpTexture* brush, GpWrapMode* wrapmode) {
  auto* b = Tex(brush);
  GDIP_CHECK(b && wrapmode);
  *wrapmode = b->wrap;
  return Ok;
}

Status GdipGetTextureImage(GpTexture* brush, GpImage** image) {
  auto* b = Tex(brush);
  GDIP_CHECK(b && image && b->image);
  // Hands out a clone that the caller owns, so the brush keeps its own image.
  return GdipCloneImage(b->image.get(), image);
}

// ------------------------------------------------------------ linear gradient
namespace {

// Gradient in `rect` along `angle` degrees. Scalable: laid out in the unit
// square and stretched onto the rectangle, so the end isolines pass through
// the corners (the diagonal modes work that way).
GpLineGradientImpl* NewRectGradient(const RectF& rect, ARGB c1, ARGB c2, double angle, bool scalable, WrapMode wrap) {
  auto b = new GpLineGradientImpl;
  b->rect = rect;
  b->colors[0] = c1, b->colors[1] = c2;
  b->wrap = wrap;
  // Angles are in degrees and, with y pointing down, run clockwise: 90 means top to bottom.
  const double a = angle * 3.14159265358979323846 / 180.0;
  const double dx = std::cos(a), dy = std::sin(a);
  double w = rect.Width, h = rect.Height, ox = rect.X, oy = rect.Y;
  if (scalable) {
    // Maps the unit square onto the rectangle. The rectangle must have a positive width and
    // height, which the caller checks, or this matrix could not be inverted when drawing.
    cairo_matrix_init(&b->shape, rect.Width, 0, 0, rect.Height, rect.X, rect.Y);
    w = h = 1, ox = oy = 0;
  }
  // Projects the corners onto the gradient direction. The lowest one becomes p1, and p2 lies the
  // whole spread further along that direction, so the ramp covers the rectangle exactly once. For
  // (0, 0, 100, 50) at 90 degrees without scaling, this gives p1 = (0, 0) and p2 = (0, 50).
  const double corners[4][2] = {{ox, oy}, {ox + w, oy}, {ox, oy + h}, {ox + w, oy + h}};
  double lo = INFINITY, hi = -INFINITY;
  int loCorner = 0;
  for (int i = 0; i < 4; ++i) {
    const double d = corners[i][0] * dx + corners[i][1] * dy;
    // The strict comparison keeps the first corner on a tie. Either would do, as tied corners lie
    // on the same isoline.
    if (d < lo) lo = d, loCorner = i;
    hi = std::max(hi, d);
  }
  b->p1 = {static_cast<REAL>(corners[loCorner][0]), static_cast<REAL>(corners[loCorner][1])};
  // In the unit square at 45 degrees the spread is about 1.414, so p2 is (1, 1). The middle
  // isoline then runs through the other two corners and still does after stretching.
  b->p2 = {static_cast<REAL>(b->p1.X + dx * (hi - lo)), static_cast<REAL>(b->p1.Y + dy * (hi - lo))};
  return b;
}

}  // namespace

Status GdipCreateLineBrush(const GpPointF* point1, const GpPointF* point2, ARGB color1, ARGB color2,
                           GpWrapMode wrapMode, GpLineGradient** lineGradient) {
  GDIP_CHECK(point1 && point2 && lineGradient && ValidWrap(wrapMode) && wrapMode != WrapModeClamp);
  // Coinciding points would leave the gradient without a direction.
  GDIP_CHECK(point1->X != point2->X || point1->Y != point2->Y);
  auto b = new GpLineGradientImpl;
  b->p1 = *point1, b->p2 = *point2;
  b->colors[0] = color1, b->colors[1] = color2;
  b->wrap = wrapMode;
  b->rect = PointBounds({*point1, *point2}, nullptr);
  *lineGradient = b;
  return Ok;
}

Status GdipCreateLineBrushI(const GpPoint* point1, const GpPoint* point2, ARGB color1, ARGB color2,
                            GpWrapMode wrapMode, GpLineGradient** lineGradient) {
  // The points are read right below, so they are tested here; the other arguments are tested in
  // the REAL version.
  GDIP_CHECK(point1 && point2);
  const PointF a{static_cast<REAL>(point1->X), static_cast<REAL>(point1->Y)};
  const PointF b{static_cast<REAL>(point2->X), static_cast<REAL>(point2->Y)};
  return GdipCreateLineBrush(&a, &b, color1, color2, wrapMode, lineGradient);
}

Status GdipCreateLineBrushFromRectWithAngle(const GpRectF* rect, ARGB color1, ARGB color2, REAL angle,
                                            BOOL isAngleScalable, GpWrapMode wrapMode,
                                            GpLineGradient** lineGradient) {
  // Zero sizes are refused because they would give a singular `shape` or a gradient of no length.
  GDIP_CHECK(rect && lineGradient && rect->Width > 0 && rect->Height > 0 && IsFinite(angle));
  GDIP_CHECK(ValidWrap(wrapMode) && wrapMode != WrapModeClamp);
  *lineGradient = NewRectGradient(*rect, color1, color2, angle, isAngleScalable != FALSE, wrapMode);
  return Ok;
}

Status GdipCreateLineBrushFromRect(const GpRectF* rect, ARGB color1, ARGB color2, LinearGradientMode mode,
                                   GpWrapMode wrapMode, GpLineGradient** lineGradient) {
  // Protects the index into kAngles, which follows the order horizontal, vertical, forward
  // diagonal, backward diagonal.
  GDIP_CHECK(mode >= LinearGradientModeHorizontal && mode <= LinearGradientModeBackwardDiagonal);
  static constexpr REAL kAngles[] = {0, 90, 45, 135};
  // The modes use the scalable layout, so a diagonal follows the rectangle's corners and not a
  // true 45 degrees.
  return GdipCreateLineBrushFromRectWithAngle(rect, color1, color2, kAngles[mode], TRUE, wrapMode, lineGradient);
}

Status GdipCreateLineBrushFromRectI(const GpRect* rect, ARGB color1, ARGB color2, LinearGradientMode mode,
                                    GpWrapMode wrapMode, GpLineGradient** lineGradient) {
  GDIP_CHECK(rect);
  const RectF r = ToF(*rect);
  return GdipCreateLineBrushFromRect(&r, color1, color2, mode, wrapMode, lineGradient);
}

Status GdipCreateLineBrushFromRectWithAngleI(const GpRect* rect, ARGB color1, ARGB color2, REAL angle,
                                             BOOL isAngleScalable, GpWrapMode wrapMode,
                                             GpLineGradient** lineGradient) {
  GDIP_CHECK(rect);
  const RectF r = ToF(*rect);
  return GdipCreateLineBrushFromRectWithAngle(&r, color1, color2, angle, isAngleScalable, wrapMode, lineGradient);
}

Status GdipSetLineColors(GpLineGradient* brush, ARGB color1, ARGB color2) {
  auto* b = Line(brush);
  GDIP_CHECK(b);
  b->colors[0] = color1, b->colors[1] = color2;
  // The colours are baked into the pattern's stops, so without this the next draw would still show
  // the old ones.
  b->Invalidate();
  return Ok;
}

Status GdipGetLineColors(GpLineGradient* brush, ARGB* colors) {
  auto* b = Line(brush);
  GDIP_CHECK(b && colors);
  colors[0] = b->colors[0], colors[1] = b->colors[1];
  return Ok;
}

Status GdipGetLineRect(GpLineGradient* brush, GpRectF* rect) {
  auto* b = Line(brush);
  GDIP_CHECK(b && rect);
  *rect = b->rect;
  return Ok;
}

Status GdipGetLineRectI(GpLineGradient* brush, GpRect* rect) {
  auto* b = Line(brush);
  // Each field is rounded to nearest by itself, halves away from zero, so x + width may differ
  // from the rounded right edge.
  GDIP_CHECK(b && rect);
  *rect = {static_cast<INT>(std::lround(b->rect.X)), static_cast<INT>(std::lround(b->rect.Y)),
           static_cast<INT>(std::lround(b->rect.Width)), static_cast<INT>(std::lround(b->rect.Height))};
  return Ok;
}

Status GdipSetLineWrapMode(GpLineGradient* brush, GpWrapMode wrapmode) {
  auto* b = Line(brush);
  // Clamp is refused as at creation, which SetSource counts on when it picks between repeat and
  // reflect.
  GDIP_CHECK(b && ValidWrap(wrapmode) && wrapmode != WrapModeClamp);
  b->wrap = wrapmode;
  b->Invalidate();
  return Ok;
}

Status GdipGetLineWrapMode(GpLineGradient* brush, GpWrapMode* wrapmode) {
  auto* b = Line(brush);
  GDIP_CHECK(b && wrapmode);
  *wrapmode = b->wrap;
  return Ok;
}

Status GdipSetLineTransform(GpLineGradient* brush, const GpMatrix* matrix) { return SetTransformOf(brush, matrix); }

// ------------------------------------------------------------ path gradient
namespace {

// Takes a copy of the path, so the caller may change or free its own. The centre point starts at
// the centroid, with the default colours of opaque black inside and opaque white at the edge.
GpPathGradientImpl* NewPathGradient(const GpPath& boundary, WrapMode wrap) {
  auto b = new GpPathGradientImpl;
  b->boundary = boundary;
  b->wrap = wrap;
  b->center = Centroid(boundary);
  return b;
}

}  // namespace

Status GdipCreatePathGradient(const GpPointF* points, INT count, GpWrapMode wrapMode, GpPathGradient** polyGradient) {
  GDIP_CHECK(points && polyGradient && count >= 2 && ValidWrap(wrapMode));
  GpPath p;
  p.StartAt(points[0]);
  for (INT i = 1; i < count; ++i) p.LineTo(points[i]);
  // Closes the polygon, so the boundary includes the edge from the last point back to the first.
  p.CloseFigure();
  *polyGradient = NewPathGradient(p, wrapMode);
  return Ok;
}

Status GdipCreatePathGradientI(const GpPoint* points, INT count, GpWrapMode wrapMode, GpPathGradient** polyGradient) {
  // Converts the integer points and passes them on; the REAL version does the remaining checks.
  return WithPointsF(points, count,
                     [&](const PointF* f) { return GdipCreatePathGradient(f, count, wrapMode, polyGradient); });
}

Status GdipCreatePathGradientFromPath(const GpPath* path, GpPathGradient** polyGradient) {
  GDIP_CHECK(path && polyGradient && path->points.size() >= 2);
  *polyGradient = NewPathGradient(*path, WrapModeClamp);
  return Ok;
}

Status GdipGetPathGradientCenterColor(GpPathGradient* brush, ARGB* colors) {
  auto* b = PathG(brush);
  GDIP_CHECK(b && colors);
  *colors = b->centerColor;
  return Ok;
}

Status GdipSetPathGradientCenterColor(GpPathGradient* brush, ARGB colors) {
  auto* b = PathG(brush);
  GDIP_CHECK(b);
  b->centerColor = colors;
  b->Invalidate();
  return Ok;
}

Status GdipGetPathGradientSurroundColorsWithCount(GpPathGradient* brush, ARGB* color, INT* count) {
  auto* b = PathG(brush);
  // `count` works both ways: the buffer's capacity on entry and the number of colours set on
  // return.
  GDIP_CHECK(b && color && count && *count > 0);
  const INT points = static_cast<INT>(b->boundary.points.size());
  if (*count < points) return InsufficientBuffer;
  // Fills one colour per boundary point, repeating the last one. With four points and two colours
  // set, the capacity must be 4, the buffer receives c0, c1, c1, c1, and `count` returns 2.
  for (INT i = 0; i < points; ++i) color[i] = b->SurroundAt(static_cast<size_t>(i));
  *count = static_cast<INT>(std::min<size_t>(b->surround.size(), static_cast<size_t>(points)));
  return Ok;
}

Status GdipSetPathGradientSurroundColorsWithCount(GpPathGradient* brush, const ARGB* color, INT* count) {
  auto* b = PathG(brush);
  GDIP_CHECK(b && color && count && *count > 0);
  // More colours than boundary points are refused; fewer are fine, as SurroundAt repeats the last
  // one.
  GDIP_CHECK(static_cast<size_t>(*count) <= b->boundary.points.size());
  b->surround.assign(color, color + *count);
  b->Invalidate();
  return Ok;
}

Status GdipGetPathGradientPath(GpPathGradient* brush, GpPath* path) {
  auto* b = PathG(brush);
  GDIP_CHECK(b && path);
  *path = b->boundary;
  return Ok;
}

Status GdipSetPathGradientPath(GpPathGradient* brush, const GpPath* path) {
  auto* b = PathG(brush);
  GDIP_CHECK(b && path && path->points.size() >= 2);
  b->boundary = *path;
  // Besides the outdated shape, a cached radial pattern would be given a matrix computed from the
  // new boundary's rectangle, so the pattern must not outlive the old path.
  b->Invalidate();
  return Ok;
}

Status GdipGetPathGradientCenterPoint(GpPathGradient* brush, GpPointF* points) {
  auto* b = PathG(brush);
  GDIP_CHECK(b && points);
  *points = b->center;
  return Ok;
}

Status GdipGetPathGradientCenterPointI(GpPathGradient* brush, GpPoint* points) {
  auto* b = PathG(brush);
  GDIP_CHECK(b && points);
  *points = {static_cast<INT>(std::lround(b->center.X)), static_cast<INT>(std::lround(b->center.Y))};
  return Ok;
}

Status GdipSetPathGradientCenterPoint(GpPathGradient* brush, const GpPointF* points) {
  auto* b = PathG(brush);
  // An infinite or NaN centre would spread into the ring points and the radial gradient's focus.
  GDIP_CHECK(b && points && IsFinite(points->X) && IsFinite(points->Y));
  b->center = *points;
  b->Invalidate();
  return Ok;
}

Status GdipSetPathGradientCenterPointI(GpPathGradient* brush, const GpPoint* points) {
  GDIP_CHECK(points);
  const PointF p = ToF(*points);
  return GdipSetPathGradientCenterPoint(brush, &p);
}

Status GdipGetPathGradientRect(GpPathGradient* brush, GpRectF* rect) {
  auto* b = PathG(brush);
  GDIP_CHECK(b && rect);
  // No matrix and no pen: the bounds are those of the boundary in brush space, without the brush
  // transform.
  return GdipGetPathWorldBounds(&b->boundary, rect, nullptr, nullptr);
}

Status GdipGetPathGradientRectI(GpPathGradient* brush, GpRect* rect) {
  auto* b = PathG(brush);
  GDIP_CHECK(b && rect);
  return GdipGetPathWorldBoundsI(&b->boundary, rect, nullptr, nullptr);
}

Status GdipGetPathGradientPointCount(GpPathGradient* brush, INT* count) {
  auto* b = PathG(brush);
  GDIP_CHECK(b && count);
  *count = static_cast<INT>(b->boundary.points.size());
  return Ok;
}

// Reports the number of points, not of colours stored, because that is the capacity
// GdipGetPathGradientSurroundColorsWithCount asks for.
Status GdipGetPathGradientSurroundColorCount(GpPathGradient* brush, INT* count) {
  return GdipGetPathGradientPointCount(brush, count);
}

Status GdipGetPathGradientWrapMode(GpPathGradient* brush, GpWrapMode* wrapmode) {
  auto* b = PathG(brush);
  GDIP_CHECK(b && wrapmode);
  *wrapmode = b->wrap;
  return Ok;
}

Status GdipSetPathGradientWrapMode(GpPathGradient* brush, GpWrapMode wrapmode) {
  auto* b = PathG(brush);
  GDIP_CHECK(b && ValidWrap(wrapmode));
  b->wrap = wrapmode;
  return Ok;
}

Status GdipSetPathGradientTransform(GpPathGradient* brush, GpMatrix* matrix) { return SetTransformOf(brush, matrix); }

Status GdipGetPathGradientFocusScales(GpPathGradient* brush, REAL* xScale, REAL* yScale) {
  auto* b = PathG(brush);
  GDIP_CHECK(b && xScale && yScale);
  *xScale = b->focusX, *yScale = b->focusY;
  return Ok;
}

Status GdipSetPathGradientFocusScales(GpPathGradient* brush, REAL xScale, REAL yScale) {
  auto* b = PathG(brush);
  GDIP_CHECK(b && IsFinite(xScale) && IsFinite(yScale));
  // A nonzero value in either direction rules out the radial shortcut, so the next draw builds a
  // mesh with a focus area.
  b->focusX = xScale, b->focusY = yScale;
  b->Invalidate();
  return Ok;
}

}  // namespace qb::gdiplus

// Text of the flat API: string formats, glyph outlines from FreeType, the
// layout of a string in a layout rectangle (lines, wrapping, alignment) and
// what uses it: GdipAddPathString, GdipDrawString, GdipMeasureString and
// GdipMeasureCharacterRanges. GDI+ lays text out without kerning; so does
// this (pair kerning is the kerning helper's job).
#include <algorithm>

#include "platform/gdiplus/GdipFontFace.h"
#include "platform/rtl/Unicode.h"

namespace qb::gdiplus {

// ------------------------------------------------------------ UTF-16
std::u32string DecodeUtf16(const WCHAR* text, INT length) {
  std::u32string out;
  if (!text) return out;
  size_t n = 0;
  // A negative length means the string runs to its first zero unit. Any other length is taken as
  // given, so embedded zeros are decoded too.
  if (length < 0)
    while (text[n]) ++n;
  else
    n = static_cast<size_t>(length);
  // An upper bound: a surrogate pair turns two units into one code point, and nothing turns one
  // unit into two.
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Each half of the pair carries ten bits. For D83D DE00 this gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600.
      out.push_back(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      // A surrogate without its partner becomes one replacement character. It still stands for
      // exactly one unit, which the unit count in GdipMeasureCharacterRanges relies on.
      out.push_back(0xFFFD);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Utf16ToUtf8(const WCHAR* text, INT length) {
  std::string out;
  // Going through code points means a lone surrogate arrives here as U+FFFD, so no surrogate value
  // is handed to the UTF-8 encoder.
  for (char32_t c : DecodeUtf16(text, length)) AppendUtf8(out, c);
  return out;
}

namespace {

// ------------------------------------------------------------ glyphs
struct OutlineSink {
  // Receives points and types in step, one type per point. Coordinates stay in font units with y
  // pointing up; AddGlyphs scales and flips them later.
  GlyphOutline* g;
  double slant;  // synthetic italic: x += y * slant
  // The current point, kept because FreeType passes a segment only its control and end points
  // while ConicTo also needs the start.
  PointF last;
  PointF P(const FT_Vector* v) const {
    return {static_cast<REAL>(v->x + v->y * slant), static_cast<REAL>(v->y)};
  }
  // FreeType has no callback for the end of a contour, so MoveTo closes the previous one and
  // LoadGlyph closes the last. Before the first contour there is nothing to mark.
  void Close() {
    // The flag is added to the type of the last point, which keeps its line or Bezier kind.
    if (!g->types.empty()) g->types.back() |= PathPointTypeCloseSubpath;
  }
};

int MoveTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  s->Close();
  s->last = s->P(to);
  s->g->points.push_back(s->last);
  s->g->types.push_back(PathPointTypeStart);
  // Zero tells FreeType to go on; another value from one of these callbacks would stop the
  // decomposition.
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  s->last = s->P(to);
  s->g->points.push_back(s->last);
  s->g->types.push_back(PathPointTypeLine);
  return 0;
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  // A cubic takes three points after the current one, two controls and the end, all typed as
  // Bezier.
  for (const FT_Vector* v : {c1, c2, to}) {
    s->g->points.push_back(s->P(v));
    s->g->types.push_back(PathPointTypeBezier);
  }
  s->last = s->P(to);
  return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  // A quadratic segment as the cubic with the same curve.
  const PointF p0 = s->last, c = s->P(control), p = s->P(to);
  // Each cubic control lies two thirds of the way from an end point to the quadratic control. From
  // (0,0) over (3,3) to (6,0) the controls are (2,2) and (4,2).
  const PointF c1{p0.X + 2.0f / 3 * (c.X - p0.X), p0.Y + 2.0f / 3 * (c.Y - p0.Y)};
  const PointF c2{p.X + 2.0f / 3 * (c.X - p.X), p.Y + 2.0f / 3 * (c.Y - p.Y)};
  for (PointF q : {c1, c2, p}) {
    s->g->points.push_back(q);
    s->g->types.push_back(PathPointTypeBezier);
  }
  s->last = p;
  return 0;
}

// Glyphs asked for by index are cached beside those of code points, under
// keys above the Unicode range.
constexpr uint32_t kIndexKey = 0x01000000;

// Loads a glyph on first use and keeps it in the face's cache, in font units, so one entry serves
// all sizes. A glyph that fails to load is cached as an empty outline and is not tried again.
const GlyphOutline& LoadGlyph(const FontFace& cface, uint32_t key) {
  auto& face = const_cast<FontFace&>(cface);
  // Held until the entry is in the cache, because loading goes through the glyph slot of the
  // shared FreeType face. The mutex is not recursive, so a caller must not hold it already.
  std::lock_guard<std::mutex> lock(FontMutex());
  auto it = face.glyphs.find(key);
  if (it != face.glyphs.end()) return it->second;
  GlyphOutline g;
  // A key from the index range is turned back by subtraction: 0x01000024 is glyph 36. A code point
  // the font lacks maps to glyph 0, the font's missing-glyph shape.
  const FT_UInt index = key >= kIndexKey ? key - kIndexKey : FT_Get_Char_Index(face.face, key);
  // Without scaling or hinting the outline and advance come in font units, which LayOut and
  // AddGlyphs multiply by emScale.
  if (FT_Load_Glyph(face.face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
    FT_GlyphSlot slot = face.face->glyph;
    g.advance = static_cast<double>(slot->advance.x);
    // A glyph in another format keeps its advance, so it takes up room in the line but adds no
    // points.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      if (face.synthBold) {
        // Bold is made by widening horizontally only; for an em of 2048 units the strength is 85.
        // The advance grows by the same amount so the thicker glyphs do not crowd each other.
        const FT_Pos strength = face.emHeight / 24;
        FT_Outline_EmboldenXY(&slot->outline, strength, 0);
        g.advance += static_cast<double>(strength);
      }
      // A slant of 0.2 moves a point 500 units above the baseline 100 units to the right, and
      // leaves the baseline in place.
      OutlineSink sink{&g, face.synthItalic ? 0.2 : 0.0, {}};
      FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
      FT_Outline_Decompose(&slot->outline, &funcs, &sink);
      // The last contour has no MoveTo after it to close it.
      sink.Close();
    }
  }
  return face.glyphs.emplace(key, std::move(g)).first->second;
}

// Code points end at 0x10FFFF, below kIndexKey, so these keys cannot meet those made by
// GlyphOfIndex.
const GlyphOutline& Glyph(const FontFace& face, char32_t cp) { return LoadGlyph(face, cp); }

// ------------------------------------------------------------ layout
struct LaidLine {
  // Trailing spaces stay inside the range even when width leaves them out.
  size_t begin, end;  // code point range (line break excluded)
  double x;           // pen start, world units
  double baseline;    // world units
  // Comes from shownWidth, so alignment and the bars under or through the text ignore trailing
  // spaces unless the format asks to measure them.
  double width;       // advance width of the shown part
};

struct Layout {
  std::vector<LaidLine> lines;
  // Has an entry for line breaks too, with value 0, so that it can be indexed by position in the
  // text.
  std::vector<double> advances;  // per code point, world units
  // emScale is world units per font unit: an em of 16 on a face of 2048 units gives 1/128.
  double lineHeight = 0, ascent = 0, emScale = 0;
  RectF box;  // GDI+'s measured box (padding included)
};

bool IsBreak(char32_t c) { return c == U'\n' || c == U'\r'; }
// The no-break space is not listed, so a line is not broken after it by preference and its width
// is not trimmed.
bool IsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == 0x3000; }

// Measures the code points, splits the text into lines, then places the lines and the box.
// Drawing, paths and measuring all go through here, which keeps their positions in agreement. A
// width or height of zero means no limit in that direction, and alignment is then relative to the
// rectangle's origin.
Layout LayOut(const std::u32string& text, const FontFace& face, double em, const RectF& rect,
              const GpStringFormat* format) {
  static const GpStringFormat kDefault;
  const GpStringFormat& f = format ? *format : kDefault;
  Layout L;
  L.emScale = em / face.emHeight;
  L.lineHeight = face.lineSpacing * L.emScale;
  L.ascent = face.ascent * L.emScale;
  // GDI+ pads a line by a sixth of the em on each side, except typographically.
  const double pad = f.typographic ? 0 : em / 6;
  L.advances.resize(text.size());
  const double spaceAdvance = Glyph(face, U' ').advance * L.emScale;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    L.advances[i] = IsBreak(c) ? 0 : c == U'\t' ? 4 * spaceAdvance : Glyph(face, c).advance * L.emScale;
  }
  const bool wrap = rect.Width > 0 && !(f.flags & StringFormatFlagsNoWrap);
  // Both pads come off the width before wrapping. With an em of 12 the pad is 2, so a rectangle
  // 100 wide leaves 96 for text.
  const double avail = rect.Width - 2 * pad;
  const bool trailing = (f.flags & StringFormatFlagsMeasureTrailingSpaces) != 0;
  // Sums the advances of a range after dropping spaces at its end, unless the format measures
  // them.
  auto shownWidth = [&](size_t b, size_t e) {
    double w = 0;
    size_t end = e;
    if (!trailing)
      while (end > b && IsSpace(text[end - 1])) --end;
    for (size_t i = b; i < end; ++i) w += L.advances[i];
    return w;
  };
  // Break into lines at line breaks, then (when wrapping) at spaces.
  size_t start = 0;
  // Runs one step past the end so that the last line, which has no break after it, is also
  // emitted. A text ending in a break therefore gets an empty last line: "a\n" gives two lines.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !IsBreak(text[i])) continue;
    size_t b = start;
    while (wrap && b < i) {
      double w = 0;
      size_t lastSpace = std::string::npos, e = b;
      // Takes code points until one does not fit. With advances of 10 and 35 available, "ab cd"
      // stops at c, and the cut after the space gives "ab " with a shown width of 20, then "cd".
      for (; e < i; ++e) {
        if (IsSpace(text[e])) lastSpace = e;
        // A space never triggers the break, so spaces may hang over the edge. The test e > b lets
        // at least one code point onto a line however narrow it is, and the small tolerance
        // absorbs rounding when text fits exactly.
        if (w + L.advances[e] > avail + 1e-6 && e > b && !IsSpace(text[e])) break;
        w += L.advances[e];
      }
      if (e >= i) break;
      // Break after the last space, else inside the word.
      size_t cut = lastSpace != std::string::npos && lastSpace >= b ? lastSpace + 1 : e;
      // The cut must move past b, or the loop would not end.
      if (cut <= b) cut = b + 1;
      // Start and baseline are left at zero here, since they depend on the number of lines and are
      // filled in below.
      L.lines.push_back({b, cut, 0, 0, shownWidth(b, cut)});
      b = cut;
    }
    // The rest of the paragraph, or all of it when not wrapping. An empty paragraph still gets a
    // line, so blank lines take up height.
    L.lines.push_back({b, i, 0, 0, shownWidth(b, i)});
    // CR followed by LF counts as one break; otherwise the pair would produce an extra blank line.
    if (i < text.size() && text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
    start = i + 1;
  }
  // The loop above emits one empty line even for empty text; without this the measured height
  // would be one line instead of zero.
  if (text.empty()) L.lines.clear();
  const double total = L.lines.size() * L.lineHeight;
  double maxWidth = 0;
  for (const LaidLine& l : L.lines) maxWidth = std::max(maxWidth, l.width);
  double top = rect.Y;
  // For Y 10, height 100 and a total of 40 the top is 40. With height 0 the text is centred on Y
  // itself, giving -10.
  if (f.lineAlign == StringAlignmentCenter) top = rect.Height > 0 ? rect.Y + (rect.Height - total) / 2 : rect.Y - total / 2;
  // The same numbers put the top at 70, or at -30 when the height is 0.
  if (f.lineAlign == StringAlignmentFar) top = rect.Height > 0 ? rect.Y + rect.Height - total : rect.Y - total;
  for (size_t k = 0; k < L.lines.size(); ++k) {
    LaidLine& l = L.lines[k];
    l.baseline = top + k * L.lineHeight + L.ascent;
    // Lines are aligned by their padded width, and the pen then starts one pad inside the left
    // edge.
    const double w = l.width + 2 * pad;
    double left = rect.X;
    if (f.align == StringAlignmentCenter) left = rect.Width > 0 ? rect.X + (rect.Width - w) / 2 : rect.X - w / 2;
    if (f.align == StringAlignmentFar) left = rect.Width > 0 ? rect.X + rect.Width - w : rect.X - w;
    l.x = left + pad;
  }
  // The box follows the same alignment rule as the lines but uses the widest one, so it covers the
  // padded lines.
  double boxLeft = rect.X, boxWidth = L.lines.empty() ? 0 : maxWidth + 2 * pad;
  if (f.align == StringAlignmentCenter) boxLeft = rect.Width > 0 ? rect.X + (rect.Width - boxWidth) / 2 : rect.X - boxWidth / 2;
  if (f.align == StringAlignmentFar) boxLeft = rect.Width > 0 ? rect.X + rect.Width - boxWidth : rect.X - boxWidth;
  L.box = {static_cast<REAL>(boxLeft), static_cast<REAL>(top), static_cast<REAL>(boxWidth), static_cast<REAL>(total)};
  return L;
}

// Appends the glyphs (and underline and strike-out bars) of a laid text.
void AddGlyphs(GpPath& path, const std::u32string& text, const Layout& L, const FontFace& face, INT style,
               bool hotkeys) {
  for (const LaidLine& line : L.lines) {
    double x = line.x;
    for (size_t i = line.begin; i < line.end; ++i) {
      const char32_t c = text[i];
      if (hotkeys && c == U'&') continue;
      const GlyphOutline& g = Glyph(face, c);
      // Blanks add no points but still move the pen below.
      if (!g.points.empty() && !IsSpace(c)) {
        // Glyph y points up and path y points down, hence the subtraction: a point 700 units up at
        // scale 0.01 on a baseline of 50 lands at 43.
        for (size_t k = 0; k < g.points.size(); ++k)
          path.points.push_back({static_cast<REAL>(x + g.points[k].X * L.emScale),
                                 static_cast<REAL>(line.baseline - g.points[k].Y * L.emScale)});
        // Copied unchanged, one type per point added above. Each contour begins with a start type,
        // so glyphs do not connect to each other.
        path.types.insert(path.types.end(), g.types.begin(), g.types.end());
      }
      x += L.advances[i];
    }
    // The position is the middle of the bar, in font units above the baseline. Position -100 and
    // thickness 50 at scale 0.01 on a baseline of 50 give a bar from 50.75 to 51.25. The minimum
    // thickness keeps a bar with area when the font gives zero.
    auto bar = [&](int position, int thickness) {
      const double t = std::max(thickness * L.emScale, 1e-3);
      const double top = line.baseline - position * L.emScale - t / 2;
      AddRectangleFigure(path, static_cast<REAL>(line.x), static_cast<REAL>(top), static_cast<REAL>(line.width),
                         static_cast<REAL>(t));
    };
    if (line.width > 0 && (style & FontStyleUnderline)) bar(face.underlinePosition, face.underlineThickness);
    if (line.width > 0 && (style & FontStyleStrikeout)) bar(face.strikeoutPosition, face.strikeoutThickness);
  }
}

// The text with hotkey prefixes removed when the format asks for it.
std::u32string TextFor(const WCHAR* string, INT length, const GpStringFormat* format) {
  std::u32string text = DecodeUtf16(string, length);
  if (format && format->hotkeyPrefix != HotkeyPrefixNone) {
    std::u32string out;
    for (size_t i = 0; i < text.size(); ++i) {
      // An ampersand at the very end has nothing to prefix and is kept: "R&&D &Go &" becomes "R&D
      // Go &".
      if (text[i] == U'&' && i + 1 < text.size()) {
        ++i;  // "&&" is a literal ampersand; "&x" shows x
      }
      out.push_back(text[i]);
    }
    text = std::move(out);
  }
  return text;
}

// Gives the em size LayOut needs, in the same units as the layout rectangle.
double FontEmWorld(const GpFont& font, const GpGraphics& g) {
  // Fonts in world units are in world units; the others in device terms,
  // brought back to world units through the page scaling.
  if (font.unit == UnitWorld) return font.emSize;
  return FontEmPixels(font, g.dpiY, g.PageFactorY()) / g.PageFactorY();
}

GpStringFormat* GenericFormat(bool typographic) {
  auto f = new GpStringFormat;
  // Marks the shared object so that GdipDeleteStringFormat does not free it.
  f->generic = true;
  if (typographic) {
    // Makes LayOut drop the padding at both sides of a line.
    f->typographic = true;
    f->flags = StringFormatFlagsNoFitBlackBox | StringFormatFlagsLineLimit | StringFormatFlagsNoClip;
    f->trimming = StringTrimmingNone;
  }
  return f;
}

bool ValidAlign(StringAlignment a) { return a >= StringAlignmentNear && a <= StringAlignmentFar; }

}  // namespace

const GlyphOutline& GlyphOfIndex(const FontFace& face, uint32_t index) {
  // Indexes too large to shift are folded onto the highest key. Without the test the sum would
  // wrap round into the keys of code points.
  return LoadGlyph(face, index < 0xFFFFFFFFu - kIndexKey ? index + kIndexKey : 0xFFFFFFFFu);
}

// ------------------------------------------------------------ string formats
Status GdipCreateStringFormat(INT formatAttributes, LANGID language, GpStringFormat** format) {
  GDIP_CHECK(format);
  // The caller owns the new format and releases it with GdipDeleteStringFormat.
  auto f = new GpStringFormat;
  f->flags = formatAttributes;
  f->language = language;
  *format = f;
  return Ok;
}

Status GdipStringFormatGetGenericDefault(GpStringFormat** format) {
  GDIP_CHECK(format);
  // Built on the first call and handed out again on later ones, so callers share one object and a
  // change made through a setter is seen by all of them.
  static GpStringFormat* f = GenericFormat(false);
  *format = f;
  return Ok;
}

Status GdipStringFormatGetGenericTypographic(GpStringFormat** format) {
  GDIP_CHECK(format);
  static GpStringFormat* f = GenericFormat(true);
  *format = f;
  return Ok;
}

Status GdipDeleteStringFormat(GpStringFormat* format) {
  GDIP_CHECK(format);
  // Deleting a shared generic format succeeds without doing anything, as other callers may still
  // hold it.
  if (!format->generic) delete format;
  return Ok;
}

Status GdipCloneStringFormat(const GpStringFormat* format, GpStringFormat** newFormat) {
  GDIP_CHECK(format && newFormat);
  auto f = new GpStringFormat(*format);
  // A copy belongs to its caller even when the source is shared; with the flag left set it could
  // not be freed.
  f->generic = false;
  *newFormat = f;
  return Ok;
}

// Defines a setter and getter for one field. The valid argument is an expression that may use the
// setter's parameter, value, and it is tested before the store, so a rejected value leaves the
// format as it was.
#define GDIP_FORMAT_FIELD(Name, Type, field, valid)                               \
  Status GdipSetStringFormat##Name(GpStringFormat* format, Type value) {          \
    GDIP_CHECK(format && (valid));                                                \
    format->field = value;                                                        \
    return Ok;                                                                    \
  }                                                                               \
  Status GdipGetStringFormat##Name(const GpStringFormat* format, Type* value) {   \
    GDIP_CHECK(format && value);                                                  \
    *value = format->field;                                                       \
    return Ok;                                                                    \
  }

GDIP_FORMAT_FIELD(Flags, INT, flags, true)
GDIP_FORMAT_FIELD(Align, StringAlignment, align, ValidAlign(value))
GDIP_FORMAT_FIELD(LineAlign, StringAlignment, lineAlign, ValidAlign(value))
GDIP_FORMAT_FIELD(Trimming, StringTrimming, trimming,
                  value >= StringTrimmingNone && value <= StringTrimmingEllipsisPath)
GDIP_FORMAT_FIELD(HotkeyPrefix, INT, hotkeyPrefix, value >= HotkeyPrefixNone && value <= HotkeyPrefixHide)

Status GdipSetStringFormatTabStops(GpStringFormat* format, REAL firstTabOffset, INT count, const REAL* tabStops) {
  GDIP_CHECK(format && count >= 0 && (count == 0 || tabStops));
  format->firstTab = firstTabOffset;
  // With a count of 0 the pointer may be null; the range is then empty and clears the stops.
  format->tabs.assign(tabStops, tabStops + count);
  return Ok;
}

Status GdipGetStringFormatTabStops(const GpStringFormat* format, INT count, REAL* firstTabOffset, REAL* tabStops) {
  GDIP_CHECK(format && firstTabOffset && tabStops && count >= 0);
  *firstTabOffset = format->firstTab;
  // Copies no more than the caller has room for. When fewer stops are stored, the rest of the
  // array is left untouched.
  std::copy_n(format->tabs.begin(), std::min<size_t>(format->tabs.size(), static_cast<size_t>(count)), tabStops);
  return Ok;
}

Status GdipGetStringFormatTabStopCount(const GpStringFormat* format, INT* count) {
  GDIP_CHECK(format && count);
  *count = static_cast<INT>(format->tabs.size());
  return Ok;
}

Status GdipSetStringFormatDigitSubstitution(GpStringFormat* format, LANGID language, StringDigitSubstitute substitute) {
  GDIP_CHECK(format && substitute >= StringDigitSubstituteUser && substitute <= StringDigitSubstituteTraditional);
  format->digitLanguage = language;
  format->digitSubstitute = substitute;
  return Ok;
}

Status GdipGetStringFormatDigitSubstitution(const GpStringFormat* format, LANGID* language,
                                           StringDigitSubstitute* substitute) {
  GDIP_CHECK(format);
  // Either output may be null when the caller wants only the other.
  if (language) *language = format->digitLanguage;
  if (substitute) *substitute = format->digitSubstitute;
  return Ok;
}

Status GdipSetStringFormatMeasurableCharacterRanges(GpStringFormat* format, INT rangeCount,
                                                    const CharacterRange* ranges) {
  // At most 32 ranges are accepted, and a new list replaces the old one.
  GDIP_CHECK(format && rangeCount >= 0 && rangeCount <= 32 && (rangeCount == 0 || ranges));
  format->ranges.assign(ranges, ranges + rangeCount);
  return Ok;
}

Status GdipGetStringFormatMeasurableCharacterRangeCount(const GpStringFormat* format, INT* count) {
  GDIP_CHECK(format && count);
  *count = static_cast<INT>(format->ranges.size());
  return Ok;
}

// ------------------------------------------------------------ text in paths
Status GdipAddPathString(GpPath* path, const WCHAR* string, INT length, const GpFontFamily* family, INT style,
                         REAL emSize, const RectF* layoutRect, const GpStringFormat* format) {
  GDIP_CHECK(path && string && family && layoutRect && length >= -1 && IsFinite(emSize));
  // The style combines four bits, bold 1, italic 2, underline 4 and strikeout 8, so 15 is the
  // largest value.
  GDIP_CHECK(style >= 0 && style <= 15);
  // A size of zero or less adds nothing and is not an error.
  if (emSize <= 0) return Ok;
  const std::u32string text = TextFor(string, length, format);
  const FontFace& face = FaceOf(*family, style);
  const Layout L = LayOut(text, face, emSize, *layoutRect, format);
  AddGlyphs(*path, text, L, face, style, false);
  // Keeps a segment added later from being joined to the last glyph's figure.
  path->newFigure = true;
  return Ok;
}

Status GdipAddPathStringI(GpPath* path, const WCHAR* string, INT length, const GpFontFamily* family, INT style,
                          REAL emSize, const Rect* layoutRect, const GpStringFormat* format) {
  // Tested here because the conversion below reads the rectangle before GdipAddPathString can
  // check it.
  GDIP_CHECK(layoutRect);
  const RectF r = ToF(*layoutRect);
  return GdipAddPathString(path, string, length, family, style, emSize, &r, format);
}

// ------------------------------------------------------------ drawing and measuring
Status GdipDrawString(GpGraphics* graphics, const WCHAR* string, INT length, const GpFont* font,
                      const RectF* layoutRect, const GpStringFormat* stringFormat, const GpBrush* brush) {
  GDIP_CHECK(graphics && string && font && layoutRect && brush && Impl(brush) && length >= -1);
  const std::u32string text = TextFor(string, length, stringFormat);
  if (text.empty() || (!graphics->cr && !graphics->recorder)) return Ok;
  const FontFace& face = FaceOf(*font->family, font->style);
  const Layout L = LayOut(text, face, FontEmWorld(*font, *graphics), *layoutRect, stringFormat);
  GpPath path;
  // Where contours of the same direction overlap, winding keeps the area solid; alternate fill
  // would cut holes there.
  path.fillMode = FillModeWinding;
  AddGlyphs(path, text, L, face, font->style, false);
  // Recorded text is its glyph outlines.
  if (graphics->recorder && !path.points.empty())
    return graphics->s.clipEmpty ? Ok : graphics->recorder->Fill(*graphics, *brush, path);
  if (path.points.empty()) return Ok;
  const cairo_matrix_t device = graphics->DeviceMatrix();
  // The bounds are taken in device coordinates, since they go to BeginDraw before any cairo
  // drawing.
  const RectF ink = PointBounds(path.points, &device);
  if (!BeginDraw(graphics, &ink)) return Ok;
  cairo_t* cr = graphics->cr;
  const TextRenderingHint hint = graphics->s.textHint;
  cairo_set_antialias(cr, hint == TextRenderingHintSingleBitPerPixel || hint == TextRenderingHintSingleBitPerPixelGridFit
                              ? CAIRO_ANTIALIAS_NONE
                              : CAIRO_ANTIALIAS_GRAY);
  // A rectangle with a zero side sets no limit in that direction, so clipping to it would hide all
  // the text.
  const bool clip = layoutRect->Width > 0 && layoutRect->Height > 0 &&
                    !(stringFormat && (stringFormat->flags & StringFormatFlagsNoClip));
  if (clip) {
    cairo_rectangle(cr, layoutRect->X, layoutRect->Y, layoutRect->Width, layoutRect->Height);
    // Has to come before the glyphs are appended: cairo_clip consumes the current path, which must
    // then be empty for the fill.
    cairo_clip(cr);
  }
  AppendVisiblePath(cr, path, 0);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  if (Impl(brush)->SetSource(cr, graphics)) cairo_fill(cr);
  // Pairs with the successful BeginDraw, also when the brush gave no source and nothing was
  // filled.
  EndDraw(graphics);
  return Ok;
}

Status GdipMeasureString(GpGraphics* graphics, const WCHAR* string, INT length, const GpFont* font,
                         const RectF* layoutRect, const GpStringFormat* stringFormat, RectF* boundingBox,
                         INT* codepointsFitted, INT* linesFilled) {
  GDIP_CHECK(graphics && string && font && layoutRect && boundingBox && length >= -1);
  const std::u32string text = TextFor(string, length, stringFormat);
  const FontFace& face = FaceOf(*font->family, font->style);
  const Layout L = LayOut(text, face, FontEmWorld(*font, *graphics), *layoutRect, stringFormat);
  *boundingBox = L.box;
  if (codepointsFitted) {
    INT units = 0;
    if (length < 0)
      while (string[units]) ++units;
    else
      units = length;
    *codepointsFitted = units;
  }
  if (linesFilled) *linesFilled = static_cast<INT>(L.lines.size());
  return Ok;
}

Status GdipMeasureCharacterRanges(GpGraphics* graphics, const WCHAR* string, INT length, const GpFont* font,
                                  const RectF& layoutRect, const GpStringFormat* stringFormat, INT regionCount,
                                  GpRegion** regions) {
  GDIP_CHECK(graphics && string && font && stringFormat && regions && length >= -1);
  GDIP_CHECK(regionCount == static_cast<INT>(stringFormat->ranges.size()));
  // All regions are checked before the first is changed, so a null one leaves the others as they
  // were.
  for (INT i = 0; i < regionCount; ++i) GDIP_CHECK(regions[i]);
  // Ranges count UTF-16 units; the layout counts code points.
  const std::u32string text = DecodeUtf16(string, length);
  // unitOf[i] is the UTF-16 offset at which code point i starts. For A, U+1F600 and B it holds 0,
  // 1, 3 and 4.
  std::vector<INT> unitOf(text.size() + 1, 0);
  for (size_t i = 0; i < text.size(); ++i) unitOf[i + 1] = unitOf[i] + (text[i] >= 0x10000 ? 2 : 1);
  const FontFace& face = FaceOf(*font->family, font->style);
  const Layout L = LayOut(text, face, FontEmWorld(*font, *graphics), layoutRect, stringFormat);
  for (INT r = 0; r < regionCount; ++r) {
    const CharacterRange range = stringFormat->ranges[static_cast<size_t>(r)];
    GpRegion& region = *regions[r];
    // The region starts empty and grows by union; a range that matches nothing leaves it empty.
    region.startInfinite = false;
    region.steps.clear();
    for (const LaidLine& line : L.lines) {
      double x = line.x, x0 = 0, x1 = 0;
      bool any = false;
      for (size_t i = line.begin; i < line.end; ++i) {
        const INT u = unitOf[i];
        // A code point belongs to the range if its first unit does, so a range starting in the
        // middle of a surrogate pair leaves that character out.
        if (u >= range.First && u < range.First + range.Length) {
          // The first match fixes the left edge and the last match the right. With a line start of
          // 2 and advances of 10, units 1 and 2 of plain text span 12 to 32. A range that wraps
          // gets one rectangle per line.
          if (!any) x0 = x, any = true;
          x1 = x + L.advances[i];
        }
        x += L.advances[i];
      }
      if (!any) continue;
      auto p = std::make_shared<GpPath>();
      // Uses the full line height rather than the ink, so rectangles on neighbouring lines meet
      // without a gap.
      AddRectangleFigure(*p, static_cast<REAL>(x0), static_cast<REAL>(line.baseline - L.ascent),
                         static_cast<REAL>(x1 - x0), static_cast<REAL>(L.lineHeight));
      region.steps.push_back({CombineModeUnion, std::move(p), nullptr});
    }
  }
  return Ok;
}

}  // namespace qb::gdiplus

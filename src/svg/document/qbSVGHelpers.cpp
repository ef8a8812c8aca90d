/*
 * Builds and combines affine matrices, converts between points, edge rectangles and
 * origin-plus-size bounds, and turns CSS text into numbers, tokens and font names. The matrix
 * builders place their values for row vectors, and tmMultiply and tmTransform rely on that same
 * layout, so a change to one must be made in the others. The comparisons of matrices, points and
 * bounds rest on the tolerance of IsSameSingle. Font choice cuts the family list into entries and
 * then asks a caller-supplied query which names are installed.
 */
#include "svg/document/qbSVGHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "corelib/qbCoreUtils.h"
#include "platform/rtl/Conversions.h"
#include "platform/gdi/Gdi.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Screen.h"

namespace qb {

// ---------------------------------------------------------------- matrices

TSVGTransform tmIdentity() { return {1, 0, 0, 1, 0, 0}; }

TSVGTransform tmMatrix(float a, float b, float c, float d, float e, float f) {
  return {a, b, c, d, e, f};
}

TSVGTransform tmMatrix(const TSingleDynArray& values) {
  if (values.size() < 6) return tmIdentity();
  return {values[0], values[1], values[2], values[3], values[4], values[5]};
}

// One value scales both axes, whereas the one-value skew and translation act along x alone and
// leave y as it is.
TSVGTransform tmScaling(float s) { return {s, 0, 0, s, 0, 0}; }
TSVGTransform tmScaling(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
TSVGTransform tmScalingX(float s) { return {s, 0, 0, 1, 0, 0}; }
TSVGTransform tmScalingY(float s) { return {1, 0, 0, s, 0, 0}; }
TSVGTransform tmSkewing(float t) { return {1, 0, t, 1, 0, 0}; }
// The tangents sit crosswise: tx goes into c, the factor by which y adds to x'. With tx = 0.5 and
// ty = 0 the point (0, 10) moves to (5, 10).
TSVGTransform tmSkewing(float tx, float ty) { return {1, ty, tx, 1, 0, 0}; }
TSVGTransform tmSkewingX(float t) { return {1, 0, t, 1, 0, 0}; }
TSVGTransform tmSkewingY(float t) { return {1, t, 0, 1, 0, 0}; }
TSVGTransform tmTranslation(float tx) { return {1, 0, 0, 1, tx, 0}; }
TSVGTransform tmTranslation(float tx, float ty) { return {1, 0, 0, 1, tx, ty}; }
TSVGTransform tmTranslationX(float tx) { return {1, 0, 0, 1, tx, 0}; }
TSVGTransform tmTranslationY(float ty) { return {1, 0, 0, 1, 0, ty}; }

// A quarter turn takes (1, 0) to about (0, 1), which looks clockwise where y points down.
TSVGTransform tmRotation(float angle) {
  const auto cs = static_cast<float>(std::cos(static_cast<double>(angle)));
  const auto sn = static_cast<float>(std::sin(static_cast<double>(angle)));
  return {cs, sn, -sn, cs, 0, 0};
}

TSVGTransform tmRotation(float angle, float cx, float cy) {
  // Moves the centre to the origin, turns, and moves it back; the order matters. For a quarter
  // turn about (10, 0), the point (11, 0) becomes (1, 0), then (0, 1), then (10, 1).
  return tmMultiply(tmMultiply(tmTranslation(-cx, -cy), tmRotation(angle)), tmTranslation(cx, cy));
}

namespace {
// Dispatches an array to the one- or two-argument form of a builder.
template <typename One, typename Two>
TSVGTransform ByCount(const TSingleDynArray& v, One one, Two two) {
  switch (v.size()) {
    case 1: return one(v[0]);
    case 2: return two(v[0], v[1]);
    default: return tmIdentity();
  }
}
}  // namespace

TSVGTransform tmScaling(const TSingleDynArray& values) {
  // The lambdas pick the overload; the bare name tmScaling stands for several functions and could
  // not be deduced as a template argument.
  return ByCount(values, [](float s) { return tmScaling(s); },
                 [](float x, float y) { return tmScaling(x, y); });
}

TSVGTransform tmSkewing(const TSingleDynArray& values) {
  return ByCount(values, [](float t) { return tmSkewing(t); },
                 [](float x, float y) { return tmSkewing(x, y); });
}

TSVGTransform tmTranslation(const TSingleDynArray& values) {
  return ByCount(values, [](float t) { return tmTranslation(t); },
                 [](float x, float y) { return tmTranslation(x, y); });
}

// Does not use ByCount because the longer form needs three values; an angle with only one centre
// coordinate gives the identity.
TSVGTransform tmRotation(const TSingleDynArray& values) {
  if (values.size() == 1) return tmRotation(values[0]);
  if (values.size() == 3) return tmRotation(values[0], values[1], values[2]);
  return tmIdentity();
}

// Moving by 10 and then scaling by 2 gives e = 10 * 2 = 20, so x = 1 becomes 22; with the
// arguments swapped e stays 10 and x = 1 becomes 12. Each component is rounded to single once,
// after its whole sum.
TSVGTransform tmMultiply(const TSVGTransform& m1, const TSVGTransform& m2) {
  using X = long double;
  const X a1 = m1.a, b1 = m1.b, c1 = m1.c, d1 = m1.d, e1 = m1.e, f1 = m1.f;
  const X a2 = m2.a, b2 = m2.b, c2 = m2.c, d2 = m2.d, e2 = m2.e, f2 = m2.f;
  return {static_cast<float>(a1 * a2 + b1 * c2),      static_cast<float>(a1 * b2 + b1 * d2),
          static_cast<float>(c1 * a2 + d1 * c2),      static_cast<float>(c1 * b2 + d1 * d2),
          static_cast<float>(e1 * a2 + f1 * c2 + e2), static_cast<float>(e1 * b2 + f1 * d2 + f2)};
}

TSinglePoint tmTransform(TSinglePoint p, const TSVGTransform& m) {
  return {p.X * m.a + p.Y * m.c + m.e, p.X * m.b + p.Y * m.d + m.f};
}

bool IsSameTransform(const TSVGTransform& m1, const TSVGTransform& m2) {
  return IsSameSingle(m1.a, m2.a) && IsSameSingle(m1.b, m2.b) && IsSameSingle(m1.c, m2.c) &&
         IsSameSingle(m1.d, m2.d) && IsSameSingle(m1.e, m2.e) && IsSameSingle(m1.f, m2.f);
}

// Goes through the tolerance, which is 0.0001 against zero, so a matrix whose components are all
// that small also counts as empty.
bool IsEmptyTransform(const TSVGTransform& m) { return IsSameTransform(m, EmptyTransform); }

std::string tmToStr(const TSVGTransform& m) {
  const std::array<float, 6> v{m.a, m.b, m.c, m.d, m.e, m.f};
  std::string s;
  for (float x : v) {
    if (!s.empty()) s += ' ';
    s += qbFloatToStr(x);
  }
  return s;
}

// ---------------------------------------------------------------- points, rectangles, bounds

TSinglePoint spCreate(float x, float y) { return {x, y}; }
TSinglePoint ToSinglePoint(float x, float y) { return {x, y}; }
// Text that is not a number becomes the coordinate 0, by way of StrToSingle.
TSinglePoint ToSinglePoint(std::string_view sx, std::string_view sy) {
  return {StrToSingle(sx), StrToSingle(sy)};
}
// The caller must keep d from being 0; it is not tested here, and the division would give
// infinities or NaN.
TSinglePoint spDivide(TSinglePoint p, float d) { return {p.X / d, p.Y / d}; }
TSinglePoint spMultiply(TSinglePoint p, float k) { return {p.X * k, p.Y * k}; }
TSinglePoint SinglePointDiff(TSinglePoint p1, TSinglePoint p2) { return {p1.X - p2.X, p1.Y - p2.Y}; }
TSinglePoint SinglePointSum(TSinglePoint p1, TSinglePoint p2) { return {p1.X + p2.X, p1.Y + p2.Y}; }
TSinglePoint SinglePointCenter(TSinglePoint p1, TSinglePoint p2) {
  return {(p1.X + p2.X) / 2, (p1.Y + p2.Y) / 2};
}

TSingleSize ToSingleSize(float width, float height) { return {width, height}; }
TSingleRect ToSingleRect(float left, float top, float right, float bottom) {
  return {left, top, right, bottom};
}
TSingleRect ToSingleRect(const TSingleBounds& b) { return {b.X, b.Y, b.X + b.Width, b.Y + b.Height}; }

TSingleRect ToSingleRect(const TSinglePointDynArray& points) {
  if (points.empty()) return {};
  // Starts from the first point, not from zeros, which would stretch the result to the origin. The
  // points (5, 5) and (8, 2) give left 5, top 2, right 8, bottom 5.
  TSingleRect r{points[0].X, points[0].Y, points[0].X, points[0].Y};
  for (const TSinglePoint& p : points) {
    r.Left = std::min(r.Left, p.X);
    r.Top = std::min(r.Top, p.Y);
    r.Right = std::max(r.Right, p.X);
    r.Bottom = std::max(r.Bottom, p.Y);
  }
  return r;
}

TSingleRect SingleRectUnion(const TSingleRect& r1, const TSingleRect& r2) {
  return {std::min(r1.Left, r2.Left), std::min(r1.Top, r2.Top), std::max(r1.Right, r2.Right),
          std::max(r1.Bottom, r2.Bottom)};
}

TSingleBounds ToSingleBounds(float x, float y, float width, float height) {
  return {x, y, width, height};
}
// Edges in reversed order are not swapped; they give a negative width or height.
TSingleBounds ToSingleBounds(const TSingleRect& r) {
  return {r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top};
}
// Works on edges because sizes cannot be merged directly: (0, 0, 10, 10) and (20, 5, 10, 10) give
// (0, 0, 30, 15).
TSingleBounds SingleBoundsUnion(const TSingleBounds& b1, const TSingleBounds& b2) {
  return ToSingleBounds(SingleRectUnion(ToSingleRect(b1), ToSingleRect(b2)));
}

bool IsSameSingle(float a, float b, float epsilon) {
  // The tolerance grows with the smaller magnitude and has a floor for values below 1. So 5000 and
  // 5000.4 are the same (tolerance 0.5), while 5 and 5.4 are not (0.0005).
  if (epsilon == 0) epsilon = std::max(std::min(std::fabs(a), std::fabs(b)) * 0.0001f, 0.0001f);
  // Any comparison with NaN is false, so NaN does not equal even itself.
  return std::fabs(a - b) <= epsilon;
}

bool IsSameSinglePoint(TSinglePoint p1, TSinglePoint p2) {
  return IsSameSingle(p1.X, p2.X) && IsSameSingle(p1.Y, p2.Y);
}

bool IsSameBounds(const TSingleBounds& b1, const TSingleBounds& b2) {
  return IsSameSingle(b1.X, b2.X) && IsSameSingle(b1.Y, b2.Y) && IsSameSingle(b1.Width, b2.Width) &&
         IsSameSingle(b1.Height, b2.Height);
}

// ---------------------------------------------------------------- strings

std::string Dequote(std::string_view s) {
  if (s.empty() || (s.front() != '"' && s.front() != '\'')) return std::string(s);
  // A lone quote is both front and back; it is answered here, before size() - 2 could wrap below
  // zero.
  if (s.size() == 1) return {};
  if (s.back() != s.front()) return std::string(s);
  return std::string(s.substr(1, s.size() - 2));
}

bool TryStrToSingle(std::string_view s, float& value) {
  std::string text(s);
  // Both characters become the decimal separator, so there is no digit grouping: "1,234" reads as
  // 1.234.
  for (char& ch : text)
    if (ch == ',' || ch == '.') ch = DecimalSeparator;
  value = 0;
  return TryStrToFloat(text, value);
}

// Gives 0 for unreadable text as well as for a real zero; use TryStrToSingle where the difference
// matters.
float StrToSingle(std::string_view s) {
  float v = 0;
  TryStrToSingle(s, v);
  return v;
}

bool IsStrInSet(std::string_view s, std::initializer_list<std::string_view> values) {
  return std::any_of(values.begin(), values.end(), [s](std::string_view v) { return SameText(s, v); });
}

// ---------------------------------------------------------------- fonts

namespace {

// Holds views only: the names are literals and the font arrays live as long as the static table,
// so a copied entry would own nothing.
struct TGenericFamily {
  std::string_view Name;
  std::initializer_list<std::string_view> Fonts;  // in order of preference
};

// In the order in which an entry's membership is tested.
const TGenericFamily GenericFamilies[] = {
    {"serif", {"Times New Roman", "Times", "Georgia", "Palatino", "Lucida Bright"}},
    {"sans-serif", {"Arial", "Helvetica", "Verdana", "Tahoma"}},
    {"cursive", {"Comic Sans MS", "Comic Sans", "Bradley Hand", "Brush Script MT", "Brush Script Std"}},
    {"fantasy", {"Copperplate", "Luminari", "Papyrus", "Marker Felt", "Trattatello"}},
    {"monospace",
     {"Courier New", "Courier", "Lucida Sans Typewriter", "Lucida Console", "Consolas", "Monaco"}},
};

// The result points into the static table and is null when the name is not generic.
const TGenericFamily* GenericByName(std::string_view name) {
  for (const TGenericFamily& g : GenericFamilies)
    if (SameText(g.Name, name)) return &g;
  return nullptr;
}

// Finds the family that a concrete font belongs to, so that a relative can stand in for it:
// Georgia leads to serif.
const TGenericFamily* GenericByMember(std::string_view font) {
  for (const TGenericFamily& g : GenericFamilies)
    if (IsStrInSet(font, g.Fonts)) return &g;
  return nullptr;
}

std::string FirstInstalled(const TGenericFamily& g, const TFontInstalledQuery& isInstalled) {
  for (std::string_view font : g.Fonts)
    if (isInstalled(font)) return std::string(font);
  return {};
}

// The entries of a font-family list: trimmed, a quoted entry reduced to the
// text up to the next same quote; empty entries are kept.
std::vector<std::string> FamilyEntries(std::string_view list) {
  std::vector<std::string> entries;
  const std::string text = Trim(list);
  // A view into text, the trimmed copy, which must therefore outlive the loop.
  std::string_view rest = text;
  while (true) {
    const size_t comma = rest.find(',');
    std::string entry = Trim(rest.substr(0, comma));
    if (!entry.empty() && (entry[0] == '"' || entry[0] == '\'')) {
      // Anything after the closing quote is dropped; an entry whose quote is not closed keeps the
      // quote character.
      const size_t close = entry.find(entry[0], 1);
      if (close != std::string::npos) entry = entry.substr(1, close - 1);
    }
    entries.push_back(std::move(entry));
    // Tested after the push, so the piece behind the last comma is kept: "Arial," gives two
    // entries, the second empty, and an empty list gives one empty entry.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return entries;
}

}  // namespace

std::string SuitableFont(std::string_view familyList, const TFontInstalledQuery& isInstalled) {
  const std::vector<std::string> entries = FamilyEntries(familyList);
  // First pass, in list order: with Georgia missing and Arial installed, "Georgia, sans-serif"
  // yields Arial through the generic family.
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;
    if (const TGenericFamily* g = GenericByName(entry)) {
      std::string font = FirstInstalled(*g, isInstalled);
      if (!font.empty()) return font;
      // The first generic name ends this pass even if none of its fonts is installed, so later
      // entries are not checked for being installed themselves.
      break;
    }
    if (isInstalled(entry)) return entry;
  }
  // Second pass, from the start again, for names that are not installed but have known relatives:
  // "Helvetica" alone can yield Arial. The first entry found in a family decides, whether or not
  // that family has an installed font.
  for (const std::string& entry : entries) {
    if (entry.empty() || GenericByName(entry)) continue;
    if (const TGenericFamily* g = GenericByMember(entry)) {
      std::string font = FirstInstalled(*g, isInstalled);
      if (!font.empty()) return font;
      break;
    }
  }
  // Returned without asking isInstalled, so the caller gets a name even when no font matches.
  return "Arial";
}

std::string SuitableFont(std::string_view familyList) {
  const TStringList& fonts = Screen()->Fonts();
  return SuitableFont(familyList, [&fonts](std::string_view family) { return fonts.IndexOf(family) >= 0; });
}

std::vector<std::string> SplitCSSFont(std::string_view s) {
  std::vector<std::string> tokens;
  while (true) {
    while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
    if (s.empty()) break;
    const char first = s.front();
    if (first == '"' || first == '\'') {
      // The quoted family ends the scan, so text behind the closing quote is dropped. Without a
      // closing quote the whole rest becomes the token, opening quote included.
      const size_t close = s.find(first, 1);
      tokens.emplace_back(close == std::string_view::npos ? s : s.substr(1, close - 1));
      break;
    }
    // Starts at 1 so that a leading "/" belongs to its token and each round consumes something;
    // from 0 the loop would stop at the slash forever. "12px / 1.5" gives 12px, / and 1.5.
    size_t end = 1;
    while (end < s.size() && !IsBlankChar(s[end]) && s[end] != '/') ++end;
    tokens.emplace_back(s.substr(0, end));
    s.remove_prefix(end);
  }
  // A single token cannot hold both a size and a family, so it is reported as no shorthand at all.
  if (tokens.size() <= 1) tokens.clear();
  return tokens;
}

// ---------------------------------------------------------------- bitmaps

bool IsBitmapBottomUp(const TBitmap& bitmap) {
  // GetObject returns the number of bytes it filled in, and only a DIB section fills the whole
  // structure. A device-dependent bitmap therefore gives false too, so false does not prove that
  // the rows run top-down.
  gdi::DIBSECTION section{};
  if (bitmap.Handle() == nullptr ||
      gdi::GetObject(bitmap.Handle(), static_cast<int>(sizeof section), &section) != static_cast<int>(sizeof section))
    return false;
  return section.dsBmih.biHeight > 0;
}

}  // namespace qb

// Geometry records of the SVG renderer (single precision throughout) with
// their matrix, point and bounds operations, and the string and font-name
// helpers that the value parsers, the CSS code and the canvas share.
// Pure functions; nothing here raises.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

class TBitmap;

// ---------------------------------------------------------------- records

struct TSinglePoint {
  float X = 0;
  float Y = 0;
};

struct TSingleSize {
  float Width = 0;
  float Height = 0;
};

struct TSingleRect {
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;

  constexpr TSinglePoint TopLeft() const { return {Left, Top}; }
  constexpr TSinglePoint BottomRight() const { return {Right, Bottom}; }
};

struct TSingleBounds {
  float X = 0;
  float Y = 0;
  float Width = 0;
  float Height = 0;

  constexpr TSinglePoint TopLeft() const { return {X, Y}; }
  constexpr TSingleSize Size() const { return {Width, Height}; }
};

// A 2-D affine matrix used with row vectors: [x y 1] x M, where M has the
// rows (a b 0), (c d 0), (e f 1); so x' = x*a + y*c + e, y' = x*b + y*d + f.
struct TSVGTransform {
  float a = 0;
  float b = 0;
  float c = 0;
  float d = 0;
  float e = 0;
  float f = 0;
};

using TSinglePointDynArray = std::vector<TSinglePoint>;
// Every number list of the SVG code.
using TSingleDynArray = std::vector<float>;

// The all-zero matrix: not the identity, but the "no matrix" mark.
inline constexpr TSVGTransform EmptyTransform{};
inline constexpr TSingleBounds EmptySingleBounds{};

// ---------------------------------------------------------------- matrices

TSVGTransform tmIdentity();
TSVGTransform tmMatrix(float a, float b, float c, float d, float e, float f);
// The first six values; the identity when there are fewer than six.
TSVGTransform tmMatrix(const TSingleDynArray& values);

TSVGTransform tmScaling(float s);
TSVGTransform tmScaling(float sx, float sy);
TSVGTransform tmScalingX(float s);
TSVGTransform tmScalingY(float s);
// Skews take the tangents themselves, not angles.
TSVGTransform tmSkewing(float t);
TSVGTransform tmSkewing(float tx, float ty);
TSVGTransform tmSkewingX(float t);
TSVGTransform tmSkewingY(float t);
TSVGTransform tmTranslation(float tx);
TSVGTransform tmTranslation(float tx, float ty);
TSVGTransform tmTranslationX(float tx);
TSVGTransform tmTranslationY(float ty);
// Angles in radians; the second form rotates about the point (cx, cy).
TSVGTransform tmRotation(float angle);
TSVGTransform tmRotation(float angle, float cx, float cy);

// Array forms: one value to the one-argument form, two to the two-argument
// form, anything else to the identity. tmRotation takes one value (the
// angle) or three (angle, cx, cy).
TSVGTransform tmScaling(const TSingleDynArray& values);
TSVGTransform tmSkewing(const TSingleDynArray& values);
TSVGTransform tmTranslation(const TSingleDynArray& values);
TSVGTransform tmRotation(const TSingleDynArray& values);

// The matrix that applies m1 first and m2 second (m1 x m2 with row vectors),
// computed in extended precision.
TSVGTransform tmMultiply(const TSVGTransform& m1, const TSVGTransform& m2);
TSinglePoint tmTransform(TSinglePoint p, const TSVGTransform& m);
bool IsSameTransform(const TSVGTransform& m1, const TSVGTransform& m2);
// The matrix is all zeros (not the identity test).
bool IsEmptyTransform(const TSVGTransform& m);
// "a b c d e f", each number as the core library's qbFloatToStr writes it.
std::string tmToStr(const TSVGTransform& m);

// ---------------------------------------------------------------- points, rectangles, bounds

TSinglePoint spCreate(float x, float y);
TSinglePoint ToSinglePoint(float x, float y);
TSinglePoint ToSinglePoint(std::string_view sx, std::string_view sy);
TSinglePoint spDivide(TSinglePoint p, float d);
TSinglePoint spMultiply(TSinglePoint p, float k);
TSinglePoint SinglePointDiff(TSinglePoint p1, TSinglePoint p2);
TSinglePoint SinglePointSum(TSinglePoint p1, TSinglePoint p2);
TSinglePoint SinglePointCenter(TSinglePoint p1, TSinglePoint p2);

TSingleSize ToSingleSize(float width, float height);
TSingleRect ToSingleRect(float left, float top, float right, float bottom);
TSingleRect ToSingleRect(const TSingleBounds& b);
// The smallest rectangle holding all points; the zero rectangle for none.
TSingleRect ToSingleRect(const TSinglePointDynArray& points);
TSingleRect SingleRectUnion(const TSingleRect& r1, const TSingleRect& r2);

TSingleBounds ToSingleBounds(float x, float y, float width, float height);
TSingleBounds ToSingleBounds(const TSingleRect& r);
// Any integer rectangle with Left, Top, Right and Bottom (the platform's TRect).
template <typename R>
  requires requires(const R& r) { r.Left, r.Top, r.Right, r.Bottom; }
TSingleBounds ToSingleBounds(const R& r) {
  return {static_cast<float>(r.Left), static_cast<float>(r.Top),
          static_cast<float>(r.Right - r.Left), static_cast<float>(r.Bottom - r.Top)};
}
// The union as rectangles; zero-sized bounds are not special (bounds at the
// origin widen the union to the origin).
TSingleBounds SingleBoundsUnion(const TSingleBounds& b1, const TSingleBounds& b2);

// |a - b| <= epsilon; epsilon 0 means max(min(|a|, |b|) * 0.0001, 0.0001).
bool IsSameSingle(float a, float b, float epsilon = 0);
bool IsSameSinglePoint(TSinglePoint p1, TSinglePoint p2);
bool IsSameBounds(const TSingleBounds& b1, const TSingleBounds& b2);

template <typename T>
std::vector<T> DynArrayCopy(const std::vector<T>& a) {
  return a;
}

// ---------------------------------------------------------------- strings

// The text between matching enclosing quotes (double or single); otherwise s.
std::string Dequote(std::string_view s);
// A number with either '.' or ',' as the decimal separator, whatever the
// locale; false and value 0 when the text is not a finite single.
bool TryStrToSingle(std::string_view s, float& value);
float StrToSingle(std::string_view s);
// s equals one of values without regard to (ASCII) case.
bool IsStrInSet(std::string_view s, std::initializer_list<std::string_view> values);

// Answers whether a font family is installed (compared as the installed-font
// list compares names: without regard to case).
using TFontInstalledQuery = std::function<bool(std::string_view family)>;

// Picks an installed font for a CSS font-family list: the first installed
// entry, or the first installed font of a generic family named in the list,
// or of a generic family one entry belongs to; "Arial" when nothing fits.
std::string SuitableFont(std::string_view familyList, const TFontInstalledQuery& isInstalled);
// The same against the installed screen fonts (Screen.Fonts).
std::string SuitableFont(std::string_view familyList);

// Splits a CSS font shorthand into tokens: blanks separate, "/" starts a new
// token (bold 12px/1.5 Arial -> bold, 12px, /1.5, Arial), a quoted family is
// the last token, unquoted. Empty when fewer than two tokens result.
std::vector<std::string> SplitCSSFont(std::string_view s);

// ---------------------------------------------------------------- bitmaps

// True when the bitmap's DIB section stores its rows bottom-up (its header
// height is positive); false for an empty bitmap.
bool IsBitmapBottomUp(const TBitmap& bitmap);

}  // namespace qb
#include "svg/document/qbSVGHelpersXML.h"

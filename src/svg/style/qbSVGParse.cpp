/*
 * Turns the texts of SVG attributes and style properties into typed values, and works out how a
 * view box is scaled and placed in a viewport. The readers write into a target the caller passes
 * in, and empty text generally leaves that target as it was, so a default set beforehand survives.
 * List readers first cut the text into pieces and then hand the pieces to the single-value
 * conversions. Records with an SW field carry either a keyword or, with kq_noMater, a plain value.
 * For the view box, CalcScale comes first, because CalcOffset takes its result. No state is kept
 * between calls.
 */
#include "svg/style/qbSVGParse.h"

#include <algorithm>
#include <memory>

#include "corelib/qbCoreUtils.h"
#include "platform/rtl/SysUtils.h"
#include "svg/style/qbCSSStyle.h"

namespace qb {

namespace {

// The pieces of S between runs of blanks (space, tab, line breaks and other
// control characters); no empty pieces. Values reach us with line breaks
// from XML attributes and style sheets, so every blank separates.
std::vector<std::string> SplitAtBlanks(std::string_view s) {
  std::vector<std::string> pieces;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlankChar(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !IsBlankChar(s[i])) ++i;
    // Trailing blanks bring the loop here with i equal to start; the test keeps that from adding
    // an empty piece.
    if (i > start) pieces.emplace_back(s.substr(start, i - start));
  }
  return pieces;
}

std::string CommasToSpaces(std::string_view s) {
  std::string text(s);
  std::replace(text.begin(), text.end(), ',', ' ');
  return text;
}

// The numbers of a list separated by commas and/or blanks (or by a sign or
// a second '.', as SVG allows: "1-2.5.5" is 1, -2.5, .5), as texts.
std::vector<std::string> NumberPieces(std::string_view s) {
  const std::unique_ptr<TStringList> list = qbToStringList(qbNormalizeScientificNotation(CommasToSpaces(s)), ' ');
  std::vector<std::string> pieces;
  for (int i = 0; i < list->Count(); ++i) {
    std::string piece = Trim(list->Strings(i));
    // Dropping empty pieces matters because ParsePoints and ParseLengthArray count what is
    // returned: an empty piece would shift the pairs or add a bogus length.
    if (!piece.empty()) pieces.push_back(std::move(piece));
  }
  return pieces;
}

// The unit whose suffix, at its first occurrence in S, ends exactly at the
// end of S; the first such row of the unit table wins (so "5grad" is grad,
// not rad). The empty suffix of suNone never matches.
TSVGUnit UnitOf(std::string_view s) {
  // Starts at 1 to pass over suNone, whose empty name would be found in every text. The cast below
  // relies on the table rows standing in the order of the TSVGUnit values.
  for (size_t i = 1; i < SVGUnitCount; ++i) {
    const std::string_view name = SVGUnits.Items[i].Name;
    const size_t at = s.find(name);
    if (at != std::string_view::npos && at + name.size() == s.size()) return static_cast<TSVGUnit>(i);
  }
  return suNone;
}

}  // namespace

// ---------------------------------------------------------------- readers

void ParseLength(std::string_view S, TSVGLength& Length, TSVGSpecificWord Units) {
  if (S.empty()) return;
  const TSVGUnit unit = UnitOf(S);
  const TSVGUnits& row = SVGUnits[unit];
  const float value = StrToSingle(S.substr(0, S.size() - row.Name.size())) * row.Factor;
  // A percentage is stored under every Units value. A bare number in bounding-box units is a
  // fraction and becomes a percentage, so 0.25 is stored as 25 with suPercent. A value with
  // another unit, such as 5px, matches neither branch under svg_objectBoundingBox and leaves
  // Length untouched.
  if (Units == svg_userSpaceOnUse || unit == suPercent)
    Length = {value, unit};
  else if (Units == svg_objectBoundingBox && unit == suNone)
    Length = {value * 100, suPercent};
}

// The keyword sets SW alone and keeps the earlier number and unit. Other text goes through
// ParseLength with svg_userSpaceOnUse, which stores a number in whatever unit it has, and SW
// returns to kq_noMater so that an earlier keyword no longer applies.
void ParseLengthSW(std::string_view S, TSVGSpecificWord SW, TSVGLengthSW& LengthSW) {
  if (S == SVGSpecificWord[SW]) {
    LengthSW.SW = SW;
    return;
  }
  if (S.empty()) return;
  TSVGLength length{LengthSW.Value, LengthSW.SVGUnit};
  ParseLength(S, length, svg_userSpaceOnUse);
  LengthSW = {kq_noMater, length.Value, length.SVGUnit};
}

void ParseLengthArray(std::string_view S, TSVGLengthArray& Arr) {
  if (S.empty()) return;
  const std::vector<std::string> pieces = NumberPieces(S);
  // The old contents are replaced, not extended. Text made of separators alone yields no pieces
  // and so an empty array.
  Arr.assign(pieces.size(), TSVGLength{});
  for (size_t i = 0; i < pieces.size(); ++i) ParseLength(pieces[i], Arr[i], svg_userSpaceOnUse);
}

// For none and inherit the array keeps its earlier contents, so SW must be looked at before Arr is
// used.
void ParseLengthArrayNoneInherit(std::string_view S, TSVGLengthArraySW& ArrSW) {
  if (S.empty()) return;
  if (S == SVGSpecificWord[svg_none]) {
    ArrSW.SW = svg_none;
  } else if (S == SVGSpecificWord[svg_inherit]) {
    ArrSW.SW = svg_inherit;
  } else {
    ArrSW.SW = kq_noMater;
    ParseLengthArray(S, ArrSW.Arr);
  }
}

// Has no test for empty text, unlike ParseSingle: Value is overwritten with whatever StrToSingle
// returns. ParseNumberInherit therefore tests for empty text before calling it.
void ParseNumber(std::string_view S, float& Value) { Value = StrToSingle(S); }

void ParseNumberInherit(std::string_view S, TNumberSW& NumberSW) {
  if (S.empty()) return;
  if (S == SVGSpecificWord[svg_inherit]) {
    NumberSW.SW = svg_inherit;
    return;
  }
  ParseNumber(S, NumberSW.Value);
  NumberSW.SW = kq_noMater;
}

void ParseSingle(std::string_view S, float& Value) {
  if (!S.empty()) Value = StrToSingle(S);
}

void ParseString(std::string_view S, std::string& Value) {
  if (!S.empty()) Value = std::string(S);
}

void ParseStringInherit(std::string_view S, TSVGStringSW& StringSW) {
  if (S.empty()) return;
  if (S == SVGSpecificWord[svg_inherit])
    StringSW.SW = svg_inherit;
  else
    StringSW = ToStringInherit(S);
}

// Both notations give a fraction: "50%" and "0.5" are each 0.5. Nothing is clamped here, so "150%"
// gives 1.5; ParseAlpha adds the limit.
void ParsePercentage(std::string_view S, float& Value) {
  if (S.empty()) return;
  if (S.back() == '%')
    Value = StrToSingle(S.substr(0, S.size() - 1)) / 100;
  else
    Value = StrToSingle(S);
}

void ParseAlpha(std::string_view S, float& Value) {
  if (S.empty()) return;
  ParsePercentage(S, Value);
  Value = qbLimit(Value, 0.0f, 1.0f);
}

void ParsePoints(std::string_view S, TSinglePointDynArray& Points) {
  if (S.empty()) return;
  const std::vector<std::string> pieces = NumberPieces(S);
  // Tested before the resize, so an odd count of numbers leaves the earlier points whole.
  if (pieces.size() % 2 != 0) return;
  Points.resize(pieces.size() / 2);
  for (size_t i = 0; i < Points.size(); ++i) Points[i] = ToSinglePoint(pieces[2 * i], pieces[2 * i + 1]);
}

void ParseViewBox(std::string_view S, TSingleBounds& Bounds) {
  if (S.empty()) return;
  // From here on the old bounds are gone: text that does not split into exactly four pieces ends
  // as EmptySingleBounds, whereas empty text keeps the earlier bounds.
  Bounds = EmptySingleBounds;
  const std::vector<std::string> pieces = SplitAtBlanks(CommasToSpaces(S));
  if (pieces.size() != 4) return;
  Bounds = {StrToSingle(pieces[0]), StrToSingle(pieces[1]), StrToSingle(pieces[2]), StrToSingle(pieces[3])};
}

void ParseURI(std::string_view S, std::string& URI) {
  constexpr std::string_view Open = "url(#";
  if (S.size() < Open.size() + 1 || S.substr(0, Open.size()) != Open || S.back() != ')') return;
  // Cuts off the five characters of the opening and the closing bracket: "url(#a)" has 7
  // characters, so 7 - 5 - 1 = 1 character, "a", remains.
  URI = Dequote(S.substr(Open.size(), S.size() - Open.size() - 1));
}

void ParsePreserveAspectRatio(std::string_view S, TSVGPreserveAspectRatio& PAR) {
  const std::vector<std::string> words = SplitAtBlanks(S);
  if (words.empty()) return;
  static constexpr TSVGSpecificWord Aligns[] = {svg_none,     svg_xMinYMin, svg_xMinYMid, svg_xMinYMax,
                                                svg_xMidYMin, svg_xMidYMid, svg_xMidYMax, svg_xMaxYMin,
                                                svg_xMaxYMid, svg_xMaxYMax};
  // An unknown align word leaves PAR.Align as it was. The same holds for MeetOrSlice when there is
  // no second word, so the caller's defaults show through.
  for (TSVGSpecificWord w : Aligns)
    if (words[0] == SVGSpecificWord[w]) PAR.Align = w;
  // Everything after the align word is the meet word ("meet slice" is neither).
  if (words.size() == 2)
    for (TSVGSpecificWord w : {svg_meet, svg_slice})
      if (words[1] == SVGSpecificWord[w]) PAR.MeetOrSlice = w;
}

void ParseFontWeight(std::string_view S, TNumberSW& NumberSW) {
  if (S.empty()) return;
  // The relative words and inherit set SW alone; the number already in NumberSW stays.
  // RelativeFontWeight is the step that turns bolder or lighter into a number, given a weight to
  // start from.
  if (S == SVGSpecificWord[svg_bolder] || S == SVGSpecificWord[svg_lighter] ||
      S == SVGSpecificWord[svg_inherit]) {
    NumberSW.SW = S == SVGSpecificWord[svg_bolder]    ? svg_bolder
                  : S == SVGSpecificWord[svg_lighter] ? svg_lighter
                                                      : svg_inherit;
    return;
  }
  float weight = 0;
  if (S == SVGSpecificWord[svg_normal]) {
    weight = 400;
  } else if (S == SVGSpecificWord[svg_bold]) {
    weight = 700;
  } else {
    int n = 0;
    // Text that is neither a known word nor an integer returns before NumberSW is assigned.
    if (!TryStrToInt(S, n)) return;
    weight = static_cast<float>(n);
  }
  NumberSW = {kq_noMater, weight};
}

void ParseTextDecorations(std::string_view S, TSVGSpecificWordSet& Decorations) {
  if (S.empty()) return;
  // The words form a new set rather than adding to the old one, so a text with none of the three
  // words, such as "none", ends as the empty set.
  Decorations.Clear();
  for (const std::string& piece : SplitAtBlanks(S))
    for (TSVGSpecificWord w : {svg_underline, svg_overline, svg_line_through})
      if (piece == SVGSpecificWord[w]) Decorations.Include(w);
}

// ---------------------------------------------------------------- aspect-ratio arithmetic

namespace {
// Shared by CalcScale and CalcOffset so that both fall back together, to scale 1 and offset 0. It
// also keeps the divisions in CalcScale away from a zero divisor.
bool HasZeroSize(float W, float H, const TSingleBounds& ViewBox) {
  return ViewBox.Width == 0 || ViewBox.Height == 0 || W == 0 || H == 0;
}
}  // namespace

TSinglePoint CalcScale(float W, float H, const TSingleBounds& ViewBox, const TSVGPreserveAspectRatio& PAR) {
  if (HasZeroSize(W, H, ViewBox)) return {1, 1};
  const float sx = W / ViewBox.Width;
  const float sy = H / ViewBox.Height;
  if (PAR.Align == svg_none) return {sx, sy};
  // For a 200 by 100 viewport and a 100 by 100 view box, sx is 2 and sy is 1. Meet takes 1, so the
  // whole box fits; slice takes 2, so the viewport is covered and the box overflows in height.
  const float s = PAR.MeetOrSlice == svg_meet ? std::min(sx, sy) : std::max(sx, sy);
  return {s, s};
}

// The result is what to subtract from a scaled view box point to get its place in the viewport.
// With W 200, a view box from 0 of width 100 and scale 1, a middle alignment gives midX = 100 - 50
// = 50 and an X offset of 0 - 50 = -50, so the box starts at 50.
TSinglePoint CalcOffset(TSinglePoint Scale, float W, float H, const TSingleBounds& ViewBox,
                        const TSVGPreserveAspectRatio& PAR) {
  if (HasZeroSize(W, H, ViewBox)) return {0, 0};
  const TSinglePoint o{ViewBox.X * Scale.X, ViewBox.Y * Scale.Y};
  const float midX = W / 2 - ViewBox.Width / 2 * Scale.X;
  const float midY = H / 2 - ViewBox.Height / 2 * Scale.Y;
  const float maxX = W - ViewBox.Width * Scale.X;
  const float maxY = H - ViewBox.Height * Scale.Y;
  float dx = 0, dy = 0;
  // The align word is read once for each axis. Min words and svg_none reach the default, leaving
  // no shift beyond the scaled view box origin.
  switch (PAR.Align) {
    case svg_xMidYMin: case svg_xMidYMid: case svg_xMidYMax: dx = midX; break;
    case svg_xMaxYMin: case svg_xMaxYMid: case svg_xMaxYMax: dx = maxX; break;
    default: break;
  }
  switch (PAR.Align) {
    case svg_xMinYMid: case svg_xMidYMid: case svg_xMaxYMid: dy = midY; break;
    case svg_xMinYMax: case svg_xMidYMax: case svg_xMaxYMax: dy = maxY; break;
    default: break;
  }
  return {o.X - dx, o.Y - dy};
}

// ---------------------------------------------------------------- small builders

float RelativeFontWeight(TSVGSpecificWord SW, float W) {
  // Moves along the steps 400 and 700: bolder turns 300 into 400 and 400 into 700, while 900
  // stays.
  if (SW == svg_bolder) return W < 400 ? 400 : W < 700 ? 700 : W;
  // In the other direction 900 becomes 700 and 700 becomes 400; 400 and below stay.
  if (SW == svg_lighter) return W > 700 ? 700 : W > 400 ? 400 : W;
  return W;
}

TSVGLength ToSVGLength(float Value, TSVGUnit Unit) { return {Value, Unit}; }
TSVGLength ToSVGLength(const TSVGLengthSW& LengthSW) { return {LengthSW.Value, LengthSW.SVGUnit}; }
TSVGLength ToSVGLength(const TSVGLengthSW& LengthSW, const TSVGLength& Default) {
  return LengthSW.SW == svg_auto ? Default : ToSVGLength(LengthSW);
}
TSVGLengthSW ToLengthSW(TSVGSpecificWord SW, float Value, TSVGUnit Unit) { return {SW, Value, Unit}; }
TSVGStringSW ToStringInherit(std::string_view S) { return {kq_noMater, std::string(S)}; }

// ---------------------------------------------------------------- shorthands

void SplitShorthandProperties(TkqCSSStyle& Style, TSVGSpecificWord SW) {
  if (SW != css_font) return;
  const std::string value = Style.GetStyle(SVGSpecificWord[css_font]);
  if (value.empty()) return;
  const std::vector<std::string> tokens = SplitCSSFont(value);
  // A lone token, such as inherit, is not taken apart and sets no longhand.
  if (tokens.size() < 2) return;
  const std::string_view fontStyle = SVGAttribute[at_font_style].Name;
  const std::string_view fontWeight = SVGAttribute[at_font_weight].Name;
  const std::string_view fontSize = SVGAttribute[at_font_size].Name;
  // A unitless 100..900 before the size is a weight, not the size.
  auto isWeightNumber = [](const std::string& t) {
    // The length and digit tests come before std::stoi, which would throw on text without a
    // number. They also keep "100px" out, so it is read as a size.
    if (t.size() != 3 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    const int w = std::stoi(t);
    return w >= 100 && w <= 900;
  };
  std::string family;
  bool sizeSeen = false;
  // The order of the tests decides. The tokens italic, 700, 12px, Open, Sans give style italic,
  // weight 700, size 12px and family "Open Sans". A token that starts with '/' matches no branch
  // and is dropped.
  for (const std::string& token : tokens) {
    if (token.empty()) continue;
    if (IsStrInSet(token, {"italic", "oblique", "normal"})) {
      // The word normal is stored as the style wherever it stands; a missing weight is filled in
      // after the loop.
      Style.SetStyle(fontStyle, token);
    } else if (IsStrInSet(token, {"bold", "bolder", "lighter"}) || (!sizeSeen && isWeightNumber(token))) {
      Style.SetStyle(fontWeight, token);
    } else if (!sizeSeen && IsStrInSet(token, {"small-caps"})) {
      // font-variant: no element reads it; it is not part of the family.
    } else if (token[0] >= '0' && token[0] <= '9') {
      Style.SetStyle(fontSize, token);
      // Ends the part where a bare number counts as a weight and small-caps is skipped; after the
      // size, small-caps would join the family.
      sizeSeen = true;
    } else if (token[0] != '/') {
      if (!family.empty()) family += ' ';
      family += token;
    }
  }
  // Fills in the style and weight that are still missing once one of the three keys is present.
  // The size gets no default.
  if (Style.IsHasKey(fontStyle) || Style.IsHasKey(fontWeight) || Style.IsHasKey(fontSize)) {
    if (!Style.IsHasKey(fontStyle)) Style.SetStyle(fontStyle, "normal");
    if (!Style.IsHasKey(fontWeight)) Style.SetStyle(fontWeight, "normal");
  }
  if (!family.empty()) Style.SetStyle(SVGAttribute[at_font_family].Name, family);
}

}  // namespace qb

// Feeds the input to every value reader: the whole input, and each piece
// between double quotes (so that the attribute values of a whole SVG file are
// read one by one too). No reader raises; any exception is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "svg_values.h"

#include "svg/document/qbSVGHelpers.h"
#include "svg/style/qbCSSStyle.h"
#include "svg/style/qbSVGParse.h"

using namespace qb;

static void ReadValue(std::string_view s) {
  TSVGLength length;
  ParseLength(s, length);
  ParseLength(s, length, svg_objectBoundingBox);
  TSVGLengthSW lengthSW;
  ParseLengthSW(s, svg_auto, lengthSW);
  ParseLengthSW(s, svg_inherit, lengthSW);
  TSVGLengthArray lengths;
  ParseLengthArray(s, lengths);
  TSVGLengthArraySW lengthsSW;
  ParseLengthArrayNoneInherit(s, lengthsSW);
  float number = 0;
  ParseNumber(s, number);
  ParseSingle(s, number);
  ParsePercentage(s, number);
  ParseAlpha(s, number);
  TNumberSW numberSW;
  ParseNumberInherit(s, numberSW);
  ParseFontWeight(s, numberSW);
  RelativeFontWeight(numberSW.SW, numberSW.Value);
  std::string text;
  ParseString(s, text);
  ParseURI(s, text);
  TSVGStringSW stringSW;
  ParseStringInherit(s, stringSW);
  TSinglePointDynArray points;
  ParsePoints(s, points);
  TSingleBounds box;
  ParseViewBox(s, box);
  TSVGPreserveAspectRatio par;
  ParsePreserveAspectRatio(s, par);
  const TSinglePoint scale = CalcScale(number, length.Value, box, par);
  CalcOffset(scale, number, length.Value, box, par);
  TSVGSpecificWordSet decorations;
  ParseTextDecorations(s, decorations);

  TkqCSSStyle style;
  style.SetStyle("font", s);
  SplitShorthandProperties(style, css_font);
  Dequote(s);
  SuitableFont(s, [](std::string_view f) { return f.size() % 3 == 0; });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadWholeAndQuotedPieces(data, size, ReadValue);
  return 0;
}

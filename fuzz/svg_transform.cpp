// Reads the input as a transform list (whole, and each piece between double
// quotes, as in the attributes of an SVG file), resolves its raw values as
// plain numbers and evaluates the matrix. Nothing here raises.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "svg_values.h"

#include "svg/style/qbCSSTransform.h"

using namespace qb;

static void ReadList(std::string_view s) {
  TCSSSVGTransformList list(s);
  TSVGLengthArray raw;
  TSVGDirectionArray directions;
  list.GetRawData(raw, directions);
  if (raw.size() != directions.size()) __builtin_trap();
  TSingleDynArray numbers;
  for (const TSVGLength& l : raw) numbers.push_back(l.Value);
  list.SetData(numbers);
  const TSVGTransform m = list.GetMatrix();
  for (int i = 0; i < list.Count(); ++i) list.CloneItem(i)->GetMatrix();
  list.SetTransform(m);
  tmToStr(list.GetMatrix());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadWholeAndQuotedPieces(data, size, ReadList);
  return 0;
}

#include "svg/style/qbSVGPaint.h"

namespace qb {

Tel_stop::Tel_stop() { ConstructAttributes(el_stop); }
Tel_linearGradient::Tel_linearGradient() { ConstructAttributes(el_linearGradient); }
Tel_radialGradient::Tel_radialGradient() { ConstructAttributes(el_radialGradient); }

Tel_pattern::Tel_pattern() : Tel_svg(el_pattern) { SetPatternLink(this); }

bool Tel_pattern::IsForceLengthToPercent() {
  return atSpecificWord(at_patternUnits) == svg_objectBoundingBox;
}

}  // namespace qb

namespace qb {

// Until the paint servers build their data, references to them paint nothing.
void TSVGGradient::GetGradientData(float, TSVGElementObj& User, TSVGGradientData&) { FUser = &User; }

void Tel_pattern::GetPatternData(float, TSVGElementObj& User, TSVGPatternData& PData) {
  FUser = &User;
  PData.Bitmap = nullptr;
}

}  // namespace qb

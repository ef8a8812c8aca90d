// Paint servers: gradients with their stops, and patterns. The classes are
// shells so far: their kinds, attributes, copies and the pattern's
// influence on lengths inside it exist; stop data, gradient data and tile
// rendering come with the painting code.
#pragma once

#include "svg/document/qbSVGBase.h"

namespace qb {

class Tel_stop : public TSVGElementObj {
public:
  Tel_stop();
  QB_SVG_ELEMENT_NEW(Tel_stop)
};

class TSVGGradient : public TSVGElementObj {
public:
  // Fills GData for painting User with the fill or stroke opacity Opacity.
  // A FillerType that stays ftSolidColor paints nothing.
  virtual void GetGradientData(float Opacity, TSVGElementObj& User, TSVGGradientData& GData);

  // The element last painted with the gradient (percentages of the
  // gradient's lengths refer to its size); null before any painting.
  TSVGElementObj* User() const noexcept { return FUser; }
  void SetUser(TSVGElementObj* User) noexcept { FUser = User; }

protected:
  TSVGGradient() = default;

  TSVGElementObj* FUser = nullptr;

private:
  TSVGGradient* FHrefObj = nullptr;  // the stop source, found once
};

class Tel_linearGradient : public TSVGGradient {
public:
  Tel_linearGradient();
  QB_SVG_ELEMENT_NEW(Tel_linearGradient)
};

class Tel_radialGradient : public TSVGGradient {
public:
  Tel_radialGradient();
  QB_SVG_ELEMENT_NEW(Tel_radialGradient)
};

class Tel_pattern : public Tel_svg {
public:
  // The pattern is its own pattern, so its descendants know they lie in it.
  Tel_pattern();
  QB_SVG_ELEMENT_NEW(Tel_pattern)

  TSVGElementObj* User() const noexcept { return FUser; }
  void SetUser(TSVGElementObj* User) noexcept { FUser = User; }
  void SetPatternFactor(float Factor) noexcept { FPatternFactor = Factor; }

  // Fills PData with the tile for painting User; no Bitmap: no tile.
  void GetPatternData(float Opacity, TSVGElementObj& User, TSVGPatternData& PData);

  float GetPatternFactor() override { return FPatternFactor; }
  // patternUnits is objectBoundingBox.
  bool IsForceLengthToPercent() override;
  // The pattern's x and y go into the tile offset, not into its matrix.
  TSVGTransform CalcXYTranslation(float, float) override { return tmIdentity(); }

protected:
  // The opacities of the pattern's ancestors do not reach its content.
  bool IsOpacityChainEnd() const override { return true; }

  TSVGElementObj* FUser = nullptr;
  float FPatternFactor = 1;
};

}  // namespace qb

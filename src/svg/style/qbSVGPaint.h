// Paint servers: the elements a fill or stroke refers to with url(#id).
// For one element being painted (the user) they fill the records the canvas
// consumes: a gradient gives TSVGGradientData with its stops, a pattern gives
// TSVGPatternData with a tile bitmap rendered through the canvas class.
//
// Gradient coordinates are handed over in the user's user space (bounding-
// box fractions already placed on the user's box); the canvas builds
// bounding-box gradients in unit space from them. A gradient's href brings
// stops only, followed along a chain of gradients (bounded, a cycle ends at
// the last gradient before it repeats). Pattern tiles are bounded in pixels,
// and a pattern asked for while its own tile is being rendered (a self or
// mutual reference) gives no tile. All state is per element: two documents
// may be painted on two threads at once.
#pragma once

#include <cstdint>
#include <memory>

#include "svg/document/qbSVGBase.h"

namespace qb {

class TBitmap;

class Tel_stop : public TSVGElementObj {
public:
  Tel_stop();
  QB_SVG_ELEMENT_NEW(Tel_stop)

  // The resolved stop-color (currentcolor: the resolved color) with its
  // alpha multiplied by stop-opacity, at the offset clamped to 0..1.
  TSVGGradientStopData GetStopData();
};

class TSVGGradient : public TSVGElementObj {
public:
  // href chains longer than this give no stops.
  static constexpr int MaxHrefChain = 64;

  // The stops of the stop source with offsets made non-decreasing, widened
  // to run from 0 to 1 (the end colours repeated at the ends), every alpha
  // multiplied by Opacity. Empty without stops.
  virtual TSVGGradientArray GetGradientArray(float Opacity);
  // Fills GData for painting User with the fill or stroke opacity Opacity.
  // Without stops the filler type stays ftSolidColor (nothing to paint).
  virtual void GetGradientData(float Opacity, TSVGElementObj& User, TSVGGradientData& GData);
  // Bare numbers of the attributes become percentages (0.25 is 25%).
  void SurePercent(std::initializer_list<TSVGAttribute> Attributes);

  // The element whose stop children are the stops: the first gradient of
  // the href chain that has stops, or the last one the chain reaches; null
  // for a cycle or a chain longer than MaxHrefChain. Found on first use and
  // kept.
  TSVGGradient* StopSource();

  // The element last painted with the gradient (percentages of the
  // gradient's lengths refer to its size); null before any painting.
  TSVGElementObj* User() const noexcept { return FUser; }
  void SetUser(TSVGElementObj* User) noexcept { FUser = User; }

protected:
  TSVGGradient() = default;
  // A coordinate: the user's box origin (on the axis of Origin) is added
  // when, and only when, the value is a percentage.
  float Coordinate(TSVGAttribute a, float Origin);

  TSVGElementObj* FUser = nullptr;

private:
  TSVGGradient* FHrefObj = nullptr;  // the stop source, found once
  bool FHrefFound = false;
};

class Tel_linearGradient : public TSVGGradient {
public:
  Tel_linearGradient();
  QB_SVG_ELEMENT_NEW(Tel_linearGradient)
  void GetGradientData(float Opacity, TSVGElementObj& User, TSVGGradientData& GData) override;
};

class Tel_radialGradient : public TSVGGradient {
public:
  Tel_radialGradient();
  QB_SVG_ELEMENT_NEW(Tel_radialGradient)
  void GetGradientData(float Opacity, TSVGElementObj& User, TSVGGradientData& GData) override;
};

class Tel_pattern : public Tel_svg {
public:
  // Tiles of more pixels than this are rendered at a lower resolution.
  static constexpr double MaxTilePixels = 16.0 * 1024 * 1024;

  // The pattern is its own pattern, so its descendants know they lie in it.
  Tel_pattern();
  QB_SVG_ELEMENT_NEW(Tel_pattern)

  // Fills PData with the tile for painting User, its alpha multiplied by
  // Opacity. No Bitmap: no tile (a size that is not finite and positive, or
  // the pattern's own tile is being rendered).
  void GetPatternData(float Opacity, TSVGElementObj& User, TSVGPatternData& PData);
  // FPatternFactor := the resolution of the tile: 70 pixels across a small
  // tile's geometric mean side, 1 for large tiles, below 1 beyond
  // MaxTilePixels. While it is set, the pattern's width and height resolve
  // to tile pixels; the content keeps its user units.
  void CalcPatternFactor();
  // A new 32-bit premultiplied bitmap of the rounded size, all transparent;
  // FirstRow gets the row with the lowest address, PixelCount the pixels.
  static std::unique_ptr<TBitmap> CreateBitmap32(float Width, float Height, int& FirstRow, int& PixelCount);
  // Every byte of the bitmap's pixels times Opacity (unless it is 1).
  static void SetOpacityBitmap32(TBitmap& Bitmap, int FirstRow, float Opacity, int PixelCount);

  TSVGElementObj* User() const noexcept { return FUser; }
  void SetUser(TSVGElementObj* User) noexcept { FUser = User; }
  void SetPatternFactor(float Factor) noexcept { FPatternFactor = Factor; }
  // Whether the pattern's tile is being rendered right now.
  bool IsRendering() const noexcept { return FRendering; }

  float GetPatternFactor() override { return FPatternFactor; }
  // patternUnits is objectBoundingBox.
  bool IsForceLengthToPercent() override;
  // The pattern's x and y go into the tile offset, not into its matrix.
  TSVGTransform CalcXYTranslation(float, float) override { return tmIdentity(); }
  // Without a viewBox: the tile's size in user units (in objectBoundingBox
  // units on the user's box), so the content is scaled by the factor.
  TSingleBounds GetViewBox() override;
  float CalcFillOpacity() override;
  float CalcStrokeOpacity() override;

protected:
  // The opacities of the pattern's ancestors do not reach its content.
  bool IsOpacityChainEnd() const override { return true; }

  TSVGElementObj* FUser = nullptr;
  float FPatternFactor = 1;

private:
  // Paints the content onto the tile, with the view box mapped onto it.
  void RenderTile(TBitmap& Tile);

  bool FRendering = false;
};

}  // namespace qb

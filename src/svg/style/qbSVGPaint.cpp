#include "svg/style/qbSVGPaint.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/vcl/Bitmap.h"

namespace qb {

namespace {

// The element with the id, as references resolve it: through the
// document's index of ids when there is one.
TSVGElementObj* FindReferenced(const TSVGElementObj& From, std::string_view ID) {
  TSVGElementObj* root = From.Root();
  if (root == nullptr || ID.empty()) return nullptr;
  if (root->IsRoot()) return static_cast<TSVGRootObj*>(root)->FindOriginalByID(ID);
  return root->FindByID(ID);
}

// The matrix of the transform attribute a when the element has it and it is
// given, else Otherwise.
TSVGTransform GivenMatrix(TSVGElementObj& e, TSVGAttribute a, const TSVGTransform& Otherwise) {
  return e.IsAttrEnabled(a) && !e.atIsDefault(a) ? e.atMatrix(a) : Otherwise;
}

// Sets a flag for the life of the scope (also when an exception passes).
class TFlagScope {
public:
  explicit TFlagScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;
  ~TFlagScope() { FFlag = false; }

private:
  bool& FFlag;
};

}  // namespace

// ================================================================ stop

Tel_stop::Tel_stop() { ConstructAttributes(el_stop); }

TSVGGradientStopData Tel_stop::GetStopData() {
  TSVGColor color = atColorCurrent(at_stop_color);
  color.Alpha *= atAlpha(at_stop_opacity);
  return ToSVGGradientStopData(color, atAlpha(at_offset));
}

// ================================================================ gradients

Tel_linearGradient::Tel_linearGradient() { ConstructAttributes(el_linearGradient); }
Tel_radialGradient::Tel_radialGradient() { ConstructAttributes(el_radialGradient); }

namespace {

bool HasStops(const TSVGElementObj& Gradient) {
  for (int i = 0; i < Gradient.Count(); ++i)
    if (dynamic_cast<const Tel_stop*>(Gradient.Items(i))) return true;
  return false;
}

}  // namespace

TSVGGradient* TSVGGradient::StopSource() {
  if (FHrefFound) return FHrefObj;
  FHrefFound = true;
  // A gradient with stops of its own uses them; one without hands over to
  // the gradient its href names, which may hand over again. A reference to
  // anything but a gradient (or to nothing) is ignored. A chain that comes
  // back to a gradient already on it, or that is too long, gives no stops.
  std::vector<TSVGGradient*> chain{this};
  for (int step = 0; step <= MaxHrefChain; ++step) {
    TSVGGradient* current = chain.back();
    if (HasStops(*current)) return FHrefObj = current;
    const std::string href = current->IsAttrEnabled(at_href) ? current->atString(at_href) : std::string();
    if (href.size() < 2 || href.front() != '#') return FHrefObj = current;
    auto* next = dynamic_cast<TSVGGradient*>(FindReferenced(*current, std::string_view(href).substr(1)));
    if (next == nullptr) return FHrefObj = current;
    if (std::find(chain.begin(), chain.end(), next) != chain.end()) return FHrefObj = nullptr;
    chain.push_back(next);
  }
  return FHrefObj = nullptr;
}

TSVGGradientArray TSVGGradient::GetGradientArray(float Opacity) {
  TSVGGradientArray stops;
  if (TSVGGradient* source = StopSource())
    for (int i = 0; i < source->Count(); ++i)
      if (auto* stop = dynamic_cast<Tel_stop*>(source->Items(i))) {
        TSVGGradientStopData data = stop->GetStopData();
        // Offsets never decrease.
        if (!stops.empty()) data.Offset = std::max(data.Offset, stops.back().Offset);
        stops.push_back(data);
      }
  if (stops.empty()) return stops;
  TSVGGradientArray result;
  result.reserve(stops.size() + 2);
  if (stops.front().Offset > 0) result.push_back(ToSVGGradientStopData(stops.front().SVGColor, 0));
  result.insert(result.end(), stops.begin(), stops.end());
  if (stops.back().Offset < 1) result.push_back(ToSVGGradientStopData(stops.back().SVGColor, 1));
  result.front().Offset = 0;
  result.back().Offset = 1;
  for (TSVGGradientStopData& s : result) s.SVGColor.Alpha *= Opacity;
  return result;
}

void TSVGGradient::GetGradientData(float Opacity, TSVGElementObj& User, TSVGGradientData& GData) {
  GData = TSVGGradientData{};
  FUser = &User;
  GData.UserBounds = User.GetBounds();
  GData.gradientUnits = atSpecificWord(at_gradientUnits);
  GData.spreadMethod = atSpecificWord(at_spreadMethod);
  // A CSS transform on the gradient element wins over gradientTransform.
  GData.gradientTransform = GivenMatrix(*this, at_transform, atMatrix(at_gradientTransform));
  GData.GradientArray = GetGradientArray(Opacity);
}

void TSVGGradient::SurePercent(std::initializer_list<TSVGAttribute> Attributes) {
  for (const TSVGAttribute a : Attributes) GetAttrObj(a).PartToPercent();
}

float TSVGGradient::Coordinate(TSVGAttribute a, float Origin) {
  return (atIsPercent(a) ? Origin : 0) + atLength(a);
}

void Tel_linearGradient::GetGradientData(float Opacity, TSVGElementObj& User, TSVGGradientData& GData) {
  TSVGGradient::GetGradientData(Opacity, User, GData);
  if (GData.GradientArray.empty()) return;  // nothing to paint
  GData.FillerType = ftLinearGradient;
  if (GData.gradientUnits == svg_objectBoundingBox) SurePercent({at_x1, at_y1, at_x2, at_y2});
  const TSingleBounds& box = GData.UserBounds;
  GData.x1 = Coordinate(at_x1, box.X);
  GData.y1 = Coordinate(at_y1, box.Y);
  GData.x2 = Coordinate(at_x2, box.X);
  GData.y2 = Coordinate(at_y2, box.Y);
}

void Tel_radialGradient::GetGradientData(float Opacity, TSVGElementObj& User, TSVGGradientData& GData) {
  TSVGGradient::GetGradientData(Opacity, User, GData);
  if (GData.GradientArray.empty()) return;
  GData.FillerType = ftRadialGradient;
  if (GData.gradientUnits == svg_objectBoundingBox) SurePercent({at_cx, at_cy, at_fr, at_fx, at_fy, at_r});
  const TSingleBounds& box = GData.UserBounds;
  GData.cx = Coordinate(at_cx, box.X);
  GData.cy = Coordinate(at_cy, box.Y);
  GData.fx = atIsDefault(at_fx) ? GData.cx : Coordinate(at_fx, box.X);
  GData.fy = atIsDefault(at_fy) ? GData.cy : Coordinate(at_fy, box.Y);
  GData.r = atLength(at_r);
  GData.fr = atLength(at_fr);
}

// ================================================================ pattern

Tel_pattern::Tel_pattern() : Tel_svg(el_pattern) { SetPatternLink(this); }

bool Tel_pattern::IsForceLengthToPercent() {
  return atSpecificWord(at_patternUnits) == svg_objectBoundingBox;
}

float Tel_pattern::CalcFillOpacity() {
  return GetIsFullOpacity() ? 1 : atAlpha(at_fill_opacity) * atAlpha(at_opacity);
}

float Tel_pattern::CalcStrokeOpacity() {
  return GetIsFullOpacity() ? 1 : atAlpha(at_stroke_opacity) * atAlpha(at_opacity);
}

TSingleBounds Tel_pattern::GetViewBox() {
  if (!atIsDefault(at_viewBox)) return Tel_svg::GetViewBox();
  // Without a view box the tile shows its own size in user units, so the
  // viewport matrix scales the content by the resolution factor.
  if (atSpecificWord(at_patternUnits) == svg_objectBoundingBox)
    return FUser ? TSingleBounds{0, 0, atLengthAuto(at_width, FUser->GetWidth()), atLengthAuto(at_height, FUser->GetHeight())}
                 : Tel_svg::GetViewBox();
  return {0, 0, atLengthAuto(at_width) / FPatternFactor, atLengthAuto(at_height) / FPatternFactor};
}

void Tel_pattern::CalcPatternFactor() {
  FPatternFactor = 1;
  const double w = atLengthAuto(at_width), h = atLengthAuto(at_height);
  const double area = w * h;
  if (!std::isfinite(area) || !(w > 0) || !(h > 0)) return;
  double factor = std::max(70 / std::sqrt(area), 1.0);
  // Bounded in pixels: a huge tile is rendered at a lower resolution.
  if (area * factor * factor > MaxTilePixels) factor = std::sqrt(MaxTilePixels / area);
  FPatternFactor = static_cast<float>(factor);
}

std::unique_ptr<TBitmap> Tel_pattern::CreateBitmap32(float Width, float Height, int& FirstRow, int& PixelCount) {
  const int w = static_cast<int>(std::nearbyint(Width)), h = static_cast<int>(std::nearbyint(Height));
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf32bit);
  bitmap->SetAlphaFormat(afPremultiplied);
  bitmap->SetSize(std::max(w, 0), std::max(h, 0));
  FirstRow = 0;
  PixelCount = std::max(w, 0) * std::max(h, 0);
  return bitmap;
}

void Tel_pattern::SetOpacityBitmap32(TBitmap& Bitmap, int FirstRow, float Opacity, int PixelCount) {
  if (Opacity == 1 || PixelCount <= 0 || Bitmap.Width() <= 0) return;
  const size_t rowBytes = static_cast<size_t>(Bitmap.Width()) * 4;
  for (int row = FirstRow; row < Bitmap.Height(); ++row) {
    uint8_t* p = Bitmap.ScanLine(row);
    for (size_t i = 0; i < rowBytes; ++i) p[i] = static_cast<uint8_t>(std::nearbyint(Opacity * p[i]));
  }
}

void Tel_pattern::GetPatternData(float Opacity, TSVGElementObj& User, TSVGPatternData& PData) {
  PData = TSVGPatternData{};
  // Asked for again while its tile is being rendered: the content refers to
  // the pattern itself (directly or through another pattern).
  if (FRendering) return;
  FUser = &User;
  FPatternFactor = 1;
  const float tileWidth = atLengthAuto(at_width), tileHeight = atLengthAuto(at_height);
  if (!std::isfinite(tileWidth) || !std::isfinite(tileHeight) || !(tileWidth > 0) || !(tileHeight > 0)) return;
  CalcPatternFactor();
  PData.Width = atLengthAuto(at_width);
  PData.Height = atLengthAuto(at_height);
  if (!(std::nearbyint(PData.Width) >= 1) || !(std::nearbyint(PData.Height) >= 1)) return;
  // The opposite priority to gradients: patternTransform wins.
  if (!atIsDefault(at_patternTransform))
    PData.Matrix = atMatrix(at_patternTransform);
  else
    PData.Matrix = GivenMatrix(*this, at_transform, tmIdentity());
  const bool box = atSpecificWord(at_patternUnits) == svg_objectBoundingBox;
  const TSingleBounds userBox = box ? User.GetBounds() : TSingleBounds{};
  PData.x = userBox.X + atLength(at_x);
  PData.y = userBox.Y + atLength(at_y);
  // The tiles repeat, so the offset is the position modulo the tile size.
  const auto reduce = [](float v, float t) { return t > 0 && std::isfinite(v) ? v - std::floor(v / t) * t : 0; };
  PData.Offset = {reduce(PData.x, tileWidth), reduce(PData.y, tileHeight)};
  PData.Factor = 1 / FPatternFactor;
  int firstRow = 0, pixelCount = 0;
  std::unique_ptr<TBitmap> tile = CreateBitmap32(PData.Width, PData.Height, firstRow, pixelCount);
  RenderTile(*tile);
  SetOpacityBitmap32(*tile, firstRow, Opacity, pixelCount);
  PData.Bitmap = tile.release();
}

void Tel_pattern::RenderTile(TBitmap& Tile) {
  const TFlagScope rendering(FRendering);
  ResetRootMatrix();  // the viewport matrix follows the factor and the user
  ConstructPathes();
  ClarifyBounds();
  PaintTo(Tile.Canvas().Handle());
}

}  // namespace qb

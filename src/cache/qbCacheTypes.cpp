#include "cache/qbCacheTypes.h"

#include <algorithm>
#include <array>

namespace qb {

namespace {

constexpr std::array<std::string_view, 5> kBuildTypeNames = {
    "tbtNone", "tbtOriginal", "tbtAtPrepare", "tbtAtSave", "tbtAtPreview",
};

}  // namespace

// ---------------------------------------------------------------- TkqPictureConverterOptions

void TkqPictureConverterOptions::SetReducePercent(int value) noexcept {
  FReducePercent = static_cast<TkqPercentage>(std::clamp(value, 0, 100));
}

void TkqPictureConverterOptions::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TkqPictureConverterOptions*>(&source);
  if (!other) return;
  FReducePercent = other->FReducePercent;
  SetMinWidth(other->FMinWidth);
  FMaxWidth = other->FMaxWidth;
  SetMinHeight(other->FMinHeight);
  FMaxHeight = other->FMaxHeight;
}

void TkqPictureConverterOptions::DefinePublishedProperties(TFiler& filer) {
  filer.DefineIntegerProperty(
      "MinWidth", [this] { return FMinWidth; }, [this](int32_t v) { SetMinWidth(v); }, kMinimumSide);
  filer.DefineIntegerProperty("MaxWidth", FMaxWidth, kUnbounded);
  filer.DefineIntegerProperty(
      "MinHeight", [this] { return FMinHeight; }, [this](int32_t v) { SetMinHeight(v); }, kMinimumSide);
  filer.DefineIntegerProperty("MaxHeight", FMaxHeight, kUnbounded);
  filer.DefineIntegerProperty(
      "ReducePercent", [this] { return static_cast<int32_t>(FReducePercent); },
      [this](int32_t v) { SetReducePercent(v); }, std::nullopt);
}

// ---------------------------------------------------------------- TkqPictureCacheOptions

void TkqPictureCacheOptions::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TkqPictureCacheOptions*>(&source);
  if (!other) return;
  FOriginalQualityReducer.Assign(other->FOriginalQualityReducer);
  FCachedImagesBuildType = other->FCachedImagesBuildType;
  FThumbnailQualityReducer.Assign(other->FThumbnailQualityReducer);
  FCalculateHash = other->FCalculateHash;
}

void TkqPictureCacheOptions::DefinePublishedProperties(TFiler& filer) {
  filer.DefineBooleanProperty("CalculateHash", FCalculateHash, false);
  filer.DefineObjectProperty("OriginalQualityReducer", FOriginalQualityReducer);
  filer.DefineEnumProperty("CachedImagesBuildType", std::span<const std::string_view>(kBuildTypeNames),
                           FCachedImagesBuildType, std::optional<TkqThumbnailBuildType>(tbtNone));
  filer.DefineObjectProperty("ThumbnailQualityReducer", FThumbnailQualityReducer);
}

TkqPercentage TkqPictureCacheOptions::GetPercentFor(TkqCachedGraphicType CacheType, int Width,
                                                    int Height) const noexcept {
  const TkqPictureConverterOptions& r =
      CacheType == cgThumbnail ? FThumbnailQualityReducer : FOriginalQualityReducer;
  const int32_t minW = std::max(r.MinWidth(), TkqPictureConverterOptions::kMinimumSide);
  const int32_t maxW = std::min(r.MaxWidth(), TkqPictureConverterOptions::kUnbounded);
  const int32_t minH = std::max(r.MinHeight(), TkqPictureConverterOptions::kMinimumSide);
  const int32_t maxH = std::min(r.MaxHeight(), TkqPictureConverterOptions::kUnbounded);
  const bool widthInside = minW <= Width && Width <= maxW;
  const bool heightInside = minH <= Height && Height <= maxH;
  return widthInside || heightInside ? r.ReducePercent() : 0;
}

}  // namespace qb

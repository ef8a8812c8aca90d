// Settings and interfaces of the picture cache: how originals and thumbnails
// are reduced (TkqPictureConverterOptions), when thumbnails are made and
// whether duplicates are found by digest (TkqPictureCacheOptions), and the
// reference-counted interfaces through which a host reaches the cache and
// the pictures it hands out. Both option classes stream as persistent
// objects with their declared defaults.
#pragma once

#include <cstdint>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Persistence.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/GraphicsTypes.h"

namespace qb {

class TPicture;
class TCanvas;

// 0..100, one byte.
using TkqPercentage = uint8_t;

// Which store of the cache a request is about; cgNone counts as cgOriginal.
enum class TkqCachedGraphicType : uint8_t { cgNone, cgOriginal, cgThumbnail };
using enum TkqCachedGraphicType;

// How the cache reduces and when it makes thumbnails.
enum class TkqThumbnailBuildType : uint8_t { tbtNone, tbtOriginal, tbtAtPrepare, tbtAtSave, tbtAtPreview };
using enum TkqThumbnailBuildType;

enum class TqbPictureHashMapResultType : uint8_t { phmIndex, phmData };
using enum TqbPictureHashMapResultType;

// One quality reducer: pictures whose width or height lies in its window are
// reduced by ReducePercent.
class TkqPictureConverterOptions : public TPersistent {
public:
  static constexpr int32_t kMinimumSide = 32;
  static constexpr int32_t kUnbounded = 2147483647;

  TkqPictureConverterOptions() = default;
  std::string ClassName() const override { return "TkqPictureConverterOptions"; }
  void Assign(const TPersistent& source) override;

  TkqPercentage ReducePercent() const noexcept { return FReducePercent; }
  // Values above 100 are stored as 100: a reduction beyond the whole picture
  // has no meaning and would wrap in the size arithmetic.
  void SetReducePercent(int value) noexcept;
  int32_t MinWidth() const noexcept { return FMinWidth; }
  int32_t MinHeight() const noexcept { return FMinHeight; }
  int32_t MaxWidth() const noexcept { return FMaxWidth; }
  int32_t MaxHeight() const noexcept { return FMaxHeight; }
  // Minimums below 32 are stored as 32.
  void SetMinWidth(int32_t value) noexcept { FMinWidth = value < kMinimumSide ? kMinimumSide : value; }
  void SetMinHeight(int32_t value) noexcept { FMinHeight = value < kMinimumSide ? kMinimumSide : value; }
  void SetMaxWidth(int32_t value) noexcept { FMaxWidth = value; }
  void SetMaxHeight(int32_t value) noexcept { FMaxHeight = value; }

protected:
  void DefinePublishedProperties(TFiler& filer) override;

private:
  TkqPercentage FReducePercent = 0;
  int32_t FMinHeight = 0;
  int32_t FMaxWidth = kUnbounded;
  int32_t FMinWidth = 0;
  int32_t FMaxHeight = kUnbounded;
};

class TkqPictureCacheOptions : public TPersistent {
public:
  TkqPictureCacheOptions() = default;
  std::string ClassName() const override { return "TkqPictureCacheOptions"; }
  void Assign(const TPersistent& source) override;

  TkqThumbnailBuildType CachedImagesBuildType() const noexcept { return FCachedImagesBuildType; }
  void SetCachedImagesBuildType(TkqThumbnailBuildType value) noexcept { FCachedImagesBuildType = value; }
  bool CalculateHash() const noexcept { return FCalculateHash; }
  void SetCalculateHash(bool value) noexcept { FCalculateHash = value; }
  TkqPictureConverterOptions& OriginalQualityReducer() noexcept { return FOriginalQualityReducer; }
  const TkqPictureConverterOptions& OriginalQualityReducer() const noexcept { return FOriginalQualityReducer; }
  TkqPictureConverterOptions& ThumbnailQualityReducer() noexcept { return FThumbnailQualityReducer; }
  const TkqPictureConverterOptions& ThumbnailQualityReducer() const noexcept { return FThumbnailQualityReducer; }
  // Copy the given reducer's values; the argument stays the caller's.
  void SetOriginalQualityReducer(const TkqPictureConverterOptions& value) { FOriginalQualityReducer.Assign(value); }
  void SetThumbnailQualityReducer(const TkqPictureConverterOptions& value) { FThumbnailQualityReducer.Assign(value); }

  // The reduction that applies to a Width x Height picture in that store:
  // the reducer's percent when the width or the height lies in its window.
  TkqPercentage GetPercentFor(TkqCachedGraphicType CacheType, int Width, int Height) const noexcept;

protected:
  void DefinePublishedProperties(TFiler& filer) override;

private:
  TkqThumbnailBuildType FCachedImagesBuildType = tbtNone;
  TkqPictureConverterOptions FOriginalQualityReducer;
  TkqPictureConverterOptions FThumbnailQualityReducer;
  bool FCalculateHash = false;
};

// ---------------------------------------------------------------- interfaces

class IkqCachedGraphic : public IInterface {
public:
  static constexpr TGUID IID = StringToGUID("{13DA72E5-E8D1-4DEA-931A-8A729CB877E1}");
  virtual void Draw(TCanvas& Canvas, int X, int Y, int X1, int Y1) = 0;
  // The held graphic, whatever CacheType says (valid while the handle lives
  // and its graphic is not replaced).
  virtual TGraphic* GetGraphic(TkqCachedGraphicType CacheType) = 0;
  virtual TkqCachedGraphicType GetCacheType() = 0;
  virtual void SetCacheType(TkqCachedGraphicType CacheType) = 0;
  virtual TSize GetOriginalSize() = 0;
  // Whether the handle shows the original picture in place of a thumbnail
  // that did not exist when it was made.
  virtual bool IsFallback() = 0;
};

class IkqPictureCache : public IInterface {
public:
  static constexpr TGUID IID = StringToGUID("{06FD066C-726D-4BC0-811D-94150807E798}");
  virtual int AddPicture(TGraphic* aGraphic) = 0;
  virtual void GetGraphic(TGraphic& aGraphic, int ImageIndex) = 0;
  virtual std::unique_ptr<TGraphic> GetGraphic(int ImageIndex) = 0;
  virtual void GetPicture(TPicture& APicture, int ImageIndex) = 0;
  virtual TIntfPtr<IkqCachedGraphic> GetCachedBitmap(TkqCachedGraphicType CacheType, int ImageIndex) = 0;
  virtual bool IsAutoRefMode() = 0;
  virtual TSize GetSize(TkqCachedGraphicType CacheType, int ImageIndex) = 0;
};

// Declared for hosts; the library neither implements nor calls it.
class IkqCachedView : public IInterface {
public:
  static constexpr TGUID IID = StringToGUID("{1E87267F-436A-4BFF-A6E9-0D03DD69F56C}");
};

}  // namespace qb

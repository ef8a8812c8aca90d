// The picture format interface and registry. Every picture kind is described
// by a format descriptor: an immutable singleton derived from
// TkqCustomGraphicFormat whose virtual operations answer, for one graphic
// class, how to recognise, load, create, draw, scale and convert it and how it
// handles transparency, alpha and text. Descriptors hold no state and are used
// only through their class references (pointers to the singletons), compared
// by address.
//
// The registry (GetGraphicFormats) is one ordered list of descriptors; every
// lookup answers the first match in registration order, so the library's
// start-up order (src/library) decides ties. The registry lives for the whole
// process: the last unregistration empties it, and lookups work on a snapshot
// of the list, so they are safe while other threads register or look up.
//
// This module also holds the bitmap descriptor, the fallback descriptor
// (GetDefault), the vector base of the metafile and SVG descriptors, and the
// canvas helpers through which a new picture is painted.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "formats/qbBaseGraphicsTypes.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Picture.h"

namespace qb {

enum class TkqGraphicFormatCap : uint8_t { gcSaveTo, gcLoadFrom, gcGetCanvas, gcDraw, gcConvert, gcConvertToBitmap };
using enum TkqGraphicFormatCap;
using TkqGraphicFormatCaps = TkqByteSet<TkqGraphicFormatCap>;

enum class TkqGraphicStringType : uint8_t { stClassName, stName, stExtension, stMime };
using enum TkqGraphicStringType;

// Raised by the operations a descriptor must override but did not.
QB_DECLARE_EXCEPTION(EAbstractGraphicFormatException, Exception);

class TkqCustomGraphicFormat;
class TkqGraphicCanvasHelper;
using TkqCustomGraphicFormatClass = const TkqCustomGraphicFormat*;

// The class reference of a canvas helper: its name and a constructor.
struct TkqGraphicCanvasHelperClassInfo {
  std::string_view Name;
  std::unique_ptr<TkqGraphicCanvasHelper> (*Create)(TGraphic& Graphic, TkqCustomGraphicFormatClass FormatClass);
};
using TkqGraphicCanvasHelperClass = const TkqGraphicCanvasHelperClassInfo*;

// The class of the platform's metafile canvas once the metafile module has
// started (null before); descriptors compare a canvas's class with it to know
// that they draw into a metafile.
extern TCanvasClass kqDefaultMetaCanvasClass;
bool IsMetafileCanvas(const TCanvas& Canvas);

// Reads the next `Count` bytes into `Buffer` and puts the position back;
// false (nothing read) when fewer than `Count` bytes remain. `Exact` reads
// with ReadBuffer (EReadError when the stream delivers less than it claims),
// otherwise with the plain Read (false when it delivers less).
bool PeekStream(TStream& Stream, void* Buffer, int64_t Count, bool Exact = true);

// A graphic answered as TGraphic that is a TBitmap, as a TBitmap (null for
// anything else, which is freed).
std::unique_ptr<TBitmap> AsBitmap(std::unique_ptr<TGraphic> Graphic);

// Declares the singleton of a descriptor class inside its body.
#define QB_GRAPHIC_FORMAT(T)                                     \
public:                                                          \
  static ::qb::TkqCustomGraphicFormatClass StaticClass() noexcept; \
  std::string_view ClassName() const noexcept override { return #T; }

#define QB_DEFINE_GRAPHIC_FORMAT(T)                             \
  ::qb::TkqCustomGraphicFormatClass T::StaticClass() noexcept { \
    static const T instance;                                    \
    return &instance;                                           \
  }

// Graphic arguments are never owned by the callee; every graphic, bitmap or
// helper answered is new and owned by the caller (null means "nothing").
class TkqCustomGraphicFormat {
public:
  TkqCustomGraphicFormat() = default;
  TkqCustomGraphicFormat(const TkqCustomGraphicFormat&) = delete;
  TkqCustomGraphicFormat& operator=(const TkqCustomGraphicFormat&) = delete;
  virtual ~TkqCustomGraphicFormat() = default;

  virtual std::string_view ClassName() const noexcept { return "TkqCustomGraphicFormat"; }

  // The operations in the interface's slot order.
  virtual TkqGraphicCanvasHelperClass GetCanvasHelperClass() const;
  // Draws into the placed rectangle `Area`: DrawTransparent with the picture's
  // own key colour (fgdDefaultMaskColor), with GProps.TransparentColor
  // (fgdTransparent), else Draw. The scales are not used.
  virtual void DoDrawExt(const TkqDrawGraphicExt& GProps, TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area,
                         double ScaleX, double ScaleY) const;
  virtual std::unique_ptr<TGraphic> ConvertFrom(TGraphic& Graphic, TPixelFormat DestPixelFormat,
                                                int DestQuality) const;
  // A new TBitmap of `DestPixelFormat` holding `Graphic` (assigned).
  virtual std::unique_ptr<TGraphic> ConvertToBitmap(TGraphic& Graphic, TPixelFormat DestPixelFormat) const;
  virtual std::unique_ptr<TGraphic> ConvertToMaskedBitmap(TGraphic& Graphic, TPixelFormat DestPixelFormat,
                                                          TColor TransparentMask) const;
  virtual std::unique_ptr<TGraphic> CreateNew(int Width, int Height, TPixelFormat PixelFormat, bool Transparent,
                                              int Quality) const;
  // A graphic of GetGraphicClass loaded from the stream; null when it loads
  // nothing (a graphic that comes out empty is not a loaded picture).
  virtual std::unique_ptr<TGraphic> CreateFromStream(TStream& Stream) const;
  virtual std::unique_ptr<TkqGraphicCanvasHelper> CreateCanvasHelper(TGraphic& Graphic) const;
  virtual void ScaleGraphic(TGraphic& Graphic, int NewWidth, int NewHeight) const;
  // A new picture of this kind, NewWidth x NewHeight, with `Graphic` drawn
  // into it. Raises EInvalidGraphic for a size over the pixel-memory bound.
  virtual std::unique_ptr<TGraphic> ScaleGraphicToNew(TGraphic& Graphic, int NewWidth, int NewHeight) const;
  virtual void Draw(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area, TkqGraphicQuality Quality) const;
  virtual void DrawTransparent(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area, TColor MaskColor,
                               TkqGraphicQuality Quality) const;
  // Places the picture in `Area` by the stretch, aspect and centre options
  // (sizes in 64-bit and double, saturated to the int range; NaN or infinite
  // scales raise EArgumentException), clips to `Area` with fgdClip, then
  // DoDrawExt.
  virtual void DrawExt(const TkqDrawGraphicExt& GProps, TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area,
                       double ScaleX, double ScaleY) const;
  virtual TGraphicClass GetGraphicClass() const;
  virtual std::string GetGraphicMime() const;
  virtual std::string GetGraphicName() const;
  virtual std::string GetGraphicExt() const;  // with the leading dot
  virtual int GetGraphicConst() const;
  virtual TkqGraphicProps GetGraphicProps(TGraphic& Graphic) const;
  virtual TkqGraphicFormatCaps GetFormatCapabilities() const;
  // An 8-bit alpha mask (grey palette, 255 opaque) of the picture, or null.
  virtual std::unique_ptr<TBitmap> GetAlphaBitmap(TGraphic& Graphic) const;
  // An 8-bit mask of the picture's size: white where it paints, black where
  // it shows `TransparentMask` or does not paint.
  virtual std::unique_ptr<TBitmap> GetMaskBitmap(TGraphic& Graphic, TColor TransparentMask) const;
  virtual bool HasAlphaChanel(TGraphic& Graphic) const;
  virtual bool HasMaskColor(TGraphic& Graphic) const;
  virtual bool IsTransparent(TGraphic& Graphic) const;
  virtual bool IsTranslucent() const;
  // Whether the stream holds this format; the position is kept.
  virtual bool IsSupportedFormat(TStream& Stream) const;
  virtual bool IsVector() const;
  // Loads a fresh graphic of this kind from the stream and, only when that
  // succeeds, makes it the picture's graphic; a failed load keeps the picture
  // as it was and answers false (or raises the loader's error).
  virtual bool LoadFromStream(TPicture& aPictire, TStream& Stream) const;
  virtual void SetTransparent(TGraphic& Graphic, bool Transparent) const;
  virtual void SetTransparentColor(TGraphic& Graphic, TColor Color) const;
  virtual TColor GetTransparentColor(TGraphic& Graphic) const;
  virtual bool IsTextData(TGraphic& Graphic) const;
  virtual std::string GetTextData(TGraphic& Graphic) const;
  virtual void SetTextData(TGraphic& Graphic, const std::string& st) const;
  virtual std::unique_ptr<TGraphic> CreateFromText(const std::string& st) const;

  // Every ability of `caps` is in GetFormatCapabilities.
  bool HasCapabilities(TkqGraphicFormatCaps caps) const { return GetFormatCapabilities().ContainsAll(caps); }

protected:
  [[noreturn]] void RaiseAbstract(std::string_view method) const;
  // ScaleGraphicToNew with the picture's description already taken (a
  // descriptor may adjust it first).
  std::unique_ptr<TGraphic> ScaleWithProps(TGraphic& Graphic, int NewWidth, int NewHeight,
                                           const TkqGraphicProps& P) const;
  // Draws the premultiplied 32-bit `B` through its alpha mask with the raster
  // passes: what devices that cannot blend get.
  void DrawThroughAlphaMask(TCanvas& Canvas, TBitmap& B, const TRect& Area, TkqGraphicQuality Quality) const;
};

// All six abilities.
class TkqFullAbilitiesGraphicFormat : public TkqCustomGraphicFormat {
  QB_GRAPHIC_FORMAT(TkqFullAbilitiesGraphicFormat)
public:
  TkqGraphicFormatCaps GetFormatCapabilities() const override;
};

// Base of the vector descriptors: pictures without pixels of their own,
// always drawn by stretching and made into bitmaps only when converted.
class TkqCustomVectorGraphicFormat : public TkqFullAbilitiesGraphicFormat {
  QB_GRAPHIC_FORMAT(TkqCustomVectorGraphicFormat)
public:
  bool IsVector() const override { return true; }
  bool HasAlphaChanel(TGraphic& G) const override { return G.Transparent(); }
  std::unique_ptr<TBitmap> GetAlphaBitmap(TGraphic& G) const override;
  std::unique_ptr<TGraphic> ConvertToBitmap(TGraphic& G, TPixelFormat DestPixelFormat) const override;

  // ConvertToBitmapSize at round(Scale x size) (halves to even, saturated);
  // a NaN or infinite scale raises EArgumentException.
  std::unique_ptr<TBitmap> ConvertToBitmapScale(TGraphic& G, TPixelFormat DestPixelFormat, long double Scale) const;
  // A bitmap of the given size with G stretched over white; a 32-bit one is
  // transparent with alpha 255 where G paints and 0 elsewhere.
  std::unique_ptr<TBitmap> ConvertToBitmapSize(TGraphic& G, TPixelFormat DestPixelFormat, int Width,
                                               int Height) const;
  // A 1-bit bitmap, bit 1 where G paints (G drawn over white and over black
  // agree there).
  std::unique_ptr<TBitmap> GetAlphaBitmapSize(TGraphic& G, int Width, int Height) const;
};

// TBitmap pictures.
class TkqBitmapGraphicFormat : public TkqFullAbilitiesGraphicFormat {
  QB_GRAPHIC_FORMAT(TkqBitmapGraphicFormat)
public:
  TkqGraphicCanvasHelperClass GetCanvasHelperClass() const override;
  // 32-bit bitmaps with alpha and fgdTransparent are blended per pixel; where
  // the device refuses the blend they go through their alpha mask.
  void DoDrawExt(const TkqDrawGraphicExt& GProps, TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area,
                 double ScaleX, double ScaleY) const override;
  std::unique_ptr<TGraphic> ConvertFrom(TGraphic& Graphic, TPixelFormat DestPixelFormat,
                                        int DestQuality) const override;
  std::unique_ptr<TGraphic> CreateNew(int Width, int Height, TPixelFormat PixelFormat, bool Transparent,
                                      int Quality) const override;
  void Draw(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area, TkqGraphicQuality Quality) const override;
  TGraphicClass GetGraphicClass() const override;
  std::string GetGraphicMime() const override { return "image/bitmap"; }
  std::string GetGraphicName() const override { return "BMP"; }
  std::string GetGraphicExt() const override { return ".bmp"; }
  int GetGraphicConst() const override { return 0; }
  TkqGraphicProps GetGraphicProps(TGraphic& Graphic) const override;
  std::unique_ptr<TBitmap> GetAlphaBitmap(TGraphic& Graphic) const override;
  bool HasAlphaChanel(TGraphic& Graphic) const override;
  bool IsSupportedFormat(TStream& Stream) const override;
  void SetTransparent(TGraphic& Graphic, bool Transparent) const override;
  void SetTransparentColor(TGraphic& Graphic, TColor Color) const override;
  TColor GetTransparentColor(TGraphic& Graphic) const override;

  // The registry's descriptor of `Graphic` makes a bitmap of it: a vector
  // picture scaled by `Scale`, any other at its size; null when none serves.
  static std::unique_ptr<TGraphic> ConvertFromVector(TGraphic& Graphic, TPixelFormat DestPixelFormat,
                                                     long double Scale);
};

// What GetDefault answers for a graphic that no descriptor serves; never
// registered.
class TkqDefaultGraphicFormat : public TkqCustomGraphicFormat {
  QB_GRAPHIC_FORMAT(TkqDefaultGraphicFormat)
public:
  TGraphicClass GetGraphicClass() const override;
  std::string GetGraphicMime() const override { return ""; }
  std::string GetGraphicName() const override { return ""; }
  std::string GetGraphicExt() const override { return ""; }
  int GetGraphicConst() const override { return 2147483647; }
  TkqGraphicFormatCaps GetFormatCapabilities() const override { return {gcLoadFrom, gcDraw}; }
};

// An object whose Canvas paints into a picture. A helper that paints on a
// temporary bitmap writes it back in Release (which may raise) or, at the
// latest, in its own destructor (which never raises).
class TkqGraphicCanvasHelper {
public:
  TkqGraphicCanvasHelper(TGraphic& Graphic, TkqCustomGraphicFormatClass FormatClass)
      : FFormatClass(FormatClass), FGraphic(&Graphic) {}
  TkqGraphicCanvasHelper(const TkqGraphicCanvasHelper&) = delete;
  TkqGraphicCanvasHelper& operator=(const TkqGraphicCanvasHelper&) = delete;
  virtual ~TkqGraphicCanvasHelper() = default;

  static TkqGraphicCanvasHelperClass StaticClass() noexcept;
  virtual std::string_view ClassName() const noexcept { return "TkqGraphicCanvasHelper"; }

  TCanvas& Canvas() { return GetCanvas(); }
  TGraphic* CanvasGraphic() { return GetCanvasGraphic(); }
  TkqCustomGraphicFormatClass GraphicHelper() const { return FFormatClass; }

  // Raises "Method GetCanvas in <helper class>" in the base.
  virtual TCanvas& GetCanvas();
  virtual TGraphic* GetCanvasGraphic() { return FGraphic; }
  virtual void SwitchFullOpacity() {}
  // Writes the painting back into the picture now; errors reach the caller.
  void Release() { ReleaseCanvas(); }

protected:
  virtual void ReleaseCanvas() {}
  // For destructors: Release, swallowing errors.
  void ReleaseQuietly() noexcept;

  TkqCustomGraphicFormatClass FFormatClass;
  TGraphic* FGraphic;  // not owned
};

class TkqBitmapCanvasHelper : public TkqGraphicCanvasHelper {
public:
  using TkqGraphicCanvasHelper::TkqGraphicCanvasHelper;
  static TkqGraphicCanvasHelperClass StaticClass() noexcept;
  std::string_view ClassName() const noexcept override { return "TkqBitmapCanvasHelper"; }
  TCanvas& GetCanvas() override;
};

// The class reference of helper class H (which has H(TGraphic&, format)).
template <typename H>
TkqGraphicCanvasHelperClass CanvasHelperClassOf(std::string_view name) {
  static const TkqGraphicCanvasHelperClassInfo info{
      name, [](TGraphic& g, TkqCustomGraphicFormatClass f) -> std::unique_ptr<TkqGraphicCanvasHelper> {
        return std::make_unique<H>(g, f);
      }};
  return &info;
}

// The registry. RequiredCaps: a descriptor qualifies only when it has every
// ability of the set (the empty set accepts all).
class TkqGraphicFormats {
public:
  TkqGraphicFormats() = default;
  TkqGraphicFormats(const TkqGraphicFormats&) = delete;
  TkqGraphicFormats& operator=(const TkqGraphicFormats&) = delete;

  int Count() const;
  // Platform list rules: EListError "List index out of bounds (%d)".
  TkqCustomGraphicFormatClass GetItem(int Index) const;
  void PutItem(int Index, TkqCustomGraphicFormatClass Value);
  // The descriptors in registration order.
  std::vector<TkqCustomGraphicFormatClass> Items() const;

  // A class registered twice is listed twice.
  void RegisterFormat(TkqCustomGraphicFormatClass AClass);
  // Removes the first occurrence; the last one leaves the registry empty.
  void UnregisterFormat(TkqCustomGraphicFormatClass AClass);

  TkqCustomGraphicFormatClass FindByGraphic(TGraphicClass GraphicClass, TkqGraphicFormatCaps RequiredCaps = {}) const;
  // Exact, letter case included.
  TkqCustomGraphicFormatClass FindByName(std::string_view Name, TkqGraphicFormatCaps RequiredCaps = {}) const;
  // ASCII case-insensitive; `Ext` includes the dot.
  TkqCustomGraphicFormatClass FindByExt(std::string_view Ext, TkqGraphicFormatCaps RequiredCaps = {}) const;
  TkqCustomGraphicFormatClass FindByConst(int Index, TkqGraphicFormatCaps RequiredCaps = {}) const;
  TkqCustomGraphicFormatClass FindByFormat(TStream& Stream, TkqGraphicFormatCaps RequiredCaps = {}) const;
  static TkqCustomGraphicFormatClass GetDefault();

  std::unique_ptr<TGraphic> Convert(TGraphic& SourceGraphic, std::string_view DestFormat,
                                    TPixelFormat DestPixelFormat, int DestQuality) const;
  std::unique_ptr<TGraphic> ConvertToBitmap(TGraphic& SourceGraphic, TPixelFormat DestPixelFormat) const;
  void Draw(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area, TkqGraphicQuality Quality) const;
  void DrawExt(const TkqDrawGraphicExt& GProps, TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area,
               double ScaleX, double ScaleY) const;
  void ScaleGraphic(TGraphic& Graphic, int NewWidth, int NewHeight) const;
  std::unique_ptr<TGraphic> ScaleGraphicToNew(TGraphic& Graphic, int NewWidth, int NewHeight) const;
  bool HasAlphaChanel(TGraphic& Graphic) const;
  bool IsTransparent(TGraphic& Graphic) const;

  // The first loading descriptor that recognises the stream and loads a
  // picture from it; null when none does. A descriptor that recognises the
  // stream but loads nothing leaves the position where it found it.
  std::unique_ptr<TGraphic> LoadFromStream(TStream& Stream) const;
  bool LoadFromStream(TPicture& aPictire, TStream& Stream) const;

  std::unique_ptr<TStringList> BuildFormatsStrings(TkqGraphicStringType stType,
                                                   TkqGraphicFormatCaps RequiredCaps = {}) const;
  // The entries joined by the first character of `Separator` (quoted by the
  // platform's delimited-text rule). An empty separator raises
  // EArgumentException.
  std::string BuildFormatsString(TkqGraphicStringType stType, std::string_view Separator,
                                 TkqGraphicFormatCaps RequiredCaps = {}) const;

private:
  template <typename Pred>
  TkqCustomGraphicFormatClass FindFirst(TkqGraphicFormatCaps caps, Pred&& matches) const;

  mutable std::mutex FGFormatsCS;
  std::vector<TkqCustomGraphicFormatClass> FItems;
};

// The one registry of the process, created on first use (thread-safe).
TkqGraphicFormats& GetGraphicFormats();

// Module start-up and shut-down: register and unregister the bitmap
// descriptor.
void qbPictureGraphicsInitialize();
void qbPictureGraphicsFinalize();

}  // namespace qb

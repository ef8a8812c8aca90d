// Images, bitmaps and image attributes: each operation forwards to one flat
// function.
#include "render/qbGDIPOBJ_Images.h"

#include "render/qbGDIPOBJ_Native.h"

namespace qb {

using namespace gdiplus;

// ------------------------------------------------------------ TGPImage
TGPImage::TGPImage(const char16_t* filename, bool useEmbeddedColorManagement) {
  // A constructor cannot return a Status, so the outcome goes to lastResult and callers must check
  // it before using the image. The two loaders share a signature, which lets the conditional pick
  // the function itself.
  nativeImage = CreateNative<GpImage>(
      lastResult, useEmbeddedColorManagement ? GdipLoadImageFromFileICM : GdipLoadImageFromFile, filename);
}
TGPImage::TGPImage(IStream* stream, bool useEmbeddedColorManagement) {
  nativeImage = CreateNative<GpImage>(
      lastResult, useEmbeddedColorManagement ? GdipLoadImageFromStreamICM : GdipLoadImageFromStream, stream);
}
// Adopts a handle and the status of the call that made it. The TGPBitmap constructors pass nullptr
// and Ok to get an empty base that they fill themselves.
TGPImage::TGPImage(GpImage* native, Status status) : TGdiplusBase(status), nativeImage(native) {}
// Also releases the handle of a TGPBitmap, which is kept in the same field. A handle must
// therefore belong to one wrapper only, or it would be disposed twice.
TGPImage::~TGPImage() { GdipDisposeImage(nativeImage); }

// The pointer is never null, even when loading fails; the status of the object tells.
std::unique_ptr<TGPImage> TGPImage::FromFile(const char16_t* filename, bool useEmbeddedColorManagement) {
  return std::make_unique<TGPImage>(filename, useEmbeddedColorManagement);
}
std::unique_ptr<TGPImage> TGPImage::FromStream(IStream* stream, bool useEmbeddedColorManagement) {
  return std::make_unique<TGPImage>(stream, useEmbeddedColorManagement);
}
// Copies the whole image. The Clone overloads of TGPBitmap hide this one, so on a TGPBitmap it has
// to be called as TGPImage::Clone.
std::unique_ptr<TGPImage> TGPImage::Clone() const {
  Status s = Ok;
  GpImage* clone = CreateNative<GpImage>(s, GdipCloneImage, nativeImage);
  // SetStatus records the result in the source and passes the same status on to the copy, so a
  // failure can be read from the source.
  return GdipAccess::Wrap<TGPImage>(clone, SetStatus(s));
}
Status TGPImage::Save(const char16_t* filename, const CLSID& clsidEncoder,
                      const EncoderParameters* encoderParams) const {
  // The encoder id alone decides the format; the extension of `filename` has no influence.
  return SetStatus(GdipSaveImageToFile(nativeImage, filename, &clsidEncoder, encoderParams));
}
Status TGPImage::Save(IStream* stream, const CLSID& clsidEncoder, const EncoderParameters* encoderParams) const {
  return SetStatus(GdipSaveImageToStream(nativeImage, stream, &clsidEncoder, encoderParams));
}
// The flat getter delivers its value through an out pointer; GetValue turns that into a return
// value, and *this gives it the object the call belongs to.
ImageType TGPImage::GetType() const { return GetValue<ImageType>(*this, GdipGetImageType, nativeImage); }
Status TGPImage::GetPhysicalDimension(TGPSizeF& size) const {
  return SetStatus(GdipGetImageDimension(nativeImage, &size.Width, &size.Height));
}
Status TGPImage::GetBounds(TGPRectF& srcRect, Unit& srcUnit) const {
  // Both outputs belong together: the rectangle means nothing without the unit it is measured in.
  return SetStatus(GdipGetImageBounds(nativeImage, &srcRect, &srcUnit));
}
unsigned TGPImage::GetWidth() const { return GetValue<UINT>(*this, GdipGetImageWidth, nativeImage); }
unsigned TGPImage::GetHeight() const { return GetValue<UINT>(*this, GdipGetImageHeight, nativeImage); }
REAL TGPImage::GetHorizontalResolution() const {
  return GetValue<REAL>(*this, GdipGetImageHorizontalResolution, nativeImage);
}
REAL TGPImage::GetVerticalResolution() const {
  return GetValue<REAL>(*this, GdipGetImageVerticalResolution, nativeImage);
}
unsigned TGPImage::GetFlags() const { return GetValue<UINT>(*this, GdipGetImageFlags, nativeImage); }
Status TGPImage::GetRawFormat(GUID& format) const { return SetStatus(GdipGetImageRawFormat(nativeImage, &format)); }
PixelFormat TGPImage::GetPixelFormat() const {
  return GetValue<PixelFormat>(*this, GdipGetImagePixelFormat, nativeImage);
}
// Call this first, allocate that many bytes, then pass the same number to GetPalette. A palette of
// 256 colours takes 8 bytes of header and 256 * 4 of entries, 1032 in all.
int TGPImage::GetPaletteSize() const { return GetValue<INT>(*this, GdipGetImagePaletteSize, nativeImage); }
Status TGPImage::GetPalette(ColorPalette* palette, int size) const {
  return SetStatus(GdipGetImagePalette(nativeImage, palette, size));
}
Status TGPImage::SetPalette(const ColorPalette* palette) {
  return SetStatus(GdipSetImagePalette(nativeImage, palette));
}
Status TGPImage::RotateFlip(RotateFlipType rotateFlipType) {
  // Changes this image in place. A quarter turn swaps the sides, 200 x 100 becoming 100 x 200, so
  // sizes read earlier are out of date.
  return SetStatus(GdipImageRotateFlip(nativeImage, rotateFlipType));
}

// ------------------------------------------------------------ TGPBitmap
namespace {

// A copy of an area of `bitmap` in `format`, made by the flat function
// `clone` in single or integer coordinates.
template <class F, class V>
std::unique_ptr<TGPBitmap> CloneArea(const TGPBitmap& bitmap, F clone, V x, V y, V width, V height,
                                     PixelFormat format) {
  Status s = Ok;
  // The downcast holds because the TGPBitmap constructors store bitmaps in the image handle. N is
  // used since Native() is protected and out of reach for a free function.
  auto* source = static_cast<GpBitmap*>(N(&bitmap));
  // The argument order is that of the flat function, with the source after the format. V must
  // match `clone`: int for GdipCloneBitmapAreaI, REAL for GdipCloneBitmapArea.
  GpBitmap* copy = CreateNative<GpBitmap>(s, clone, x, y, width, height, format, source);
  return GdipAccess::Wrap<TGPBitmap>(copy, bitmap.SetStatus(s));
}

}  // namespace

// The base starts empty on purpose: handing it the filename would load the file a second time as a
// plain image, and the assignment below would then leak that handle.
TGPBitmap::TGPBitmap(const char16_t* filename, bool useEmbeddedColorManagement) : TGPImage(nullptr, Ok) {
  nativeImage = CreateNative<GpBitmap>(
      lastResult, useEmbeddedColorManagement ? GdipCreateBitmapFromFileICM : GdipCreateBitmapFromFile, filename);
}
// An empty base matters here too, since loading in the base would already have moved the stream's
// position.
TGPBitmap::TGPBitmap(IStream* stream, bool useEmbeddedColorManagement) : TGPImage(nullptr, Ok) {
  nativeImage = CreateNative<GpBitmap>(
      lastResult, useEmbeddedColorManagement ? GdipCreateBitmapFromStreamICM : GdipCreateBitmapFromStream, stream);
}
TGPBitmap::TGPBitmap(int width, int height, int stride, PixelFormat format, uint8_t* scan0) : TGPImage(nullptr, Ok) {
  // `stride` is the distance in bytes between rows and must be a multiple of 4: a 24bpp row of 10
  // pixels has 30 bytes of data and needs a stride of 32.
  nativeImage = CreateNative<GpBitmap>(lastResult, GdipCreateBitmapFromScan0, width, height, stride, format, scan0);
}
// With no pixels supplied there are no rows to step through, so stride 0 goes with the null scan0.
TGPBitmap::TGPBitmap(int width, int height, PixelFormat format) : TGPBitmap(width, height, 0, format, nullptr) {}
TGPBitmap::TGPBitmap(int width, int height, const TGPGraphics* target) : TGPImage(nullptr, Ok) {
  // The graphics supplies the resolution of the new bitmap; its drawing is not copied.
  nativeImage = CreateNative<GpBitmap>(lastResult, GdipCreateBitmapFromGraphics, width, height, N(target));
}
TGPBitmap::TGPBitmap(HBITMAP hbm, HPALETTE hpal) : TGPImage(nullptr, Ok) {
  // The palette matters for bitmaps whose pixels are palette indexes.
  nativeImage = CreateNative<GpBitmap>(lastResult, GdipCreateBitmapFromHBITMAP, hbm, hpal);
}

// Hides TGPImage::FromFile, so the caller gets a TGPBitmap with access to pixels.
std::unique_ptr<TGPBitmap> TGPBitmap::FromFile(const char16_t* filename, bool useEmbeddedColorManagement) {
  return std::make_unique<TGPBitmap>(filename, useEmbeddedColorManagement);
}
std::unique_ptr<TGPBitmap> TGPBitmap::FromStream(IStream* stream, bool useEmbeddedColorManagement) {
  return std::make_unique<TGPBitmap>(stream, useEmbeddedColorManagement);
}
std::unique_ptr<TGPBitmap> TGPBitmap::FromHBITMAP(HBITMAP hbm, HPALETTE hpal) {
  return std::make_unique<TGPBitmap>(hbm, hpal);
}
std::unique_ptr<TGPBitmap> TGPBitmap::Clone(const TGPRect& r, PixelFormat format) const {
  // The integer members select the int overload, and so GdipCloneBitmapAreaI; the TGPRectF form
  // reaches the REAL one in the same way.
  return Clone(r.X, r.Y, r.Width, r.Height, format);
}
std::unique_ptr<TGPBitmap> TGPBitmap::Clone(int x, int y, int width, int height, PixelFormat format) const {
  return CloneArea(*this, GdipCloneBitmapAreaI, x, y, width, height, format);
}
std::unique_ptr<TGPBitmap> TGPBitmap::Clone(const TGPRectF& r, PixelFormat format) const {
  return Clone(r.X, r.Y, r.Width, r.Height, format);
}
std::unique_ptr<TGPBitmap> TGPBitmap::Clone(REAL x, REAL y, REAL width, REAL height, PixelFormat format) const {
  return CloneArea(*this, GdipCloneBitmapArea, x, y, width, height, format);
}
Status TGPBitmap::LockBits(const TGPRect& rect, unsigned flags, PixelFormat format, BitmapData& lockedBitmapData) {
  // On success row y of the area starts at Scan0 + y * Stride, and Stride can be negative. Keep
  // the BitmapData, as UnlockBits needs the same one.
  return SetStatus(GdipBitmapLockBits(Native(), &rect, flags, format, &lockedBitmapData));
}
Status TGPBitmap::UnlockBits(BitmapData& lockedBitmapData) {
  // Ends the lock; the Scan0 pointer must not be used afterwards.
  return SetStatus(GdipBitmapUnlockBits(Native(), &lockedBitmapData));
}
Status TGPBitmap::GetPixel(int x, int y, ARGB& color) const {
  // One flat call per pixel, so loops over larger areas are better served by LockBits.
  return SetStatus(GdipBitmapGetPixel(Native(), x, y, &color));
}
Status TGPBitmap::SetPixel(int x, int y, ARGB color) { return SetStatus(GdipBitmapSetPixel(Native(), x, y, color)); }
Status TGPBitmap::SetResolution(REAL xdpi, REAL ydpi) {
  // Changes the stored dpi and not the pixels, but DrawImage without a target size then draws the
  // image larger or smaller.
  return SetStatus(GdipBitmapSetResolution(Native(), xdpi, ydpi));
}
Status TGPBitmap::GetHBITMAP(ARGB colorBackground, HBITMAP& hbmReturn) const {
  // The flat function takes the output before the colour, the reverse of this method's order.
  return SetStatus(GdipCreateHBITMAPFromBitmap(Native(), &hbmReturn, colorBackground));
}

// ------------------------------------------------------------ TGPImageAttributes
TGPImageAttributes::TGPImageAttributes() {
  nativeImageAttr = CreateNative<GpImageAttributes>(lastResult, GdipCreateImageAttributes);
}
TGPImageAttributes::TGPImageAttributes(GpImageAttributes* native, Status status)
    : TGdiplusBase(status), nativeImageAttr(native) {}
// Frees the adjustments; image attributes must outlive the DrawImage calls they are passed to.
TGPImageAttributes::~TGPImageAttributes() { GdipDisposeImageAttributes(nativeImageAttr); }

std::unique_ptr<TGPImageAttributes> TGPImageAttributes::Clone() const {
  Status s = Ok;
  GpImageAttributes* clone = CreateNative<GpImageAttributes>(s, GdipCloneImageAttributes, nativeImageAttr);
  // As with images, the status lands both in the source and in the copy.
  return GdipAccess::Wrap<TGPImageAttributes>(clone, SetStatus(s));
}
Status TGPImageAttributes::SetToIdentity(ColorAdjustType type) {
  // Sets the colour matrix of this adjust type to identity, whereas Reset drops all of the type's
  // settings.
  return SetStatus(GdipSetImageAttributesToIdentity(nativeImageAttr, type));
}
Status TGPImageAttributes::Reset(ColorAdjustType type) {
  return SetStatus(GdipResetImageAttributes(nativeImageAttr, type));
}
Status TGPImageAttributes::SetColorMatrix(const ColorMatrix& colorMatrix, ColorMatrixFlags mode, ColorAdjustType type) {
  // Setting and clearing share one flat function, told apart by the TRUE or FALSE argument; the
  // other Set and Clear pairs below work alike. The null is the place of the gray matrix.
  return SetStatus(GdipSetImageAttributesColorMatrix(nativeImageAttr, type, TRUE, &colorMatrix, nullptr, mode));
}
Status TGPImageAttributes::ClearColorMatrix(ColorAdjustType type) {
  return SetStatus(
      GdipSetImageAttributesColorMatrix(nativeImageAttr, type, FALSE, nullptr, nullptr, ColorMatrixFlagsDefault));
}
Status TGPImageAttributes::SetColorMatrices(const ColorMatrix& colorMatrix, const ColorMatrix& grayMatrix,
                                            ColorMatrixFlags mode, ColorAdjustType type) {
  // `mode` decides whether the gray matrix is applied to gray shades.
  return SetStatus(GdipSetImageAttributesColorMatrix(nativeImageAttr, type, TRUE, &colorMatrix, &grayMatrix, mode));
}
// One call is enough, since the flat function switches both matrices off together.
Status TGPImageAttributes::ClearColorMatrices(ColorAdjustType type) { return ClearColorMatrix(type); }
Status TGPImageAttributes::SetThreshold(REAL threshold, ColorAdjustType type) {
  // Forces each colour channel to its minimum or maximum: with 0.5 the cutoff lies near 128, so
  // 200 becomes 255 and 100 becomes 0.
  return SetStatus(GdipSetImageAttributesThreshold(nativeImageAttr, type, TRUE, threshold));
}
Status TGPImageAttributes::ClearThreshold(ColorAdjustType type) {
  // The 0 only fills the parameter; FALSE switches the threshold off, which differs from a
  // threshold of 0.
  return SetStatus(GdipSetImageAttributesThreshold(nativeImageAttr, type, FALSE, 0));
}
Status TGPImageAttributes::SetGamma(REAL gamma, ColorAdjustType type) {
  return SetStatus(GdipSetImageAttributesGamma(nativeImageAttr, type, TRUE, gamma));
}
Status TGPImageAttributes::ClearGamma(ColorAdjustType type) {
  return SetStatus(GdipSetImageAttributesGamma(nativeImageAttr, type, FALSE, 0));
}
Status TGPImageAttributes::SetNoOp(ColorAdjustType type) {
  // Suspends the adjustments of this type without losing them; ClearNoOp brings them back.
  return SetStatus(GdipSetImageAttributesNoOp(nativeImageAttr, type, TRUE));
}
Status TGPImageAttributes::ClearNoOp(ColorAdjustType type) {
  return SetStatus(GdipSetImageAttributesNoOp(nativeImageAttr, type, FALSE));
}
Status TGPImageAttributes::SetColorKey(ARGB colorLow, ARGB colorHigh, ColorAdjustType type) {
  // A pixel turns transparent if each of its channels lies between the two keys, ends included.
  // With 0xFF000000 and 0xFF101010, 0xFF081008 vanishes, while 0xFF110000 stays because its red
  // exceeds 0x10.
  return SetStatus(GdipSetImageAttributesColorKeys(nativeImageAttr, type, TRUE, colorLow, colorHigh));
}
Status TGPImageAttributes::ClearColorKey(ColorAdjustType type) {
  return SetStatus(GdipSetImageAttributesColorKeys(nativeImageAttr, type, FALSE, 0, 0));
}
Status TGPImageAttributes::SetOutputChannel(ColorChannelFlags channelFlags, ColorAdjustType type) {
  return SetStatus(GdipSetImageAttributesOutputChannel(nativeImageAttr, type, TRUE, channelFlags));
}
Status TGPImageAttributes::ClearOutputChannel(ColorAdjustType type) {
  // ColorChannelFlagsLast merely fills the parameter, as the channel is not used when switching
  // off.
  return SetStatus(GdipSetImageAttributesOutputChannel(nativeImageAttr, type, FALSE, ColorChannelFlagsLast));
}
Status TGPImageAttributes::SetOutputChannelColorProfile(const char16_t* colorProfileFilename, ColorAdjustType type) {
  return SetStatus(GdipSetImageAttributesOutputChannelColorProfile(nativeImageAttr, type, TRUE, colorProfileFilename));
}
Status TGPImageAttributes::ClearOutputChannelColorProfile(ColorAdjustType type) {
  return SetStatus(GdipSetImageAttributesOutputChannelColorProfile(nativeImageAttr, type, FALSE, nullptr));
}
Status TGPImageAttributes::SetRemapTable(unsigned mapSize, const ColorMap* map, ColorAdjustType type) {
  // `mapSize` counts the entries of `map`, not bytes.
  return SetStatus(GdipSetImageAttributesRemapTable(nativeImageAttr, type, TRUE, mapSize, map));
}
Status TGPImageAttributes::ClearRemapTable(ColorAdjustType type) {
  return SetStatus(GdipSetImageAttributesRemapTable(nativeImageAttr, type, FALSE, 0, nullptr));
}
Status TGPImageAttributes::SetBrushRemapTable(unsigned mapSize, const ColorMap* map) {
  // Brush colours have their own table, so the one set for the default type is left alone.
  return SetRemapTable(mapSize, map, ColorAdjustTypeBrush);
}
Status TGPImageAttributes::ClearBrushRemapTable() { return ClearRemapTable(ColorAdjustTypeBrush); }
Status TGPImageAttributes::SetWrapMode(WrapMode wrap, ARGB color, bool clamp) {
  // Has no adjust type, so one wrap mode holds for the whole object. `color` shows outside the
  // image when `wrap` is WrapModeClamp.
  return SetStatus(GdipSetImageAttributesWrapMode(nativeImageAttr, wrap, color, ToBOOL(clamp)));
}
Status TGPImageAttributes::GetAdjustedPalette(ColorPalette* colorPalette, ColorAdjustType colorAdjustType) const {
  // Adjusts the caller's palette in place, so it must be filled in before the call.
  return SetStatus(GdipGetImageAttributesAdjustedPalette(nativeImageAttr, colorPalette, colorAdjustType));
}

}  // namespace qb

// Value types and helper routines of the GDI+ object layer: the flat API's
// enumerations and records under the names the object layer uses, the colour
// and pixel-format helpers, and the two record classes TPathData and
// TMetafileHeader. The wrapper classes are in qbGDIPOBJ.h.
//
// The records are the flat API's own (TGPPointF is gdiplus::PointF), so arrays
// of them pass to the Gdip* functions without conversion.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/WinTypes.h"
#include "platform/gdiplus/GdiPlusTypes.h"

namespace qb {
struct TRect;  // platform/vcl/GraphicsTypes.h

// ------------------------------------------------------------ scalars
using gdiplus::ARGB;
using gdiplus::GraphicsContainer;
using gdiplus::GraphicsState;
using gdiplus::LANGID;
using gdiplus::PixelFormat;
using gdiplus::PROPID;
using gdiplus::REAL;

// ------------------------------------------------------------ enumerations
// Each type comes with its enumerators, so code in qb writes `Ok` and
// `FillModeWinding` as it would against GDI+ itself.
using Unit_ = gdiplus::Unit;
#define QB_GDIP_ENUM(E) \
  using gdiplus::E;     \
  using enum gdiplus::E;
QB_GDIP_ENUM(Status)
QB_GDIP_ENUM(Unit)
QB_GDIP_ENUM(FillMode)
QB_GDIP_ENUM(QualityMode)
QB_GDIP_ENUM(CompositingMode)
QB_GDIP_ENUM(CompositingQuality)
QB_GDIP_ENUM(InterpolationMode)
QB_GDIP_ENUM(SmoothingMode)
QB_GDIP_ENUM(PixelOffsetMode)
QB_GDIP_ENUM(TextRenderingHint)
QB_GDIP_ENUM(MatrixOrder)
QB_GDIP_ENUM(CombineMode)
QB_GDIP_ENUM(WrapMode)
QB_GDIP_ENUM(LinearGradientMode)
QB_GDIP_ENUM(LineCap)
QB_GDIP_ENUM(DashCap)
QB_GDIP_ENUM(LineJoin)
QB_GDIP_ENUM(DashStyle)
QB_GDIP_ENUM(PenAlignment)
QB_GDIP_ENUM(PenType)
QB_GDIP_ENUM(BrushType)
QB_GDIP_ENUM(HatchStyle)
QB_GDIP_ENUM(PathPointType)
QB_GDIP_ENUM(FontStyle)
QB_GDIP_ENUM(GenericFontFamily)
QB_GDIP_ENUM(StringAlignment)
QB_GDIP_ENUM(StringFormatFlags)
QB_GDIP_ENUM(StringTrimming)
QB_GDIP_ENUM(StringDigitSubstitute)
QB_GDIP_ENUM(HotkeyPrefix)
QB_GDIP_ENUM(ImageType)
QB_GDIP_ENUM(ImageLockMode)
QB_GDIP_ENUM(ImageFlags)
QB_GDIP_ENUM(RotateFlipType)
QB_GDIP_ENUM(ColorMatrixFlags)
QB_GDIP_ENUM(ColorAdjustType)
QB_GDIP_ENUM(ColorChannelFlags)
QB_GDIP_ENUM(PaletteFlags)
QB_GDIP_ENUM(MetafileType)
QB_GDIP_ENUM(EmfType)
QB_GDIP_ENUM(ObjectType)
QB_GDIP_ENUM(CoordinateSpace)
QB_GDIP_ENUM(FlushIntention)
QB_GDIP_ENUM(WarpMode)
QB_GDIP_ENUM(CustomLineCapType)
QB_GDIP_ENUM(DriverStringOptions)
QB_GDIP_ENUM(DebugEventLevel)
#undef QB_GDIP_ENUM

using gdiplus::FlatnessDefault;

// ------------------------------------------------------------ pixel formats
using gdiplus::PixelFormat16bppARGB1555;
using gdiplus::PixelFormat16bppGrayScale;
using gdiplus::PixelFormat16bppRGB555;
using gdiplus::PixelFormat16bppRGB565;
using gdiplus::PixelFormat1bppIndexed;
using gdiplus::PixelFormat24bppRGB;
using gdiplus::PixelFormat32bppARGB;
using gdiplus::PixelFormat32bppPARGB;
using gdiplus::PixelFormat32bppRGB;
using gdiplus::PixelFormat48bppRGB;
using gdiplus::PixelFormat4bppIndexed;
using gdiplus::PixelFormat64bppARGB;
using gdiplus::PixelFormat64bppPARGB;
using gdiplus::PixelFormat8bppIndexed;
using gdiplus::PixelFormatAlpha;
using gdiplus::PixelFormatCanonical;
using gdiplus::PixelFormatDontCare;
using gdiplus::PixelFormatExtended;
using gdiplus::PixelFormatGDI;
using gdiplus::PixelFormatIndexed;
using gdiplus::PixelFormatMax;
using gdiplus::PixelFormatPAlpha;
using gdiplus::PixelFormatUndefined;

// Bits per pixel (bits 8-15 of the value) and the flag tests (bits 16, 18,
// 20 and 21).
using gdiplus::GetPixelFormatSize;
using gdiplus::IsAlphaPixelFormat;
using gdiplus::IsCanonicalPixelFormat;
using gdiplus::IsExtendedPixelFormat;
using gdiplus::IsIndexedPixelFormat;

// ------------------------------------------------------------ records
using TGPPoint = gdiplus::Point;
using TGPPointF = gdiplus::PointF;
using TGPSize = gdiplus::Size;
using TGPSizeF = gdiplus::SizeF;
using TGPRect = gdiplus::Rect;  // (X, Y, Width, Height)
using TGPRectF = gdiplus::RectF;
using TCharacterRange = gdiplus::CharacterRange;
using gdiplus::BitmapData;
using gdiplus::ColorMap;
using gdiplus::ColorMatrix;
using gdiplus::ColorPalette;
using gdiplus::DrawImageAbort;
using gdiplus::EncoderParameter;
using gdiplus::EncoderParameters;
using gdiplus::GdiplusStartupInput;
using gdiplus::GdiplusStartupOutput;
using gdiplus::GetThumbnailImageAbort;
using gdiplus::ImageCodecInfo;
using gdiplus::PropertyItem;

// The points and point types of a path, filled by TGPGraphicsPath.GetPathData.
// Count equals the size of both arrays.
class TPathData {
public:
  int Count = 0;
  std::vector<TGPPointF> Points;
  std::vector<uint8_t> Types;  // PathPointType values with their flags
};

// ------------------------------------------------------------ metafile headers
// The two headers a metafile may start with, with the layouts Windows
// publishes (the WMF header is packed to 2 bytes).
#pragma pack(push, 2)
struct METAHEADER {
  uint16_t mtType;
  uint16_t mtHeaderSize;
  uint16_t mtVersion;
  uint32_t mtSize;
  uint16_t mtNoObjects;
  uint32_t mtMaxRecord;
  uint16_t mtNoParameters;
};
#pragma pack(pop)
static_assert(sizeof(METAHEADER) == 18);

struct ENHMETAHEADER3 {
  uint32_t iType;
  uint32_t nSize;
  gdi::RECT rclBounds;  // device units
  gdi::RECT rclFrame;   // 0.01 mm
  uint32_t dSignature;
  uint32_t nVersion;
  uint32_t nBytes;
  uint32_t nRecords;
  uint16_t nHandles;
  uint16_t sReserved;
  uint32_t nDescription;
  uint32_t offDescription;
  uint32_t nPalEntries;
  gdi::SIZE szlDevice;
  gdi::SIZE szlMillimeters;
};
static_assert(sizeof(ENHMETAHEADER3) == 88);

class TMetafileHeader {
public:
  MetafileType Type_ = MetafileTypeInvalid;
  uint32_t Size = 0;
  uint32_t Version = 0;
  uint32_t EmfPlusFlags = 0;
  REAL DpiX = 0;
  REAL DpiY = 0;
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  union {
    METAHEADER WmfHeader;
    ENHMETAHEADER3 EmfHeader;
  } Header{};
  int EmfPlusHeaderSize = 0;
  int LogicalDpiX = 0;
  int LogicalDpiY = 0;

  MetafileType GetType() const { return Type_; }
  uint32_t GetMetafileSize() const { return Size; }
  uint32_t GetVersion() const { return Version; }
  uint32_t GetEmfPlusFlags() const { return EmfPlusFlags; }
  REAL GetDpiX() const { return DpiX; }
  REAL GetDpiY() const { return DpiY; }
  TGPRect GetBounds() const { return TGPRect{X, Y, Width, Height}; }

  bool IsWmf() const { return Type_ == MetafileTypeWmf || Type_ == MetafileTypeWmfPlaceable; }
  bool IsWmfPlaceable() const { return Type_ == MetafileTypeWmfPlaceable; }
  bool IsEmf() const { return Type_ == MetafileTypeEmf; }
  bool IsEmfOrEmfPlus() const { return Type_ >= MetafileTypeEmf; }
  bool IsEmfPlus() const { return Type_ >= MetafileTypeEmfPlusOnly; }
  bool IsEmfPlusDual() const { return Type_ == MetafileTypeEmfPlusDual; }
  bool IsEmfPlusOnly() const { return Type_ == MetafileTypeEmfPlusOnly; }
  // Recorded against a display (bit 0 of the EMF+ flags) rather than a printer.
  bool IsDisplay() const { return IsEmfPlus() && (EmfPlusFlags & 1) != 0; }
  // The header storage when the type fits, else null.
  const METAHEADER* GetWmfHeader() const { return IsWmf() ? &Header.WmfHeader : nullptr; }
  const ENHMETAHEADER3* GetEmfHeader() const { return IsEmfOrEmfPlus() ? &Header.EmfHeader : nullptr; }
};

// ------------------------------------------------------------ helper routines
constexpr TGPPoint MakePoint(int x, int y) { return TGPPoint{x, y}; }
constexpr TGPPointF MakePoint(REAL x, REAL y) { return TGPPointF{x, y}; }
constexpr TGPSize MakeSize(int width, int height) { return TGPSize{width, height}; }
constexpr TGPSizeF MakeSize(REAL width, REAL height) { return TGPSizeF{width, height}; }
constexpr TCharacterRange MakeCharacterRange(int first, int length) { return TCharacterRange{first, length}; }

constexpr TGPRect MakeRect(int x, int y, int width, int height) { return TGPRect{x, y, width, height}; }
constexpr TGPRectF MakeRect(REAL x, REAL y, REAL width, REAL height) { return TGPRectF{x, y, width, height}; }
constexpr TGPRect MakeRect(TGPPoint location, TGPSize size) {
  return TGPRect{location.X, location.Y, size.Width, size.Height};
}
constexpr TGPRectF MakeRect(TGPPointF location, TGPSizeF size) {
  return TGPRectF{location.X, location.Y, size.Width, size.Height};
}
// (Left, Top, Right - Left, Bottom - Top).
TGPRect MakeRect(const TRect& rect);
constexpr TGPRect MakeRect(const gdi::RECT& rect) {
  return TGPRect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

constexpr ARGB MakeColor(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return (ARGB{a} << 24) | (ARGB{r} << 16) | (ARGB{g} << 8) | ARGB{b};
}
constexpr ARGB MakeColor(uint8_t r, uint8_t g, uint8_t b) { return MakeColor(255, r, g, b); }
constexpr uint8_t GetAlpha(ARGB color) { return static_cast<uint8_t>(color >> 24); }
constexpr uint8_t GetRed(ARGB color) { return static_cast<uint8_t>(color >> 16); }
constexpr uint8_t GetGreen(ARGB color) { return static_cast<uint8_t>(color >> 8); }
constexpr uint8_t GetBlue(ARGB color) { return static_cast<uint8_t>(color); }

// A Windows COLORREF (red in the low byte) to opaque ARGB, and back (the
// alpha is dropped).
constexpr ARGB ColorRefToARGB(gdi::COLORREF rgb) {
  return MakeColor(255, gdi::GetRValue(rgb), gdi::GetGValue(rgb), gdi::GetBValue(rgb));
}
constexpr gdi::COLORREF ARGBToColorRef(ARGB color) { return gdi::RGB(GetRed(color), GetGreen(color), GetBlue(color)); }

constexpr bool ObjectTypeIsValid(int type) { return type >= ObjectTypeMin && type <= ObjectTypeMax; }

// Record numbers of metafile enumeration: WMF records carry bit 16 so that
// they never collide with EMF and EMF+ record numbers.
constexpr uint32_t GDIP_WMF_RECORD_TO_EMFPLUS(uint32_t n) { return n | 0x10000u; }
constexpr uint32_t GDIP_EMFPLUS_RECORD_TO_WMF(uint32_t n) { return n & ~0x10000u; }
constexpr bool GDIP_IS_WMF_RECORDTYPE(uint32_t n) { return (n & 0x10000u) != 0; }

}  // namespace qb

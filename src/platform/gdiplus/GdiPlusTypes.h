// Value types of the GDI+ flat API: the scalar type names, the status codes,
// the enumerations with the values GDI+ publishes, the small records (points,
// rectangles, bitmap data, colour matrices, start-up input) and the opaque
// object handles that every Gdip* function takes. GdiPlusFlat.h declares the
// functions.
//
// Coordinates are single precision. Colours are ARGB: alpha in bits 24-31,
// red 16-23, green 8-15, blue 0-7, not premultiplied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdiplus/GdiPlusGdiTypes.h"

namespace qb {
// Only declared here, so this header can pass an IStream by pointer but not call it; code that
// uses its methods must include the header named beside it.
class IStream;  // platform/rtl/StreamAdapter.h
}

namespace qb::gdiplus {

// ------------------------------------------------------------ scalar names
// The Win32 scalars are the GDI stand-in's own, so both headers can be used
// side by side.
using gdi::BOOL;
using gdi::BYTE;
using gdi::DWORD;
using gdi::FALSE;
using gdi::INT;
using gdi::LF_FACESIZE;
using gdi::TRUE;
using gdi::UINT;
using gdi::ULONG;
using gdi::ULONG_PTR;
using gdi::WCHAR;
using gdi::WORD;
using UINT32 = uint32_t;
using UINT16 = uint16_t;
using INT16 = int16_t;
using UINT_PTR = uintptr_t;
using REAL = float;
using ARGB = uint32_t;
using LANGID = uint16_t;
using PROPID = uint32_t;
using GraphicsState = UINT;
using GraphicsContainer = UINT;
using PixelFormat = INT;

// Greatest distance allowed between a curve and the line segments that replace it when a path is
// flattened. A smaller value follows the curve more closely but yields more points.
inline constexpr REAL FlatnessDefault = 0.25f;

// Same layout as the Win32 GUID: 4 + 2 + 2 + 8 = 16 bytes with no padding. It stays a plain
// aggregate so that the identifiers further down can be brace-initialised as constants.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using CLSID = GUID;

// ------------------------------------------------------------ status
enum Status : INT {
  // Zero means success, so a plain non-zero test detects failure. The enum is unscoped, which puts
  // short names such as Ok and Aborted directly into the namespace.
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
  ProfileNotFound = 21,
};
using GpStatus = Status;

// ------------------------------------------------------------ enumerations
enum Unit : INT {
  UnitWorld = 0,
  UnitDisplay = 1,
  UnitPixel = 2,
  UnitPoint = 3,
  UnitInch = 4,
  // 1/300 inch: one inch is 300 document units, 72 points or 25.4 millimetres.
  UnitDocument = 5,
  UnitMillimeter = 6,
};
using GpUnit = Unit;

// The rules differ where outlines overlap. For two nested squares drawn in the same direction, a
// ray from the inner one crosses two edges: Alternate sees an even count and leaves a hole, while
// Winding sums to 2, which is not zero, and fills it.
enum FillMode : INT { FillModeAlternate = 0, FillModeWinding = 1 };
using GpFillMode = FillMode;

// The quality enumerations for compositing, interpolation, smoothing and pixel offset below reuse
// these values from -1 to 2 for their first four members and add specific modes from 3 up.
enum QualityMode : INT { QualityModeInvalid = -1, QualityModeDefault = 0, QualityModeLow = 1, QualityModeHigh = 2 };

// SourceOver blends by the source alpha; SourceCopy overwrites the destination, alpha included.
// Drawing a fully transparent colour therefore changes nothing in the first mode and clears the
// pixels in the second.
enum CompositingMode : INT { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };

enum CompositingQuality : INT {
  CompositingQualityInvalid = -1,
  CompositingQualityDefault = 0,
  CompositingQualityHighSpeed = 1,
  CompositingQualityHighQuality = 2,
  CompositingQualityGammaCorrected = 3,
  CompositingQualityAssumeLinear = 4,
};

enum InterpolationMode : INT {
  InterpolationModeInvalid = -1,
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};

enum SmoothingMode : INT {
  SmoothingModeInvalid = -1,
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
  // Shares the value 4 with SmoothingModeAntiAlias, so a switch can't have a case for both names.
  SmoothingModeAntiAlias8x4 = 4,
  SmoothingModeAntiAlias8x8 = 5,
};

enum PixelOffsetMode : INT {
  PixelOffsetModeInvalid = -1,
  PixelOffsetModeDefault = 0,
  PixelOffsetModeHighSpeed = 1,
  PixelOffsetModeHighQuality = 2,
  PixelOffsetModeNone = 3,
  // Pixel centres lie at half-integer coordinates, so pixel 0 spans 0 to 1; with
  // PixelOffsetModeNone the centres lie on whole numbers.
  PixelOffsetModeHalf = 4,
};

enum TextRenderingHint : INT {
  TextRenderingHintSystemDefault = 0,
  TextRenderingHintSingleBitPerPixelGridFit = 1,
  TextRenderingHintSingleBitPerPixel = 2,
  TextRenderingHintAntiAliasGridFit = 3,
  TextRenderingHintAntiAlias = 4,
  TextRenderingHintClearTypeGridFit = 5,
};

// Vectors are rows, so a prepended transform acts before the existing one. With a matrix that
// moves x by 10, adding a scale of 2 takes x = 1 to 1 * 2 + 10 = 12 when prepended and to (1 + 10)
// * 2 = 22 when appended.
enum MatrixOrder : INT { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
using GpMatrixOrder = MatrixOrder;

// The last two modes depend on operand order. If the current area spans 0..10 and the new one
// 5..15, Exclude keeps the current area without the new one (0..5), and Complement keeps the new
// area without the current one (10..15).
enum CombineMode : INT {
  CombineModeReplace = 0,
  CombineModeIntersect = 1,
  CombineModeUnion = 2,
  CombineModeXor = 3,
  CombineModeExclude = 4,
  CombineModeComplement = 5,
};

// For values 0 to 3, bit 0 mirrors alternate tiles in x and bit 1 in y, so 3 does both. Clamp
// stands outside that pattern: the image or gradient isn't repeated.
enum WrapMode : INT {
  WrapModeTile = 0,
  WrapModeTileFlipX = 1,
  WrapModeTileFlipY = 2,
  WrapModeTileFlipXY = 3,
  WrapModeClamp = 4,
};
using GpWrapMode = WrapMode;

enum LinearGradientMode : INT {
  LinearGradientModeHorizontal = 0,
  LinearGradientModeVertical = 1,
  LinearGradientModeForwardDiagonal = 2,
  LinearGradientModeBackwardDiagonal = 3,
};

enum LineCap : INT {
  LineCapFlat = 0,
  LineCapSquare = 1,
  LineCapRound = 2,
  LineCapTriangle = 3,
  LineCapNoAnchor = 0x10,
  LineCapSquareAnchor = 0x11,
  LineCapRoundAnchor = 0x12,
  LineCapDiamondAnchor = 0x13,
  LineCapArrowAnchor = 0x14,
  LineCapCustom = 0xff,
  // Separates the anchor caps from the plain ones: LineCapDiamondAnchor gives 0x13 & 0xf0 = 0x10,
  // LineCapRound gives 0. LineCapCustom gives 0xf0, so it must be told apart by its full value.
  LineCapAnchorMask = 0xf0,
};
using GpLineCap = LineCap;

// The values equal those of the matching LineCap members. 1 is left out because a dash has no
// square cap.
enum DashCap : INT { DashCapFlat = 0, DashCapRound = 2, DashCapTriangle = 3 };
using GpDashCap = DashCap;

enum LineJoin : INT { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3 };
using GpLineJoin = LineJoin;

enum DashStyle : INT {
  DashStyleSolid = 0,
  DashStyleDash = 1,
  DashStyleDot = 2,
  DashStyleDashDot = 3,
  DashStyleDashDotDot = 4,
  // The pattern comes from the pen's own dash array, whose lengths are multiples of the pen width.
  DashStyleCustom = 5,
};
using GpDashStyle = DashStyle;

enum PenAlignment : INT { PenAlignmentCenter = 0, PenAlignmentInset = 1 };
using GpPenAlignment = PenAlignment;

// Values 0 to 4 match BrushType one for one, so the kind of a pen's brush carries over by value.
// PenTypeUnknown has no brush counterpart.
enum PenType : INT {
  PenTypeSolidColor = 0,
  PenTypeHatchFill = 1,
  PenTypeTextureFill = 2,
  PenTypePathGradient = 3,
  PenTypeLinearGradient = 4,
  PenTypeUnknown = -1,
};
using GpPenType = PenType;

enum BrushType : INT {
  BrushTypeSolidColor = 0,
  BrushTypeHatchFill = 1,
  BrushTypeTextureFill = 2,
  BrushTypePathGradient = 3,
  BrushTypeLinearGradient = 4,
};
using GpBrushType = BrushType;

enum HatchStyle : INT {
  HatchStyleHorizontal = 0,
  HatchStyleVertical = 1,
  HatchStyleForwardDiagonal = 2,
  HatchStyleBackwardDiagonal = 3,
  HatchStyleCross = 4,
  HatchStyleDiagonalCross = 5,
  HatchStyle05Percent = 6,
  HatchStyle10Percent = 7,
  HatchStyle20Percent = 8,
  HatchStyle25Percent = 9,
  HatchStyle30Percent = 10,
  HatchStyle40Percent = 11,
  HatchStyle50Percent = 12,
  HatchStyle60Percent = 13,
  HatchStyle70Percent = 14,
  HatchStyle75Percent = 15,
  HatchStyle80Percent = 16,
  HatchStyle90Percent = 17,
  HatchStyleLightDownwardDiagonal = 18,
  HatchStyleLightUpwardDiagonal = 19,
  HatchStyleDarkDownwardDiagonal = 20,
  HatchStyleDarkUpwardDiagonal = 21,
  HatchStyleWideDownwardDiagonal = 22,
  HatchStyleWideUpwardDiagonal = 23,
  HatchStyleLightVertical = 24,
  HatchStyleLightHorizontal = 25,
  HatchStyleNarrowVertical = 26,
  HatchStyleNarrowHorizontal = 27,
  HatchStyleDarkVertical = 28,
  HatchStyleDarkHorizontal = 29,
  HatchStyleDashedDownwardDiagonal = 30,
  HatchStyleDashedUpwardDiagonal = 31,
  HatchStyleDashedHorizontal = 32,
  HatchStyleDashedVertical = 33,
  HatchStyleSmallConfetti = 34,
  HatchStyleLargeConfetti = 35,
  HatchStyleZigZag = 36,
  HatchStyleWave = 37,
  HatchStyleDiagonalBrick = 38,
  HatchStyleHorizontalBrick = 39,
  HatchStyleWeave = 40,
  HatchStylePlaid = 41,
  HatchStyleDivot = 42,
  HatchStyleDottedGrid = 43,
  HatchStyleDottedDiamond = 44,
  HatchStyleShingle = 45,
  HatchStyleTrellis = 46,
  HatchStyleSphere = 47,
  HatchStyleSmallGrid = 48,
  HatchStyleSmallCheckerBoard = 49,
  HatchStyleLargeCheckerBoard = 50,
  HatchStyleOutlinedDiamond = 51,
  HatchStyleSolidDiamond = 52,
  // One past the last style: the styles run from 0 to 52. It is a count, not a style that can be
  // drawn.
  HatchStyleTotal = 53,
  HatchStyleLargeGrid = HatchStyleCross,
  HatchStyleMin = HatchStyleHorizontal,
  // Inclusive upper bound, 53 - 1 = 52 (HatchStyleSolidDiamond), so a range check is Min <= style
  // <= Max.
  HatchStyleMax = HatchStyleTotal - 1,
};
using GpHatchStyle = HatchStyle;

// Point types of a path: the low three bits say what the point is, the high
// bits carry flags.
enum PathPointType : BYTE {
  // Begins a new figure. As its value is zero it can't be found with a bit test; mask the byte
  // with PathPointTypePathTypeMask and compare.
  PathPointTypeStart = 0,
  PathPointTypeLine = 1,
  // Cubic curve points come in threes: two control points and the end point. The curve starts at
  // the point before them, so a figure with one curve has 1 + 3 = 4 points.
  PathPointTypeBezier = 3,
  PathPointTypePathTypeMask = 0x07,
  PathPointTypeDashMode = 0x10,
  PathPointTypePathMarker = 0x20,
  // Set on the last point of a closed figure in addition to its type: 0x81 is a line point that
  // closes the figure, and 0x81 & 0x07 still gives PathPointTypeLine.
  PathPointTypeCloseSubpath = 0x80,
  PathPointTypeBezier3 = 3,
};

// Bits that combine: bold underlined is 1 + 4 = 5. Combining with | yields an integer, which needs
// a cast to become a FontStyle again.
enum FontStyle : INT {
  FontStyleRegular = 0,
  FontStyleBold = 1,
  FontStyleItalic = 2,
  FontStyleBoldItalic = 3,
  FontStyleUnderline = 4,
  FontStyleStrikeout = 8,
};

enum GenericFontFamily : INT { GenericFontFamilySerif = 0, GenericFontFamilySansSerif = 1, GenericFontFamilyMonospace = 2 };

// Near and Far follow the reading direction: Near is the left edge for left-to-right text and the
// right edge for right-to-left text.
enum StringAlignment : INT { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };

enum StringFormatFlags : INT {
  StringFormatFlagsDirectionRightToLeft = 0x00000001,
  StringFormatFlagsDirectionVertical = 0x00000002,
  StringFormatFlagsNoFitBlackBox = 0x00000004,
  StringFormatFlagsDisplayFormatControl = 0x00000020,
  StringFormatFlagsNoFontFallback = 0x00000400,
  StringFormatFlagsMeasureTrailingSpaces = 0x00000800,
  StringFormatFlagsNoWrap = 0x00001000,
  StringFormatFlagsLineLimit = 0x00002000,
  StringFormatFlagsNoClip = 0x00004000,
  // 0x80000000 doesn't fit a signed 32-bit INT, so without the cast the enumerator wouldn't
  // compile. The result is negative; test the flag with != 0, not > 0.
  StringFormatFlagsBypassGDI = static_cast<INT>(0x80000000u),
};

enum StringTrimming : INT {
  StringTrimmingNone = 0,
  StringTrimmingCharacter = 1,
  StringTrimmingWord = 2,
  StringTrimmingEllipsisCharacter = 3,
  StringTrimmingEllipsisWord = 4,
  StringTrimmingEllipsisPath = 5,
};

enum StringDigitSubstitute : INT {
  StringDigitSubstituteUser = 0,
  StringDigitSubstituteNone = 1,
  StringDigitSubstituteNational = 2,
  StringDigitSubstituteTraditional = 3,
};

// Governs the ampersand in text: None draws it as it is, Show removes it and underlines the next
// character, Hide removes it without underlining.
enum HotkeyPrefix : INT { HotkeyPrefixNone = 0, HotkeyPrefixShow = 1, HotkeyPrefixHide = 2 };

enum ImageType : INT { ImageTypeUnknown = 0, ImageTypeBitmap = 1, ImageTypeMetafile = 2 };

// Flags: reading and writing together is 1 | 2 = 3. UserInputBuf says that the caller has already
// set Scan0 and Stride in BitmapData to its own buffer.
enum ImageLockMode : INT { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };

enum ImageFlags : INT {
  ImageFlagsNone = 0,
  ImageFlagsScalable = 0x0001,
  ImageFlagsHasAlpha = 0x0002,
  ImageFlagsHasTranslucent = 0x0004,
  ImageFlagsPartiallyScalable = 0x0008,
  ImageFlagsColorSpaceRGB = 0x0010,
  ImageFlagsColorSpaceCMYK = 0x0020,
  ImageFlagsColorSpaceGRAY = 0x0040,
  ImageFlagsColorSpaceYCBCR = 0x0080,
  ImageFlagsColorSpaceYCCK = 0x0100,
  ImageFlagsHasRealDPI = 0x1000,
  ImageFlagsHasRealPixelSize = 0x2000,
  ImageFlagsReadOnly = 0x00010000,
  ImageFlagsCaching = 0x00020000,
};

// Turns are clockwise and come before the flip. The low two bits count quarter turns and bit 2
// adds a horizontal mirror, so there are eight distinct results and the remaining names are
// aliases. RotateNoneFlipY is 4 + 2 = 6: a half turn followed by a horizontal mirror equals a
// vertical mirror.
enum RotateFlipType : INT {
  RotateNoneFlipNone = 0,
  Rotate90FlipNone = 1,
  Rotate180FlipNone = 2,
  Rotate270FlipNone = 3,
  RotateNoneFlipX = 4,
  Rotate90FlipX = 5,
  Rotate180FlipX = 6,
  Rotate270FlipX = 7,
  RotateNoneFlipY = Rotate180FlipX,
  Rotate90FlipY = Rotate270FlipX,
  Rotate180FlipY = RotateNoneFlipX,
  Rotate270FlipY = Rotate90FlipX,
  RotateNoneFlipXY = Rotate180FlipNone,
  Rotate90FlipXY = Rotate270FlipNone,
  Rotate180FlipXY = RotateNoneFlipNone,
  Rotate270FlipXY = Rotate90FlipNone,
};

enum ColorMatrixFlags : INT { ColorMatrixFlagsDefault = 0, ColorMatrixFlagsSkipGrays = 1, ColorMatrixFlagsAltGray = 2 };

enum ColorAdjustType : INT {
  ColorAdjustTypeDefault = 0,
  ColorAdjustTypeBitmap = 1,
  ColorAdjustTypeBrush = 2,
  ColorAdjustTypePen = 3,
  ColorAdjustTypeText = 4,
  // Number of the categories above, so it can size a table indexed 0 to 4. ColorAdjustTypeAny lies
  // beyond that range and must not be used as an index.
  ColorAdjustTypeCount = 5,
  ColorAdjustTypeAny = 6,
};

// Consecutive numbers, not bits, despite the name: C is 0 and Y | M would equal K, so pass one
// channel at a time.
enum ColorChannelFlags : INT {
  ColorChannelFlagsC = 0,
  ColorChannelFlagsM = 1,
  ColorChannelFlagsY = 2,
  ColorChannelFlagsK = 3,
  ColorChannelFlagsLast = 4,
};

enum PaletteFlags : INT { PaletteFlagsHasAlpha = 1, PaletteFlagsGrayScale = 2, PaletteFlagsHalftone = 4 };

enum MetafileType : INT {
  MetafileTypeInvalid = 0,
  MetafileTypeWmf = 1,
  MetafileTypeWmfPlaceable = 2,
  MetafileTypeEmf = 3,
  MetafileTypeEmfPlusOnly = 4,
  MetafileTypeEmfPlusDual = 5,
};

// The values equal those of the matching MetafileType members, which is why they begin at 3.
enum EmfType : INT { EmfTypeEmfOnly = 3, EmfTypeEmfPlusOnly = 4, EmfTypeEmfPlusDual = 5 };

enum ObjectType : INT {
  ObjectTypeInvalid = 0,
  ObjectTypeBrush = 1,
  ObjectTypePen = 2,
  ObjectTypePath = 3,
  ObjectTypeRegion = 4,
  ObjectTypeImage = 5,
  ObjectTypeFont = 6,
  ObjectTypeStringFormat = 7,
  ObjectTypeImageAttributes = 8,
  ObjectTypeCustomLineCap = 9,
  ObjectTypeMax = ObjectTypeCustomLineCap,
  // Starts at 1, so a check against Min and Max also rejects ObjectTypeInvalid.
  ObjectTypeMin = ObjectTypeBrush,
};

// Points pass through the spaces in this order: the world transform leads from world to page, the
// page unit and scale from page to device.
enum CoordinateSpace : INT { CoordinateSpaceWorld = 0, CoordinateSpacePage = 1, CoordinateSpaceDevice = 2 };
using GpCoordinateSpace = CoordinateSpace;

// Flush starts the pending drawing and returns without waiting; Sync returns once it is finished.
enum FlushIntention : INT { FlushIntentionFlush = 0, FlushIntentionSync = 1 };
using GpFlushIntention = FlushIntention;

enum WarpMode : INT { WarpModePerspective = 0, WarpModeBilinear = 1 };

enum CustomLineCapType : INT { CustomLineCapTypeDefault = 0, CustomLineCapTypeAdjustableArrow = 1 };

enum DriverStringOptions : INT {
  // The input holds character codes to be mapped to glyphs; without this flag its values are taken
  // as glyph indices.
  DriverStringOptionsCmapLookup = 1,
  DriverStringOptionsVertical = 2,
  DriverStringOptionsRealizedAdvance = 4,
  DriverStringOptionsLimitSubpixel = 8,
};

enum DebugEventLevel : INT { DebugEventLevelFatal = 0, DebugEventLevelWarning = 1 };

// ------------------------------------------------------------ pixel formats
// Bits 0-7: format index; 8-15: bits per pixel; 16 and up: flags.
inline constexpr PixelFormat PixelFormatIndexed = 0x00010000;
inline constexpr PixelFormat PixelFormatGDI = 0x00020000;
inline constexpr PixelFormat PixelFormatAlpha = 0x00040000;
inline constexpr PixelFormat PixelFormatPAlpha = 0x00080000;
inline constexpr PixelFormat PixelFormatExtended = 0x00100000;
inline constexpr PixelFormat PixelFormatCanonical = 0x00200000;
inline constexpr PixelFormat PixelFormatUndefined = 0;
// Same value as PixelFormatUndefined, so only the context tells "unknown" from "no preference".
inline constexpr PixelFormat PixelFormatDontCare = 0;
// Reads as flags 0x3 (indexed and GDI), 0x01 = 1 bit per pixel, index 1.
inline constexpr PixelFormat PixelFormat1bppIndexed = 0x00030101;
inline constexpr PixelFormat PixelFormat4bppIndexed = 0x00030402;
inline constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;
inline constexpr PixelFormat PixelFormat16bppGrayScale = 0x00101004;
inline constexpr PixelFormat PixelFormat16bppRGB555 = 0x00021005;
// Differs from RGB555 only in the index byte; both report 16 bits, so the depth alone doesn't
// identify the layout.
inline constexpr PixelFormat PixelFormat16bppRGB565 = 0x00021006;
inline constexpr PixelFormat PixelFormat16bppARGB1555 = 0x00061007;
inline constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
inline constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
// Flags 0x26 are canonical, alpha and GDI; 0x20 is 32 bits; 0x0A is index 10.
inline constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
// Flags 0x0E are premultiplied alpha, alpha and GDI. Its colour channels are already scaled by
// alpha, unlike the ARGB scalars used elsewhere.
inline constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;
inline constexpr PixelFormat PixelFormat48bppRGB = 0x0010300C;
inline constexpr PixelFormat PixelFormat64bppARGB = 0x0034400D;
inline constexpr PixelFormat PixelFormat64bppPARGB = 0x001C400E;
// One past the highest index, 14. Compare it with the low byte of a format, not with the whole
// value.
inline constexpr PixelFormat PixelFormatMax = 15;

// Returns bits, not bytes: 0x00021808 >> 8 is 0x218, and masking leaves 0x18 = 24. An undefined
// format gives 0, so check before dividing by the result.
constexpr UINT GetPixelFormatSize(PixelFormat f) { return (static_cast<UINT>(f) >> 8) & 0xff; }
constexpr bool IsIndexedPixelFormat(PixelFormat f) { return (f & PixelFormatIndexed) != 0; }
// Also true for the premultiplied formats, which carry both alpha flags; test PixelFormatPAlpha to
// tell them apart.
constexpr bool IsAlphaPixelFormat(PixelFormat f) { return (f & PixelFormatAlpha) != 0; }
constexpr bool IsExtendedPixelFormat(PixelFormat f) { return (f & PixelFormatExtended) != 0; }
constexpr bool IsCanonicalPixelFormat(PixelFormat f) { return (f & PixelFormatCanonical) != 0; }

// ------------------------------------------------------------ records
struct Point {
  INT X = 0;
  INT Y = 0;
};
struct PointF {
  REAL X = 0;
  REAL Y = 0;
};
struct Size {
  INT Width = 0;
  INT Height = 0;
};
struct SizeF {
  REAL Width = 0;
  REAL Height = 0;
};
// Holds an origin and a size, unlike the Win32 RECT with its right and bottom edges: X = 10 and
// Width = 5 end at 15.
struct Rect {
  INT X = 0;
  INT Y = 0;
  INT Width = 0;
  INT Height = 0;
};
struct RectF {
  REAL X = 0;
  REAL Y = 0;
  REAL Width = 0;
  REAL Height = 0;
};
using GpPoint = Point;
using GpPointF = PointF;
using GpRect = Rect;
using GpRectF = RectF;

// A position and a count in WCHAR units, not a pair of ends: First = 3 with Length = 2 covers
// characters 3 and 4.
struct CharacterRange {
  INT First = 0;
  INT Length = 0;
};

// Points and types of a path, as GdipGetPathData fills them: the caller
// provides both arrays of Count entries.
struct GpPathData {
  INT Count = 0;
  PointF* Points = nullptr;
  BYTE* Types = nullptr;
};
using PathData = GpPathData;

// Row y starts at Scan0 + y * Stride, computed in bytes. Step by Stride rather than by Width times
// the pixel size, since rows may be padded: three 24-bit pixels take 9 bytes but a row aligned to
// four bytes takes 12.
struct BitmapData {
  UINT Width = 0;
  UINT Height = 0;
  INT Stride = 0;  // bytes from one row to the next; negative for bottom-up
  // Declared INT because the member has the same name as the type alias and hides it inside this
  // struct.
  INT PixelFormat = 0;  // a PixelFormat value
  // Address of the top row. With a negative Stride that is the row highest in memory, and later
  // rows lie below it.
  void* Scan0 = nullptr;
  UINT_PTR Reserved = 0;
};

// Applied to row vectors (r, g, b, a, 1) of unpremultiplied colour in 0..1:
// out[j] = sum over i of in[i] * m[i][j]; row 4 holds the translations.
struct ColorMatrix {
  // The first index is the input channel, the second the output. In an identity matrix, setting
  // m[3][3] to 0.5 halves alpha, and setting m[4][0] to 0.2 adds 0.2 to red. There is no default
  // value, so fill all 25 entries.
  REAL m[5][5];
};

struct ColorMap {
  ARGB oldColor;
  ARGB newColor;
};

// Variable length: allocate offsetof(ColorPalette, Entries) + Count * sizeof(ARGB) bytes. For 256
// colours that is 8 + 1024 = 1032, while sizeof covers a single entry, and so does copying the
// struct by value.
struct ColorPalette {
  UINT Flags;
  UINT Count;
  ARGB Entries[1];  // Count entries follow
};

struct PropertyItem {
  PROPID id;
  // Size of the value in bytes, not its element count: three 16-bit numbers give 6.
  ULONG length;
  WORD type;
  // Points to data outside the record, so copying a PropertyItem copies the pointer and not the
  // data.
  void* value;
};

struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
  // SigPattern and SigMask each hold SigCount * SigSize bytes, one signature after another. A file
  // matches a signature when its leading bytes, masked with SigMask, equal the pattern.
  DWORD SigCount;
  DWORD SigSize;
  const BYTE* SigPattern;
  const BYTE* SigMask;
};

struct EncoderParameter {
  GUID Guid;
  // Counts elements of the given Type, not bytes, in contrast to PropertyItem::length.
  ULONG NumberOfValues;
  ULONG Type;
  void* Value;
};

// Has room for one parameter. For Count of at least 1, allocate sizeof(EncoderParameters) + (Count
// - 1) * sizeof(EncoderParameter) bytes; three parameters need two extra records.
struct EncoderParameters {
  UINT Count;
  EncoderParameter Parameter[1];
};

using DebugEventProc = void (*)(DebugEventLevel level, char* message);
using NotificationHookProc = Status (*)(ULONG_PTR* token);
using NotificationUnhookProc = void (*)(ULONG_PTR token);
// Asked between the steps of a long image drawing; answering TRUE stops it.
using DrawImageAbort = BOOL (*)(void* callbackData);
using GetThumbnailImageAbort = DrawImageAbort;

struct GdiplusStartupInput {
  UINT32 GdiplusVersion = 1;
  DebugEventProc DebugEventCallback = nullptr;
  // When TRUE, the caller takes over the background work: start-up needs a GdiplusStartupOutput,
  // and the caller must run the two hooks it returns.
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};

struct GdiplusStartupOutput {
  NotificationHookProc NotificationHook = nullptr;
  // Takes the token that NotificationHook wrote, so the hook has to run first and its token must
  // be kept.
  NotificationUnhookProc NotificationUnhook = nullptr;
};

// Codec and format identifiers with the published values.
inline constexpr GUID ImageFormatBMP = {0xb96b3cab, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr GUID ImageFormatJPEG = {0xb96b3cae, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr GUID ImageFormatPNG = {0xb96b3caf, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr GUID ImageFormatGIF = {0xb96b3cb0, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
// Marks a bitmap made in memory rather than loaded from a file. It has no encoder below, so saving
// such an image requires choosing one of the others.
inline constexpr GUID ImageFormatMemoryBMP = {0xb96b3caa, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
// Saving takes an encoder identifier, not the ImageFormat one. CLSID and GUID are the same type,
// so the compiler won't notice if the two are swapped.
inline constexpr CLSID EncoderClsidBMP = {0x557cf400, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr CLSID EncoderClsidJPEG = {0x557cf401, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr CLSID EncoderClsidGIF = {0x557cf402, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr CLSID EncoderClsidPNG = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

// ------------------------------------------------------------ object handles
// Opaque to callers: every object is created, used and deleted through the
// flat functions. The brush and image kinds derive from their base as in
// GDI+, so a GpSolidFill* converts to a GpBrush* implicitly.
struct GpGraphics;
struct GpPath;
struct GpPathIterator;
struct GpPen;
struct GpMatrix;
struct GpRegion;
struct GpFontFamily;
struct GpFontCollection;
struct GpFont;
struct GpStringFormat;
struct GpImageAttributes;
struct GpCachedBitmap;
struct GpCustomLineCap;
// Incomplete here, so its pointer doesn't convert to GpCustomLineCap* unless a definition that
// derives from it is visible; the brush and image kinds below convert with this header alone.
struct GpAdjustableArrowCap;

struct GpBrush {
  // Virtual so that deleting through a GpBrush* runs the destructor of the actual class.
  virtual ~GpBrush() = default;

protected:
  explicit GpBrush(BrushType type) : Type(type) {}

public:
  // Fixed at construction and used to find the actual kind before casting down. Being const, it
  // also rules out assigning one brush to another.
  const BrushType Type;
};
// The inherited constructor stays protected, so objects come from a class derived from this one.
// It accepts any BrushType unchecked: that class must pass BrushTypeSolidColor, or code that casts
// by Type will pick the wrong kind. The other brush kinds follow the same rule.
struct GpSolidFill : GpBrush {
  using GpBrush::GpBrush;
};
struct GpHatch : GpBrush {
  using GpBrush::GpBrush;
};
struct GpTexture : GpBrush {
  using GpBrush::GpBrush;
};
struct GpLineGradient : GpBrush {
  using GpBrush::GpBrush;
};
struct GpPathGradient : GpBrush {
  using GpBrush::GpBrush;
};

// Built like GpBrush: a protected constructor, a virtual destructor and a constant Type that tells
// a bitmap from a metafile before a cast.
struct GpImage {
  virtual ~GpImage() = default;

protected:
  explicit GpImage(ImageType type) : Type(type) {}

public:
  const ImageType Type;
};
struct GpBitmap : GpImage {
  using GpImage::GpImage;
};
struct GpMetafile : GpImage {
  using GpImage::GpImage;
};

// Largest image the decoders and bitmap constructors accept: 64 Mi pixels
// (256 MiB at 32 bits per pixel). Larger dimensions are refused with
// OutOfMemory before any pixel memory is taken.
inline constexpr uint64_t kMaxBitmapPixels = uint64_t{64} << 20;
// Largest encoded image GdipLoadImageFromStream reads into memory.
inline constexpr uint64_t kMaxEncodedImageBytes = uint64_t{512} << 20;
// The decoders' pixel limit for the whole process (at most kMaxBitmapPixels;
// fuzz targets lower it); 0 restores the default.
uint64_t MaxBitmapPixels() noexcept;
// Counts pixels, not bytes, so a 1000 x 1000 image weighs 1,000,000 at any depth. The setting
// outlives the caller: code that lowers it should pass 0 afterwards, or later decoding in the same
// process keeps the lower limit.
void SetMaxBitmapPixels(uint64_t pixels) noexcept;

}  // namespace qb::gdiplus

// Minimal declarations of the libgdiplus flat API that the drawing
// benchmark calls: libgdiplus exports the GDI+ names with C linkage. Written
// for this benchmark only; this binary never links our library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lg {

using INT = int;
using UINT = unsigned int;
using BOOL = int;
using BYTE = unsigned char;
using REAL = float;
using ARGB = uint32_t;
using WCHAR = char16_t;
using ULONG_PTR = uintptr_t;
using PixelFormat = INT;

// These enums hold just the members needed here. They cross the C interface as plain integers, so
// their values must be those of GDI+; renaming a member is harmless, renumbering it is not.
enum Status { Ok = 0 };
enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };
enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2 };
enum WrapMode { WrapModeTile = 0, WrapModeTileFlipX = 1 };
enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
enum LineCap { LineCapFlat = 0, LineCapRound = 2 };
enum DashCap { DashCapFlat = 0, DashCapRound = 2 };
enum LineJoin { LineJoinRound = 2 };
enum CombineMode { CombineModeReplace = 0, CombineModeIntersect = 1 };
enum SmoothingMode { SmoothingModeAntiAlias = 4 };
// The second byte, 0x20, is the pixel size of 32 bits.
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;

// Arrays of these are handed straight to the library, so the layout must stay two adjacent floats,
// 8 bytes in all.
struct PointF {
  REAL X, Y;
};
struct RectF {
  REAL X, Y, Width, Height;
};
// 4 + 2 + 2 + 8 = 16 bytes without padding. The library reads it through a pointer, so the order
// and widths of the fields are fixed.
struct GUID {
  uint32_t Data1;
  uint16_t Data2, Data3;
  uint8_t Data4[8];
};
using CLSID = GUID;
// The defaults make a plainly declared object ready for GdiplusStartup. Field order and types are
// part of the binary interface.
struct GdiplusStartupInput {
  uint32_t GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = 0;
  BOOL SuppressExternalCodecs = 0;
};

// Handles that are only passed around as pointers; the library allocates them and alone knows
// their contents.
struct GpGraphics;
struct GpPath;
struct GpPen;
struct GpFontFamily;
struct GpFontCollection;
struct GpStringFormat;
// Empty, yet defined, so that the inheritance below lets a GpSolidFill* or GpTexture* convert to
// the GpBrush* that GdipFillPath and GdipDeleteBrush take. Such objects come from the library;
// creating one here would give it no usable contents.
struct GpBrush {};
struct GpSolidFill : GpBrush {};
struct GpLineGradient : GpBrush {};
struct GpPathGradient : GpBrush {};
struct GpTexture : GpBrush {};
// The same arrangement for images: a GpBitmap* can go to GdipDisposeImage or GdipSaveImageToFile
// without a cast.
struct GpImage {};
struct GpBitmap : GpImage {};

extern "C" {
// C linkage matches functions by name alone, so a wrong parameter list here would still link and
// fail only when called. Startup has to precede the other calls, and its token is what
// GdiplusShutdown needs.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void* output);
void GdiplusShutdown(ULONG_PTR token);
Status GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
Status GdipDeleteGraphics(GpGraphics* graphics);
Status GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode);
Status GdipSetPageUnit(GpGraphics* graphics, Unit unit);
Status GdipGraphicsClear(GpGraphics* graphics, ARGB color);
Status GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path);
Status GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path);
Status GdipSetClipPath(GpGraphics* graphics, GpPath* path, CombineMode mode);
Status GdipSetClipRect(GpGraphics* graphics, REAL x, REAL y, REAL w, REAL h, CombineMode mode);
Status GdipResetClip(GpGraphics* graphics);
// Create functions return a status and write the new handle through the last parameter; the caller
// releases it with the matching delete function.
Status GdipCreatePath(FillMode mode, GpPath** path);
Status GdipDeletePath(GpPath* path);
// The count must be one start point plus three for each segment: a blob's 13 points make 4
// segments.
Status GdipAddPathBeziers(GpPath* path, const PointF* points, INT count);
Status GdipAddPathEllipse(GpPath* path, REAL x, REAL y, REAL w, REAL h);
Status GdipClosePathFigure(GpPath* path);
// WCHAR is char16_t because the library takes UTF-16, whereas wchar_t is 32 bits wide on Linux.
Status GdipAddPathString(GpPath* path, const WCHAR* string, INT length, const GpFontFamily* family, INT style,
                         REAL emSize, const RectF* layoutRect, const GpStringFormat* format);
Status GdipCreatePen1(ARGB color, REAL width, Unit unit, GpPen** pen);
Status GdipDeletePen(GpPen* pen);
// Lengths are multiples of the pen width, unlike cairo's: 3 and 1 on a pen 3 wide draw 9 and leave
// 3.
Status GdipSetPenDashArray(GpPen* pen, const REAL* dash, INT count);
// The digits belong to the exported name and must stay for the link to succeed.
Status GdipSetPenLineCap197819(GpPen* pen, LineCap start, LineCap end, DashCap dash);
Status GdipSetPenLineJoin(GpPen* pen, LineJoin join);
Status GdipSetPenColor(GpPen* pen, ARGB color);
Status GdipCreateSolidFill(ARGB color, GpSolidFill** brush);
Status GdipDeleteBrush(GpBrush* brush);
Status GdipCreateLineBrush(const PointF* p1, const PointF* p2, ARGB c1, ARGB c2, WrapMode wrap, GpLineGradient** b);
// Both arrays hold count entries, with positions rising from 0 to 1.
Status GdipSetLinePresetBlend(GpLineGradient* brush, const ARGB* colors, const REAL* positions, INT count);
Status GdipCreatePathGradientFromPath(const GpPath* path, GpPathGradient** brush);
Status GdipSetPathGradientWrapMode(GpPathGradient* brush, WrapMode wrap);
// count is read and written: the number of colours goes in, and the number used comes out.
Status GdipSetPathGradientSurroundColorsWithCount(GpPathGradient* brush, const ARGB* colors, INT* count);
Status GdipSetPathGradientCenterColor(GpPathGradient* brush, ARGB color);
Status GdipSetPathGradientCenterPoint(GpPathGradient* brush, const PointF* point);
Status GdipSetPathGradientPresetBlend(GpPathGradient* brush, const ARGB* colors, const REAL* positions, INT count);
Status GdipCreateTexture(GpImage* image, WrapMode wrap, GpTexture** texture);
Status GdipResetTextureTransform(GpTexture* brush);
Status GdipRotateTextureTransform(GpTexture* brush, REAL angle, MatrixOrder order);
Status GdipScaleTextureTransform(GpTexture* brush, REAL sx, REAL sy, MatrixOrder order);
// With a null scan0 the library allocates the pixels itself, and GdipDisposeImage frees them.
Status GdipCreateBitmapFromScan0(INT w, INT h, INT stride, PixelFormat format, BYTE* scan0, GpBitmap** bitmap);
Status GdipDisposeImage(GpImage* image);
Status GdipSaveImageToFile(GpImage* image, const WCHAR* file, const CLSID* encoder, const void* params);
Status GdipCreateFontFamilyFromName(const WCHAR* name, GpFontCollection* collection, GpFontFamily** family);
Status GdipDeleteFontFamily(GpFontFamily* family);
Status GdipStringFormatGetGenericTypographic(GpStringFormat** format);
}

// Selects the PNG encoder in GdipSaveImageToFile; the file name's extension does not.
constexpr CLSID EncoderClsidPNG = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

}  // namespace lg

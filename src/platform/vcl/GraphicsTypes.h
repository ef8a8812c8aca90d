// Value types shared by the graphic classes: colours (TColor with the
// platform's special values), points and rectangles, pixel formats and the
// small enumerations of bitmaps, fonts, brushes and pens.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/gdi/WinTypes.h"
#include "platform/vcl/DibImage.h"

namespace qb {

// A colour: 0x00BBGGRR for RGB values (the COLORREF layout), 0x80000000 |
// index for system colours, and the two special values below.
using TColor = int32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;     // no colour
inline constexpr TColor clDefault = 0x20000000;  // the owner's default colour
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
inline constexpr TColor clWindow = clSystemColor | gdi::COLOR_WINDOW;
inline constexpr TColor clWindowText = clSystemColor | gdi::COLOR_WINDOWTEXT;
inline constexpr TColor clBtnFace = clSystemColor | gdi::COLOR_BTNFACE;
inline constexpr TColor clHighlight = clSystemColor | gdi::COLOR_HIGHLIGHT;

// The plain RGB value of a colour: system colours resolved through the GDI
// stand-in, clNone and clDefault as black.
gdi::COLORREF ColorToRGB(TColor color);

struct TPoint {
  int X = 0;
  int Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// A width and a height in pixels.
struct TSize {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  constexpr int Width() const { return Right - Left; }
  constexpr int Height() const { return Bottom - Top; }
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  gdi::RECT ToRECT() const { return gdi::RECT{Left, Top, Right, Bottom}; }
  friend bool operator==(const TRect&, const TRect&) = default;
};
constexpr TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }
constexpr TRect Bounds(int left, int top, int width, int height) {
  return TRect{left, top, left + width, top + height};
}

// Pixel formats of bitmaps, in the platform's order (pf4bit is 2).
enum class TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
using enum TPixelFormat;
// Bits per pixel of a format (pfDevice is the screen's 32; pfCustom 0).
int PixelFormatBits(TPixelFormat format) noexcept;

enum class TTransparentMode : uint8_t { tmAuto, tmFixed };
using enum TTransparentMode;

enum class TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using enum TFontStyle;
// A set of font styles, bit n for the style numbered n.
struct TFontStyles {
  uint8_t Bits = 0;
  constexpr TFontStyles() = default;
  constexpr TFontStyles(std::initializer_list<TFontStyle> styles) {
    for (TFontStyle s : styles) Bits |= static_cast<uint8_t>(1u << static_cast<int>(s));
  }
  constexpr bool Contains(TFontStyle s) const { return (Bits >> static_cast<int>(s)) & 1; }
  friend bool operator==(const TFontStyles&, const TFontStyles&) = default;
};

using TFontCharset = uint8_t;
enum class TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
using enum TFontPitch;

enum class TBrushStyle : uint8_t { bsSolid, bsClear };
using enum TBrushStyle;
enum class TPenStyle : uint8_t { psSolid, psClear };
using enum TPenStyle;

// Raster operations of TCanvas.CopyMode.
using TCopyMode = uint32_t;
inline constexpr TCopyMode cmSrcCopy = gdi::SRCCOPY;
inline constexpr TCopyMode cmSrcAnd = gdi::SRCAND;
inline constexpr TCopyMode cmSrcInvert = gdi::SRCINVERT;
inline constexpr TCopyMode cmSrcPaint = gdi::SRCPAINT;
inline constexpr TCopyMode cmNotSrcCopy = gdi::NOTSRCCOPY;
inline constexpr TCopyMode cmBlackness = gdi::BLACKNESS;
inline constexpr TCopyMode cmWhiteness = gdi::WHITENESS;


}  // namespace qb

// The Win32 value types, handle types, records and constants of the GDI
// stand-in. Names, field layouts and constant values are the ones Win32
// publishes, so code written against GDI reads the same here; everything
// lives in qb::gdi so it can never collide with a real Windows build.
#pragma once

#include <cstdint>

namespace qb::gdi {

// ---------------------------------------------------------------- scalars
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT = unsigned int;
using INT = int;
using BOOL = int;
using WCHAR = char16_t;
using COLORREF = DWORD;
using LPVOID = void*;
using HANDLE = void*;
using PSTR = char*;
using ULONG_PTR = uintptr_t;

// BOOL is a plain int and any nonzero value counts as true, so test a result against FALSE rather
// than for equality with TRUE.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// ---------------------------------------------------------------- handles
// Distinct pointer types, as with STRICT: an HBITMAP does not convert to an
// HDC, while every GDI object handle converts to HGDIOBJ.
struct HDC__;
// These structs are only declared here, which is enough to make each handle its own pointer type
// while code that sees just this header cannot look inside one.
struct HBITMAP__;
struct HBRUSH__;
struct HPEN__;
struct HFONT__;
struct HRGN__;
struct HPALETTE__;
struct HWND__;
using HDC = HDC__*;
using HBITMAP = HBITMAP__*;
using HBRUSH = HBRUSH__*;
using HPEN = HPEN__*;
using HFONT = HFONT__*;
using HRGN = HRGN__*;
using HPALETTE = HPALETTE__*;
using HWND = HWND__*;
using HGDIOBJ = void*;

// SelectObject's failure answer for regions.
inline HGDIOBJ HGDI_ERROR() { return reinterpret_cast<HGDIOBJ>(~uintptr_t{0}); }

// ---------------------------------------------------------------- geometry
struct POINT {
  // LONG is int32_t, not the compiler's long, which is 8 bytes on many 64-bit systems; the records
  // here depend on that for their layout.
  LONG x;
  LONG y;
};
// Same layout as POINT but a separate type, so an extent cannot be passed where a position is
// expected.
struct SIZE {
  LONG cx;
  LONG cy;
};
// The right and bottom edges lie outside the rectangle: width is right - left, and the region code
// treats right <= left or bottom <= top as empty.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// ---------------------------------------------------------------- colours
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  // Red goes into the lowest byte, so RGB(0x12, 0x34, 0x56) is 0x00563412. Working pixels keep
  // blue lowest, which is why FromColorRef and ToColorRef must swap the two.
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
// The cast keeps the low 8 bits, so the higher channels need no masking.
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>(c >> 16); }
// RGB leaves the top byte 0, so no colour it builds can equal this value.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
// A 32-bit number for calls that answer a count or size; HGDI_ERROR() is the pointer-wide
// counterpart for handles.
constexpr UINT GDI_ERROR = 0xFFFFFFFF;

// ---------------------------------------------------------------- bitmaps
struct RGBQUAD {
  // Blue comes first in memory, the reverse of COLORREF, so converting between them has to go
  // channel by channel, as FromQuad does for working pixels.
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// The fields add up to 40 bytes without padding, so the struct can overlay a stored header on a
// little-endian machine.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // A reader needs the magnitude for the row count and the sign for the row order; the two must be
  // separated before any size is computed.
  LONG biHeight;  // negative: rows stored top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  // For depths up to 8 bits, 0 stands for the full table of that depth, for example 256 entries at
  // 8 bits, not for an absent one.
  DWORD biClrUsed;
  DWORD biClrImportant;
};

// The colour table follows the header; callers allocate room for it.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // Declared with one entry but used as the start of a longer array. A 256-colour table needs 40 +
  // 256 * 4 = 1064 bytes, so sizeof(BITMAPINFO), 44, is too small for it.
  RGBQUAD bmiColors[1];
};

#pragma pack(push, 2)
// Packing to 2 bytes puts bfSize at offset 2 and makes the struct 14 bytes, as in a BMP file. With
// default alignment it would grow to 16 and every field after bfType would shift.
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  // Bytes from one row to the next, padding included, so it can exceed the width times the pixel
  // size.
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct DIBSECTION {
  // Being the first member, it sits at offset 0, so the start of a DIBSECTION has the layout of a
  // BITMAP.
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  // Red, green and blue masks in that order, meaningful when the compression is BI_BITFIELDS.
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
// The pixels are uncompressed, but their channels sit where three masks say. GdiPixels tests for
// this value to choose between masks and the default channel layout.
constexpr DWORD BI_BITFIELDS = 3;
constexpr DWORD BI_JPEG = 4;
constexpr DWORD BI_PNG = 5;

constexpr UINT DIB_RGB_COLORS = 0;
// The table then holds 16-bit indexes into a palette instead of RGBQUAD entries, so its size in
// bytes differs too.
constexpr UINT DIB_PAL_COLORS = 1;

// ---------------------------------------------------------------- palettes
struct PALETTEENTRY {
  // Red comes first, unlike in RGBQUAD; copying one over the other byte for byte would swap red
  // and blue.
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  // First of palNumEntries entries. The struct itself is 8 bytes, so 256 entries take 8 + 255 * 4
  // = 1028.
  PALETTEENTRY palPalEntry[1];
};

// ---------------------------------------------------------------- brushes
struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  // Pointer-wide because, depending on lbStyle, it carries either a hatch number or a handle.
  ULONG_PTR lbHatch;
};
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
// An alias with the same value, so a switch cannot have a case for both names.
constexpr UINT BS_HOLLOW = BS_NULL;

// ---------------------------------------------------------------- blending
struct BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  // Scales the whole source: 255 leaves it at full strength and 0 makes it invisible.
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
};
constexpr BYTE AC_SRC_OVER = 0x00;
// Asks for the source's own alpha, with colour channels already multiplied by it.
constexpr BYTE AC_SRC_ALPHA = 0x01;

// ---------------------------------------------------------------- raster operations
constexpr DWORD SRCCOPY = 0x00CC0020;
// Bits 16 to 23 are the operation's truth table, found by applying it to pattern 0xF0, source 0xCC
// and destination 0xAA. Source OR destination gives 0xCC | 0xAA = 0xEE here, and AND gives 0x88 in
// SRCAND.
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// ---------------------------------------------------------------- stretch modes
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
// The STRETCH_ names are second spellings of the four modes above and compare equal to them.
constexpr int STRETCH_ANDSCANS = BLACKONWHITE;
constexpr int STRETCH_ORSCANS = WHITEONBLACK;
constexpr int STRETCH_DELETESCANS = COLORONCOLOR;
constexpr int STRETCH_HALFTONE = HALFTONE;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Mapping modes (only MM_TEXT is kept by the stand-in).
constexpr int MM_TEXT = 1;

// ---------------------------------------------------------------- device capabilities
constexpr int DRIVERVERSION = 0;
// The values up to SHADEBLENDCAPS are query indexes, not answers. HORZSIZE and VERTSIZE ask for
// millimetres, HORZRES and VERTRES for pixels.
constexpr int TECHNOLOGY = 2;
constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMBRUSHES = 16;
constexpr int NUMPENS = 18;
constexpr int NUMFONTS = 22;
constexpr int NUMCOLORS = 24;
constexpr int RASTERCAPS = 38;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;
constexpr int NUMRESERVED = 106;
constexpr int COLORRES = 108;
constexpr int PHYSICALWIDTH = 110;
constexpr int PHYSICALHEIGHT = 111;
constexpr int PHYSICALOFFSETX = 112;
constexpr int PHYSICALOFFSETY = 113;
constexpr int SHADEBLENDCAPS = 120;

// Answers to the TECHNOLOGY query; DT_PLOTTER is 0, so a zero answer is a valid one.
constexpr int DT_PLOTTER = 0;
constexpr int DT_RASDISPLAY = 1;
constexpr int DT_RASPRINTER = 2;
constexpr int DT_RASCAMERA = 3;
constexpr int DT_CHARSTREAM = 4;
constexpr int DT_METAFILE = 5;
constexpr int DT_DISPFILE = 6;

constexpr int SB_NONE = 0x00;
// Separate bits of the SHADEBLENDCAPS answer, to be tested with & because several can be set
// together.
constexpr int SB_CONST_ALPHA = 0x01;
constexpr int SB_PIXEL_ALPHA = 0x02;
constexpr int SB_PREMULT_ALPHA = 0x04;
constexpr int SB_GRAD_RECT = 0x10;
constexpr int SB_GRAD_TRI = 0x20;

// Bits of the RASTERCAPS answer, likewise combined with | and tested with &.
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_BANDING = 0x0002;
constexpr int RC_SCALING = 0x0004;
constexpr int RC_BITMAP64 = 0x0008;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_PALETTE = 0x0100;
constexpr int RC_DIBTODEV = 0x0200;
constexpr int RC_STRETCHBLT = 0x0800;
constexpr int RC_STRETCHDIB = 0x2000;

// ---------------------------------------------------------------- objects
constexpr int OBJ_PEN = 1;
constexpr int OBJ_BRUSH = 2;
constexpr int OBJ_DC = 3;
constexpr int OBJ_METADC = 4;
constexpr int OBJ_PAL = 5;
constexpr int OBJ_FONT = 6;
constexpr int OBJ_BITMAP = 7;
constexpr int OBJ_REGION = 8;
constexpr int OBJ_METAFILE = 9;
// A memory DC has its own type number, so a test for OBJ_DC alone does not cover it.
constexpr int OBJ_MEMDC = 10;
constexpr int OBJ_EXTPEN = 11;
constexpr int OBJ_ENHMETADC = 12;
constexpr int OBJ_ENHMETAFILE = 13;

// Stock objects are numbered from 0, so 0 cannot serve as a marker for no object; 9 is left out of
// the sequence.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int DEFAULT_PALETTE = 15;
constexpr int SYSTEM_FIXED_FONT = 16;
constexpr int DEFAULT_GUI_FONT = 17;

// ---------------------------------------------------------------- regions
constexpr int ERROR = 0;
// An empty result is still a success; only ERROR, which is 0, reports failure.
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
// The one combining mode here where order matters: it keeps what is in the first region but not in
// the second.
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;

// ---------------------------------------------------------------- system colours
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
// The sequence skips 25, so a table indexed by these constants up to COLOR_MENUBAR needs 31 slots,
// one of them without a name.
constexpr int COLOR_HOTLIGHT = 26;
constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
constexpr int COLOR_MENUHILIGHT = 29;
constexpr int COLOR_MENUBAR = 30;

// ---------------------------------------------------------------- fonts
constexpr int LF_FACESIZE = 32;

struct LOGFONTW {
  LONG lfHeight;  // < 0: em height in pixels; > 0: cell height; 0: default
  LONG lfWidth;
  // Angles here and in lfOrientation are in tenths of a degree, so 900 is a quarter turn.
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  // The terminating 0 takes one of the 32 units, which leaves 31 for the name.
  WCHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICW {
  // Ascent plus descent. Internal leading is part of it, so the em height is tmHeight -
  // tmInternalLeading: 16 with a leading of 3 gives 13, which as lfHeight is written -13.
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  // The low four bits are TMPF_ flags and the high four an FF_ family, so mask before comparing
  // either part.
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

struct PANOSE {
  BYTE bFamilyType;
  BYTE bSerifStyle;
  BYTE bWeight;
  BYTE bProportion;
  BYTE bContrast;
  BYTE bStrokeVariation;
  BYTE bArmStyle;
  BYTE bLetterform;
  BYTE bMidline;
  BYTE bXHeight;
};

// The four name fields hold byte offsets from the start of the record to
// zero-terminated WCHAR strings stored after it, as Win32 does.
struct OUTLINETEXTMETRICW {
  UINT otmSize;
  TEXTMETRICW otmTextMetrics;
  // A single byte at offset 64, after the 4-byte size and the 60-byte metrics; it places the
  // PANOSE bytes at offset 65.
  BYTE otmFiller;
  PANOSE otmPanoseNumber;
  UINT otmfsSelection;
  UINT otmfsType;
  int otmsCharSlopeRise;
  int otmsCharSlopeRun;
  int otmItalicAngle;  // tenths of a degree
  UINT otmEMSquare;
  int otmAscent;
  int otmDescent;
  UINT otmLineGap;
  UINT otmsCapEmHeight;
  UINT otmsXHeight;
  RECT otmrcFontBox;
  int otmMacAscent;
  int otmMacDescent;
  UINT otmMacLineGap;
  UINT otmusMinimumPPEM;
  POINT otmptSubscriptSize;
  POINT otmptSubscriptOffset;
  POINT otmptSuperscriptSize;
  POINT otmptSuperscriptOffset;
  UINT otmsStrikeoutSize;
  int otmsStrikeoutPosition;
  int otmsUnderscoreSize;
  int otmsUnderscorePosition;
  // Typed as a pointer but not one to follow: add its value to the record's own address to reach
  // the text. A copy of the struct without the bytes behind it loses the names.
  PSTR otmpFamilyName;
  PSTR otmpFaceName;
  PSTR otmpStyleName;
  PSTR otmpFullName;
};

struct GLYPHMETRICS {
  UINT gmBlackBoxX;
  UINT gmBlackBoxY;
  POINT gmptGlyphOrigin;  // left of the black box, and its top above the baseline
  // The advance to the next glyph's origin, independent of the black box, which may be narrower or
  // wider.
  short gmCellIncX;
  short gmCellIncY;
};

// A 16.16 number equal to value + fract / 65536. The fraction is always added, so 1.5 is value 1
// with fract 0x8000, and -0.5 is value -1 with fract 0x8000.
struct FIXED {
  WORD fract;
  short value;
};
// A zero-filled matrix collapses every glyph to a point; the identity needs value 1 in eM11 and
// eM22.
struct MAT2 {
  FIXED eM11;
  FIXED eM12;
  FIXED eM21;
  FIXED eM22;
};

struct KERNINGPAIR {
  WORD wFirst;
  WORD wSecond;
  // Added to the advance between the two characters in this order; a negative amount draws them
  // closer.
  int iKernAmount;
};

constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_THIN = 100;
constexpr LONG FW_EXTRALIGHT = 200;
constexpr LONG FW_LIGHT = 300;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_REGULAR = 400;
constexpr LONG FW_MEDIUM = 500;
constexpr LONG FW_SEMIBOLD = 600;
constexpr LONG FW_BOLD = 700;
constexpr LONG FW_EXTRABOLD = 800;
constexpr LONG FW_HEAVY = 900;

constexpr BYTE ANSI_CHARSET = 0;
// Not 0: a zero-filled LOGFONTW asks for ANSI_CHARSET instead.
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE OUT_TT_PRECIS = 4;
constexpr BYTE OUT_TT_ONLY_PRECIS = 7;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE NONANTIALIASED_QUALITY = 3;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE CLEARTYPE_QUALITY = 5;
constexpr BYTE DEFAULT_PITCH = 0;
// Pitch fills the low bits and family the high four, so FIXED_PITCH | FF_MODERN is 0x31. The same
// low bit means the opposite in tmPitchAndFamily.
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;
constexpr BYTE FF_SCRIPT = 0x40;
constexpr BYTE FF_DECORATIVE = 0x50;

// tmPitchAndFamily bits (TMPF_FIXED_PITCH set means *variable* pitch).
constexpr BYTE TMPF_FIXED_PITCH = 0x01;
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;
constexpr BYTE TMPF_DEVICE = 0x08;

constexpr UINT GGO_METRICS = 0;
constexpr UINT GGO_BITMAP = 1;
constexpr UINT GGO_NATIVE = 2;
constexpr UINT GGO_BEZIER = 3;
// The gray formats store one byte per pixel, with top values of 4, 16 and 64 rather than 255, so
// coverage has to be rescaled before blending.
constexpr UINT GGO_GRAY2_BITMAP = 4;
constexpr UINT GGO_GRAY4_BITMAP = 5;
constexpr UINT GGO_GRAY8_BITMAP = 6;
// A flag added to one of the formats above, as in GGO_NATIVE | GGO_GLYPH_INDEX = 0x82; clear it
// and GGO_UNHINTED before comparing the format.
constexpr UINT GGO_GLYPH_INDEX = 0x0080;
constexpr UINT GGO_UNHINTED = 0x0100;

// ---------------------------------------------------------------- locales
constexpr int LOCALE_NAME_MAX_LENGTH = 85;
// Selects the language part of a locale, such as en; the next constant selects the country part,
// such as US.
constexpr DWORD LOCALE_SISO639LANGNAME = 0x59;
constexpr DWORD LOCALE_SISO3166CTRYNAME = 0x5A;

}  // namespace qb::gdi

// The GDI stand-in: Win32-style free functions over device contexts,
// bitmaps, brushes, regions, palettes and fonts, drawing real pixels.
// Every function answers Win32's failure value (0, nullptr, GDI_ERROR,
// CLR_INVALID...) for a null or stale handle instead of touching memory.
//
// Coordinates: logical units are device pixels moved by the window and
// viewport origins (MM_TEXT only): device = logical - window org + viewport org.
#pragma once

#include "platform/gdi/WinTypes.h"

#include <string>

namespace qb::gdi {

// ---------------------------------------------------------------- device contexts
// The screen: 96 dpi, 32 bits per pixel, 1920 x 1080; drawing on it is
// accepted and discarded (it is used for measuring).
HDC GetDC(HWND wnd);
int ReleaseDC(HWND wnd, HDC dc);
// A memory DC compatible with `dc` (the screen when null); it reports the
// capabilities of that device and starts with a 1x1 monochrome bitmap.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// A raster printer with a white 32-bit page of width x height pixels that
// reports DT_RASPRINTER, the given resolution, SHADEBLENDCAPS `blendCaps` and
// BITSPIXEL `bitsPerPixel` (1 to 32; null otherwise, or when dpi is not
// positive). AlphaBlend fails on it when blendCaps is SB_NONE.
HDC CreateTestPrinterDC(int width, int height, int dpi, int blendCaps, int bitsPerPixel = 24);
// The page of a printer DC (for inspecting what was printed), or null.
HBITMAP GetPrinterPage(HDC dc);

int GetDeviceCaps(HDC dc, int index);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int savedDC);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);
HGDIOBJ GetCurrentObject(HDC dc, UINT objType);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int SetMapMode(HDC dc, int mode);  // only MM_TEXT is accepted
int GetMapMode(HDC dc);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetViewportOrgEx(HDC dc, POINT* p);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetWindowOrgEx(HDC dc, POINT* p);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetBrushOrgEx(HDC dc, POINT* p);
BOOL GdiFlush();
// Hands opaque data to the device (recorded by metafile DCs).
BOOL GdiComment(HDC dc, UINT size, const BYTE* data);

// ---------------------------------------------------------------- objects
HGDIOBJ GetStockObject(int index);
BOOL DeleteObject(HGDIOBJ obj);
// BITMAP or DIBSECTION for bitmaps, LOGBRUSH, LOGFONTW, WORD (entry count)
// for palettes. With `out` null: the size needed.
int GetObjectW(HGDIOBJ obj, int size, void* out);
inline int GetObject(HGDIOBJ obj, int size, void* out) { return GetObjectW(obj, size, out); }
DWORD GetObjectType(HGDIOBJ obj);

HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
HPEN CreatePen(int style, int width, COLORREF color);
COLORREF GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

HPALETTE CreatePalette(const LOGPALETTE* lp);
HPALETTE CreateHalftonePalette(HDC dc);
UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* entries);
// Palettes are kept for their entries; selecting and realising them has no
// effect on colours (every device is true-colour).
HPALETTE SelectPalette(HDC dc, HPALETTE pal, BOOL forceBackground);
UINT RealizePalette(HDC dc);

// ---------------------------------------------------------------- bitmaps
// A bitmap's pixel memory is at most 1 GiB (kMaxBitmapBytes); larger
// requests answer nullptr, as Win32 does when memory runs out.
// Device-dependent bitmaps: rows are WORD-aligned, stored top-down.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// A bitmap in the format of `dc`'s selected bitmap (memory DC) or 32-bit.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// 1, 4, 8, 16, 24 or 32 bits; negative biHeight stores rows top-down. The
// colour table comes from `info` (DIB_RGB_COLORS) or from `dc`'s palette
// (DIB_PAL_COLORS). `*bits` receives the pixel memory.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors);
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors);
// With `bits` null and biBitCount 0: fills the header; with biBitCount set and
// `bits` null: fills biSizeImage and the colour table. Otherwise copies scan
// lines start..start+lines-1 (counted from the bottom for bottom-up
// requests, as Win32 does) converted to the requested format.
int GetDIBits(HDC dc, HBITMAP bmp, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
int SetDIBits(HDC dc, HBITMAP bmp, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
LONG GetBitmapBits(HBITMAP bmp, LONG size, void* bits);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// ---------------------------------------------------------------- drawing
// Raster operations: any ternary ROP (pattern = the selected brush).
// Negative widths or heights of StretchBlt mirror when source and
// destination signs differ; a rectangle x..x+w with w < 0 covers x+w..x-1.
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, DWORD rop);
BOOL StretchBlt(HDC dst, int xd, int yd, int wd, int hd, HDC src, int xs, int ys, int ws, int hs, DWORD rop);
// Answers the number of scan lines drawn (the source height), 0 on failure.
int StretchDIBits(HDC dst, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop);
int SetDIBitsToDevice(HDC dst, int xd, int yd, DWORD w, DWORD h, int xs, int ys, UINT startScan, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage);
// Source-over blending; AC_SRC_ALPHA needs a 32-bit premultiplied source.
// Stretching follows the destination's stretch mode (HALFTONE averages).
BOOL AlphaBlend(HDC dst, int xd, int yd, int wd, int hd, HDC src, int xs, int ys, int ws, int hs,
                BLENDFUNCTION blend);
// `brush` may also be a system colour index + 1, as in Win32.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);

// ---------------------------------------------------------------- regions and clipping
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode);
int GetRgnBox(HRGN rgn, RECT* rect);
int OffsetRgn(HRGN rgn, int dx, int dy);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL EqualRgn(HRGN a, HRGN b);
// Device coordinates; a null region removes the clip.
int SelectClipRgn(HDC dc, HRGN rgn);
int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode);
// 1 and a copy of the clip in `rgn`; 0 when the DC has no clip; -1 on error.
int GetClipRgn(HDC dc, HRGN rgn);
int GetClipBox(HDC dc, RECT* rect);  // logical coordinates
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);  // logical
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);    // logical
int OffsetClipRgn(HDC dc, int dx, int dy);

// ---------------------------------------------------------------- rectangles
BOOL SetRect(RECT* r, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT* r);
BOOL IsRectEmpty(const RECT* r);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
BOOL OffsetRect(RECT* r, int dx, int dy);
BOOL InflateRect(RECT* r, int dx, int dy);
BOOL PtInRect(const RECT* r, POINT p);
BOOL EqualRect(const RECT* a, const RECT* b);

// ---------------------------------------------------------------- fonts
// Faces come from fontconfig (family, weight, italic). lfHeight < 0 is the
// em height in pixels, > 0 the cell height (ascent + descent), 0 means a
// cell height of 16.
HFONT CreateFontIndirectW(const LOGFONTW* lf);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const WCHAR* faceName);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm);
// The record followed by the family, face, style and full names; with `otm`
// null the size needed; 0 when the DC's font is not an outline font.
UINT GetOutlineTextMetricsW(HDC dc, UINT size, OUTLINETEXTMETRICW* otm);
// GGO_METRICS (optionally with GGO_GLYPH_INDEX): metrics in logical units of
// the selected height; other formats answer GDI_ERROR.
DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, GLYPHMETRICS* gm, DWORD size, void* buffer, const MAT2* mat);
// The kerning pairs of the selected font (GPOS pair positioning of the
// 'kern' feature, then the 'kern' table), amounts in logical units; with
// `pairs` null the number of pairs.
DWORD GetKerningPairsW(HDC dc, DWORD count, KERNINGPAIR* pairs);
// The advance sum of the text (unkerned), saturated at the int range, and the cell height.
BOOL GetTextExtentPoint32W(HDC dc, const WCHAR* text, int length, SIZE* size);
BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, int* widths);
int GetTextFaceW(HDC dc, int count, WCHAR* name);

// LOGFONTW face names are UTF-16 inside a fixed array.
std::string FaceNameOf(const LOGFONTW& lf);
void SetFaceName(LOGFONTW& lf, const std::string& utf8);

// ---------------------------------------------------------------- locale
// The user's locale name in the form "en-US" (language, '-', region) from
// LC_ALL, LC_MESSAGES or LANG; "en-US" when none names a language.
// Answers the length written including the terminator, 0 when it does not fit.
int GetUserDefaultLocaleName(WCHAR* name, int size);
// The machine has one locale here: the system default is the user's.
int GetSystemDefaultLocaleName(WCHAR* name, int size);
// The same name as UTF-8 (the library lower-cases it where it compares).
std::string UserDefaultLocaleName();
// LOCALE_SISO639LANGNAME ("en") and LOCALE_SISO3166CTRYNAME ("US") of the
// default locale (`locale` null or empty); other locales and types answer 0.
int GetLocaleInfoEx(const WCHAR* locale, DWORD type, WCHAR* data, int size);

}  // namespace qb::gdi

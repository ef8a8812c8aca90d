// The objects behind the GDI stand-in's handles: bitmaps, brushes, pens,
// fonts, regions, palettes and device contexts. Code outside src/platform/gdi
// uses the handles and the free functions of Gdi.h; this header is for the
// stand-in itself and for device subclasses (the metafile recorder derives
// from DeviceContext and overrides its virtual operations, so it sees every
// state change and drawing call made on its HDC).
//
// A handle is the address of its object; the handle table answers whether an
// address is a live object of the expected kind, so a stale or foreign handle
// fails cleanly instead of being dereferenced.
#pragma once

#include "platform/gdi/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace qb::gdi {

// Largest pixel memory of one bitmap (or of the source of one StretchDIBits):
// 1 GiB. Creating anything larger fails as Win32 fails on exhausted memory.
constexpr int64_t kMaxBitmapBytes = int64_t{1} << 30;

class GdiObject {
public:
  explicit GdiObject(int objType) : FType(objType) {}
  virtual ~GdiObject() = default;
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  int ObjectType() const { return FType; }
  HGDIOBJ Handle() { return static_cast<HGDIOBJ>(this); }

  bool IsStock = false;
  // Number of device-context states (current and saved) that select this
  // object. A selected object is only deleted once nothing selects it.
  // Not counted for stock objects, which every thread shares.
  int SelectCount = 0;
  bool DeletePending = false;

private:
  int FType;
};

// Pixels of a device-dependent bitmap or a DIB section. Rows are addressed
// top-down by Row(y) whatever the storage order.
class Bitmap final : public GdiObject {
public:
  Bitmap() : GdiObject(OBJ_BITMAP) {}

  int Width = 0;
  int Height = 0;
  int BitsPerPixel = 0;  // 1, 4, 8, 16, 24 or 32
  int Stride = 0;        // bytes per stored row
  bool TopDown = true;   // storage order; device-dependent bitmaps are top-down
  bool IsDIBSection = false;
  DWORD Compression = BI_RGB;  // BI_RGB or BI_BITFIELDS (16/32-bit)
  DWORD Masks[3] = {0, 0, 0};  // red, green, blue masks of BI_BITFIELDS
  std::vector<RGBQUAD> Colors;  // colour table of 1/4/8-bit bitmaps
  uint8_t* Bits = nullptr;      // FStorage's memory, or a caller's (views)

  uint8_t* Row(int y) const { return Bits + static_cast<ptrdiff_t>(TopDown ? y : Height - 1 - y) * Stride; }
  size_t ByteSize() const { return static_cast<size_t>(Stride) * static_cast<size_t>(Height); }

  // Allocates zeroed pixel memory; false when the size is refused.
  bool Allocate(int width, int height, int bitsPerPixel, int rowAlignment, bool topDown);
  // A read-only view of a caller's packed DIB (header + colour table + bits);
  // null when the header is not one the stand-in reads. As in Win32 the bits
  // must hold every row the header describes; a non-zero biSizeImage smaller
  // than those rows is refused.
  static std::unique_ptr<Bitmap> ViewOfDIB(const BITMAPINFO* info, const void* bits, UINT colorUse,
                                           const std::vector<RGBQUAD>* dcPalette);

private:
  struct FreeStorage {
    void operator()(uint8_t* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<uint8_t, FreeStorage> FStorage;
};

class Brush final : public GdiObject {
public:
  Brush(UINT style, COLORREF color) : GdiObject(OBJ_BRUSH), Style(style), Color(color) {}
  UINT Style;
  COLORREF Color;
};

class Pen final : public GdiObject {
public:
  Pen(int style, int width, COLORREF color) : GdiObject(OBJ_PEN), Style(style), Width(width), Color(color) {}
  int Style;
  int Width;
  COLORREF Color;
};

class Font final : public GdiObject {
public:
  explicit Font(const LOGFONTW& lf) : GdiObject(OBJ_FONT), Log(lf) {}
  LOGFONTW Log;
};

// A union of non-overlapping rectangles, in device coordinates when used as
// a clip region.
class Region final : public GdiObject {
public:
  Region() : GdiObject(OBJ_REGION) {}
  std::vector<RECT> Rects;
};

class Palette final : public GdiObject {
public:
  Palette() : GdiObject(OBJ_PAL) {}
  std::vector<PALETTEENTRY> Entries;
};

enum class DCKind { Memory, Screen, Printer, Metafile };

// What a device reports through GetDeviceCaps.
struct DeviceCaps {
  int Technology = DT_RASDISPLAY;
  int HorzRes = 1920;
  int VertRes = 1080;
  int DpiX = 96;
  int DpiY = 96;
  int BitsPixel = 32;
  int ShadeBlendCaps = SB_CONST_ALPHA | SB_PIXEL_ALPHA | SB_PREMULT_ALPHA | SB_GRAD_RECT | SB_GRAD_TRI;
};

// The part of a device context that SaveDC saves and RestoreDC restores.
struct DCState {
  Bitmap* SelBitmap = nullptr;
  Brush* SelBrush = nullptr;
  Pen* SelPen = nullptr;
  Font* SelFont = nullptr;
  Palette* SelPalette = nullptr;
  COLORREF BkColor = RGB(255, 255, 255);
  COLORREF TextColor = RGB(0, 0, 0);
  int BkMode = OPAQUE;
  int StretchMode = BLACKONWHITE;
  int MapMode = MM_TEXT;
  POINT ViewportOrg{0, 0};
  POINT WindowOrg{0, 0};
  POINT BrushOrg{0, 0};
  bool HasClip = false;
  std::vector<RECT> Clip;  // device coordinates; meaningful when HasClip
};

// A device context. The free functions of Gdi.h validate their handles and
// call these virtual operations; raster devices draw into Target()'s pixels,
// a recording subclass overrides the operations to record them (calling the
// base to keep the state that later queries answer from). A recorder is
// built with DCKind::Metafile and the caps of its reference device, handed
// to RegisterObject, and the returned handle cast to HDC; DeleteDC frees it.
class DeviceContext : public GdiObject {
public:
  DeviceContext(DCKind kind, const DeviceCaps& caps);
  ~DeviceContext() override;

  DCKind Kind() const { return FKind; }
  const DeviceCaps& Caps() const { return FCaps; }
  const DCState& State() const { return FState; }

  // The pixels drawing goes to: the selected bitmap of a memory DC, the page
  // of a printer DC; null for the screen and for recording devices.
  virtual Bitmap* Target();

  // ---- state
  // Selects `obj`; answers the handle of the previous object (which may have
  // been freed by now, when it was deleted while selected), null on failure.
  virtual HGDIOBJ Select(GdiObject* obj);
  virtual COLORREF SetBkColor(COLORREF c);
  virtual COLORREF SetTextColor(COLORREF c);
  virtual int SetBkMode(int mode);
  virtual int SetStretchBltMode(int mode);
  virtual POINT SetViewportOrg(POINT p);
  virtual POINT SetWindowOrg(POINT p);
  virtual POINT SetBrushOrg(POINT p);
  virtual int Save();                   // the new save level, 0 on failure
  virtual bool Restore(int level);      // level < 0: relative to the current level
  virtual Palette* SelectPalette(Palette* pal);
  // Clip in device coordinates: `rects` null removes the clip (RGN_COPY only).
  virtual int SelectClip(const std::vector<RECT>* rects, int mode);

  // ---- drawing (logical coordinates of this DC; `src` coordinates are the
  // source DC's logical ones)
  virtual BOOL StretchBlt(int xd, int yd, int wd, int hd, DeviceContext* src, int xs, int ys, int ws, int hs,
                          DWORD rop);
  virtual BOOL BitBlt(int xd, int yd, int w, int h, DeviceContext* src, int xs, int ys, DWORD rop);
  // `srcBits` is a view of the caller's DIB (see Bitmap::ViewOfDIB).
  virtual int StretchDIBits(int xd, int yd, int wd, int hd, const Bitmap& srcBits, int xs, int ys, int ws, int hs,
                            DWORD rop);
  virtual BOOL AlphaBlend(int xd, int yd, int wd, int hd, DeviceContext* src, int xs, int ys, int ws, int hs,
                          BLENDFUNCTION blend);
  virtual BOOL PatBlt(int x, int y, int w, int h, DWORD rop, const Brush* brush);
  virtual BOOL SetPixel(int x, int y, COLORREF c);
  // Opaque data for recording devices (GDI+ hands its EMF+ records to a
  // metafile DC this way); raster devices accept and ignore it.
  virtual BOOL GdiComment(UINT size, const BYTE* data);
  // EMF+ records of GDI+ drawing (a recording device keeps them in EMF+
  // comments); other devices treat them as a plain comment.
  virtual BOOL AddEmfPlusRecords(UINT size, const BYTE* data) { return GdiComment(size, data); }

  int DeviceCapsValue(int index);
  int SaveLevel() const { return static_cast<int>(FSaved.size()); }
  // Logical to device coordinates, kept within +-2^30.
  POINT ToDevice(int x, int y) const {
    auto map = [](int v, int window, int viewport) {
      int64_t d = int64_t{v} - window + viewport;
      return static_cast<LONG>(d < -(int64_t{1} << 30) ? -(int64_t{1} << 30) : d > (int64_t{1} << 30) ? (int64_t{1} << 30) : d);
    };
    return POINT{map(x, FState.WindowOrg.x, FState.ViewportOrg.x), map(y, FState.WindowOrg.y, FState.ViewportOrg.y)};
  }

protected:
  DCState& MutableState() { return FState; }

private:
  DCKind FKind;
  DeviceCaps FCaps;
  DCState FState;
  std::vector<DCState> FSaved;
};

// A raster printer for tests and print previews: a white page of the given
// size whose pixels can be inspected, reporting DT_RASPRINTER.
class PrinterDC final : public DeviceContext {
public:
  PrinterDC(const DeviceCaps& caps, std::unique_ptr<Bitmap> page);
  ~PrinterDC() override;
  Bitmap* Target() override { return FPage.get(); }

private:
  std::unique_ptr<Bitmap> FPage;
};

// ---------------------------------------------------------------- handle table
// Registers an object under its handle (takes ownership) and answers the handle.
HGDIOBJ RegisterObject(std::unique_ptr<GdiObject> obj);
// The live object behind a handle, or null (with `objType` 0 any kind matches).
GdiObject* LookupObject(HGDIOBJ h, int objType = 0);
DeviceContext* LookupDC(HDC h);
template <typename T>
T* Lookup(HGDIOBJ h, int objType) {
  return static_cast<T*>(LookupObject(h, objType));
}
// Frees an unselected object now, a selected one when its last selection
// ends. Stock objects are never freed.
bool ReleaseObject(GdiObject* obj);
// Called by device contexts when a state stops selecting `obj`.
void Deselect(GdiObject* obj);

// The stock objects (GetStockObject), including the 1x1 monochrome bitmap that
// a new memory DC selects.
GdiObject* StockObject(int index);
Bitmap* StockBitmap();

}  // namespace qb::gdi

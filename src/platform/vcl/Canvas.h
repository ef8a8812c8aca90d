// TCanvas, the drawing surface of the graphic classes, on a device context of
// the GDI stand-in, with its drawing tools TFont, TBrush and TPen. A canvas
// selects its tools into the DC when it draws; a bitmap's canvas (TBitmap)
// creates its DC on demand.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gdi/Gdi.h"
#include "platform/vcl/GraphicsTypes.h"

namespace qb {

class TCanvas;
class TGraphic;

// Base of fonts, brushes and pens: a change notification and a GDI handle
// made on demand from the tool's properties (and dropped when they change).
class TGraphicsObject {
public:
  TGraphicsObject() = default;
  TGraphicsObject(const TGraphicsObject&) = delete;
  TGraphicsObject& operator=(const TGraphicsObject&) = delete;
  virtual ~TGraphicsObject();

  std::function<void()> OnChange;

protected:
  // Drops the handle and signals OnChange.
  void Changed();
  virtual gdi::HGDIOBJ CreateHandleObject() const = 0;
  gdi::HGDIOBJ HandleObject();

private:
  gdi::HGDIOBJ FHandle = nullptr;
};

class TFont : public TGraphicsObject {
public:
  TFont();
  void Assign(const TFont& source);

  // The font's face name ("Tahoma" by default).
  const std::string& Name() const { return FName; }
  void SetName(std::string_view name);
  // Height in pixels: negative is the em height, positive the cell height.
  int Height() const { return FHeight; }
  void SetHeight(int height);
  // Size in points: -Height * 72 / PixelsPerInch, rounded (8 by default).
  int Size() const;
  void SetSize(int points);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles style);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  TFontCharset Charset() const { return FCharset; }
  void SetCharset(TFontCharset charset);
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch pitch);
  // Resolution that Size converts with (96 by default). Changing it keeps
  // the height in pixels.
  int PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int ppi) { FPixelsPerInch = ppi > 0 ? ppi : 96; }

  // A font handle made with CreateFontIndirectW; owned by the font.
  gdi::HFONT Handle() { return static_cast<gdi::HFONT>(HandleObject()); }
  gdi::LOGFONTW LogFont() const;

protected:
  gdi::HGDIOBJ CreateHandleObject() const override;

private:
  std::string FName = "Tahoma";
  int FHeight = -11;
  TFontStyles FStyle;
  TColor FColor = clWindowText;
  TFontCharset FCharset = gdi::DEFAULT_CHARSET;
  TFontPitch FPitch = fpDefault;
  int FPixelsPerInch = 96;
};

class TBrush : public TGraphicsObject {
public:
  void Assign(const TBrush& source);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle style);
  gdi::HBRUSH Handle() { return static_cast<gdi::HBRUSH>(HandleObject()); }

protected:
  gdi::HGDIOBJ CreateHandleObject() const override;

private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
};

class TPen : public TGraphicsObject {
public:
  void Assign(const TPen& source);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  int Width() const { return FWidth; }
  void SetWidth(int width);
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle style);
  gdi::HPEN Handle() { return static_cast<gdi::HPEN>(HandleObject()); }

protected:
  gdi::HGDIOBJ CreateHandleObject() const override;

private:
  TColor FColor = clBlack;
  int FWidth = 1;
  TPenStyle FStyle = psSolid;
};

// The class identity of canvases, so that code can recognise a kind of canvas
// (a metafile canvas) from a reference: one immutable object per class.
class TCanvasClassInfo {
public:
  constexpr TCanvasClassInfo(std::string_view name, const TCanvasClassInfo* parent) : FName(name), FParent(parent) {}
  std::string_view ClassName() const { return FName; }
  const TCanvasClassInfo* ClassParent() const { return FParent; }
  // True for this class and every class derived from `ancestor`.
  bool InheritsFrom(const TCanvasClassInfo* ancestor) const;

private:
  std::string_view FName;
  const TCanvasClassInfo* FParent;
};
using TCanvasClass = const TCanvasClassInfo*;

class TCanvas {
public:
  TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;
  virtual ~TCanvas();

  static TCanvasClass StaticClass() noexcept;
  virtual TCanvasClass ClassType() const noexcept { return StaticClass(); }

  // The device context, created on demand (CreateHandle); a plain canvas
  // draws on the DC it was given and never owns it.
  gdi::HDC Handle();
  void SetHandle(gdi::HDC dc);
  bool HandleAllocated() const { return FHandle != nullptr; }

  // Nested locks for use from several threads; Unlock releases one level.
  void Lock();
  void Unlock();
  bool TryLock();
  int LockCount() const { return FLockCount; }

  TFont& Font() { return FFont; }
  TBrush& Brush() { return FBrush; }
  TPen& Pen() { return FPen; }
  TCopyMode CopyMode() const { return FCopyMode; }
  void SetCopyMode(TCopyMode mode) { FCopyMode = mode; }

  // Fills `rect` with the brush (nothing for bsClear).
  void FillRect(const TRect& rect);
  // Draws a frame of the pen's width inside (x1, y1)-(x2, y2) and fills the
  // inside with the brush.
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void MoveTo(int x, int y) { FPenPos = TPoint{x, y}; }
  // A line of the pen's colour and width from the pen position to (x, y),
  // excluding the end point, as GDI draws it.
  void LineTo(int x, int y);
  TPoint PenPos() const { return FPenPos; }

  // Draws `graphic` at its own size with its top-left corner at (x, y).
  void Draw(int x, int y, TGraphic& graphic);
  // Draws `graphic` stretched into `rect`, through the graphic's own Draw.
  void StretchDraw(const TRect& rect, TGraphic& graphic);
  // Stretches `source`'s rectangle into `dest` with the copy mode.
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);

  // The clip box in logical coordinates (the surface when nothing clips).
  TRect ClipRect();
  TColor Pixels(int x, int y);
  void SetPixels(int x, int y, TColor color);

  // Called before and after the canvas draws (a bitmap uses Changing to
  // drop its cached forms and Changed to signal its own change).
  std::function<void()> OnChanging;
  std::function<void()> OnChange;

protected:
  // Makes the DC when asked for the handle without one (a plain canvas has
  // none to make).
  virtual void CreateHandle() {}
  // Selects the tools into the DC and forgets them (before the DC goes).
  void DeselectTools();
  void RequireTools();
  void Changing();
  void Changed();

private:
  gdi::HDC FHandle = nullptr;
  TFont FFont;
  TBrush FBrush;
  TPen FPen;
  TCopyMode FCopyMode = cmSrcCopy;
  TPoint FPenPos;
  int FLockCount = 0;
  std::unique_ptr<struct TCanvasLock> FLock;
  gdi::HGDIOBJ FOldFont = nullptr, FOldBrush = nullptr, FOldPen = nullptr;
};

}  // namespace qb

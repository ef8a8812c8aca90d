/*
 * Draws rectangles, lines, pixels and stretched graphics on a GDI device context and manages the
 * font, brush and pen used for it. A tool builds its GDI handle when first asked and drops it when
 * a property that shapes it changes. The canvas hooks each tool's OnChange so that the tools leave
 * the DC before such a handle is deleted; RequireTools selects them again at a later drawing call
 * and keeps the DC's former objects for DeselectTools to put back. Drawing runs between Changing
 * and Changed, and Changing comes before the DC is fetched.
 */
#include "platform/vcl/Canvas.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/vcl/Graphics.h"

namespace qb {

// A negative value holds a system colour index in its low byte, so 0x80000005 asks GetSysColor for
// index 5. clNone and clDefault are tested first and give 0, which is black.
gdi::COLORREF ColorToRGB(TColor color) {
  if (color == clNone || color == clDefault) return 0;
  if (color < 0) return gdi::GetSysColor(color & 0xFF);
  return static_cast<gdi::COLORREF>(color) & 0xFFFFFF;
}

// Counts storage bits, so pf15bit gives 16. pfDevice is taken as 32, and 0 means the format has no
// fixed depth here.
int PixelFormatBits(TPixelFormat format) noexcept {
  switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pfDevice:
    case pf32bit: return 32;
    default: return 0;
  }
}

// ---------------------------------------------------------------- tools

TGraphicsObject::~TGraphicsObject() {
  // OnChange is not called here, so whoever selected the handle into a DC must have taken it out
  // already; TCanvas does so in its destructor.
  if (FHandle) gdi::DeleteObject(FHandle);
}

void TGraphicsObject::Changed() {
  // The canvas lets go of the old handle first, so it is never deleted
  // while a DC selects it.
  if (OnChange) OnChange();
  if (FHandle) {
    gdi::DeleteObject(FHandle);
    // Null makes the next HandleObject build a handle from the new properties and keeps the
    // destructor from deleting this one twice.
    FHandle = nullptr;
  }
}

gdi::HGDIOBJ TGraphicsObject::HandleObject() {
  if (!FHandle) FHandle = CreateHandleObject();
  return FHandle;
}

TFont::TFont() = default;

// Copies the properties but neither the handle nor OnChange, and signals one change for the whole
// set, even when nothing differs.
void TFont::Assign(const TFont& source) {
  if (&source == this) return;
  FName = source.FName;
  FHeight = source.FHeight;
  FStyle = source.FStyle;
  FColor = source.FColor;
  FCharset = source.FCharset;
  FPitch = source.FPitch;
  FPixelsPerInch = source.FPixelsPerInch;
  Changed();
}

void TFont::SetName(std::string_view name) {
  if (name.empty() || name == FName) return;
  FName = std::string(name);
  Changed();
}

void TFont::SetHeight(int height) {
  if (height == FHeight) return;
  FHeight = height;
  Changed();
}

// With the defaults, 11 * 72 / 96 = 8.25 rounds to 8. A positive (cell) height gives a negative
// size: 16 becomes -12.
int TFont::Size() const {
  return static_cast<int>(std::lround(-static_cast<double>(FHeight) * 72.0 / FPixelsPerInch));
}

// Stores an em height, hence the minus sign: 8 points at 96 per inch is 10.67, so the height
// becomes -11.
void TFont::SetSize(int points) {
  SetHeight(-static_cast<int>(std::lround(static_cast<double>(points) * FPixelsPerInch / 72.0)));
}

void TFont::SetStyle(TFontStyles style) {
  if (style == FStyle) return;
  FStyle = style;
  Changed();
}

void TFont::SetColor(TColor color) {
  if (color == FColor) return;
  FColor = color;
  if (OnChange) OnChange();  // the colour is not part of the font handle
}

void TFont::SetCharset(TFontCharset charset) {
  if (charset == FCharset) return;
  FCharset = charset;
  Changed();
}

void TFont::SetPitch(TFontPitch pitch) {
  if (pitch == FPitch) return;
  FPitch = pitch;
  Changed();
}

gdi::LOGFONTW TFont::LogFont() const {
  gdi::LOGFONTW lf{};
  lf.lfHeight = FHeight;
  lf.lfWeight = FStyle.Contains(fsBold) ? gdi::FW_BOLD : gdi::FW_NORMAL;
  lf.lfItalic = FStyle.Contains(fsItalic);
  lf.lfUnderline = FStyle.Contains(fsUnderline);
  lf.lfStrikeOut = FStyle.Contains(fsStrikeOut);
  lf.lfCharSet = FCharset;
  lf.lfOutPrecision = gdi::OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = gdi::CLIP_DEFAULT_PRECIS;
  lf.lfQuality = gdi::DEFAULT_QUALITY;
  lf.lfPitchAndFamily = FPitch == fpFixed ? gdi::FIXED_PITCH : FPitch == fpVariable ? gdi::VARIABLE_PITCH
                                                                                     : gdi::DEFAULT_PITCH;
  gdi::SetFaceName(lf, FName);
  return lf;
}

gdi::HGDIOBJ TFont::CreateHandleObject() const {
  const gdi::LOGFONTW lf = LogFont();
  return gdi::CreateFontIndirectW(&lf);
}

void TBrush::Assign(const TBrush& source) {
  if (&source == this) return;
  FColor = source.FColor;
  FStyle = source.FStyle;
  Changed();
}

void TBrush::SetColor(TColor color) {
  // The style is part of the test because setting the same colour on a clear brush must still turn
  // it solid.
  if (color == FColor && FStyle == bsSolid) return;
  FColor = color;
  FStyle = bsSolid;  // as on the platform, giving a colour makes the brush solid
  Changed();
}

void TBrush::SetStyle(TBrushStyle style) {
  if (style == FStyle) return;
  FStyle = style;
  Changed();
}

// Any style other than bsClear yields a solid brush of the current colour.
gdi::HGDIOBJ TBrush::CreateHandleObject() const {
  if (FStyle == bsClear) return gdi::GetStockObject(gdi::NULL_BRUSH);
  return gdi::CreateSolidBrush(ColorToRGB(FColor));
}

void TPen::Assign(const TPen& source) {
  if (&source == this) return;
  FColor = source.FColor;
  FWidth = source.FWidth;
  FStyle = source.FStyle;
  Changed();
}

void TPen::SetColor(TColor color) {
  if (color == FColor) return;
  FColor = color;
  Changed();
}

void TPen::SetWidth(int width) {
  // A width of 0 is accepted and kept; Rectangle and LineTo raise it to 1 when they draw.
  if (width == FWidth || width < 0) return;
  FWidth = width;
  Changed();
}

void TPen::SetStyle(TPenStyle style) {
  if (style == FStyle) return;
  FStyle = style;
  Changed();
}

gdi::HGDIOBJ TPen::CreateHandleObject() const {
  return gdi::CreatePen(FStyle == psClear ? 5 /* PS_NULL */ : 0 /* PS_SOLID */, FWidth, ColorToRGB(FColor));
}

// ---------------------------------------------------------------- class identity

bool TCanvasClassInfo::InheritsFrom(const TCanvasClassInfo* ancestor) const {
  // Compares addresses, so a class must have exactly one info object. The walk starts at this
  // class, which therefore inherits from itself; a null ancestor gives false.
  for (const TCanvasClassInfo* c = this; c; c = c->FParent)
    if (c == ancestor) return true;
  return false;
}

TCanvasClass TCanvas::StaticClass() noexcept {
  static const TCanvasClassInfo info("TCanvas", nullptr);
  return &info;
}

// ---------------------------------------------------------------- canvas

struct TCanvasLock {
  // Recursive, so a thread that holds the lock can take it again without blocking itself.
  std::recursive_mutex Mutex;
};

TCanvas::TCanvas() : FLock(std::make_unique<TCanvasLock>()) {
  FFont.OnChange = [this] { DeselectTools(); };
  FBrush.OnChange = [this] { DeselectTools(); };
  FPen.OnChange = [this] { DeselectTools(); };
}

TCanvas::~TCanvas() {
  // Must run while the tools still exist: their destructors, which follow this body, delete
  // handles that the DC may still have selected.
  DeselectTools();
  FFont.OnChange = nullptr;
  FBrush.OnChange = nullptr;
  FPen.OnChange = nullptr;
}

// Can still return null, since the base CreateHandle makes nothing; callers that need a DC have to
// allow for that.
gdi::HDC TCanvas::Handle() {
  if (!FHandle) CreateHandle();
  return FHandle;
}

void TCanvas::SetHandle(gdi::HDC dc) {
  if (dc == FHandle) return;
  // Done while FHandle still names the old DC, so that its own objects go back into it. The old DC
  // is not deleted, and the new one gets the tools at the next RequireTools.
  DeselectTools();
  FHandle = dc;
}

void TCanvas::Lock() {
  FLock->Mutex.lock();
  ++FLockCount;
}

// Call it from the thread that holds the lock, as the mutex requires. A call with no level held is
// ignored. The count drops before the mutex is released, because afterwards another thread may be
// changing it.
void TCanvas::Unlock() {
  if (FLockCount <= 0) return;
  --FLockCount;
  FLock->Mutex.unlock();
}

bool TCanvas::TryLock() {
  if (!FLock->Mutex.try_lock()) return false;
  ++FLockCount;
  return true;
}

// A non-null FOld field means that tool is selected now and names the object the DC held before.
// Without a DC there is nothing to restore, so the fields are just cleared.
void TCanvas::DeselectTools() {
  if (!FHandle) {
    FOldFont = FOldBrush = FOldPen = nullptr;
    return;
  }
  if (FOldFont) gdi::SelectObject(FHandle, FOldFont);
  if (FOldBrush) gdi::SelectObject(FHandle, FOldBrush);
  if (FOldPen) gdi::SelectObject(FHandle, FOldPen);
  FOldFont = FOldBrush = FOldPen = nullptr;
}

// Selects just the tools that are not in the DC yet; selecting one again would overwrite the saved
// original with the canvas's own handle. The colours and background mode belong to the DC rather
// than to a handle, so they are set on each call.
void TCanvas::RequireTools() {
  gdi::HDC dc = Handle();
  if (!dc) return;
  if (!FOldFont) FOldFont = gdi::SelectObject(dc, FFont.Handle());
  if (!FOldBrush) FOldBrush = gdi::SelectObject(dc, FBrush.Handle());
  if (!FOldPen) FOldPen = gdi::SelectObject(dc, FPen.Handle());
  gdi::SetTextColor(dc, ColorToRGB(FFont.Color()));
  gdi::SetBkColor(dc, ColorToRGB(FBrush.Color()));
  gdi::SetBkMode(dc, FBrush.Style() == bsClear ? gdi::TRANSPARENT : gdi::OPAQUE);
}

void TCanvas::Changing() {
  if (OnChanging) OnChanging();
}

void TCanvas::Changed() {
  if (OnChange) OnChange();
}

void TCanvas::FillRect(const TRect& rect) {
  // Tested before Changing, so a clear brush causes no notification and creates no DC.
  if (FBrush.Style() == bsClear) return;
  Changing();
  RequireTools();
  const gdi::RECT r = rect.ToRECT();
  gdi::FillRect(Handle(), &r, FBrush.Handle());
  Changed();
}

namespace {
void FillSolid(gdi::HDC dc, int l, int t, int r, int b, gdi::COLORREF colour) {
  // Lets callers pass empty or reversed strips, as Rectangle may for a degenerate frame.
  if (r <= l || b <= t) return;
  gdi::HBRUSH brush = gdi::CreateSolidBrush(colour);
  const gdi::RECT rc{l, t, r, b};
  gdi::FillRect(dc, &rc, brush);
  gdi::DeleteObject(brush);
}
}  // namespace

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  Changing();
  RequireTools();
  gdi::HDC dc = Handle();
  // A clear pen takes no room, so the fill reaches the full rectangle; any other pen is at least 1
  // wide.
  const int pw = FPen.Style() == psClear ? 0 : std::clamp(FPen.Width(), 1, 1 << 16);
  // Edges moved by the pen width saturate at the int range.
  auto in = [pw](int v, int direction) {
    return static_cast<int>(std::clamp<int64_t>(int64_t{v} + int64_t{direction} * pw, INT32_MIN, INT32_MAX));
  };
  if (FBrush.Style() != bsClear) {
    // For (0, 0)-(10, 8) and a pen of 2 the inside is (2, 2)-(8, 6), leaving four strips 2 wide
    // for the frame.
    const gdi::RECT inner{in(x1, 1), in(y1, 1), in(x2, -1), in(y2, -1)};
    if (inner.right > inner.left && inner.bottom > inner.top) gdi::FillRect(dc, &inner, FBrush.Handle());
  }
  if (pw > 0) {
    const gdi::COLORREF c = ColorToRGB(FPen.Color());
    // The min and max keep each strip within the rectangle when the pen is wider than it: with y
    // from 0 to 3 and a pen of 5, the top strip ends at 3, not 5. The strips overlap at the
    // corners, harmless in one solid colour.
    FillSolid(dc, x1, y1, x2, std::min(y2, in(y1, 1)), c);
    FillSolid(dc, x1, std::max(y1, in(y2, -1)), x2, y2, c);
    FillSolid(dc, x1, y1, std::min(x2, in(x1, 1)), y2, c);
    FillSolid(dc, std::max(x1, in(x2, -1)), y1, x2, y2, c);
  }
  Changed();
}

namespace {

// Clips the segment a-b to `box` (Liang-Barsky); false when nothing is left.
bool ClipSegment(double& ax, double& ay, double& bx, double& by, const TRect& box) {
  double t0 = 0, t1 = 1;
  const double dx = bx - ax, dy = by - ay;
  const double p[4] = {-dx, dx, -dy, dy};
  // A point at parameter t is inside edge i while t * p[i] <= q[i]. Negative p means the segment
  // enters across that edge and raises t0; positive means it leaves and lowers t1. With x from -10
  // to 10 and a box from 0 to 5, t0 becomes 0.5 and t1 0.75, which gives x from 0 to 5.
  const double q[4] = {ax - box.Left, box.Right - ax, ay - box.Top, box.Bottom - ay};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this edge: the segment is wholly on one side, and dividing by p would fail.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  const double x0 = ax + t0 * dx, y0 = ay + t0 * dy, x1 = ax + t1 * dx, y1 = ay + t1 * dy;
  ax = x0, ay = y0, bx = x1, by = y1;
  return true;
}

}  // namespace

// Paints with pixels or filled squares in the pen's colour instead of the selected pen, so
// RequireTools is not needed.
void TCanvas::LineTo(int x, int y) {
  Changing();
  gdi::HDC dc = Handle();
  if (FPen.Style() != psClear && dc) {
    const gdi::COLORREF c = ColorToRGB(FPen.Color());
    const int pw = std::clamp(FPen.Width(), 1, 1 << 16);
    const TRect clip = ClipRect();
    // Grown by the pen width, so that a square whose centre lies outside the clip box but which
    // overlaps it is still drawn.
    const TRect reach{clip.Left - pw, clip.Top - pw, clip.Right + pw, clip.Bottom + pw};
    int64_t x0 = FPenPos.X, y0 = FPenPos.Y, x1 = x, y1 = y;
    // Far-off ends are first brought near the drawable area, so that the
    // steps below stay few; lines that end near it are drawn exactly.
    constexpr int64_t kNear = 1 << 16;
    auto far = [&](int64_t px, int64_t py) {
      return px < reach.Left - kNear || px > reach.Right + kNear || py < reach.Top - kNear || py > reach.Bottom + kNear;
    };
    bool visible = true;
    if (far(x0, y0) || far(x1, y1)) {
      double ax = static_cast<double>(x0), ay = static_cast<double>(y0), bx = static_cast<double>(x1),
             by = static_cast<double>(y1);
      // The box extends 1024 past reach, so ends cut and rounded here lie outside the area where
      // points are drawn. An end already inside the box keeps its exact position.
      const TRect box{reach.Left - 1024, reach.Top - 1024, reach.Right + 1024, reach.Bottom + 1024};
      visible = ClipSegment(ax, ay, bx, by, box);
      x0 = std::llround(ax), y0 = std::llround(ay), x1 = std::llround(bx), y1 = std::llround(by);
    }
    // dy is held negative, so err sums both distances and the two step tests below mirror each
    // other.
    const int64_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t err = dx + dy;
    // Bresenham; each point is a pw x pw square centred on the line, drawn
    // when it can show.
    while (visible && (x0 != x1 || y0 != y1)) {
      if (x0 >= reach.Left && x0 < reach.Right && y0 >= reach.Top && y0 < reach.Bottom) {
        const int px = static_cast<int>(x0), py = static_cast<int>(y0);
        if (pw == 1)
          gdi::SetPixel(dc, px, py, c);
        else
          FillSolid(dc, px - pw / 2, py - pw / 2, px - pw / 2 + pw, py - pw / 2 + pw, c);
      }
      // Taken once so that both tests see the same error and a step can be diagonal. From (0, 0)
      // to (4, 2) err starts at 2 and the points are (0, 0), (1, 1), (2, 1) and (3, 2); the loop
      // stops on reaching (4, 2) without drawing it.
      const int64_t e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
  // Moves to the requested end, not the clipped one, even when nothing was drawn, so that the next
  // LineTo joins on correctly.
  FPenPos = TPoint{x, y};
  Changed();
}

void TCanvas::Draw(int x, int y, TGraphic& graphic) {
  if (graphic.Empty()) return;
  StretchDraw(Bounds(x, y, graphic.Width(), graphic.Height()), graphic);
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic) {
  if (graphic.Empty()) return;
  Changing();
  // Ensures that the DC, if one can be made, holds the current tools before the graphic draws
  // itself on this canvas.
  RequireTools();
  graphic.Draw(*this, rect);
  Changed();
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
  Changing();
  RequireTools();
  // Makes the source's DC if it is created on demand. The source is only read, so it gets no
  // Changing or Changed.
  source.RequireTools();
  gdi::StretchBlt(Handle(), dest.Left, dest.Top, dest.Width(), dest.Height(), source.Handle(), sourceRect.Left,
                  sourceRect.Top, sourceRect.Width(), sourceRect.Height(), FCopyMode);
  Changed();
}

TRect TCanvas::ClipRect() {
  // Starts empty, so the answer is an empty rectangle if GetClipBox fills nothing in.
  gdi::RECT r{0, 0, 0, 0};
  gdi::GetClipBox(Handle(), &r);
  return TRect{r.left, r.top, r.right, r.bottom};
}

TColor TCanvas::Pixels(int x, int y) {
  const gdi::COLORREF c = gdi::GetPixel(Handle(), x, y);
  // GetPixel reports CLR_INVALID for a point outside the clip region; callers see clNone. Passing
  // that to SetPixels would paint black, as ColorToRGB maps it to 0.
  return c == gdi::CLR_INVALID ? clNone : static_cast<TColor>(c);
}

void TCanvas::SetPixels(int x, int y, TColor color) {
  Changing();
  gdi::SetPixel(Handle(), x, y, ColorToRGB(color));
  Changed();
}

}  // namespace qb

// Placing and drawing pictures through DrawExt: where the stretch, aspect and
// centre options put a picture, which mask colour the options choose, that
// clipping leaves the canvas's clip as it found it, and that sizes and scales
// never overflow.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "FormatsTestUtil.h"
#include "formats/qbICOGraphics.h"

namespace qb::test {
namespace {

// A descriptor that records the rectangle and the call DrawExt ends in.
class TRecordingFormat : public TkqBitmapGraphicFormat {
public:
  std::string_view ClassName() const noexcept override { return "TRecordingFormat"; }
  void Draw(TCanvas&, TGraphic&, const TRect& Area, TkqGraphicQuality) const override {
    Placed = Area;
    Call = "Draw";
  }
  void DrawTransparent(TCanvas&, TGraphic&, const TRect& Area, TColor MaskColor,
                       TkqGraphicQuality) const override {
    // Nothing is painted. The rectangle is kept as DrawExt worked it out, which lets the tests
    // check placement without reading pixels.
    Placed = Area;
    Call = "DrawTransparent";
    Mask = MaskColor;
  }
  // Differs from the clLime that the mask test requests, so the recorded mask tells which of the
  // two colours was used.
  TColor GetTransparentColor(TGraphic&) const override { return clFuchsia; }
  // The drawing methods are const, so the fields they record into have to be mutable.
  mutable TRect Placed;
  mutable std::string Call;
  mutable TColor Mask = clNone;
};

TEST(DrawExt, PlacesThePictureByTheStretchAspectAndCentreOptions) {
  struct Row {
    int GW, GH;
    TRect Area;
    TkqGraphicDrawProps Props;
    double Scale;
    TRect Expected;
  };
  const TkqGraphicDrawProps fit{fgdStretch, fgdKeepAspectRatio};
  const TkqGraphicDrawProps fitCentred{fgdStretch, fgdKeepAspectRatio, fgdCenter};
  // With the aspect kept, the smaller of the two ratios wins: 100x50 in 200x200 gives min(2, 4) =
  // 2, so 200x100, and centring adds (200 - 100) / 2 = 50 to the top. Without fgdStretch the scale
  // applies and the picture may overhang: 300 wide centred in 100 starts at -100. An empty picture
  // must not divide by zero; it gets no width at the middle, 5.
  const Row rows[] = {
      {100, 50, Rect(0, 0, 200, 200), fitCentred, 1, Rect(0, 50, 200, 150)},
      {100, 50, Rect(0, 0, 200, 200), fit, 1, Rect(0, 0, 200, 100)},
      {50, 100, Rect(10, 10, 210, 110), fitCentred, 1, Rect(85, 10, 135, 110)},
      {100, 100, Rect(0, 0, 40, 40), fitCentred, 1, Rect(0, 0, 40, 40)},  // ties keep the height
      {100, 50, Rect(0, 0, 200, 200), {fgdStretch, fgdCenter}, 1, Rect(0, 0, 200, 200)},
      {300, 100, Rect(0, 0, 100, 100), {fgdCenter}, 1, Rect(-100, 0, 200, 100)},
      {300, 100, Rect(0, 0, 100, 100), {}, 0.5, Rect(0, 0, 150, 50)},
      {3, 3, Rect(0, 0, 10, 10), {}, 2.5, Rect(0, 0, 8, 8)},  // 7.5 rounds to even
      {0, 0, Rect(0, 0, 10, 10), fitCentred, 1, Rect(5, 0, 5, 10)},
  };
  TRecordingFormat format;
  // Four pixels square is enough for every row, because the recording format never touches the
  // canvas.
  auto target = MemoryTarget(4, 4, clWhite);
  for (const Row& r : rows) {
    TBitmap picture(r.GW, r.GH);
    format.DrawExt(TkqDrawGraphicExt{r.Props}, target->Canvas(), picture, r.Area, r.Scale, r.Scale);
    EXPECT_EQ(format.Placed, r.Expected) << r.GW << "x" << r.GH << " props " << int(r.Props.Bits);
  }
}

TEST(DrawExt, HugeScalesSaturateAndNaNScalesAreRefused) {
  TRecordingFormat format;
  auto target = MemoryTarget(4, 4, clWhite);
  TBitmap picture(1000, 1000);
  // 1000 * 1e300 is far outside int, and converting such a double directly would be undefined
  // behaviour, so the edges have to be limited to INT_MAX first.
  format.DrawExt(TkqDrawGraphicExt{}, target->Canvas(), picture, Rect(0, 0, 10, 10), 1e300, 1e300);
  EXPECT_EQ(format.Placed.Right, INT_MAX);
  EXPECT_EQ(format.Placed.Bottom, INT_MAX);
  // This area is 2^32 - 1 wide, which does not fit an int, so centring needs wider arithmetic. The
  // picture must still come out at its own width of 1000.
  format.DrawExt(TkqDrawGraphicExt{{fgdCenter}}, target->Canvas(), picture, Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX),
                 1, 1);
  EXPECT_EQ(format.Placed.Width(), 1000);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(format.DrawExt(TkqDrawGraphicExt{}, target->Canvas(), picture, Rect(0, 0, 10, 10), nan, 1),
               EArgumentException);
  // Infinity is refused like NaN, while a finite scale, however large, is accepted and saturates.
  EXPECT_THROW(format.DrawExt(TkqDrawGraphicExt{}, target->Canvas(), picture, Rect(0, 0, 10, 10), 1, INFINITY),
               EArgumentException);
}

TEST(DrawExt, TheOwnMaskColourWinsOverTheRequestedOne) {
  struct Row {
    TkqGraphicDrawProps Props;
    const char* Call;
    TColor Mask;
  };
  const Row rows[] = {
      {{fgdTransparent, fgdDefaultMaskColor}, "DrawTransparent", clFuchsia},
      {{fgdDefaultMaskColor}, "DrawTransparent", clFuchsia},
      {{fgdTransparent}, "DrawTransparent", clLime},
      {{}, "Draw", clNone},
  };
  TRecordingFormat format;
  auto target = MemoryTarget(4, 4, clWhite);
  TBitmap picture(2, 2);
  for (const Row& r : rows) {
    // Draw does not write Mask, so without this reset the last row would still see the clLime of
    // the row before it.
    format.Mask = clNone;
    format.DrawExt(TkqDrawGraphicExt{r.Props, clLime, gqDefault}, target->Canvas(), picture, Rect(0, 0, 2, 2), 1, 1);
    EXPECT_EQ(format.Call, r.Call);
    EXPECT_EQ(format.Mask, r.Mask);
  }
}

TEST(DrawExt, ClippingDrawsInsideTheAreaAndPutsBackTheClipItFound) {
  auto picture = FilledBitmap(20, 20, pf24bit, clRed);
  auto format = TkqBitmapGraphicFormat::StaticClass();
  const TkqDrawGraphicExt clipped{{fgdClip}};
  // No clip before: none after, so the whole canvas is drawable again.
  auto target = MemoryTarget(20, 20, clWhite);
  // At scale 2 the picture covers 40x40 pixels from (5, 5), but the area ends at 10. Pixel (12,
  // 12) would therefore be red if the clip did not hold.
  format->DrawExt(clipped, target->Canvas(), *picture, Rect(5, 5, 10, 10), 2, 2);
  EXPECT_EQ(target->RGB(7, 7), 0xFF0000u);
  EXPECT_EQ(target->RGB(12, 12), 0xFFFFFFu);  // outside the area: clipped
  // GetClipRgn answers 0 when the device has no clip region at all, which is stricter than finding
  // one as large as the canvas.
  EXPECT_EQ(gdi::GetClipRgn(target->Canvas().Handle(), gdi::CreateRectRgn(0, 0, 1, 1)), 0);
  target->Canvas().Brush().SetColor(clBlue);
  target->Canvas().FillRect(Rect(0, 0, 20, 20));
  EXPECT_EQ(target->RGB(19, 19), 0x0000FFu);

  // A clip before stays that clip.
  gdi::IntersectClipRect(target->Canvas().Handle(), 0, 0, 8, 8);
  // While drawing, the clip can be no more than the overlap, 4 to 8. Afterwards the box must start
  // at 0 again; a left edge of 4 would mean that the narrowed clip stayed behind.
  format->DrawExt(clipped, target->Canvas(), *picture, Rect(4, 4, 20, 20), 1, 1);
  gdi::RECT box{};
  gdi::GetClipBox(target->Canvas().Handle(), &box);
  EXPECT_EQ(box.right, 8);
  EXPECT_EQ(box.left, 0);
}

TEST(DrawExt, BlendedBitmapsNeedTheTransparentOption) {
  // Half-transparent red (premultiplied 128, alpha 128) over white.
  auto picture = Bitmap32(4, 4, afPremultiplied, 0, 0, 128, 128);
  auto format = TkqBitmapGraphicFormat::StaticClass();
  auto blended = MemoryTarget(4, 4, clWhite);
  format->DrawExt(TkqDrawGraphicExt{{fgdTransparent}}, blended->Canvas(), *picture, Rect(0, 0, 4, 4), 1, 1);
  // Red is 128 + 255 * 127 / 255 = 255, and green and blue are 0 + 127 = 0x7F. The distance of 2
  // leaves room for rounding in the blend.
  EXPECT_LE(ChannelDistance(blended->RGB(1, 1), 0xFF7F7F), 2);
  // On the printer-like device the blend fails and the alpha mask draws it:
  // opaque enough pixels show the picture, never a key colour.
  auto printed = PrinterTarget(4, 4, clWhite);
  auto opaque = Bitmap32(4, 4, afPremultiplied, 0, 0, 255, 255);
  for (TkqGraphicQuality q : {gqDefault, gqFast, gqHiQuality, gqPrint}) {
    // The target is shared by all four qualities, so it is painted white again each time;
    // otherwise red from an earlier pass could hide one that draws nothing.
    printed->Canvas().Brush().SetColor(clWhite);
    printed->Canvas().FillRect(Rect(0, 0, 4, 4));
    format->DrawExt(TkqDrawGraphicExt{{fgdTransparent}, clNone, q}, printed->Canvas(), *opaque, Rect(0, 0, 4, 4), 1,
                    1);
    EXPECT_EQ(printed->RGB(2, 2), 0xFF0000u) << int(q);
  }
  // Straight alpha is premultiplied on a copy before the blend.
  auto straight = Bitmap32(4, 4, afDefined, 0, 0, 255, 128);
  auto target = MemoryTarget(4, 4, clWhite);
  format->DrawExt(TkqDrawGraphicExt{{fgdTransparent}}, target->Canvas(), *straight, Rect(0, 0, 4, 4), 1, 1);
  EXPECT_LE(ChannelDistance(target->RGB(1, 1), 0xFF7F7F), 2);
  // Byte 2 of the pixel is red. It must still be 255 and not the premultiplied 128, because
  // drawing may not change the caller's picture.
  EXPECT_EQ(straight->ScanLine(0)[2], 255);
}

TEST(DrawExt, IconsAndJpegsGoThroughTheBaseWay) {
  TIcon icon;
  icon.Assign(*FilledBitmap(8, 8, pf24bit, clBlue));
  auto target = MemoryTarget(16, 16, clWhite);
  // The call goes through the registry, not a format chosen here. The 8x8 icon reaches pixel (15,
  // 15) only if the stretch to 16x16 is applied.
  GetGraphicFormats().DrawExt(TkqDrawGraphicExt{{fgdStretch}}, target->Canvas(), icon, Rect(0, 0, 16, 16), 1, 1);
  EXPECT_EQ(target->RGB(15, 15), 0x0000FFu);
}

}  // namespace
}  // namespace qb::test

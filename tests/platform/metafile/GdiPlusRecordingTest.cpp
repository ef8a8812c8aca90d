// GDI+ drawing on a metafile DC: recorded as a dual EMF+ metafile whose
// playback matches the same drawing made directly on pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/gdiplus/GdiPlusFlat.h"
#include "platform/metafile/MetafileTestUtil.h"
#include "support/TestSupport.h"

namespace qb::test {
namespace {

using namespace qb::gdiplus;

constexpr int kW = 160, kH = 120;

// The scene: opaque and translucent fills, a gradient, a dashed and a wide
// stroke, text, a stretched image and a clipped fill.
void DrawScene(GpGraphics* g) {
  GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
  GpSolidFill* red = nullptr;
  GdipCreateSolidFill(0xFFE00000, &red);
  GdipFillRectangle(g, red, 10, 10, 60, 40);
  GpSolidFill* blue = nullptr;
  GdipCreateSolidFill(0x800000FF, &blue);
  GdipFillEllipse(g, blue, 40, 20, 70, 50);
  const PointF a{90, 0}, b{150, 0};
  GpLineGradient* grad = nullptr;
  GdipCreateLineBrush(&a, &b, 0xFF00C000, 0xFFFFFF00, WrapModeTile, &grad);
  GdipFillRectangle(g, grad, 90, 60, 60, 30);
  GpPen* pen = nullptr;
  GdipCreatePen1(0xFF000000, 3, UnitPixel, &pen);
  GdipSetPenDashStyle(pen, DashStyleDash);
  GdipDrawLine(g, pen, 10, 100, 80, 70);
  GpPen* wide = nullptr;
  GdipCreatePen1(0xFF804000, 6, UnitPixel, &wide);
  GdipSetPenLineJoin(wide, LineJoinRound);
  const PointF zig[] = {{100, 10}, {120, 40}, {140, 10}, {155, 40}};
  GdipDrawLines(g, wide, zig, 4);
  GpFontFamily* family = nullptr;
  GdipGetGenericFontFamilySansSerif(&family);
  GpFont* font = nullptr;
  GdipCreateFont(family, 18, FontStyleBold, UnitPixel, &font);
  const RectF layout{10, 55, 0, 0};
  GpSolidFill* black = nullptr;
  GdipCreateSolidFill(0xFF000000, &black);
  GdipDrawString(g, u"Qb", -1, font, &layout, nullptr, black);
  uint32_t quad[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF};
  GpBitmap* img = nullptr;
  GdipCreateBitmapFromScan0(2, 2, 8, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(quad), &img);
  GdipSetInterpolationMode(g, InterpolationModeNearestNeighbor);
  GdipDrawImageRectI(g, img, 60, 80, 20, 20);
  GdipSetClipRect(g, 120, 92, 30, 26, CombineModeReplace);
  GdipFillEllipse(g, red, 110, 85, 50, 40);
  GdipResetClip(g);
  GdipDisposeImage(img);
  GdipDeleteBrush(black);
  GdipDeleteFont(font);
  GdipDeleteFontFamily(family);
  GdipDeletePen(wide);
  GdipDeletePen(pen);
  GdipDeleteBrush(grad);
  GdipDeleteBrush(blue);
  GdipDeleteBrush(red);
}

Pixels DrawDirect() {
  Pixels out;
  gdi::BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(gdi::BITMAPINFOHEADER), kW, -kH, 1, 32, gdi::BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  gdi::HBITMAP bmp = gdi::CreateDIBSection(nullptr, &bi, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* px = static_cast<uint32_t*>(bits);
  std::fill(px, px + kW * kH, 0xFFFFFFFFu);
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, bmp);
  GpGraphics* g = nullptr;
  GdipCreateFromHDC(dc, &g);
  DrawScene(g);
  GdipDeleteGraphics(g);
  out.Width = kW, out.Height = kH;
  out.Argb.assign(px, px + kW * kH);
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  gdi::DeleteObject(bmp);
  return out;
}

gdi::HENHMETAFILE Record() {
  // A frame of exactly kW x kH reference pixels (96 dpi).
  const gdi::RECT frame{0, 0, kW * 2540 / 96, kH * 2540 / 96};
  gdi::HDC dc = gdi::CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
  GpGraphics* g = nullptr;
  EXPECT_EQ(GdipCreateFromHDC(dc, &g), Ok);
  DrawScene(g);
  GdipDeleteGraphics(g);
  return gdi::CloseEnhMetaFile(dc);
}

TEST(MetafileGdiPlus, DrawingIsRecordedAsADualMetafile) {
  gdi::HENHMETAFILE emf = Record();
  ASSERT_TRUE(emf);
  std::vector<uint8_t> bytes(gdi::GetEnhMetaFileBits(emf, 0, nullptr));
  gdi::GetEnhMetaFileBits(emf, static_cast<gdi::UINT>(bytes.size()), bytes.data());
  metafile::EmfFacts facts;
  std::string error;
  ASSERT_TRUE(metafile::InspectEmf(bytes.data(), bytes.size(), facts, error)) << error;
  EXPECT_TRUE(facts.EmfPlus);
  EXPECT_TRUE(facts.EmfPlusDual);
  // EMF+ records and their GDI fallbacks.
  EXPECT_GE(facts.Counts["EmfPlusFillPath"], 4u);
  EXPECT_GE(facts.Counts["EmfPlusDrawPath"], 2u);
  EXPECT_GE(facts.Counts["EmfPlusGetDC"], 2u);
  EXPECT_EQ(facts.Counts["EmfPlusEndOfFile"], 1u);
  EXPECT_GE(facts.Counts["EMR_FILLPATH"], 5u);
  EXPECT_GE(facts.Counts["EMR_ALPHABLEND"], 2u);
  gdi::DeleteEnhMetaFile(emf);
}

TEST(MetafileGdiPlus, PlaybackMatchesTheDrawingOnPixels) {
  gdi::HENHMETAFILE emf = Record();
  ASSERT_TRUE(emf);
  metafile::PlaybackStats stats;
  const Pixels played = PlayToPixels(emf, kW, kH, &stats);
  const Pixels direct = DrawDirect();
  const std::filesystem::path out = ScratchDir("metafile_gdiplus");
  WritePng(played, out / "played.png");
  WritePng(direct, out / "direct.png");
  // The file itself, for looking at it with other programs.
  std::vector<uint8_t> bytes(gdi::GetEnhMetaFileBits(emf, 0, nullptr));
  gdi::GetEnhMetaFileBits(emf, static_cast<gdi::UINT>(bytes.size()), bytes.data());
  std::FILE* f = std::fopen((out / "scene.emf").c_str(), "wb");
  if (f) std::fwrite(bytes.data(), 1, bytes.size(), f), std::fclose(f);
  EXPECT_EQ(stats.Skipped, 0u);
  // Compared at full size: only anti-aliased edges may differ.
  EXPECT_LT(DifferingShare(played, direct, 40, kW), 0.03);
  struct Probe {
    int x, y;
    uint32_t rgb;
    int tolerance;
  };
  constexpr Probe kProbes[] = {
      {15, 15, 0xE00000, 2},   // opaque red
      {90, 45, 0x8080FF, 12},  // half blue over white
      {92, 75, 0x0BC200, 20},  // gradient start
      {135, 105, 0xE00000, 2}, // clipped ellipse inside the clip
      {115, 100, 0xFFFFFF, 2}, // ... and outside it
      {65, 85, 0xFF0000, 6},   // image quarter
      {5, 5, 0xFFFFFF, 0},
  };
  for (const Probe& p : kProbes) {
    const uint32_t c = Rgb(played.At(p.x, p.y));
    for (int s : {16, 8, 0})
      EXPECT_NEAR(static_cast<int>((c >> s) & 255), static_cast<int>((p.rgb >> s) & 255), p.tolerance)
          << "at " << p.x << "," << p.y << " got " << std::hex << c;
  }
  gdi::DeleteEnhMetaFile(emf);
}

}  // namespace
}  // namespace qb::test

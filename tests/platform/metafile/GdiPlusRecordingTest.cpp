// GDI+ drawing on a metafile DC: recorded as a dual EMF+ metafile whose
// playback matches the same drawing made directly on pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/gdi/Gdi.h"
#include "platform/gdiplus/GdiPlusFlat.h"
#include "platform/metafile/EnhMetaFile.h"
#include "platform/metafile/MetafileTestUtil.h"
#include "platform/vcl/PngCodec.h"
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

// The drawing made directly on a white 32-bit bitmap.
Pixels DrawDirect(const std::function<void(GpGraphics*)>& draw = DrawScene) {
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
  draw(g);
  GdipDeleteGraphics(g);
  out.Width = kW, out.Height = kH;
  out.Argb.assign(px, px + kW * kH);
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  gdi::DeleteObject(bmp);
  return out;
}

// The drawing recorded on a metafile DC.
gdi::HENHMETAFILE Record(const std::function<void(GpGraphics*)>& draw = DrawScene, bool emfPlusOnly = false) {
  // A frame of exactly kW x kH reference pixels (96 dpi).
  const gdi::RECT frame{0, 0, kW * 2540 / 96, kH * 2540 / 96};
  gdi::HDC dc = gdi::CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
  if (emfPlusOnly) EXPECT_TRUE(metafile::SetEmfPlusOnly(dc, true));
  GpGraphics* g = nullptr;
  EXPECT_EQ(GdipCreateFromHDC(dc, &g), Ok);
  draw(g);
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
  // The gradient fill and the image as EMF+ images, and no GDI drawing
  // left for EMF+ readers to play.
  EXPECT_EQ(facts.Counts["EmfPlusDrawImagePoints"], 2u);
  EXPECT_EQ(facts.Counts["EmfPlusGetDC"], 0u);
  EXPECT_EQ(facts.Counts["EmfPlusEndOfFile"], 1u);
  EXPECT_GE(facts.Counts["EMR_FILLPATH"], 4u);
  EXPECT_GE(facts.Counts["EMR_ALPHABLEND"], 3u);
  // The solid wide stroke is stroked by a GDI pen; the dashed one filled
  // as its outline.
  EXPECT_EQ(facts.Counts["EMR_EXTCREATEPEN"], 1u);
  EXPECT_EQ(facts.Counts["EMR_STROKEPATH"], 1u);
  gdi::DeleteEnhMetaFile(emf);
}

TEST(MetafileGdiPlus, AnEmfPlusOnlyRecordingHasNoFallbackAndPlaysLikeTheDualOne) {
  gdi::HENHMETAFILE dual = Record(), only = Record(DrawScene, true);
  ASSERT_TRUE(dual && only);
  std::vector<uint8_t> bytes(gdi::GetEnhMetaFileBits(only, 0, nullptr));
  gdi::GetEnhMetaFileBits(only, static_cast<gdi::UINT>(bytes.size()), bytes.data());
  metafile::EmfFacts facts;
  std::string error;
  ASSERT_TRUE(metafile::InspectEmf(bytes.data(), bytes.size(), facts, error)) << error;
  EXPECT_TRUE(facts.EmfPlus);
  EXPECT_FALSE(facts.EmfPlusDual);
  EXPECT_EQ(facts.Counts["EmfPlusDrawImagePoints"], 2u);
  EXPECT_GE(facts.Counts["EmfPlusFillPath"], 4u);
  for (const char* gdiDrawing : {"EMR_FILLPATH", "EMR_ALPHABLEND", "EMR_STROKEPATH", "EMR_EXTCREATEPEN"})
    EXPECT_EQ(facts.Counts[gdiDrawing], 0u) << gdiDrawing;
  EXPECT_LT(bytes.size(), gdi::GetEnhMetaFileBits(dual, 0, nullptr));
  metafile::PlaybackStats stats;
  const Pixels a = PlayToPixels(dual, kW, kH), b = PlayToPixels(only, kW, kH, &stats);
  EXPECT_TRUE(stats.UsedEmfPlus);
  EXPECT_EQ(DifferingShare(a, b, 0, kW), 0.0);
  gdi::DeleteEnhMetaFile(dual);
  gdi::DeleteEnhMetaFile(only);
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
  // Compared at full size: only anti-aliased edges may differ, also when
  // drawn from the GDI fallback records alone.
  EXPECT_LT(DifferingShare(played, direct, 40, kW), 0.03);
  EXPECT_LT(FallbackDifference(bytes, direct, out / "fallback.png"), 0.04);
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
      {69, 84, 0xFF0000, 6},   // ... up to its edge (nearest neighbour)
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

// The EMF+ records of a recording: type, flags and data of each.
struct PlusRecord {
  uint16_t Type, Flags;
  std::vector<uint8_t> Data;
};

std::vector<PlusRecord> EmfPlusRecords(const std::vector<uint8_t>& emf) {
  std::vector<PlusRecord> out;
  for (size_t off = 0; off + 8 <= emf.size();) {
    uint32_t type, size;
    std::memcpy(&type, emf.data() + off, 4);
    std::memcpy(&size, emf.data() + off + 4, 4);
    if (size < 8 || size > emf.size() - off) break;
    if (type == 70 && size >= 16 && std::memcmp(emf.data() + off + 12, "EMF+", 4) == 0) {
      uint32_t cb;
      std::memcpy(&cb, emf.data() + off + 8, 4);
      for (size_t p = off + 16, end = off + 12 + cb; p + 12 <= end;) {
        uint32_t head[3];
        std::memcpy(head, emf.data() + p, 12);
        if (head[1] < 12 || head[1] > end - p) break;
        out.push_back({static_cast<uint16_t>(head[0]), static_cast<uint16_t>(head[0] >> 16),
                       std::vector<uint8_t>(emf.data() + p + 12, emf.data() + p + 12 + head[2])});
        p += head[1];
      }
    }
    off += size;
  }
  return out;
}

uint32_t U32At(const std::vector<uint8_t>& d, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= d.size()) std::memcpy(&v, d.data() + at, 4);
  return v;
}

// A W x H image of distinct colours, with alpha falling along each row.
std::vector<uint32_t> ImagePixels(int w, int h) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[static_cast<size_t>(y) * w + x] = (static_cast<uint32_t>(255 - x * 200 / w) << 24) |
                                           static_cast<uint32_t>((x * 37 + y * 11) & 255) << 16 |
                                           static_cast<uint32_t>((x * 5 + y * 29) & 255) << 8 | ((x ^ y) & 255);
  return px;
}

TEST(MetafileGdiPlus, GradientStrokesAndRotatedImagesPlayBackAsDrawn) {
  // Both are rendered by the stand-in into a bitmap that the recording keeps.
  std::vector<uint32_t> src = ImagePixels(8, 8);
  GpBitmap* img = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(8, 8, 32, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(src.data()), &img), Ok);
  auto draw = [img](GpGraphics* g) {
    GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
    const PointF a{10, 0}, b{70, 0};
    GpLineGradient* grad = nullptr;
    GdipCreateLineBrush(&a, &b, 0xFFFF0000, 0xFF0000FF, WrapModeTile, &grad);
    GpPen* pen = nullptr;
    GdipCreatePen2(grad, 8, UnitPixel, &pen);
    GdipDrawRectangle(g, pen, 10, 10, 60, 60);
    const PointF corners[3] = {{110, 10}, {150, 40}, {80, 50}};
    GdipDrawImagePointsRect(g, img, corners, 3, 0, 0, 8, 8, UnitPixel, nullptr, nullptr, nullptr);
    GdipDeletePen(pen);
    GdipDeleteBrush(grad);
  };
  gdi::HENHMETAFILE emf = Record(draw);
  ASSERT_TRUE(emf);
  const Pixels played = PlayToPixels(emf, kW, kH);
  const Pixels direct = DrawDirect(draw);
  EXPECT_LT(DifferingShare(played, direct, 40, kW), 0.03);
  EXPECT_NE(Rgb(played.At(7, 40)), 0xFFFFFFu);    // the stroke's left side, outer half
  EXPECT_NE(Rgb(played.At(13, 40)), 0xFFFFFFu);   // ... and inner half
  EXPECT_NE(Rgb(played.At(115, 30)), 0xFFFFFFu);  // inside the rotated image
  gdi::DeleteEnhMetaFile(emf);
  GdipDisposeImage(img);
}

TEST(MetafileGdiPlus, ImagesAreRecordedAsCompressedEmfPlusImagesWithAGdiFallback) {
  // A small image, and one large enough for its object to be continued.
  const struct {
    int w, h;
    bool continued;
  } cases[] = {{6, 4, false}, {300, 200, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    std::vector<uint32_t> src = ImagePixels(c.w, c.h);
    GpBitmap* img = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(c.w, c.h, c.w * 4, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(src.data()), &img), Ok);
    auto draw = [img](GpGraphics* g) { GdipDrawImageRectI(g, img, 20, 10, 120, 80); };
    gdi::HENHMETAFILE emf = Record(draw);
    ASSERT_TRUE(emf);
    std::vector<uint8_t> bytes(gdi::GetEnhMetaFileBits(emf, 0, nullptr));
    gdi::GetEnhMetaFileBits(emf, static_cast<gdi::UINT>(bytes.size()), bytes.data());
    // The image object, whole or in parts that each give the total size.
    std::vector<uint8_t> object;
    int parts = 0;
    int drawn = 0;
    for (const PlusRecord& r : EmfPlusRecords(bytes)) {
      if (r.Type == 0x4008 && ((r.Flags >> 8) & 0x7F) == 5) {
        ++parts;
        if (r.Flags & 0x8000) {
          EXPECT_LE(r.Data.size(), 32768u + 4);
          object.insert(object.end(), r.Data.begin() + 4, r.Data.end());
        } else {
          object = r.Data;
        }
      }
      if (r.Type == 0x401B) {
        ++drawn;
        EXPECT_EQ(U32At(r.Data, 4), 2u);   // source in pixels
        EXPECT_EQ(U32At(r.Data, 24), 3u);  // three destination points
      }
    }
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(parts > 1, c.continued);
    // EmfPlusImage: version, bitmap; EmfPlusBitmap: size, stride, pixel
    // format, compressed; then a PNG of the image's straight pixels.
    ASSERT_GT(object.size(), 36u);
    EXPECT_EQ(U32At(object, 0) & 0xFFFFF000u, 0xDBC01000u);
    EXPECT_EQ(U32At(object, 4), 1u);
    EXPECT_EQ(U32At(object, 8), static_cast<uint32_t>(c.w));
    EXPECT_EQ(U32At(object, 12), static_cast<uint32_t>(c.h));
    EXPECT_EQ(U32At(object, 24), 1u);
    ASSERT_TRUE(IsPngSignature(object.data() + 28, object.size() - 28));
    const TPngData png = DecodePng(object.data() + 28, object.size() - 28);
    ASSERT_EQ(png.Header.Width, c.w);
    ASSERT_EQ(png.Header.ColorType, COLOR_RGBALPHA);
    for (int y = 0; y < c.h; y += std::max(1, c.h / 7))
      for (int x = 0; x < c.w; x += std::max(1, c.w / 7)) {
        const uint32_t want = src[static_cast<size_t>(y) * c.w + x];
        const uint8_t* p = png.Image.Row(y) + 3 * x;
        const uint32_t got = (uint32_t{png.Alpha[static_cast<size_t>(y) * c.w + x]} << 24) | (p[2] << 16) |
                             (p[1] << 8) | p[0];
        EXPECT_EQ(got >> 24, want >> 24);
        for (int s : {16, 8, 0})  // through premultiplied pixels and back
          EXPECT_NEAR(int((got >> s) & 255), int((want >> s) & 255), 510 / std::max(1u, want >> 24) + 1)
              << x << "," << y;
      }
    // The GDI fallback, and the bounds of the picture in device pixels (the
    // image's edges fall in the middle of pixels 20 and 140, pixel centres
    // being at whole coordinates).
    metafile::EmfFacts facts;
    std::string error;
    ASSERT_TRUE(metafile::InspectEmf(bytes.data(), bytes.size(), facts, error)) << error;
    EXPECT_EQ(facts.Counts["EMR_ALPHABLEND"], 1u);
    EXPECT_EQ(facts.Header.rclBounds.left, 20);
    EXPECT_EQ(facts.Header.rclBounds.top, 10);
    EXPECT_EQ(facts.Header.rclBounds.right, 140);
    EXPECT_EQ(facts.Header.rclBounds.bottom, 90);
    // Played from the EMF+ image: as the image drawn on pixels.
    metafile::PlaybackStats stats;
    const Pixels played = PlayToPixels(emf, kW, kH, &stats);
    EXPECT_EQ(stats.Skipped, 0u);
    EXPECT_EQ(Rgb(played.At(5, 5)), 0xFFFFFFu);
    EXPECT_LT(DifferingShare(played, DrawDirect(draw), 40, kW), 0.03);
    gdi::DeleteEnhMetaFile(emf);
    GdipDisposeImage(img);
  }
}

}  // namespace
}  // namespace qb::test

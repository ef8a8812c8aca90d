// An SVG document drawn onto a metafile canvas is recorded as a dual EMF+
// picture whose playback matches the document drawn on a bitmap.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/metafile/MetafileTestUtil.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Metafile.h"
#include "support/TestSupport.h"
#include "svg/document/qbSVGGraphic.h"

namespace qb::test {
namespace {

constexpr const char* kSvg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="120">
  <defs><linearGradient id="g"><stop offset="0" stop-color="#0a0"/><stop offset="1" stop-color="#ff0"/></linearGradient></defs>
  <rect x="10" y="10" width="80" height="60" fill="#c00"/>
  <circle cx="90" cy="60" r="40" fill="blue" fill-opacity="0.5"/>
  <rect x="120" y="20" width="70" height="40" fill="url(#g)"/>
  <path d="M 20 100 C 60 70 100 130 180 90" fill="none" stroke="black" stroke-width="4" stroke-dasharray="10 5"/>
</svg>)svg";

constexpr int kW = 200, kH = 120;

Pixels FromBitmap(TBitmap& b) {
  Pixels p;
  p.Width = b.Width(), p.Height = b.Height();
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x) {
      uint32_t v;
      std::memcpy(&v, b.ScanLine(y) + 4 * x, 4);
      p.Argb.push_back(v | 0xFF000000u);
    }
  return p;
}

TEST(MetafileSvg, DocumentRecordedOnAMetafileCanvasPlaysBackLikeTheDocument) {
  TkqSVGGraphic svg;
  svg.LoadFromText(kSvg);
  ASSERT_FALSE(svg.Empty());
  // Drawn directly on a white 32-bit bitmap.
  TBitmap direct(kW, kH);
  direct.SetPixelFormat(pf32bit);
  direct.Canvas().Brush().SetColor(clWhite);
  direct.Canvas().FillRect(TRect{0, 0, kW, kH});
  svg.DrawToSize(direct.Canvas(), TRect{0, 0, kW, kH});
  // Recorded, then played into the same size.
  TMetafile mf;
  mf.SetWidth(kW);
  mf.SetHeight(kH);
  {
    TMetafileCanvas canvas(mf, nullptr);
    svg.DrawToSize(canvas, TRect{0, 0, kW, kH});
  }
  ASSERT_FALSE(mf.Empty());
  std::vector<uint8_t> bytes(gdi::GetEnhMetaFileBits(mf.Handle(), 0, nullptr));
  gdi::GetEnhMetaFileBits(mf.Handle(), static_cast<gdi::UINT>(bytes.size()), bytes.data());
  metafile::EmfFacts facts;
  std::string error;
  ASSERT_TRUE(metafile::InspectEmf(bytes.data(), bytes.size(), facts, error)) << error;
  EXPECT_TRUE(facts.EmfPlusDual);
  metafile::PlaybackStats stats;
  const Pixels played = PlayToPixels(mf.Handle(), kW, kH, &stats);
  const Pixels drawn = FromBitmap(direct);
  const std::filesystem::path out = ScratchDir("metafile_svg");
  WritePng(played, out / "played.png");
  WritePng(drawn, out / "direct.png");
  mf.SaveToFile((out / "svg.emf").string());  // for looking at it with other programs
  EXPECT_EQ(stats.Skipped, 0u);
  EXPECT_LT(DifferingShare(played, drawn, 40, kW), 0.03);
  // The same through the GDI fallback alone (a reader without EMF+):
  // the recorded file with its EMF+ comments turned into plain ones.
  EXPECT_LT(FallbackDifference(bytes, drawn, out / "fallback.png"), 0.03);
}

}  // namespace
}  // namespace qb::test

// `qbgfx convert` through the format registry: the output format from OUT's
// extension, JPEG quality, refusal of formats the registry cannot convert
// into, SVG recorded as a dual EMF+ picture and into WMF as a placeable WMF;
// and `render`'s drawing qualities and --transparent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "QbgfxProcess.h"
#include "platform/metafile/EnhMetaFile.h"
#include "platform/vcl/JpegImage.h"
#include "platform/vcl/PngImage.h"
#include "support/TestSupport.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::RunQbgfx;

TEST(QbgfxConvert, ConvertsIntoTheFormatOfTheExtensionAndRefusesWhatTheRegistryCannot) {
  const fs::path dir = test::ScratchDir("qbgfx-convert");
  // A 4 x 2 PNG with alpha as the source.
  TPngImage source;
  source.CreateBlank(COLOR_RGBALPHA, 8, 4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      source.Scanline(y)[3 * x + 2] = 255;
      source.AlphaScanline(y)[x] = x < 2 ? 255 : 0;
    }
  const std::string in = (dir / "in.png").string();
  source.SaveToFile(in);

  const std::string jpg = (dir / "out.jpg").string();
  ASSERT_EQ(RunQbgfx({"convert", in, jpg, "--quality", "70"}).Status, 0);
  TJPEGImage jpeg;
  jpeg.LoadFromFile(jpg);
  EXPECT_EQ(jpeg.Width(), 4);

  const std::string png = (dir / "out.png").string();
  ASSERT_EQ(RunQbgfx({"convert", jpg, png}).Status, 0);
  TPngImage back;
  back.LoadFromFile(png);
  EXPECT_EQ(back.Height(), 2);

  const std::string copy = (dir / "alpha.png").string();
  ASSERT_EQ(RunQbgfx({"convert", in, copy}).Status, 0);
  TPngImage alpha;
  alpha.LoadFromFile(copy);
  EXPECT_EQ(alpha.PixelARGB(0, 0), 0xFFFF0000u);
  EXPECT_EQ(alpha.PixelARGB(3, 1) >> 24, 0u);

  const test::ProcessResult gif = RunQbgfx({"convert", in, (dir / "out.gif").string()});
  EXPECT_EQ(gif.Status, 2);
  EXPECT_NE(gif.Err.find("cannot convert into GIF"), std::string::npos) << gif.Err;
  EXPECT_FALSE(fs::exists(dir / "out.gif"));
  EXPECT_EQ(RunQbgfx({"convert", in, (dir / "out.xyz").string()}).Status, 2);
}

TEST(QbgfxConvert, SvgIsRecordedAsADualEmfPlusPictureAtItsSize) {
  const fs::path dir = test::ScratchDir("qbgfx-convert-svg");
  // 150 x 60 pixels: a solid and a gradient fill, a dashed stroke.
  const std::string in = (dir / "in.svg").string();
  std::ofstream(in) << R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="150" height="60">
    <linearGradient id="g"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient>
    <rect x="5" y="5" width="60" height="50" fill="green"/>
    <rect x="80" y="5" width="60" height="50" fill="url(#g)"/>
    <path d="M 5 58 H 145" stroke="black" stroke-dasharray="4 2"/></svg>)svg";
  const std::string emf = (dir / "out.emf").string();
  ASSERT_EQ(RunQbgfx({"convert", in, emf}).Status, 0);
  std::ifstream f(emf, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  metafile::EmfFacts facts;
  std::string error;
  ASSERT_TRUE(metafile::InspectEmf(bytes.data(), bytes.size(), facts, error)) << error;
  EXPECT_TRUE(facts.EmfPlusDual);
  // Vector EMF+ records for the solid fill and the stroke, an EMF+ image
  // for the gradient, the GDI fallback of each: the fewest of each kind.
  constexpr std::pair<const char*, size_t> kRecords[] = {{"EmfPlusFillPath", 1}, {"EmfPlusDrawPath", 1},
                                                         {"EmfPlusDrawImagePoints", 1}, {"EMR_FILLPATH", 2},
                                                         {"EMR_ALPHABLEND", 1}};
  for (const auto& [name, fewest] : kRecords) EXPECT_GE(facts.Counts[name], fewest) << name;
  // Framed and bounded at the document's size at 96 dpi.
  const auto& h = facts.Header;
  EXPECT_NEAR(h.rclFrame.right - h.rclFrame.left, 150 * 2540 / 96, 2);
  EXPECT_NEAR(h.rclFrame.bottom - h.rclFrame.top, 60 * 2540 / 96, 2);
  EXPECT_GE(h.rclBounds.left, 4);
  EXPECT_LE(h.rclBounds.right, 150);
  EXPECT_LE(h.rclBounds.bottom, 60);
  const test::ProcessResult info = RunQbgfx({"info", "--json", emf});
  EXPECT_NE(info.Out.find(R"("emfPlus":"dual")"), std::string::npos) << info.Out;
  // Played back at its size: the drawing where it was.
  const std::string png = (dir / "out.png").string();
  ASSERT_EQ(RunQbgfx({"render", emf, png, "-b", "white"}).Status, 0);
  TPngImage played;
  played.LoadFromFile(png);
  EXPECT_EQ(played.Width(), 150);
  EXPECT_EQ(played.Height(), 60);
  EXPECT_EQ(played.PixelARGB(30, 30), 0xFF008000u);
  EXPECT_GT((played.PixelARGB(85, 30) >> 16) & 255, 200u);   // the gradient's red end
  EXPECT_GT(played.PixelARGB(135, 30) & 255, 200u);          // ... and its blue end
  EXPECT_EQ(played.PixelARGB(75, 30), 0xFFFFFFFFu);

  // Into WMF: the registry's conversion, a placeable WMF of the rendering.
  const std::string wmf = (dir / "out.wmf").string();
  ASSERT_EQ(RunQbgfx({"convert", in, wmf}).Status, 0);
  const test::ProcessResult winfo = RunQbgfx({"info", "--json", wmf});
  EXPECT_NE(winfo.Out.find(R"("format":"WMF")"), std::string::npos) << winfo.Out;
}

TEST(QbgfxRenderThroughDrawExt, DrawsAtTheDrawingQualitiesWithTransparency) {
  const fs::path dir = test::ScratchDir("qbgfx-render-qualities");
  TPngImage source;
  source.CreateBlank(COLOR_RGBALPHA, 8, 8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      source.Scanline(y)[3 * x + 1] = 255;
      source.AlphaScanline(y)[x] = x < 4 ? 255 : 0;
    }
  const std::string in = (dir / "in.png").string();
  source.SaveToFile(in);
  for (const char* q : {"default", "fast", "high", "print"}) {
    const std::string out = (dir / (std::string(q) + ".png")).string();
    ASSERT_EQ(RunQbgfx({"render", in, out, "--quality", q, "--transparent", "--width", "16", "--height", "8",
                        "--keep-aspect", "--center"})
                  .Status,
              0)
        << q;
    TPngImage drawn;
    drawn.LoadFromFile(out);
    ASSERT_EQ(drawn.Width(), 16);
    EXPECT_EQ(drawn.PixelARGB(1, 4) >> 24, 0u) << q;           // left of the centred picture
    EXPECT_EQ(drawn.PixelARGB(5, 4), 0xFF00FF00u) << q;        // its opaque half
    EXPECT_EQ(drawn.PixelARGB(10, 4) >> 24, 0u) << q;          // its clear half
  }
  EXPECT_EQ(RunQbgfx({"render", in, (dir / "x.png").string(), "--quality", "best"}).Status, 2);
}

}  // namespace
}  // namespace qb

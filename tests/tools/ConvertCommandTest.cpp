// `qbgfx convert` through the format registry: the output format from OUT's
// extension, JPEG quality, refusal of formats the registry cannot convert
// into; and `render`'s drawing qualities and --transparent.
#include <gtest/gtest.h>

#include <filesystem>

#include "QbgfxProcess.h"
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

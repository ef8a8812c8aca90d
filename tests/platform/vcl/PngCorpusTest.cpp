// PngSuite through TPngImage: every file decodes with the header the manifest
// gives or fails with libpng's error, pictures that PngSuite stores in several
// ways (interlaced or not, zlib levels, IDAT splits) decode to the same pixels,
// transparency chunks give the documented alpha, and saving keeps everything.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "CorpusTable.h"
#include "platform/vcl/PngImage.h"

namespace qb::test {
namespace {

// Straight ARGB of every pixel.
std::vector<uint32_t> Pixels(const TPngImage& png) {
  std::vector<uint32_t> out;
  for (int y = 0; y < png.Height(); ++y)
    for (int x = 0; x < png.Width(); ++x) out.push_back(png.PixelARGB(x, y));
  return out;
}

std::filesystem::path Suite(const std::string& name) { return CorpusDir() / "png/pngsuite" / name; }

TEST(PngCorpus, EveryFileDecodesWithItsHeaderOrFailsWithLibpngsError) {
  QB_REQUIRE_CORPUS(dir, "png/pngsuite");
  const auto rows = ReadManifest("png/manifest.tsv");
  ASSERT_EQ(rows.size(), 176u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.at("path"));
    TPngImage png;
    if (row.at("expected") == "must_fail") {
      const std::string libpng = row.at("libpng_1.6.39_result").substr(6);  // after "FAIL: "
      try {
        LoadGraphic(CorpusDir() / row.at("path"), png);
        ADD_FAILURE() << "decoded";
      } catch (const EPNGError& e) {
        EXPECT_EQ(e.Message(), "Invalid PNG image: " + libpng);
      }
      EXPECT_TRUE(png.Empty());
      continue;
    }
    ASSERT_NO_THROW(LoadGraphic(CorpusDir() / row.at("path"), png));
    EXPECT_EQ(png.Width(), std::stoi(row.at("width")));
    EXPECT_EQ(png.Height(), std::stoi(row.at("height")));
    EXPECT_EQ(png.BitDepth(), std::stoi(row.at("bit_depth")));
    EXPECT_EQ(png.ColorType(), std::stoi(row.at("colour_type")));
    EXPECT_EQ(png.Header().InterlaceMethod, row.at("interlace") == "adam7" ? 1 : 0);
    const bool alphaType = png.ColorType() == COLOR_GRAYSCALEALPHA || png.ColorType() == COLOR_RGBALPHA;
    EXPECT_EQ(png.AlphaScanline(0) != nullptr, alphaType);
    EXPECT_EQ(png.TransparencyMode() != ptmNone, alphaType || row.at("ancillary_chunks").find("tRNS") != std::string::npos);
  }
}

TEST(PngCorpus, OnePictureStoredSeveralWaysDecodesToTheSamePixels) {
  QB_REQUIRE_CORPUS(dir, "png/pngsuite");
  // Interlaced against plain, for every basic format and odd size.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const char* f : {"0g01", "0g02", "0g04", "0g08", "0g16", "2c08", "2c16", "3p01", "3p02", "3p04", "3p08",
                        "4a08", "4a16", "6a08", "6a16"})
    pairs.emplace_back(std::string("basi") + f + ".png", std::string("basn") + f + ".png");
  // zlib compression levels and IDAT splits.
  for (const char* f : {"z03n2c08.png", "z06n2c08.png", "z09n2c08.png"}) pairs.emplace_back(f, "z00n2c08.png");
  for (const char* t : {"0g16", "2c16"})
    for (const char* o : {"oi2n", "oi4n", "oi9n"})
      pairs.emplace_back(std::string(o) + t + ".png", std::string("oi1n") + t + ".png");
  int compared = 0;
  for (const auto& [a, b] : pairs) {
    if (b.empty()) continue;
    SCOPED_TRACE(a + " vs " + b);
    TPngImage pa, pb;
    LoadGraphic(Suite(a), pa);
    LoadGraphic(Suite(b), pb);
    EXPECT_EQ(Pixels(pa), Pixels(pb));
    ++compared;
  }
  // Odd sizes: the interlaced and plain files of each size agree.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != 12 || name[0] != 's' || name[3] != 'i') continue;
    std::string plain = name;
    plain[3] = 'n';
    SCOPED_TRACE(name);
    TPngImage pa, pb;
    LoadGraphic(entry.path(), pa);
    LoadGraphic(Suite(plain), pb);
    EXPECT_EQ(Pixels(pa), Pixels(pb));
    ++compared;
  }
  EXPECT_GE(compared, 15 + 3 + 6 + 18);
}

TEST(PngCorpus, TransparencyChunksGiveTheDocumentedAlpha) {
  QB_REQUIRE_CORPUS(dir, "png/pngsuite");
  // Palette alpha of three levels.
  TPngImage tm3;
  LoadGraphic(Suite("tm3n3p02.png"), tm3);
  EXPECT_EQ(tm3.TransparencyMode(), ptmPartial);
  std::map<int, int> levels;
  for (uint32_t p : Pixels(tm3)) ++levels[static_cast<int>(p >> 24)];
  EXPECT_TRUE(levels.count(0) && levels.count(85) && levels.count(170)) << levels.size();
  // One transparent colour: white in tbrn2c08, palette entry 0 in tbbn3p08.
  const struct {
    const char* file;
    TColor colour;
  } keyed[] = {{"tbrn2c08.png", clWhite}, {"tbwn0g16.png", clWhite}, {"tbbn0g04.png", 0x00FFFFFF}};
  for (const auto& k : keyed) {
    SCOPED_TRACE(k.file);
    TPngImage png;
    LoadGraphic(Suite(k.file), png);
    EXPECT_EQ(png.TransparencyMode(), ptmBit);
    EXPECT_EQ(png.TransparentColor(), k.colour);
    int transparent = 0;
    for (uint32_t p : Pixels(png)) {
      if ((p >> 24) == 0) ++transparent;
      else EXPECT_EQ(p >> 24, 255u);
    }
    EXPECT_GT(transparent, 0);
  }
  TPngImage tp0;
  LoadGraphic(Suite("tp0n2c08.png"), tp0);
  EXPECT_EQ(tp0.TransparencyMode(), ptmNone);
  EXPECT_EQ(tp0.TransparentColor(), clNone);
}

TEST(PngCorpus, GoodFilesRoundTripThroughSaveAndLoad) {
  QB_REQUIRE_CORPUS(dir, "png/pngsuite");
  for (const auto& row : ReadManifest("png/manifest.tsv")) {
    if (row.at("expected") != "decodes") continue;
    SCOPED_TRACE(row.at("path"));
    TPngImage original;
    LoadGraphic(CorpusDir() / row.at("path"), original);
    TMemoryStream saved;
    original.SaveToStream(saved);
    saved.SetPosition(0);
    TPngImage reloaded;
    reloaded.LoadFromStream(saved);
    EXPECT_EQ(reloaded.ColorType(), original.ColorType());
    EXPECT_EQ(reloaded.BitDepth(), original.BitDepth());
    EXPECT_EQ(Pixels(reloaded), Pixels(original));
    EXPECT_EQ(reloaded.TransparencyChunk(), original.TransparencyChunk());
    // 16-bit samples keep their low bytes: a second save gives the same bytes.
    TMemoryStream again;
    reloaded.SaveToStream(again);
    ASSERT_EQ(again.Size(), saved.Size());
    EXPECT_EQ(std::memcmp(again.Memory(), saved.Memory(), static_cast<size_t>(saved.Size())), 0);
  }
}

}  // namespace
}  // namespace qb::test

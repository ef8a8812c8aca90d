// Every file of the BMP suite decodes or fails as its manifest says, decoded
// pixels match bmpsuite's reference renderings, and good files survive a
// save and load unchanged.
#include <gtest/gtest.h>

#include <sstream>

#include "CorpusTable.h"
#include "platform/vcl/Bitmap.h"

namespace qb::test {
namespace {

std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

// Decodes a file through TBitmap; answers the error message when it fails.
bool LoadBitmap(const std::filesystem::path& path, TBitmap& bitmap, std::string& error) {
  try {
    LoadGraphic(path, bitmap);
    return true;
  } catch (const EInvalidGraphic& e) {
    error = e.Message();
    return false;
  }
}

// The smallest difference to any of the listed PNG references (-1 when none
// is a PNG of the same size).
int BestReferenceDifference(const TDibImage& decoded, const std::string& references) {
  int best = -1;
  for (const auto& ref : SplitCommas(references)) {
    if (ref.size() < 4 || ref.substr(ref.size() - 4) != ".png") continue;
    const TDibImage expected = LoadReferencePng(CorpusDir() / ref);
    const int d = MaxChannelDifference(decoded, expected, true);
    if (d >= 0 && (best < 0 || d < best)) best = d;
  }
  return best;
}

TEST(BitmapCorpus, EveryFileDecodesOrFailsAsTheManifestSays) {
  QB_REQUIRE_CORPUS(dir, "bmp");
  const auto rows = ReadManifest("bmp/manifest.tsv");
  ASSERT_GT(rows.size(), 80u);
  int decoded = 0, refused = 0;
  for (const auto& row : rows) {
    const std::string& file = row.at("path");
    const std::string& expected = row.at("expected");
    SCOPED_TRACE(file);
    TBitmap bitmap;
    std::string error;
    const bool ok = LoadBitmap(CorpusDir() / file, bitmap, error);
    if (expected == "must_fail") {
      EXPECT_FALSE(ok);
    } else if (expected == "decodes") {
      EXPECT_TRUE(ok) << error;
    }
    if (!ok) {
      ++refused;
      EXPECT_EQ(error.rfind("Invalid bitmap: ", 0), 0u) << error;
      EXPECT_GT(error.size(), 18u);
      continue;
    }
    ++decoded;
    const std::string& refs = row.at("reference");
    if (refs == "-") continue;
    // Undefined RLE pixels are palette colour 0; bmpsuite's "-0" rendering.
    std::string chosen = refs;
    for (const auto& r : SplitCommas(refs))
      if (r.find("-0.png") != std::string::npos) chosen = r;
    // Its pixels are right only after applying its ICC profile, which
    // bitmaps do not do.
    if (file == "bmp/q/rgb24prof2.bmp") continue;
    const int diff = BestReferenceDifference(ToBGRA32(bitmap.ToDib()), chosen);
    if (diff < 0 && refs.find(".png") == std::string::npos) continue;  // a JPEG reference only
    EXPECT_GE(diff, 0) << "no reference of the decoded size";
    EXPECT_LE(diff, 1) << "pixels differ from " << chosen;
  }
  EXPECT_GE(decoded, 27 + 30);
  EXPECT_GE(refused, 11);
}

TEST(BitmapCorpus, GoodFilesRoundTripThroughSaveAndLoad) {
  QB_REQUIRE_CORPUS(dir, "bmp/g");
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    TBitmap original;
    std::string error;
    ASSERT_TRUE(LoadBitmap(entry.path(), original, error)) << error;
    TMemoryStream saved;
    original.SaveToStream(saved);
    saved.SetPosition(0);
    TBitmap reloaded;
    reloaded.LoadFromStream(saved);
    EXPECT_EQ(reloaded.PixelFormat(), original.PixelFormat());
    EXPECT_EQ(MaxChannelDifference(ToBGRA32(reloaded.ToDib()), ToBGRA32(original.ToDib()), true), 0);
    EXPECT_EQ(saved.Position(), saved.Size());
  }
}

TEST(BitmapCorpus, HugeDimensionsAreRefusedBeforeAllocating) {
  QB_REQUIRE_CORPUS(dir, "bmp/b");
  TBitmap bitmap;
  std::string error;
  ASSERT_FALSE(LoadBitmap(dir / "reallybig.bmp", bitmap, error));
  EXPECT_NE(error.find("pixel memory limit"), std::string::npos) << error;
  EXPECT_TRUE(bitmap.Empty());
}

}  // namespace
}  // namespace qb::test

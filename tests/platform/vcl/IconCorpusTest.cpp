// The ICO corpus through TIcon: files decode or fail as the manifest says,
// the entry shown for a size is the one Windows picks, decoded entries match
// the reference renderings (alpha included), and saving keeps the file.
#include <gtest/gtest.h>

#include "CorpusTable.h"
#include "platform/vcl/Icon.h"

namespace qb::test {
namespace {

TEST(IconCorpus, EveryFileDecodesOrFailsAsTheManifestSays) {
  QB_REQUIRE_CORPUS(dir, "ico");
  const auto rows = ReadManifest("ico/manifest.tsv");
  ASSERT_EQ(rows.size(), 15u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.at("path"));
    const std::string& expected = row.at("expected");
    TIcon icon;
    bool ok = true;
    try {
      LoadGraphic(CorpusDir() / row.at("path"), icon);
    } catch (const EInvalidGraphic& e) {
      ok = false;
      EXPECT_EQ(e.Message().rfind("Invalid ", 0), 0u) << e.Message();
    }
    if (expected == "must_fail") {
      EXPECT_FALSE(ok);
    } else if (expected == "decodes" || expected == "decodes_lenient") {
      EXPECT_TRUE(ok);
    }
    if (!ok) {
      EXPECT_TRUE(icon.Empty());
      continue;
    }
    EXPECT_GT(icon.Width(), 0);
    const std::string& ref = row.at("reference");
    if (ref == "-") continue;
    // The references show the largest, deepest entry: ask for its size.
    int w = 0, h = 0;
    for (const auto& e : icon.Entries())
      if (e.Width * e.Height > w * h) w = e.Width, h = e.Height;
    icon.SetSize(w, h);
    EXPECT_EQ(MaxChannelDifference(icon.Image(), LoadReferencePng(CorpusDir() / ref), true), 0);
  }
}

TEST(IconCorpus, TheEntryShownIsTheOneWindowsPicksForTheSize) {
  QB_REQUIRE_CORPUS(dir, "ico");
  const struct {
    const char* file;
    int size;
    int entry;
  } cases[] = {
      {"image-rs/multiple_entries_with_different_bit_depth.ico", 0, 6},  // 32 x 32, 32 bits beats 4 and 8
      {"image-rs/multiple_entries_with_different_bit_depth.ico", 16, 8},
      {"image-rs/multiple_entries_with_different_bit_depth.ico", 48, 5},
      {"image-rs/multiple_entries_with_different_bit_depth.ico", 20, 7},  // 16 and 24 equally near: the larger
      {"image-rs/multiple_entries_with_different_bit_depth.ico", 300, 5},
      {"pillow/pillow.ico", 0, 2},
      {"pillow/pillow.ico", 256, 0},  // the PNG entry
      {"pillow/pillow.ico", 128, 1},
      {"image-rs/smile.ico", 0, 0},
      {"pillow/hopper_256x256.ico", 16, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.size));
    TIcon icon;
    icon.SetSize(c.size, c.size);
    LoadGraphic(dir / c.file, icon);
    EXPECT_EQ(icon.CurrentEntry(), c.entry);
    EXPECT_EQ(icon.Width(), icon.Entries()[c.entry].Width);
  }
}

TEST(IconCorpus, MasksAndAlphaGiveTransparency) {
  QB_REQUIRE_CORPUS(dir, "ico");
  // A 24-bit entry is transparent only where its AND mask is set; a 32-bit
  // entry with real alpha ignores its mask, even a short one (all opaque here).
  const struct {
    const char* file;
    bool someTransparent;
  } cases[] = {{"image-rs/bmp-24bpp-mask.ico", true}, {"image-rs/truncated_mask_32bpp.ico", false},
               {"image-rs/bmp-32bpp-alpha.ico", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TIcon icon;
    LoadGraphic(dir / c.file, icon);
    int transparent = 0, opaque = 0;
    for (int y = 0; y < icon.Height(); ++y)
      for (int x = 0; x < icon.Width(); ++x) {
        const unsigned a = icon.Image().PixelARGB(x, y) >> 24;
        transparent += a == 0;
        opaque += a == 255;
      }
    EXPECT_EQ(transparent > 0, c.someTransparent);
    EXPECT_GT(opaque, 0);
  }
}

TEST(IconCorpus, SavingWritesTheFileBackAndABitmapMakesAnIcon) {
  QB_REQUIRE_CORPUS(dir, "ico/pillow");
  TIcon icon;
  LoadGraphic(dir / "pillow.ico", icon);
  TMemoryStream saved;
  icon.SaveToStream(saved);
  EXPECT_EQ(std::vector<uint8_t>(saved.Memory(), saved.Memory() + saved.Size()), ReadFileBytes(dir / "pillow.ico"));

  TBitmap bitmap;
  icon.AssignTo(bitmap);
  EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
  EXPECT_EQ(bitmap.AlphaFormat(), afPremultiplied);
  TIcon made;
  made.Assign(bitmap);
  TMemoryStream written;
  made.SaveToStream(written);
  written.SetPosition(0);
  TIcon reread;
  reread.LoadFromStream(written);
  EXPECT_EQ(reread.Width(), 32);
  // Premultiplying and dividing back loses precision only where alpha is low.
  int worst = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint32_t a = icon.Image().PixelARGB(x, y), b = reread.Image().PixelARGB(x, y);
      if ((a >> 24) != (b >> 24)) worst = 255;
      if ((a >> 24) >= 128)
        for (int s = 0; s < 24; s += 8)
          worst = std::max(worst, std::abs(static_cast<int>((a >> s) & 255) - static_cast<int>((b >> s) & 255)));
    }
  EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace qb::test

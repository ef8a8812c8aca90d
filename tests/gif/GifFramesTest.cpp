// The frame renderers: the strip of composed frames (disposal, transparency,
// mask, size limits), the single-image bitmaps, the masked bitmap, and the
// animated image over hand-made models and the corpus's animations.
#include <gtest/gtest.h>

#include <functional>

#include "gif/GifFrameFixtures.h"
#include "gif/GifTestUtil.h"
#include "gif/qbGif2.h"

namespace qb::test::gif {
namespace {

std::string ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

TEST(GifStrip, SingleImageWithoutTransparencyGivesOneSlotAndNoMask) {
  const auto gif = MakeGif(2, 2, {{0, 0, 2, 2, {0, 1, 2, 3}}});
  const auto strip = GetStripBitmap(*gif);
  ASSERT_EQ(strip->Width(), 2);
  ASSERT_EQ(strip->Height(), 2);
  EXPECT_EQ(strip->PixelFormat(), pf24bit);
  EXPECT_FALSE(strip->TransparentMask());
  EXPECT_EQ(strip->GetMask(), nullptr);
  EXPECT_EQ(PixelColor(*strip, 0, 0), kRed);
  EXPECT_EQ(PixelColor(*strip, 1, 0), kGreen);
  EXPECT_EQ(PixelColor(*strip, 0, 1), kBlue);
  EXPECT_EQ(PixelColor(*strip, 1, 1), kWhite);
}

TEST(GifStrip, LaterFrameOverACornerKeepsTheRestOfThePreviousFrame) {
  // Frame 1 is one blue pixel at (2, 1), hanging over the screen's right edge.
  const auto gif = MakeGif(3, 2, {{0, 0, 3, 2, {0, 0, 0, 1, 1, 1}, 1}, {2, 1, 2, 1, {2, 2}}});
  const auto strip = GetStripBitmap(*gif);
  ASSERT_EQ(strip->Width(), 6);
  const uint32_t slot1[2][3] = {{kRed, kRed, kRed}, {kGreen, kGreen, kBlue}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(PixelColor(*strip, 3 + x, y), slot1[y][x]) << x << "," << y;
      EXPECT_EQ(PixelColor(*strip, x, y), y == 0 ? kRed : kGreen) << x << "," << y;
    }
}

TEST(GifStrip, DisposalDecidesWhatTheNextSlotsMaskShows) {
  // Frame 0 paints the 3x1 screen opaque; frame 1 covers x = 1..2 with a
  // transparent pixel and a red one. Disposal 2 lets frame 0's area show
  // through while its colours stay; disposal 3 returns the area to what it
  // was before frame 0: nothing (black, white in the mask).
  struct Case {
    int disposal;
    const char* slot1Mask;
    uint32_t slot1[3];
  };
  const Case cases[] = {{0, "000", {kRed, kGreen, kRed}},
                        {1, "000", {kRed, kGreen, kRed}},
                        {2, "110", {kRed, kGreen, kRed}},
                        {3, "110", {0, 0, kRed}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disposal);
    const auto gif = MakeGif(3, 1, {{0, 0, 3, 1, {0, 1, 2}, c.disposal, 3}, {1, 0, 2, 1, {3, 0}, 0, 3}});
    const auto strip = GetStripBitmap(*gif);
    ASSERT_NE(strip->GetMask(), nullptr);
    EXPECT_TRUE(strip->GetMask()->Monochrome());
    EXPECT_EQ(MaskRow(*strip->GetMask(), 0), std::string("000") + c.slot1Mask);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelColor(*strip, 3 + x, 0), c.slot1[x]) << x;
  }
}

TEST(GifStrip, DisposalToThePreviousFrameRestoresWhatTheImageCovered) {
  // Frame 0 paints the 3x1 screen red, green, blue; frame 1 paints x = 1..2
  // white and disposes to the previous frame; frame 2 paints only x = 0.
  // Slot 2 shows frame 0 again at x = 1..2, in colours and in the mask, with
  // and without a transparent colour in the file.
  for (const int transparent : {-1, 0}) {
    SCOPED_TRACE(transparent);
    const auto gif = MakeGif(3, 1, {{0, 0, 3, 1, {0, 1, 2}, 1},
                                    {1, 0, 2, 1, {3, 3}, 3, transparent},
                                    {0, 0, 1, 1, {2}, 1}});
    const auto strip = GetStripBitmap(*gif);
    const uint32_t slots[3][3] = {{kRed, kGreen, kBlue}, {kRed, kWhite, kWhite}, {kBlue, kGreen, kBlue}};
    for (int k = 0; k < 3; ++k)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelColor(*strip, 3 * k + x, 0), slots[k][x]) << k << "," << x;
    if (transparent >= 0) {
      EXPECT_EQ(MaskRow(*strip->GetMask(), 0), "000000000");
    }
    // Composing one frame on its own gives the same pixels as its slot.
    const auto frame2 = ComposeFrame(*gif, 2);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelColor(*frame2, x, 0), slots[2][x]) << x;
  }
}

TEST(GifStrip, TransparentAndUncoveredPixelsOfTheFirstFrameAreBlackAndWhiteInTheMask) {
  // A 3x1 screen; frame 0 covers x = 0..1 with a transparent green (index 1)
  // and a blue pixel.
  const auto gif = MakeGif(3, 1, {{0, 0, 2, 1, {1, 2}, 0, 1}});
  const auto strip = GetStripBitmap(*gif);
  ASSERT_NE(strip->GetMask(), nullptr);
  EXPECT_EQ(PixelColor(*strip, 0, 0), 0u);
  EXPECT_EQ(PixelColor(*strip, 1, 0), kBlue);
  EXPECT_EQ(PixelColor(*strip, 2, 0), 0u);
  EXPECT_EQ(MaskRow(*strip->GetMask(), 0), "101");
}

TEST(GifStrip, TooLargeStripsAreRefused) {
  const std::string tooLarge = "TGif: Animated GIF too large";
  struct Case {
    int width, height, frames;
    bool transparent;
  };
  // 30 000 054 bytes a slot: one frame fits, seven do not (210 000 054).
  const Case cases[] = {{10000, 10000, 1, false}, {6000, 6000, 1, true}, {5000, 2000, 7, false},
                        {5000, 2000, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " x" << c.frames);
    std::vector<FixtureImage> images(static_cast<size_t>(c.frames), FixtureImage{0, 0, 1, 1, {0}, 0,
                                                                                  c.transparent ? 3 : -1});
    const auto gif = MakeGif(c.width, c.height, images);
    EXPECT_EQ(ErrorOf([&] { GetStripBitmap(*gif); }), tooLarge);
  }
}

TEST(GifStrip, AnAnimationPastTheStripsLimitComposesItsFramesOnDemand) {
  // Each 1x1 image is small and the screen fits one slot, but 20 slots of
  // 2000 x 2000 do not: the image keeps only its first frame as the strip
  // and composes the others when asked.
  std::vector<FixtureImage> frames(20, FixtureImage{5, 5, 1, 1, {2}, 1});
  frames[0] = FixtureImage{0, 0, 2, 1, {0, 1}, 1};
  const auto huge = MakeGif(2000, 2000, frames);
  const std::vector<uint8_t> bytes = GifBytes(*huge);
  TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TkqGIFImage image;
  ASSERT_EQ(ErrorOf([&] { image.LoadFromStream(stream); }), "");
  EXPECT_EQ(image.NumFrames(), 20);
  EXPECT_FALSE(image.FullStrip());
  EXPECT_EQ(image.Strip().Width(), 2000);
  EXPECT_EQ(image.Width(), 2000);
  EXPECT_EQ(PixelColor(image, 1, 0), kGreen);
  EXPECT_EQ(PixelColor(image, 5, 5), 0u);
  const auto last = image.ComposedFrame(20);
  EXPECT_EQ(PixelColor(*last, 1, 0), kGreen);
  EXPECT_EQ(PixelColor(*last, 5, 5), kBlue);
  EXPECT_EQ(ErrorOf([&] { image.ComposedFrame(21); }), "TGif: Value Out Of Range");
}

TEST(GifStrip, ComposedFramesOfAFullStripAreItsSlots) {
  const auto gif = MakeGif(3, 1, {{0, 0, 3, 1, {0, 1, 2}}, {1, 0, 1, 1, {3}}});
  const std::vector<uint8_t> bytes = GifBytes(*gif);
  TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TkqGIFImage image;
  image.LoadFromStream(stream);
  ASSERT_TRUE(image.FullStrip());
  const auto second = image.ComposedFrame(2);
  const uint32_t expected[3] = {kRed, kWhite, kBlue};
  for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelColor(*second, x, 0), expected[x]) << x;
}

TEST(GifStrip, HandBuiltImageWithoutItsPixelsIsRefused) {
  auto gif = MakeGif(2, 2, {{0, 0, 2, 2, {0, 1}}});
  EXPECT_EQ(ErrorOf([&] { GetStripBitmap(*gif); }), "TGif: Value Out Of Range");
}

TEST(GifBitmaps, TransparentIndexShowsTheKeyColourWithoutChangingTheModel) {
  // Both images use the global table; only the first has a transparent index.
  auto gif = MakeGif(2, 1, {{0, 0, 2, 1, {1, 2}, 0, 1}, {0, 0, 2, 1, {1, 1}}});
  TBitmap* first = GetBitmap(*gif, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(PixelColor(*first, 0, 0), TGif::GetTransparentColor());
  EXPECT_EQ(PixelColor(*first, 1, 0), kBlue);
  EXPECT_TRUE(first->Transparent());
  EXPECT_EQ(first->TransparentMode(), tmFixed);
  EXPECT_EQ(first->TransparentColor(), static_cast<TColor>(1509157));
  // The second image was made by the same request and shows the real green.
  ASSERT_NE(gif->GetImageDescriptor(1)->rBitmap, nullptr);
  TBitmap* second = GetBitmap(*gif, 1);
  EXPECT_EQ(PixelColor(*second, 0, 0), kGreen);
  EXPECT_FALSE(second->Transparent());
  EXPECT_EQ(gif->GetColorTable(0)->rColors[1], kGreen);
  EXPECT_EQ(GetBitmap(*gif, 0), first);  // kept by the descriptor
  EXPECT_EQ(ErrorOf([&] { GetBitmap(*gif, 2); }), "TGif: Value Out Of Range");
}

TEST(GifHtBitmap, MaskFollowsTheFlagAndIsCopiedByAssign) {
  TkqHtBitmap a(true);
  ASSERT_NE(a.GetMask(), nullptr);
  EXPECT_EQ(a.GetMask()->TransparentMode(), tmFixed);
  EXPECT_EQ(a.GetMask()->TransparentColor(), clNone);
  TBitmap mask;
  mask.SetPixelFormat(pf1bit);
  mask.SetSize(3, 1);
  a.SetMask(&mask);
  a.SetSize(3, 1);

  TkqHtBitmap b;
  EXPECT_EQ(b.GetMask(), nullptr);
  b.Assign(a);
  ASSERT_NE(b.GetMask(), nullptr);
  EXPECT_NE(b.GetMask(), a.GetMask());
  EXPECT_EQ(b.GetMask()->Width(), 3);
  a.GetMask()->SetSize(5, 1);
  EXPECT_EQ(b.GetMask()->Width(), 3);

  b.SetTransparentMask(false);
  EXPECT_EQ(b.GetMask(), nullptr);
  a.SetMask(nullptr);
  a.SetTransparentMask(true);
  EXPECT_EQ(a.GetMask()->Width(), 0);  // a fresh mask
}

TEST(GifImage, LoadKeepsTheFirstFrameAndOneGeometryRecordPerImage) {
  const auto gif = MakeGif(3, 2, {{0, 0, 3, 2, {0, 0, 0, 1, 1, 1}, 0, 3}, {1, 1, 2, 1, {2, 3}, 0, 3}});
  const std::vector<uint8_t> bytes = GifBytes(*gif);
  TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TkqGIFImage image;
  EXPECT_TRUE(image.Visible());
  image.LoadFromStream(stream);
  EXPECT_EQ(image.NumFrames(), 2);
  EXPECT_EQ(image.Width(), 3);
  EXPECT_EQ(image.Height(), 2);
  EXPECT_EQ(image.Strip().Width(), 6);
  EXPECT_TRUE(image.IsTransparent());
  EXPECT_FALSE(image.Transparent());
  EXPECT_EQ(image.TransparentColor(), static_cast<TColor>(1509157));
  EXPECT_EQ(PixelColor(image, 2, 1), kGreen);  // frame 0, not frame 1's blue
  ASSERT_NE(image.GetMask(), nullptr);
  EXPECT_EQ(MaskRow(*image.GetMask(), 1), "000");

  ASSERT_EQ(image.Frames().Count(), 2);
  const TkqGIFFrame* second = image.Frames().GetFrame(2);
  EXPECT_EQ(image.Frames().GetFrame(1)->Width(), 3);
  EXPECT_EQ(second->Left(), 1);
  EXPECT_EQ(second->Top(), 1);
  EXPECT_EQ(second->Width(), 2);
  EXPECT_EQ(second->Height(), 1);
  EXPECT_EQ(ErrorOf([&] { image.Frames().GetFrame(0); }), "TGif: Value Out Of Range");
  EXPECT_EQ(ErrorOf([&] { image.Frames().GetFrame(3); }), "TGif: Value Out Of Range");

  const auto copy = TkqGIFImage::CreateCopy(image);
  EXPECT_EQ(copy->NumFrames(), 2);
  EXPECT_EQ(copy->Frames().GetFrame(2)->Left(), 1);
  EXPECT_EQ(copy->Strip().Width(), 6);
  EXPECT_EQ(GifBytes(copy->Gif()), GifBytes(image.Gif()));
  EXPECT_EQ(PixelColor(*copy, 2, 1), kGreen);
}

// ---------------------------------------------------------------- corpus

// Strip slot k as the corpus's RGBA: the mask's white is alpha 0.
std::vector<Rgba> SlotRgba(const TkqHtBitmap& strip, int k, int width, int height) {
  std::vector<Rgba> out;
  const TBitmap* mask = strip.GetMask();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = PixelColor(strip, k * width + x, y);
      const bool clear = mask && MaskWhite(*mask, k * width + x, y);
      out.push_back({uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(clear ? 0 : 255)});
    }
  return out;
}

// Whether the suite's rendering model and the strip's agree on a file: each
// image is a displayed frame; no image is disposed to the previous frame
// (the strip lets that area show through instead of restoring it); and a
// model without a mask never shows an unpainted or cleared area (the strip
// can only show those transparent with a mask).
bool StripModelApplies(const TGif& gif, size_t displayedFrames) {
  const int n = gif.GetImageCount();
  if (n == 0 || static_cast<size_t>(n) != displayedFrames) return false;
  for (int i = 0; i + 1 < n; ++i)
    if (gif.GetImageDisposal(i) == 3) return false;
  if (gif.GetTransparent()) return true;
  const TGifImageDescriptor& first = *gif.GetImageDescriptor(0);
  if (first.rLeft != 0 || first.rTop != 0 || first.rWidth < gif.GetWidth() || first.rHeight < gif.GetHeight())
    return false;
  for (int i = 0; i + 1 < n; ++i)
    if (gif.GetImageDisposal(i) == 2) return false;
  return true;
}

TEST(GifStripCorpus, ComposedSlotsMatchTheSuitesFramesWhereBothModelsAgree) {
  QB_REQUIRE_CORPUS(suite, "gif/suite");
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(suite)) {
    if (entry.path().extension() != ".conf") continue;
    const Conf conf = ReadConf(entry.path());
    const auto& config = conf.at("config");
    const Loaded l = LoadFile(suite / config.at("input"));
    if (!l.error.empty()) continue;
    std::vector<std::string> frames;
    std::stringstream list(config.at("frames"));
    for (std::string name; std::getline(list, name, ',');)
      if (!Trim(name).empty()) frames.push_back(Trim(name));
    const TGif& gif = *l.gif;
    if (!StripModelApplies(gif, frames.size())) continue;
    SCOPED_TRACE(entry.path().filename().string());
    const auto strip = GetStripBitmap(gif);
    const int W = gif.GetWidth(), H = gif.GetHeight();
    for (size_t k = 0; k < frames.size(); ++k) {
      const std::vector<uint8_t> want = ReadFileBytes(suite / conf.at(frames[k]).at("pixels"));
      ASSERT_EQ(want.size(), static_cast<size_t>(W) * H * 4);
      const std::vector<Rgba> got = SlotRgba(*strip, static_cast<int>(k), W, H);
      int wrong = 0;
      for (size_t p = 0; p < got.size(); ++p) {
        const Rgba w{want[p * 4], want[p * 4 + 1], want[p * 4 + 2], want[p * 4 + 3]};
        if (!(w == got[p]) && !(w.a == 0 && got[p].a == 0)) ++wrong;
      }
      EXPECT_EQ(wrong, 0) << "slot " << k;
    }
    ++compared;
  }
  // 60 of the suite's files qualify, 7 of them animations (animation,
  // dispose-none, dispose-keep, ...).
  EXPECT_GE(compared, 40) << compared;
}

TEST(GifStripCorpus, AnimationsComposeWithinTheirLimitsOrAreRefused) {
  QB_REQUIRE_CORPUS(dir, "gif");
  int composed = 0;
  for (const ManifestRow& row : ReadManifest(dir)) {
    const Loaded l = LoadFile(dir / row.path);
    if (!l.error.empty()) continue;
    SCOPED_TRACE(row.path);
    const TGif& gif = *l.gif;
    const int64_t bytes = GifBitmapBytes(int64_t(gif.GetWidth()) * gif.GetImageCount(), gif.GetHeight());
    if (bytes > GifBitmapLimit(gif.GetTransparent())) {
      EXPECT_EQ(ErrorOf([&] { GetStripBitmap(gif); }), "TGif: Animated GIF too large");
      continue;
    }
    const auto strip = GetStripBitmap(gif);
    EXPECT_EQ(strip->Width(), gif.GetImageCount() > 0 ? gif.GetWidth() * gif.GetImageCount() : 0);
    EXPECT_EQ(strip->GetMask() != nullptr, gif.GetTransparent());
    ++composed;
  }
  EXPECT_GE(composed, 90);
}

}  // namespace
}  // namespace qb::test::gif

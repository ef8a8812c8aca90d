// Cross-checks of the GIF codec against giflib: both decoders give the same
// indices and colour tables for every corpus file that both accept, giflib
// reads our re-encoded files back to the same indices, and we read giflib's.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "gif/GifTestUtil.h"
#include "gif/giflib/GiflibPeer.h"

namespace qb::test::gif {
namespace {

using peer::GiflibDecode;
using peer::PeerGif;

// Differences between our model and giflib's images; empty when equal. Our
// model cuts images to the screen height, so rows below it are not compared.
std::string Compare(const TGif& ours, const PeerGif& theirs) {
  if (ours.GetWidth() != theirs.width || ours.GetHeight() != theirs.height) return "screen";
  if (ours.GetImageCount() != static_cast<int>(theirs.images.size()))
    return "image count " + std::to_string(ours.GetImageCount()) + " vs " + std::to_string(theirs.images.size());
  for (int i = 0; i < ours.GetImageCount(); ++i) {
    const TGifImageDescriptor& d = *ours.GetImageDescriptor(i);
    const peer::PeerImage& p = theirs.images[static_cast<size_t>(i)];
    const std::string at = "image " + std::to_string(i) + ": ";
    if (d.rLeft != p.left || d.rTop != p.top || d.rWidth != p.width || d.rHeight != std::min(p.height, ours.GetHeight()))
      return at + "rectangle";
    if (d.rInterlaced != p.interlace) return at + "interlace";
    if (!std::equal(d.rPixelList.begin(), d.rPixelList.end(), p.indices.begin())) return at + "indices";
    const TGifColorTable& t = *ours.GetColorTable(d.rLocalColorTable);
    if (t.rSize != static_cast<int>(p.colors.size())) return at + "table size";
    if (!std::equal(p.colors.begin(), p.colors.end(), t.rColors.begin())) return at + "colours";
  }
  return "";
}

// Files we load and giflib refuses, and why. giflib refuses nothing we load otherwise.
const std::set<std::string> kOnlyOurs = {
    "suite/no-data.gif",     // no image at all: giflib wants one
    "suite/zero-width.gif",  // (the same, with a zero-sized screen)
    "suite/zero-height.gif",
    "suite/zero-size.gif",
    "suite/max-size.gif",
    "suite/max-codes.gif",  // LZW code size 11: giflib stops at 8
    "samples/image-gif/crashtest/issue-117-out-of-range.gif",  // data ends before the image is complete
};

TEST(GiflibCross, BothDecodersAgreeOnTheCorpus) {
  QB_REQUIRE_CORPUS(dir, "gif");
  std::set<std::string> onlyOurs;
  int compared = 0;
  for (const ManifestRow& row : ReadManifest(dir)) {
    SCOPED_TRACE(row.path);
    const auto bytes = ReadFileBytes(dir / row.path);
    const Loaded ours = LoadBytes(bytes);
    const PeerGif theirs = GiflibDecode(bytes.data(), bytes.size());
    if (theirs.ok) {
      ASSERT_EQ(ours.error, "");
      EXPECT_EQ(Compare(*ours.gif, theirs), "");
      ++compared;
    } else if (ours.error.empty()) {
      onlyOurs.insert(row.path);
    }
  }
  EXPECT_EQ(onlyOurs, kOnlyOurs);
  EXPECT_EQ(compared, 97);
}

TEST(GiflibCross, GiflibReadsOurResavedFilesBack) {
  QB_REQUIRE_CORPUS(dir, "gif");
  int compared = 0;
  for (const ManifestRow& row : ReadManifest(dir)) {
    const Loaded ours = LoadFile(dir / row.path);
    if (!ours.error.empty() || ours.gif->GetImageCount() == 0 || row.path == "suite/max-codes.gif") continue;
    SCOPED_TRACE(row.path);
    const auto saved = SaveBytes(*ours.gif);
    const PeerGif theirs = GiflibDecode(saved.data(), saved.size());
    ASSERT_TRUE(theirs.ok) << theirs.error;
    EXPECT_EQ(Compare(*ours.gif, theirs), "");
    const Loaded again = LoadBytes(saved);
    ASSERT_EQ(again.error, "");
    EXPECT_EQ(ModelDifference(*ours.gif, *again.gif), "");
    ++compared;
  }
  EXPECT_EQ(compared, 98);
}

TEST(GiflibCross, WeReadWhatGiflibWrites) {
  // giflib clears its table one entry earlier than we do and writes lines
  // one at a time: noise that fills the table, at several depths, interlaced
  // or not, and two images on one screen.
  std::mt19937 rng(11);
  struct Case {
    int width, height, colours;
    bool interlace;
  };
  for (const Case c : {Case{300, 200, 256, false}, Case{257, 131, 16, true}, Case{64, 400, 2, false},
                       Case{1000, 3, 128, true}}) {
    SCOPED_TRACE(c.width);
    std::vector<uint8_t> a(size_t(c.width) * c.height), b(a.size() / 4);
    for (auto& p : a) p = uint8_t(rng() % c.colours);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i / 7) % c.colours);  // runs that grow long strings
    std::vector<uint32_t> colours(static_cast<size_t>(c.colours));
    for (auto& col : colours) col = rng() & 0xFFFFFF;
    const auto bytes = peer::GiflibEncode(
        c.width, c.height, colours,
        {{0, 0, c.width, c.height, c.interlace, a.data()}, {1, 1, c.width / 2, c.height / 2, !c.interlace, b.data()}});
    ASSERT_FALSE(bytes.empty());
    const Loaded ours = LoadBytes(bytes);
    ASSERT_EQ(ours.error, "");
    ASSERT_EQ(ours.gif->GetImageCount(), 2);
    EXPECT_EQ(ours.gif->GetImageDescriptor(0)->rPixelList, a);
    EXPECT_EQ(ours.gif->GetImageDescriptor(1)->rPixelList,
              std::vector<uint8_t>(b.begin(), b.begin() + (c.width / 2) * (c.height / 2)));
    EXPECT_EQ(Compare(*ours.gif, GiflibDecode(bytes.data(), bytes.size())), "");
  }
}

}  // namespace
}  // namespace qb::test::gif

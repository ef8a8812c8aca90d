// The GIF corpus: every file loads as its suite expects (screen, images,
// pixels, delays, disposal, loop count, metadata), damaged files fail with
// the codec's error or keep the images before the damage, and every loadable
// file survives a save and a reload unchanged.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <fstream>
#include <set>

#include "corelib/TrickleStream.h"
#include "gif/GifTestUtil.h"

namespace qb::test::gif {
namespace {

// Files the codec refuses, with the message: damage before the first
// complete image. (Zero-sized images and truncated data are errors of the
// format; the unknown-extension files of the corpus load.)
const std::map<std::string, std::string> kRefused = {
    {"samples/giflib/treescap-truncated.gif", "TGif: Unexpected end of file"},
    {"samples/image-gif/crashtest/issue-96-small-codesize-2.gif", "TGif: No Local or Global Color Table for Image"},
    {"samples/image-gif/crashtest/issue-96-small-codesize.gif", "TGif: No Local or Global Color Table for Image"},
    {"samples/image-gif/stall/issue-101-infinite-empty-loop.gif", "TGif: Unexpected end of file"},
    {"samples/libnsgif/afl/afl-000001-two-bytes.gif", "TGif: Invalid GIF Signature Code"},
    {"samples/libnsgif/afl/afl-000005-lzw-min-code-size-12.gif", "TGif: Unexpected end of file"},
    {"samples/libnsgif/afl/afl-000011-invalid-lzw-code.gif", "TGif: Invalid LZW Data Format"},
    {"samples/libnsgif/afl/afl-000024-color-table-size-flipped.gif", "TGif: Unknown Graphics Operation Code"},
    {"samples/libnsgif/afl/afl-000042-bad-version-truncated-image.gif", "TGif: Invalid GIF Signature Code"},
    {"samples/libnsgif/afl/afl-000047-truncated-app-extension.gif", "TGif: Unexpected end of file"},
    {"samples/libnsgif/afl/afl-000128-truncated-color-table.gif", "TGif: Unexpected end of file"},
    {"samples/libnsgif/afl/afl-000425-lzw-min-code-size-0.gif", "TGif: No Local or Global Color Table for Image"},
    {"samples/libnsgif/lzwof.gif", "TGif: No Local or Global Color Table for Image"},
    {"samples/libnsgif/lzwoob.gif", "TGif: No Local or Global Color Table for Image"},
    {"suite/image-zero-width.gif", "TGif: Unexpected end of file"},
    {"suite/image-zero-height.gif", "TGif: Unexpected end of file"},
    {"suite/image-zero-size.gif", "TGif: Unexpected end of file"},
    {"suite/invalid-code.gif", "TGif: Invalid LZW Data Format"},
    {"suite/overflow-codes.gif", "TGif: Invalid LZW Code Size"},
    {"suite/overflow-codes-max.gif", "TGif: Invalid LZW Code Size"},
};

// The manifest holds one interlace flag for a whole file, so a single interlaced image is enough.
// A model without images gives false.
bool AnyInterlaced(const TGif& gif) {
  for (int i = 0; i < gif.GetImageCount(); ++i)
    if (gif.GetImageDescriptor(i)->rInterlaced) return true;
  return false;
}

TEST(GifCorpus, EveryFileLoadsWithTheManifestFacts) {
  QB_REQUIRE_CORPUS(dir, "gif");
  const auto rows = ReadManifest(dir);
  // The row count is pinned so that a shortened or half-read manifest fails here instead of
  // passing with fewer files checked.
  ASSERT_EQ(rows.size(), 124u);
  for (const ManifestRow& row : rows) {
    SCOPED_TRACE(row.path);
    // LoadFile reports a codec failure as text in error and still hands back a model, which is why
    // the refused branch below can ask it for its image count.
    const Loaded l = LoadFile(dir / row.path);
    // Keys of kRefused are paths relative to the gif directory, spelled exactly as in the
    // manifest. A refused file is checked for its message and for having no images, then skipped,
    // since the manifest's other facts assume a load that worked.
    if (auto it = kRefused.find(row.path); it != kRefused.end()) {
      EXPECT_EQ(l.error, it->second);
      EXPECT_EQ(l.gif->GetImageCount(), 0);
      continue;
    }
    ASSERT_EQ(l.error, "");
    // Width and height are text in the manifest, so the numbers are turned into text for the
    // comparison.
    EXPECT_EQ(std::to_string(l.gif->GetWidth()), row.width);
    EXPECT_EQ(std::to_string(l.gif->GetHeight()), row.height);
    // The suite's loop count for gif87a-animation is a player heuristic, not a fact of the file.
    if (row.path != "suite/gif87a-animation.gif") {
      EXPECT_EQ(l.gif->GetLoopCount(), row.loop);
    }
    EXPECT_EQ(AnyInterlaced(*l.gif), row.interlaced);
    EXPECT_EQ(l.gif->GetTransparent(), row.transparency);
    // Outside the suite the manifest counts image blocks.
    if (row.path.rfind("suite/", 0) != 0) {
      // rfind with position 0 can match only at the start of the path, so it acts as a prefix
      // test.
      EXPECT_EQ(l.gif->GetImageCount(), row.frames);
    }
  }
}

// The reference is a flat list of four bytes per pixel in the order r, g, b, a. The size check
// comes first because the loop indexes want by the length of got: 6 pixels need exactly 24 bytes.
bool SameRgba(const std::vector<Rgba>& got, const std::vector<uint8_t>& want) {
  if (want.size() != got.size() * 4) return false;
  for (size_t i = 0; i < got.size(); ++i) {
    const Rgba w{want[i * 4], want[i * 4 + 1], want[i * 4 + 2], want[i * 4 + 3]};
    // Two fully transparent pixels count as equal whatever colour lies beneath. If only one of
    // them is transparent, the exact comparison below fails on the alpha.
    if (w.a == 0 && got[i].a == 0) continue;
    if (!(w == got[i])) return false;
  }
  return true;
}

std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The comment bytes the suite's README lists.
std::vector<uint8_t> ExpectedComment(const std::string& name) {
  if (name == "comment") return Bytes("Hello World!");
  if (name == "large-comment") {
    // Builds 1000 copies joined by single spaces, 12 + 999 * 13 = 12999 bytes. A GIF sub-block
    // holds at most 255 bytes, so this comment has to be put together from many sub-blocks.
    std::string s = "Hello World!";
    for (int i = 1; i < 1000; ++i) s += " Hello World!";
    return Bytes(s);
  }
  // Given as a byte list because a string_view made from a literal ends at the first NUL and would
  // be empty here.
  if (name == "nul-comment") return {0x00};
  if (name == "invalid-ascii-comment") return {0xC3, 0xBF};
  if (name == "invalid-utf8-comment") return {0xC3, 0x83, 0x28};
  // An empty result is also an expectation: the suite test compares it for the other names too, so
  // a stray comment in one of those files is a failure.
  return {};
}

// Joins the data of all comment extensions in the order AllExtensions lists them, with nothing in
// between, so the result does not show where one extension ends and the next begins.
std::vector<uint8_t> Comments(const TGif& gif) {
  std::vector<uint8_t> out;
  for (const TGifExtension* e : AllExtensions(gif))
    if (e->rLabel == kGifCommentLabel) {
      const auto b = BlockBytes(*e);
      out.insert(out.end(), b.begin(), b.end());
    }
  return out;
}

// XMP is stored raw after its identifier: the sub-block structure is an
// accident of the bytes, ended by a 257-byte trailer.
std::vector<uint8_t> XmpPayload(const TGif& gif) {
  const TGifExtension* e = FindApplication(gif, "XMP DataXMP");
  if (!e) return {};
  std::vector<uint8_t> raw;
  for (const TGifDataBlock& b : e->rDataBlockList) {
    // The length byte is really a byte of the XMP text that the sub-block walk took for a size, so
    // it goes back in front of its data. A block with rSize 3 adds 4 bytes to raw.
    raw.push_back(static_cast<uint8_t>(b.rSize));
    raw.insert(raw.end(), b.rData.begin(), b.rData.begin() + b.rSize);
  }
  // Without this check the subtraction below would wrap around, as sizes are unsigned. Exactly 257
  // bytes leave an empty payload.
  if (raw.size() < 257) return {};
  raw.resize(raw.size() - 257);
  return raw;
}

// Unlike XMP, the profile sits in ordinary sub-blocks, so their length bytes are not part of it. A
// file without the extension gives an empty vector, which the suite test expects when its conf
// names no profile.
std::vector<uint8_t> IccPayload(const TGif& gif) {
  const TGifExtension* e = FindApplication(gif, "ICCRGBG1012");
  return e ? BlockBytes(*e) : std::vector<uint8_t>();
}

TEST(GifCorpus, SuiteFramesMatchTheReferencePixels) {
  QB_REQUIRE_CORPUS(dir, "gif/suite");
  std::istringstream tests(ReadFileText(dir / "TESTS"));
  std::string name;
  int checked = 0;
  while (tests >> name) {
    SCOPED_TRACE(name);
    Conf conf = ReadConf(dir / (name + ".conf"));
    // Indexing a missing key yields an empty string, so optional settings are either tested with
    // count first or read so that empty means unset, as with force-animation and frames.
    auto& c = conf["config"];
    const Loaded l = LoadFile(dir / c["input"]);
    // The prefix is needed because dir is already the suite directory, while kRefused counts from
    // its parent. The messages of these files are checked in the manifest test.
    if (kRefused.count("suite/" + c["input"])) continue;
    ASSERT_EQ(l.error, "");
    const TGif& gif = *l.gif;
    EXPECT_EQ(gif.GetSignature(), c["version"]);
    EXPECT_EQ(std::to_string(gif.GetWidth()), c["width"]);
    EXPECT_EQ(std::to_string(gif.GetHeight()), c["height"]);
    const TGifScreenDescriptor& sd = gif.GetScreenDescriptor();
    if (c.count("background")) {
      // The background index points into the global table, so the colour lookup needs a valid one.
      ASSERT_TRUE(sd.rGlobalColorValid);
      const Rgba bg = TableColor(*gif.GetColorTable(sd.rGlobalColorTable), sd.rBackgroundIndex);
      // Room for '#', six hex digits and the closing NUL.
      char hex[8];
      std::snprintf(hex, sizeof hex, "#%02x%02x%02x", bg.r, bg.g, bg.b);
      EXPECT_EQ(hex, c["background"]);
    }
    const std::string loop = c["loop-count"];
    if (name != "gif87a-animation") {
      // The conf and the codec count differently: "0" (no looping) is -1 in the model, "infinite"
      // is 0, and other values are the number itself. Both words must be handled before stoi,
      // which would throw on "infinite" and turn "0" into the codec's endless loop.
      EXPECT_EQ(gif.GetLoopCount(), loop == "0" ? -1 : loop == "infinite" ? 0 : std::stoi(loop));
    }
    if (c.count("buffer-size")) {
      // The looping extension exists under two identifiers, and either may carry the buffer size.
      const TGifExtension* e = FindApplication(gif, "NETSCAPE2.0");
      if (!e) e = FindApplication(gif, "ANIMEXTS1.0");
      // Sub-block 1 follows the loop count in sub-block 0. Its size must be 5 before d[0] to d[4]
      // are read: an id byte of 2 and a four-byte number.
      ASSERT_TRUE(e && e->rDataBlockList.size() >= 2 && e->rDataBlockList[1].rSize == 5);
      const auto& d = e->rDataBlockList[1].rData;
      EXPECT_EQ(d[0], 2);
      // The number is little-endian, so bytes 0, 0, 1, 0 give 65536. The casts keep the shift by
      // 24 out of the sign bit of an int.
      EXPECT_EQ(std::to_string(uint32_t(d[1]) | uint32_t(d[2]) << 8 | uint32_t(d[3]) << 16 | uint32_t(d[4]) << 24),
                c["buffer-size"]);
    }
    EXPECT_EQ(Comments(gif), ExpectedComment(name));
    // Files whose conf names no XMP data must yield an empty payload, so an extension found by
    // mistake fails too.
    EXPECT_EQ(XmpPayload(gif), c.count("xmp-data") ? ReadFileBytes(dir / c["xmp-data"]) : std::vector<uint8_t>());
    EXPECT_EQ(IccPayload(gif),
              c.count("color-profile") ? ReadFileBytes(dir / c["color-profile"]) : std::vector<uint8_t>());

    std::vector<std::string> frameNames;
    std::stringstream fs(c["frames"]);
    for (std::string f; std::getline(fs, f, ',');)
      if (!Trim(f).empty()) frameNames.push_back(Trim(f));
    if (frameNames.empty()) continue;  // the suite makes no pixel assertion
    const auto frames = Compose(gif, c["force-animation"] == "yes");
    // Frames and names are paired by position, so a difference in number has to stop the test
    // before the loop.
    ASSERT_EQ(frames.size(), frameNames.size());
    for (size_t k = 0; k < frames.size(); ++k) {
      auto& fc = conf[frameNames[k]];
      SCOPED_TRACE(frameNames[k]);
      EXPECT_TRUE(SameRgba(frames[k].pixels, ReadFileBytes(dir / fc["pixels"])));
      // A frame section without a delay stands for a delay of zero.
      EXPECT_EQ(std::to_string(frames[k].delay), fc.count("delay") ? fc["delay"] : "0");
    }
    ++checked;
  }
  // The loop skips files with continue, so this total guards against files dropping out unnoticed.
  EXPECT_EQ(checked, 72);  // 84 tests, 9 without pixels, 3 refused
}

// giflib's gif2rgb output: the last image through its own palette.
TEST(GifCorpus, GiflibPicturesMatchTheirRgbAndColourMaps) {
  QB_REQUIRE_CORPUS(dir, "gif/samples/giflib");
  for (const char* name : {"fire", "gifgrid", "porsche", "solid2", "treescap", "treescap-interlaced", "welcome2",
                           "x-trans"}) {
    SCOPED_TRACE(name);
    const Loaded l = LoadFile(dir / (std::string(name) + ".gif"));
    ASSERT_EQ(l.error, "");
    const TGif& gif = *l.gif;
    const int last = gif.GetImageCount() - 1;
    const TGifImageDescriptor& d = *gif.GetImageDescriptor(last);
    // The image's table index is used as it is, with no fallback to the global table in this test.
    const TGifColorTable& table = *gif.GetColorTable(d.rLocalColorTable);
    std::vector<uint8_t> rgb;
    for (uint8_t index : d.rPixelList) {
      const Rgba c = TableColor(table, index);
      // Alpha is dropped because the reference holds three bytes per pixel; a transparent index is
      // compared by its palette colour.
      rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
    EXPECT_EQ(rgb, ReadFileBytes(dir / "expected" / (std::string(name) + ".rgb")));

    std::istringstream map(ReadFileText(dir / "expected" / (std::string(name) + ".map")));
    const TGifColorTable& global = *gif.GetColorTable(gif.GetScreenDescriptor().rGlobalColorTable);
    int index, r, g, b, count = 0;
    // Reading stops at the end of the text or at the first item that is not a number; the count
    // check after the loop catches a map that ended early.
    while (map >> index >> r >> g >> b) {
      EXPECT_EQ(TableColor(global, index), (Rgba{uint8_t(r), uint8_t(g), uint8_t(b), 255}));
      ++count;
    }
    EXPECT_EQ(count, global.rSize);
  }
}

// The gifbuild dump of treescap.gif gives the index matrix; the truncated copy
// is refused as a whole (its only image is the damaged one).
TEST(GifCorpus, TreescapIndicesMatchTheDump) {
  QB_REQUIRE_CORPUS(dir, "gif/samples/giflib");
  std::istringstream ico(ReadFileText(dir / "expected/treescap.ico"));
  std::vector<std::string> rows;
  // Keeps only lines of exactly 40 lowercase hex digits, which drops the dump's other text. The
  // row count below confirms that the whole picture was found.
  for (std::string line; std::getline(ico, line);)
    if (line.size() == 40 && line.find_first_not_of("0123456789abcdef") == std::string::npos) rows.push_back(line);
  ASSERT_EQ(rows.size(), 40u);
  // Both files are held to the same matrix, so GetColorIndex must give rows in display order even
  // when the file stores them interlaced.
  for (const char* file : {"treescap.gif", "treescap-interlaced.gif"}) {
    SCOPED_TRACE(file);
    const Loaded l = LoadFile(dir / file);
    ASSERT_EQ(l.error, "");
    // Each character is one hex digit, so 'a' in the dump stands for index 10.
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        ASSERT_EQ(l.gif->GetColorIndex(0, x, y), std::stoi(std::string(1, rows[y][x]), nullptr, 16));
  }
  const Loaded cut = LoadFile(dir / "treescap-truncated.gif");
  EXPECT_EQ(cut.error, "TGif: Unexpected end of file");
  // The screen size comes before the image data in a GIF, so it is known although the load failed.
  EXPECT_EQ(cut.gif->GetWidth(), 40);
  EXPECT_EQ(cut.gif->GetImageCount(), 0);
}

// image-gif's CRC-32 over every image's own RGBA rectangle, in file order.
TEST(GifCorpus, ImageGifSamplesMatchTheirCrcs) {
  QB_REQUIRE_CORPUS(dir, "gif/samples/image-gif");
  std::istringstream results(ReadFileText(dir / "results.txt"));
  std::string path;
  uint32_t crc;
  int checked = 0;
  while (results >> path >> crc) {
    // Cuts the 14-character prefix and one trailing character, then adds the corpus's own folder.
    // "tests/samples/a.gif:" has 20 characters, so 20 - 15 = 5 are kept and the path becomes
    // "samples/a.gif".
    path = "samples/" + path.substr(std::string("tests/samples/").size(), path.size() - 15);
    SCOPED_TRACE(path);
    const Loaded l = LoadFile(dir / path);
    ASSERT_EQ(l.error, "");
    // A null buffer makes zlib return its starting value. The same running value then passes
    // through all images, so their order matters as well as their pixels.
    uLong c = crc32(0, nullptr, 0);
    for (int i = 0; i < l.gif->GetImageCount(); ++i) {
      const auto rgba = ImageRgba(*l.gif, i);
      c = crc32(c, rgba.data(), static_cast<uInt>(rgba.size()));
    }
    EXPECT_EQ(c, crc);
    ++checked;
  }
  EXPECT_EQ(checked, 12);
}

// Returns the digest as 64 lowercase hex digits, the form the expected text is written in; buf
// holds two digits and the closing NUL.
std::string Sha256(const std::vector<uint8_t>& data) {
  unsigned char md[32];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  std::string hex;
  char buf[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    hex += buf;
  }
  return hex;
}

TEST(GifCorpus, ImageGifSamplesKeepTheirIndicesAndMetadata) {
  QB_REQUIRE_CORPUS(dir, "gif/samples/image-gif/samples");
  const Loaded sample = LoadFile(dir / "sample_1.gif");
  ASSERT_EQ(sample.error, "");
  const char* rows[] = {"1111122222", "1111122222", "1111122222", "1110000222", "1110000222",
                        "2220000111", "2220000111", "2222211111", "2222211111", "2222211111"};
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(sample.gif->GetColorIndex(0, x, y), rows[y][x] - '0');

  // IccPayload returns its own copy of the bytes, so nothing refers to the temporary model once
  // this statement ends.
  EXPECT_EQ(IccPayload(*LoadFile(dir / "beacon_icc.gif").gif), ReadFileBytes(dir / "profile.icc"));
  const Loaded xmp = LoadFile(dir / "beacon_xmp.gif");
  const auto payload = XmpPayload(*xmp.gif);
  EXPECT_EQ(payload.size(), 2860u);
  // The payload is compared by digest, so a wrong byte shows up as a different hash without
  // telling where it is.
  EXPECT_EQ(Sha256(payload), "7ebb5625de01c006fddc7d496db03e46e8f6715ad396070d3efc584d4c6f01af");
  EXPECT_EQ(xmp.gif->GetLoopCount(), 0);
  // Read through a stream that hands out a few bytes at a time.
  const auto moon = ReadFileBytes(dir / "moon_impact.gif");
  // Short reads are normal for a stream, so the loader must go on asking until it has the bytes it
  // needs.
  TTrickleStream stream(std::string(moon.begin(), moon.end()));
  TGif gif;
  gif.LoadFromStream(stream);
  EXPECT_EQ(gif.GetImageCount(), 14);
  EXPECT_EQ(LoadFile(dir / "gifplayer-muybridge.gif").gif->GetImageCount(), 380);
}

// Cut at every length, anim-gr either fails with the codec's error (the only
// exception LoadBytes lets through) or keeps a prefix of its images, each
// exactly as in the whole file.
TEST(GifCorpus, TruncatedFilesKeepTheImagesBeforeTheDamage) {
  QB_REQUIRE_CORPUS(dir, "gif/samples/image-gif/samples");
  const auto bytes = ReadFileBytes(dir / "anim-gr.gif");
  const Loaded whole = LoadBytes(bytes);
  ASSERT_EQ(whole.gif->GetImageCount(), 2);
  std::set<int> counts;
  // The full length is left out because whole already covers it; n = 0 tries an empty file.
  for (size_t n = 0; n < bytes.size(); ++n) {
    const Loaded part = LoadBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    ASSERT_LE(part.gif->GetImageCount(), 2);
    for (int i = 0; i < part.gif->GetImageCount(); ++i)
      ASSERT_EQ(part.gif->GetImageDescriptor(i)->rPixelList, whole.gif->GetImageDescriptor(i)->rPixelList) << n;
    counts.insert(part.gif->GetImageCount());
  }
  // Requiring all three counts shows that the cuts fell before, between and after the images. The
  // 2 can only come from a file that is cut behind its second image and still keeps both.
  EXPECT_EQ(counts, (std::set<int>{0, 1, 2}));
}

TEST(GifCorpus, EveryLoadableFileSurvivesSaveAndReload) {
  QB_REQUIRE_CORPUS(dir, "gif");
  int resaved = 0;
  for (const ManifestRow& row : ReadManifest(dir)) {
    if (kRefused.count(row.path)) continue;
    SCOPED_TRACE(row.path);
    const Loaded l = LoadFile(dir / row.path);
    ASSERT_EQ(l.error, "");
    // The first save need not repeat the original file's bytes; what must hold is that the
    // reloaded model is the same and that saving it again gives identical bytes.
    const auto saved = SaveBytes(*l.gif);
    const Loaded again = LoadBytes(saved);
    ASSERT_EQ(again.error, "");
    EXPECT_EQ(ModelDifference(*l.gif, *again.gif), "");
    EXPECT_EQ(SaveBytes(*again.gif), saved);
    ++resaved;
  }
  // The manifest's 124 files less the 20 in kRefused. A key of kRefused that matches no row would
  // raise this number.
  EXPECT_EQ(resaved, 104);
}

}  // namespace
}  // namespace qb::test::gif

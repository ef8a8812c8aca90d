// Images: decoding the shared corpus (status and size against each suite's
// manifest), pixel access and locking, saving and loading again, streams.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "GdiplusTestSupport.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StreamAdapter.h"
#include "support/TestSupport.h"

namespace qb::gdiplus::test {
namespace {

struct Loaded {
  Status status;
  UINT width = 0, height = 0;
};

Loaded LoadThroughAdapter(const std::filesystem::path& file) {
  const std::vector<uint8_t> bytes = qb::test::ReadFileBytes(file);
  TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TStreamAdapter adapter(&stream);
  GpImage* image = nullptr;
  Loaded r{GdipLoadImageFromStream(&adapter, &image)};
  if (r.status == Ok) {
    GdipGetImageWidth(image, &r.width);
    GdipGetImageHeight(image, &r.height);
    GdipDisposeImage(image);
  }
  return r;
}

std::vector<std::vector<std::string>> ReadManifest(const std::filesystem::path& tsv) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(tsv);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) cells.push_back(cell);
    rows.push_back(std::move(cells));
  }
  return rows;
}

// Walks a manifest: `pathColumn` relative to `base`; expectation and sizes
// in the given columns. Files the manifest calls optional are only loaded
// (they must not crash), and must give a status.
void CheckManifest(const std::filesystem::path& base, const std::filesystem::path& tsv, size_t pathColumn,
                   size_t expectColumn, size_t widthColumn, size_t heightColumn, int& decoded, int& refused) {
  for (const auto& row : ReadManifest(tsv)) {
    if (row.size() <= std::max({pathColumn, expectColumn, widthColumn, heightColumn})) continue;
    const std::filesystem::path file = base / row[pathColumn];
    if (!std::filesystem::exists(file)) continue;
    const std::string& expect = row[expectColumn];
    const Loaded r = LoadThroughAdapter(file);
    SCOPED_TRACE(row[pathColumn]);
    if (expect == "decodes" || expect == "decodes_with_warning") {
      EXPECT_EQ(r.status, Ok);
      EXPECT_EQ(r.width, static_cast<UINT>(std::stoul(row[widthColumn])));
      EXPECT_EQ(r.height, static_cast<UINT>(std::stoul(row[heightColumn])));
      decoded += r.status == Ok;
    } else if (expect == "must_fail") {
      EXPECT_NE(r.status, Ok);
      refused += r.status != Ok;
    }
  }
}

// Each raster corpus: its manifest's columns (path, expectation, width,
// height) and how many files at least must decode and be refused.
TEST(GdiplusImageCorpus, RasterFilesDecodeOrFailAsTheirManifestsSay) {
  const struct {
    const char* Folder;
    size_t Expect, Width, Height;
    int MinDecoded, MinRefused;
  } corpora[] = {
      {"png", 9, 2, 3, 101, 11},
      {"jpeg", 15, 4, 5, 10, 2},
      {"bmp", 14, 5, 6, 20, 8},
  };
  for (const auto& c : corpora) {
    SCOPED_TRACE(c.Folder);
    const std::filesystem::path dir = qb::test::CorpusPath(c.Folder);
    if (dir.empty()) GTEST_SKIP() << "shared corpus folder '" << c.Folder << "' is absent";
    int decoded = 0, refused = 0;
    CheckManifest(qb::test::CorpusDir(), dir / "manifest.tsv", 0, c.Expect, c.Width, c.Height, decoded, refused);
    EXPECT_GE(decoded, c.MinDecoded);
    EXPECT_GE(refused, c.MinRefused);
  }
}

TEST(GdiplusImageCorpus, GifFirstFramesHaveTheLogicalScreenSize) {
  QB_REQUIRE_CORPUS(dir, "gif");
  int decoded = 0;
  for (const auto& row : ReadManifest(dir / "manifest.tsv")) {
    if (row.size() < 3) continue;
    const std::filesystem::path file = dir / row[0];
    if (!std::filesystem::exists(file)) continue;
    const Loaded r = LoadThroughAdapter(file);
    // Damaged samples may fail, but a decoded image has the screen's size.
    if (r.status == Ok && row[1] != "-" && std::stoul(row[1]) > 0) {
      EXPECT_EQ(r.width, std::stoul(row[1])) << row[0];
      EXPECT_EQ(r.height, std::stoul(row[2])) << row[0];
      ++decoded;
    }
  }
  EXPECT_GT(decoded, 50);
}

TEST(GdiplusImageCorpus, DecodedPixelsMatchTheReference) {
  QB_REQUIRE_CORPUS(dir, "png");
  // basn2c08: 8-bit RGB; its top-left pixel is white, the bottom-right one
  // the ramp's end in every channel pair.
  GpImage* image = nullptr;
  const std::u16string path = [&] {
    const std::string s = (dir / "pngsuite" / "basn6a08.png").string();
    return std::u16string(s.begin(), s.end());
  }();
  ASSERT_EQ(GdipLoadImageFromFile(path.c_str(), &image), Ok);
  ImagePtr owner(image);
  PixelFormat format = 0;
  GdipGetImagePixelFormat(image, &format);
  EXPECT_EQ(format, PixelFormat32bppARGB);
  // basn6a08: alpha runs 0 at the left to 255 at the right of each row.
  ARGB left = 0, right = 0;
  GdipBitmapGetPixel(static_cast<GpBitmap*>(image), 0, 0, &left);
  GdipBitmapGetPixel(static_cast<GpBitmap*>(image), 31, 0, &right);
  EXPECT_LT(left >> 24, 16u);
  EXPECT_GT(right >> 24, 240u);
}

TEST(GdiplusImage, UnknownAndTruncatedDataGiveAClearStatus) {
  const uint8_t junk[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  TReadOnlyMemoryStream s1(junk, sizeof junk);
  TStreamAdapter a1(&s1);
  GpImage* image = nullptr;
  EXPECT_EQ(GdipLoadImageFromStream(&a1, &image), UnknownImageFormat);
  const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  TReadOnlyMemoryStream s2(png, sizeof png);
  TStreamAdapter a2(&s2);
  EXPECT_EQ(GdipLoadImageFromStream(&a2, &image), GenericError);
  // A BMP header claiming 100000 x 100000 pixels is refused before allocating.
  uint8_t bmp[54] = {'B', 'M'};
  bmp[10] = 54, bmp[14] = 40;
  const uint32_t side = 100000;
  std::memcpy(bmp + 18, &side, 4);
  std::memcpy(bmp + 22, &side, 4);
  bmp[26] = 1, bmp[28] = 24;
  TReadOnlyMemoryStream s3(bmp, sizeof bmp);
  TStreamAdapter a3(&s3);
  EXPECT_EQ(GdipLoadImageFromStream(&a3, &image), OutOfMemory);
}

TEST(GdiplusImage, LockBitsConvertsBetweenStraightAndPremultipliedAlpha) {
  GpBitmap* b = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(4, 2, 0, PixelFormat32bppARGB, nullptr, &b), Ok);
  ImagePtr owner(b);
  GdipBitmapSetPixel(b, 1, 0, 0x80ff0000);  // half-transparent red
  BitmapData d;
  const Rect all{0, 0, 4, 2};
  ASSERT_EQ(GdipBitmapLockBits(b, &all, ImageLockModeRead, PixelFormat32bppPARGB, &d), Ok);
  EXPECT_EQ(GdipBitmapLockBits(b, &all, ImageLockModeRead, PixelFormat32bppPARGB, &d), WrongState);
  const uint32_t premul = static_cast<const uint32_t*>(d.Scan0)[1];
  EXPECT_EQ(premul >> 24, 0x80u);
  EXPECT_NEAR(static_cast<int>((premul >> 16) & 0xff), 0x80, 1);
  ASSERT_EQ(GdipBitmapUnlockBits(b, &d), Ok);
  // A write lock in 24-bit RGB replaces the pixels, opaque.
  const Rect row{0, 1, 4, 1};
  ASSERT_EQ(GdipBitmapLockBits(b, &row, ImageLockModeWrite, PixelFormat24bppRGB, &d), Ok);
  uint8_t* p = static_cast<uint8_t*>(d.Scan0);
  for (int x = 0; x < 4; ++x) p[3 * x] = 0x11, p[3 * x + 1] = 0x22, p[3 * x + 2] = 0x33;
  ASSERT_EQ(GdipBitmapUnlockBits(b, &d), Ok);
  ARGB c = 0;
  GdipBitmapGetPixel(b, 2, 1, &c);
  EXPECT_EQ(c, 0xff332211u);
  GdipBitmapGetPixel(b, 2, 0, &c);
  EXPECT_EQ(c, 0u);
}

// A stream that hands out a few bytes per read, as pipes and sockets do.
class TrickleStream : public TMemoryStream {
 public:
  int64_t Read(void* buffer, int64_t count) override {
    return TMemoryStream::Read(buffer, std::min<int64_t>(count, 7));
  }
};

TEST(GdiplusImage, SavedPngAndBmpLoadBackTheSamePixels) {
  GpBitmap* b = nullptr;
  GdipCreateBitmapFromScan0(3, 2, 0, PixelFormat32bppARGB, nullptr, &b);
  ImagePtr owner(b);
  GdipBitmapSetPixel(b, 0, 0, 0xffff0000);
  GdipBitmapSetPixel(b, 2, 1, 0xff0000ff);
  for (const CLSID& encoder : {EncoderClsidPNG, EncoderClsidBMP}) {
    TrickleStream stream;
    TStreamAdapter adapter(&stream);
    ASSERT_EQ(GdipSaveImageToStream(b, &adapter, &encoder, nullptr), Ok);
    stream.SetPosition(0);
    GpImage* back = nullptr;
    ASSERT_EQ(GdipLoadImageFromStream(&adapter, &back), Ok);
    ImagePtr backOwner(back);
    ARGB c = 0;
    GdipBitmapGetPixel(static_cast<GpBitmap*>(back), 0, 0, &c);
    EXPECT_EQ(c, 0xffff0000u);
    GdipBitmapGetPixel(static_cast<GpBitmap*>(back), 2, 1, &c);
    EXPECT_EQ(c, 0xff0000ffu);
    GdipBitmapGetPixel(static_cast<GpBitmap*>(back), 1, 0, &c);
    EXPECT_EQ(c >> 24, 0u);
  }
}

TEST(GdiplusStreamAdapter, ReadsSeeksAndCountsReferences) {
  TStringStream s("0123456789");
  auto* a = new TStreamAdapter(&s);
  EXPECT_EQ(a->AddRef(), 2u);
  char buf[4] = {};
  uint32_t got = 0;
  EXPECT_EQ(a->Read(buf, 4, &got), S_OK);
  EXPECT_EQ(std::string(buf, got), "0123");
  uint64_t pos = 0;
  EXPECT_EQ(a->Seek(-2, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos, 8u);
  EXPECT_EQ(a->Read(buf, 4, &got), S_FALSE);  // short read at the end
  EXPECT_EQ(got, 2u);
  STATSTG st;
  EXPECT_EQ(a->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize, 10u);
  EXPECT_EQ(a->Seek(0, 7, nullptr), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(a->Release(), 1u);
  EXPECT_EQ(a->Release(), 0u);  // freed; the stream it referenced lives on
  EXPECT_EQ(s.Size(), 10);
}

}  // namespace
}  // namespace qb::gdiplus::test

// The JPEG corpus through TJPEGImage: decoded samples match libjpeg-turbo's
// digests, warnings are tolerated, hard failures raise libjpeg's message,
// pictures match the reference renderings (CMYK converted as Adobe inverts it),
// and compressing a bitmap keeps the settings it was given.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "CorpusTable.h"
#include "platform/vcl/JpegImage.h"

namespace qb::test {
namespace {

// Runs each corpus file through two routes: DecodeJpegSamples, which returns the raw samples, and
// LoadGraphic into a TJPEGImage, which gives a bitmap. What to expect comes from the columns of a
// manifest, so one loop covers both good and broken files. Raw samples are compared by digest,
// here as lowercase hex, and rendered pictures by the largest channel difference. The test that
// assigns a bitmap draws its own picture and needs no corpus directory.
std::string Md5Hex(const std::vector<uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

TEST(JpegCorpus, EveryFileDecodesToLibjpegsSamplesOrFailsWithItsMessage) {
  QB_REQUIRE_CORPUS(dir, "jpeg");
  const auto rows = ReadManifest("jpeg/manifest.tsv");
  // A changed number of rows stops the test here, so files added to the manifest must be counted
  // in as well.
  ASSERT_EQ(rows.size(), 15u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.at("path"));
    const auto bytes = ReadFileBytes(CorpusDir() / row.at("path"));
    if (row.at("expected") == "must_fail") {
      // The first six characters of the result column are a prefix. The rest is libjpeg's own
      // text, which the exception must repeat after "Invalid JPEG image: ".
      const std::string message = row.at("libjpeg-turbo_2.1.5_result").substr(6);
      try {
        DecodeJpegSamples(bytes.data(), bytes.size());
        // Without this line a broken file that decodes would pass unnoticed, because the check on
        // the message runs only in the handler.
        ADD_FAILURE() << "decoded";
      } catch (const EJPEGError& e) {
        EXPECT_EQ(e.Message(), "Invalid JPEG image: " + message);
      }
      TJPEGImage jpeg;
      EXPECT_THROW(LoadGraphic(CorpusDir() / row.at("path"), jpeg), EInvalidGraphic);
      EXPECT_TRUE(jpeg.Empty());
      continue;
    }
    const TJpegSamples samples = DecodeJpegSamples(bytes.data(), bytes.size());
    EXPECT_EQ(samples.Width, std::stoi(row.at("width")));
    EXPECT_EQ(samples.Height, std::stoi(row.at("height")));
    // The digest allows no tolerance: a single sample off by one fails the row.
    EXPECT_EQ(Md5Hex(samples.Samples), row.at("decoded_md5"));
    EXPECT_EQ(samples.Warnings, std::stoi(row.at("libjpeg_warnings")));
    TJPEGImage jpeg;
    ASSERT_NO_THROW(LoadGraphic(CorpusDir() / row.at("path"), jpeg));
    EXPECT_EQ(jpeg.Width(), samples.Width);
    // One component means grey and an 8-bit bitmap. Any other count, the four of CMYK included, is
    // expected as 24-bit.
    EXPECT_EQ(jpeg.Bitmap().PixelFormat(), samples.Components == 1 ? pf8bit : pf24bit);
  }
}

TEST(JpegCorpus, DecodedPicturesMatchTheReferenceRenderings) {
  QB_REQUIRE_CORPUS(dir, "jpeg");
  int compared = 0;
  for (const auto& row : ReadManifest("jpeg/manifest.tsv")) {
    if (row.at("reference") == "-") continue;
    SCOPED_TRACE(row.at("path"));
    TJPEGImage jpeg;
    LoadGraphic(CorpusDir() / row.at("path"), jpeg);
    const TDibImage reference = LoadReferencePng(CorpusDir() / row.at("reference"));
    // restarts.png came from another libjpeg build; the CMYK reference is
    // within one level of the Adobe conversion.
    const bool cmyk = row.at("path").find("cmyk") != std::string::npos;
    const int tolerance = row.at("path").find("restarts") != std::string::npos ? 2 : cmyk ? 1 : 0;
    EXPECT_LE(MaxChannelDifference(ToBGRA32(jpeg.Bitmap().ToDib()), reference, false), tolerance);
    ++compared;
  }
  // Guards against a loop that skips rows: if references went missing from the manifest, the
  // comparisons above would simply not run.
  EXPECT_EQ(compared, 10);
}

TEST(JpegCorpus, SavingKeepsTheCompressedBytes) {
  QB_REQUIRE_CORPUS(dir, "jpeg/libjpeg-turbo");
  TJPEGImage jpeg;
  LoadGraphic(dir / "testorig.jpg", jpeg);
  TMemoryStream saved;
  jpeg.SaveToStream(saved);
  const auto original = ReadFileBytes(dir / "testorig.jpg");
  ASSERT_EQ(saved.Size(), static_cast<int64_t>(original.size()));
  EXPECT_EQ(std::vector<uint8_t>(saved.Memory(), saved.Memory() + saved.Size()), original);
}

TEST(JpegImage, AssigningABitmapCompressesAtTheImagesQuality) {
  TBitmap bitmap(64, 32);
  bitmap.SetPixelFormat(pf24bit);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = bitmap.ScanLine(y) + 3 * x;
      // The factors keep both ramps within a byte: 63 * 4 = 252 and 31 * 8 = 248. The bytes of a
      // pixel run blue, green, red.
      p[0] = static_cast<uint8_t>(x * 4);
      p[1] = static_cast<uint8_t>(y * 8);
      p[2] = 200;
    }
  TJPEGImage fine, coarse, grey;
  // Quality and pixel format are set before Assign, because Assign is what compresses the bitmap.
  fine.SetCompressionQuality(100);
  coarse.SetCompressionQuality(10);
  grey.SetPixelFormat(jf8Bit);
  fine.Assign(bitmap);
  coarse.Assign(bitmap);
  grey.Assign(bitmap);
  EXPECT_GT(fine.Data().size(), coarse.Data().size());
  EXPECT_EQ(fine.Width(), 64);
  EXPECT_EQ(fine.Height(), 32);
  // JPEG loses a little even at quality 100, so up to 6 levels per channel are accepted.
  EXPECT_LE(MaxChannelDifference(ToBGRA32(fine.Bitmap().ToDib()), ToBGRA32(bitmap.ToDib()), false), 6);
  EXPECT_EQ(grey.Bitmap().PixelFormat(), pf8bit);
  // Back into a bitmap by assignment.
  TBitmap back;
  back.Assign(fine);
  EXPECT_EQ(back.Width(), 64);
  EXPECT_EQ(back.PixelFormat(), pf24bit);
  EXPECT_THROW(fine.SetWidth(10), EInvalidGraphicOperation);
}

TEST(JpegImage, CorruptDataRaisesAndKeepsThePreviousPicture) {
  QB_REQUIRE_CORPUS(dir, "jpeg/libjpeg-turbo");
  TJPEGImage jpeg;
  LoadGraphic(dir / "testorig.jpg", jpeg);
  // Opens with the start-of-image and frame header markers, so it looks like a JPEG until the
  // frame header is read.
  const std::string junk = "\xFF\xD8\xFF\xC0 not really a JPEG";
  TStringStream bad(junk);
  try {
    jpeg.LoadFromStream(bad);
    ADD_FAILURE();
  } catch (const EJPEGError& e) {
    // Searching from position 0 only makes this a test for the prefix; the libjpeg text behind it
    // is left open.
    EXPECT_EQ(e.Message().rfind("Invalid JPEG image: ", 0), 0u);
  }
  EXPECT_EQ(jpeg.Width(), 227);
}

}  // namespace
}  // namespace qb::test

// The resvg suite of the shared corpus: every test listed in passing.txt
// beside this file must still match its reference PNG. A test matches when,
// composited over white and over black, fewer than 1 % of the pixels differ
// by more than 10 % in any channel (the rule of the corpus's conformance
// script). Rendering is what `qbgfx render IN OUT --width W` does: the
// reference's width, the height from the natural aspect, transparent.
//
// With QB_CONFORMANCE_REPORT=FILE in the environment the test renders every
// test of the suite instead and writes "name<TAB>pass|fail|error<TAB>pixels"
// lines to FILE, from which passing.txt is made.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"
#include "support/TestSupport.h"
#include "svg/document/qbSVGGraphic.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// Straight RGBA rows.
struct TImage {
  int Width = 0, Height = 0;
  std::vector<uint8_t> RGBA;
  const uint8_t* At(int x, int y) const { return &RGBA[(static_cast<size_t>(y) * Width + x) * 4]; }
};

bool ReadPng(const fs::path& file, TImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, file.c_str())) return false;
  png.format = PNG_FORMAT_RGBA;
  image.Width = static_cast<int>(png.width);
  image.Height = static_cast<int>(png.height);
  image.RGBA.resize(PNG_IMAGE_SIZE(png));
  const bool ok = png_image_finish_read(&png, nullptr, image.RGBA.data(), 0, nullptr) != 0;
  png_image_free(&png);
  return ok;
}

// The document at the given width, its height keeping the natural aspect;
// straight RGBA. False when the document does not load or has no size.
bool Render(const fs::path& svg, int width, TImage& image, std::string& error) {
  try {
    TkqSVGGraphic graphic;
    graphic.LoadFromFile(svg.string());
    const int w = graphic.Width(), h = graphic.Height();
    if (graphic.Empty() || w <= 0 || h <= 0) {
      error = "empty or sizeless";
      return false;
    }
    const int height = std::max(1, static_cast<int>(std::lround(double(h) * width / w)));
    TBitmap bitmap(width, height);
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetAlphaFormat(afPremultiplied);  // before drawing: nothing to convert yet
    bitmap.Canvas().StretchDraw(TRect{0, 0, width, height}, graphic);
    const TDibImage straight = bitmap.StraightPixels();
    image.Width = width;
    image.Height = height;
    image.RGBA.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      const uint8_t* src = straight.Row(y);  // B, G, R, A
      uint8_t* dst = &image.RGBA[static_cast<size_t>(y) * width * 4];
      for (int x = 0; x < width; ++x, src += 4, dst += 4) dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = src[3];
    }
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

// Pixels differing by more than 10 % in a channel over the worse of a white
// and a black background; the rendering is sampled at the reference's size.
int DifferingPixels(const TImage& ref, const TImage& out) {
  int worst = 0;
  for (int bg : {255, 0}) {
    int n = 0;
    for (int y = 0; y < ref.Height; ++y)
      for (int x = 0; x < ref.Width; ++x) {
        const uint8_t* a = ref.At(x, y);
        const uint8_t* b = out.At(std::min(out.Width - 1, x * out.Width / ref.Width),
                                  std::min(out.Height - 1, y * out.Height / ref.Height));
        for (int c = 0; c < 3; ++c) {
          const double ca = (a[c] * a[3] + bg * (255 - a[3])) / 255.0;
          const double cb = (b[c] * b[3] + bg * (255 - b[3])) / 255.0;
          if (std::fabs(ca - cb) > 25.5) {
            ++n;
            break;
          }
        }
      }
    worst = std::max(worst, n);
  }
  return worst;
}

struct TOutcome {
  std::string Result;  // pass, fail, error
  int Pixels = -1;
  std::string Error;
};

TOutcome RunCase(const fs::path& suite, const std::string& rel) {
  const fs::path svg = suite / rel;
  fs::path ref = svg;
  ref.replace_extension(".png");
  TImage expected, actual;
  TOutcome outcome;
  if (!ReadPng(ref, expected)) return {"error", -1, "reference unreadable"};
  if (!Render(svg, expected.Width, actual, outcome.Error)) return {"error", -1, outcome.Error};
  outcome.Pixels = DifferingPixels(expected, actual);
  outcome.Result = outcome.Pixels <= expected.Width * expected.Height / 100 ? "pass" : "fail";
  return outcome;
}

std::vector<std::string> PassingList() {
  std::ifstream in(fs::path(QB_SOURCE_DIR) / "tests" / "svg" / "conformance" / "passing.txt");
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') names.push_back(line);
  return names;
}

TEST(SVGConformance, EveryListedResvgTestStillMatchesItsReference) {
  QB_REQUIRE_CORPUS(suite, "svg/resvg");
  if (const char* report = std::getenv("QB_CONFORMANCE_REPORT")) {
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(suite))
      if (e.path().extension() == ".svg") all.push_back(fs::relative(e.path(), suite).string());
    std::sort(all.begin(), all.end());
    std::ofstream out(report);
    for (const std::string& rel : all) {
      const TOutcome o = RunCase(suite, rel);
      out << rel << '\t' << o.Result << '\t' << o.Pixels << '\t' << o.Error << '\n';
    }
    return;
  }
  const std::vector<std::string> names = PassingList();
  ASSERT_FALSE(names.empty()) << "tests/svg/conformance/passing.txt lists no test";
  for (const std::string& rel : names) {
    const TOutcome o = RunCase(suite, rel);
    EXPECT_EQ(o.Result, "pass") << rel << ": " << o.Pixels << " pixels differ " << o.Error;
  }
}

}  // namespace
}  // namespace qb

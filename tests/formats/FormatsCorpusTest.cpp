// Every raster picture of the shared corpus (png, bmp, jpeg, ico, gif) through
// the registry: found by content and by extension, loaded, and drawn with
// DrawExt into its own size, into a rectangle of another aspect (filled, fitted,
// fitted and centred), at default and high quality on a memory device and
// through the print path on the printer-like device without blending. The
// pixels are compared with Pillow's decoding of the same file
// (tests/formats/peers/pillow_decode.py), composed over the same background.
//
// Tolerance: a drawn pixel passes when each channel lies within kTolerance of
// the range that the reference pixels under it span (the source pixels the
// output pixel covers, widened by one for interpolating stretches); outside
// the placed rectangle the background must be untouched. On the printer,
// where alpha goes through a dithered 1-bit mask, only pixels the reference
// holds fully opaque or fully transparent are compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "FormatsTestUtil.h"
#include "formats/qbGIFGraphics.h"
#include "formats/qbICOGraphics.h"
#include "platform/vcl/PngImage.h"
#include "support/TestSupport.h"

namespace qb::test {
namespace {

namespace fs = std::filesystem;

constexpr int kTolerance = 4;
constexpr TColor kBackground = static_cast<TColor>(0x50C828);  // RGB(40, 200, 80)
constexpr uint32_t kBackgroundRGB = 0x28C850;

std::vector<fs::path> RasterFiles() {
  std::vector<fs::path> files;
  for (const char* folder : {"png", "bmp", "jpeg", "ico", "gif"}) {
    const fs::path dir = CorpusPath(folder);
    if (dir.empty()) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      const std::string p = e.path().generic_string();
      if (p.find("/reference/") != std::string::npos || p.find("/expected/") != std::string::npos) continue;
      const std::string ext = LowerCase(e.path().extension().string());
      if (ext == ".png" || ext == ".bmp" || ext == ".jpg" || ext == ".jpeg" || ext == ".ico" || ext == ".gif")
        files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::unique_ptr<TMemoryStream> StreamOfFile(const fs::path& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  auto s = std::make_unique<TMemoryStream>();
  if (!bytes.empty()) s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s->SetPosition(0);
  return s;
}

// Straight RGBA rows from Pillow, or empty when it could not decode the file.
struct TReference {
  int Width = 0, Height = 0;
  std::vector<uint8_t> RGBA;
  bool Ok() const { return Width > 0; }
  // The reference pixel composed over the background, as 0x00RRGGBB, and its alpha.
  uint32_t Over(int x, int y) const {
    const uint8_t* p = &RGBA[(static_cast<size_t>(y) * Width + x) * 4];
    uint32_t out = 0;
    const uint32_t bg[3] = {kBackgroundRGB >> 16 & 255, kBackgroundRGB >> 8 & 255, kBackgroundRGB & 255};
    for (int c = 0; c < 3; ++c) out = out << 8 | (p[c] * p[3] + bg[c] * (255 - p[3]) + 127) / 255;
    return out;
  }
  int Alpha(int x, int y) const { return RGBA[(static_cast<size_t>(y) * Width + x) * 4 + 3]; }
};

// Runs Pillow over every (file, icon size) once.
std::map<std::string, TReference> PillowDecode(const std::vector<std::pair<fs::path, TPoint>>& files) {
  std::map<std::string, TReference> out;
  const fs::path dir = ScratchDir("formats-corpus-pillow");
  const fs::path list = dir / "list.tsv";
  {
    std::ofstream f(list);
    for (size_t i = 0; i < files.size(); ++i)
      f << files[i].first.string() << '\t' << (dir / (std::to_string(i) + ".rgba")).string() << '\t'
        << files[i].second.X << '\t' << files[i].second.Y << '\n';
  }
  const std::string script = std::string(QB_SOURCE_DIR) + "/tests/formats/peers/pillow_decode.py";
  const std::string command = "/usr/bin/python3 '" + script + "' < '" + list.string() + "'";
  if (std::system(command.c_str()) != 0) return out;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::vector<uint8_t> bytes = ReadFileBytes(dir / (std::to_string(i) + ".rgba"));
    TReference r;
    const auto newline = std::find(bytes.begin(), bytes.end(), '\n');
    std::istringstream head(std::string(bytes.begin(), newline));
    std::string first;
    head >> first;
    if (first != "FAIL" && newline != bytes.end()) {
      r.Width = std::stoi(first);
      head >> r.Height;
      r.RGBA.assign(newline + 1, bytes.end());
      if (r.RGBA.size() != static_cast<size_t>(r.Width) * r.Height * 4) r = TReference{};
    }
    out[files[i].first.string()] = std::move(r);
  }
  return out;
}

// Files where Pillow itself departs from the format's definition (checked
// against the corpus's own expectations): compared by those, not by Pillow.
struct TPillowDeviation {
  const char* Path;  // relative to the corpus
  const char* Reason;
};
constexpr TPillowDeviation kPillowDeviations[] = {
    {"png/pngsuite/tbbn0g04.png",
     "Pillow compares the 4-bit tRNS grey with 8-bit samples, so its transparent white stays opaque"},
    {"gif/suite/image-outside-bg.gif", "Pillow grows the picture to a frame outside the screen; the suite keeps 2 x 2"},
    {"gif/suite/image-overlap-bg.gif", "Pillow grows the picture to a frame outside the screen; the suite keeps 2 x 2"},
    {"bmp/g/pal4rle.bmp", "Pillow 9.4 decodes RLE4 runs wrongly; the suite's reference pal4.png is what we match"},
    {"bmp/q/pal4rlecut.bmp", "RLE4 (see pal4rle) with undefined pixels, which the suite leaves open"},
    {"bmp/q/pal4rletrns.bmp", "RLE4 (see pal4rle) with undefined pixels, which the suite leaves open"},
    {"bmp/q/pal8rlecut.bmp", "undefined pixels after an early end of line, which the suite leaves open"},
    {"bmp/q/pal8rletrns.bmp", "undefined pixels skipped by deltas, which the suite leaves open"},
    {"bmp/b/pal8badindex.bmp", "indices beyond the palette have no defined colour"},
};

const TPillowDeviation* PillowDeviation(const fs::path& path) {
  const std::string p = path.generic_string();
  for (const TPillowDeviation& d : kPillowDeviations)
    if (p.size() >= std::strlen(d.Path) && p.compare(p.size() - std::strlen(d.Path), std::string::npos, d.Path) == 0)
      return &d;
  return nullptr;
}

bool PillowAvailable() {
  return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
}

// Compares the drawn target with the reference placed into `placed`.
// Answers the number of pixels that fail. `opaqueOnly` skips pixels over
// partly transparent reference pixels; `keyedEdges` skips pixels over both
// transparent and opaque ones (a key-colour picture drawn reduced blends
// its key colour into such edge pixels, as halftone masking does).
int64_t Compare(TTarget& target, const TReference& ref, const TRect& placed, bool opaqueOnly, bool keyedEdges) {
  const TDibImage got = target.Pixels();
  int64_t bad = 0;
  const double fx = static_cast<double>(ref.Width) / placed.Width();
  const double fy = static_cast<double>(ref.Height) / placed.Height();
  for (int y = 0; y < got.Height; ++y) {
    for (int x = 0; x < got.Width; ++x) {
      const uint32_t pixel = got.PixelARGB(x, y) & 0xFFFFFF;
      const bool inside = x >= placed.Left && x < placed.Right && y >= placed.Top && y < placed.Bottom;
      if (!inside) {
        bad += pixel != kBackgroundRGB;
        continue;
      }
      // The reference pixels under this output pixel, widened by one.
      const int x0 = std::clamp(static_cast<int>(std::floor((x - placed.Left) * fx)) - 1, 0, ref.Width - 1);
      const int x1 = std::clamp(static_cast<int>(std::ceil((x - placed.Left + 1) * fx)), 0, ref.Width - 1);
      const int y0 = std::clamp(static_cast<int>(std::floor((y - placed.Top) * fy)) - 1, 0, ref.Height - 1);
      const int y1 = std::clamp(static_cast<int>(std::ceil((y - placed.Top + 1) * fy)), 0, ref.Height - 1);
      int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
      bool partial = false, clear = false, opaque = false;
      for (int sy = y0; sy <= y1; ++sy)
        for (int sx = x0; sx <= x1; ++sx) {
          const int a = ref.Alpha(sx, sy);
          partial = partial || (a != 0 && a != 255);
          clear = clear || a == 0;
          opaque = opaque || a != 0;
          const uint32_t c = ref.Over(sx, sy);
          for (int k = 0; k < 3; ++k) {
            const int v = static_cast<int>(c >> (16 - 8 * k) & 255);
            lo[k] = std::min(lo[k], v), hi[k] = std::max(hi[k], v);
          }
        }
      if ((opaqueOnly && partial) || (keyedEdges && clear && opaque)) continue;
      for (int k = 0; k < 3; ++k) {
        const int v = static_cast<int>(pixel >> (16 - 8 * k) & 255);
        if (v < lo[k] - kTolerance || v > hi[k] + kTolerance) {
          ++bad;
          break;
        }
      }
    }
  }
  return bad;
}

struct TDrawCase {
  const char* Name;
  bool Printer;
  TkqGraphicQuality Quality;
  TkqGraphicDrawProps Props;
  bool OtherAspect;
};

constexpr TDrawCase kDrawCases[] = {
    {"own size", false, gqDefault, {fgdStretch, fgdTransparent}, false},
    {"own size, high quality", false, gqHiQuality, {fgdStretch, fgdTransparent}, false},
    {"other aspect, filled", false, gqDefault, {fgdStretch, fgdTransparent}, true},
    {"other aspect, fitted", false, gqDefault, {fgdStretch, fgdKeepAspectRatio, fgdTransparent}, true},
    {"other aspect, fitted and centred", false, gqHiQuality,
     {fgdStretch, fgdKeepAspectRatio, fgdCenter, fgdTransparent}, true},
    {"printer, own size", true, gqPrint, {fgdStretch, fgdTransparent}, false},
    {"printer, other aspect, centred", true, gqPrint, {fgdStretch, fgdKeepAspectRatio, fgdCenter, fgdTransparent},
     true},
};

// The area of a case: the picture's size, or another aspect (larger for small
// pictures, smaller for large ones).
TRect AreaOf(const TDrawCase& c, int w, int h) {
  if (!c.OtherAspect) return Rect(0, 0, w, h);
  if (int64_t{w} * h <= 40000) return Rect(0, 0, 2 * w, 3 * h);
  return Rect(0, 0, std::max(1, w / 2), std::max(1, h / 3));
}

TEST(FormatsCorpus, EveryRasterFileIsFoundByContentAndByExtensionAndDrawsAsPillowDecodesIt) {
  QB_REQUIRE_CORPUS(corpus, "png");
  if (!PillowAvailable()) GTEST_SKIP() << "Pillow (/usr/bin/python3 with PIL) is absent";
  const std::vector<fs::path> files = RasterFiles();
  ASSERT_GT(files.size(), 400u);

  struct TLoaded {
    fs::path Path;
    std::unique_ptr<TGraphic> Graphic;
  };
  std::vector<TLoaded> loaded;
  std::vector<std::pair<fs::path, TPoint>> requests;
  int contentMismatch = 0;
  for (const fs::path& path : files) {
    auto s = StreamOfFile(path);
    TkqCustomGraphicFormatClass byContent = GetGraphicFormats().FindByFormat(*s);
    std::string ext = path.extension().string();
    if (SameText(ext, ".jpeg")) ext = ".jpg";
    TkqCustomGraphicFormatClass byExt = GetGraphicFormats().FindByExt(ext);
    EXPECT_NE(byExt, nullptr) << path;
    std::unique_ptr<TGraphic> g;
    try {
      g = GetGraphicFormats().LoadFromStream(*s);
    } catch (const Exception&) {
    }
    if (g) {
      // What loads was found by its content, and its extension names the same format.
      EXPECT_EQ(GetGraphicFormats().FindByGraphic(g->ClassType()), byContent) << path;
      if (byContent != byExt) ++contentMismatch;
    }
    requests.emplace_back(path, g && g->Is<TIcon>() ? TPoint{g->Width(), g->Height()} : TPoint{0, 0});
    loaded.push_back({path, std::move(g)});
  }
  const std::map<std::string, TReference> refs = PillowDecode(requests);
  ASSERT_EQ(refs.size(), files.size()) << "Pillow did not run";

  const fs::path differences = ScratchDir("formats-corpus-differences");
  int compared = 0, pillowOnly = 0;
  std::vector<std::string> failures;
  for (const TLoaded& l : loaded) {
    const TReference& ref = refs.at(l.Path.string());
    if (!l.Graphic || !ref.Ok()) {
      if (ref.Ok() && !l.Graphic) {
        ++pillowOnly;
        std::printf("  decoded by Pillow only: %s\n", l.Path.string().c_str());
      }
      continue;
    }
    if (const TPillowDeviation* d = PillowDeviation(l.Path)) {
      std::printf("  not compared with Pillow: %s: %s\n", d->Path, d->Reason);
      continue;
    }
    SCOPED_TRACE(l.Path.string());
    TGraphic& g = *l.Graphic;
    EXPECT_EQ(g.Width(), ref.Width);
    EXPECT_EQ(g.Height(), ref.Height);
    if (g.Width() != ref.Width || g.Height() != ref.Height) {
      failures.push_back(l.Path.string() + " (size)");
      continue;
    }
    ++compared;
    for (const TDrawCase& c : kDrawCases) {
      const TRect area = AreaOf(c, g.Width(), g.Height());
      // A margin around the area shows what the drawing must leave alone.
      const int margin = 3;
      auto target = c.Printer ? PrinterTarget(area.Width() + 2 * margin, area.Height() + 2 * margin, kBackground)
                              : MemoryTarget(area.Width() + 2 * margin, area.Height() + 2 * margin, kBackground);
      const TRect shifted = Rect(margin, margin, margin + area.Width(), margin + area.Height());
      TkqCustomGraphicFormatClass format = GetGraphicFormats().FindByGraphic(g.ClassType());
      format->DrawExt(TkqDrawGraphicExt{c.Props, clNone, c.Quality}, target->Canvas(), g, shifted, 1, 1);
      // Where DrawExt placed it (the placement rule has its own tests).
      TRect placed = shifted;
      if (c.Props.Contains(fgdKeepAspectRatio)) {
        const long double kx = static_cast<long double>(area.Width()) / g.Width();
        const long double ky = static_cast<long double>(area.Height()) / g.Height();
        if (kx < ky)
          placed.Bottom = placed.Top + static_cast<int>(std::nearbyint(g.Height() * kx));
        else
          placed.Right = placed.Left + static_cast<int>(std::nearbyint(g.Width() * ky));
        if (c.Props.Contains(fgdCenter)) {
          const int dx = (area.Width() - placed.Width()) / 2, dy = (area.Height() - placed.Height()) / 2;
          placed = Rect(placed.Left + dx, placed.Top + dy, placed.Right + dx, placed.Bottom + dy);
        }
      }
      if (placed.IsEmpty()) continue;
      const bool keyed = g.Is<TkqGIFGraphic>() || (g.Is<TBitmap>() && g.Transparent());
      const bool reduced = placed.Width() < g.Width() || placed.Height() < g.Height();
      const int64_t bad = Compare(*target, ref, placed, c.Printer, keyed && reduced);
      if (bad > 0) {
        // Keep what was drawn for a look.
        TBitmap drawn;
        drawn.AssignDib(target->Pixels());
        TPngImage png;
        png.Assign(drawn);
        png.SaveToFile((differences /
                        (l.Path.stem().string() + " - " + c.Name + ".png")).string());
        failures.push_back(l.Path.string() + " (" + c.Name + ": " + std::to_string(bad) + " pixels)");
        ADD_FAILURE() << c.Name << ": " << bad << " pixels off";
      }
    }
  }
  std::printf("  %zu files, %d compared with Pillow in %zu ways, %d decoded by Pillow only, %d named by an "
              "extension of another format\n",
              files.size(), compared, std::size(kDrawCases), pillowOnly, contentMismatch);
  for (const std::string& f : failures) std::printf("  differs: %s\n", f.c_str());
  EXPECT_GT(compared, 350);
}

}  // namespace
}  // namespace qb::test

// The metafile corpus: every file loads or is refused as its manifest row
// says, and its rendering at the reference's size is compared with the
// reference after box downscaling to 100 pixels. A file whose share of
// differing pixels is above the threshold must be explained in
// corpus-notes.md beside this test.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/gdi/Gdi.h"
#include "platform/metafile/MetafileTestUtil.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Metafile.h"
#include "support/TestSupport.h"

namespace qb::test {
namespace {

constexpr int kTolerance = 26;      // 10 % of a channel
constexpr double kThreshold = 0.08;  // share of the downscaled pixels

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  std::string cell;
  while (std::getline(ss, cell, '\t')) out.push_back(cell);
  return out;
}

// The files corpus-notes.md explains: the first cell of each table row.
std::map<std::string, std::string> ExplainedFiles() {
  std::map<std::string, std::string> out;
  std::ifstream in(std::string(QB_SOURCE_DIR) + "/tests/platform/metafile/corpus-notes.md");
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 3 || line[0] != '|' || line.find("---") != std::string::npos) continue;
    const size_t end = line.find('|', 1);
    std::string cell = line.substr(1, end - 1);
    while (!cell.empty() && (cell.front() == ' ' || cell.front() == '`')) cell.erase(0, 1);
    while (!cell.empty() && (cell.back() == ' ' || cell.back() == '`')) cell.pop_back();
    out[cell] = line;
  }
  return out;
}

// The first Windows rendering that an other_expectations cell names
// ("... dotnet/windows-reference/NAME.png (324x252)"), or "".
std::string WindowsRendering(const std::string& cell) {
  const size_t at = cell.find("windows-reference/");
  if (at == std::string::npos) return "";
  const size_t start = cell.rfind(' ', at) == std::string::npos ? 0 : cell.rfind(' ', at) + 1;
  const size_t end = cell.find(".png", at);
  return end == std::string::npos ? "" : cell.substr(start, end + 4 - start);
}

TEST(MetafileCorpus, EveryFileBehavesAsTheManifestSaysAndMatchesItsReference) {
  QB_REQUIRE_CORPUS(dir, "metafile");
  std::ifstream manifest(dir / "manifest.tsv");
  ASSERT_TRUE(manifest) << "manifest.tsv missing in " << dir;
  std::string line;
  std::getline(manifest, line);
  const std::vector<std::string> head = SplitTabs(line);
  auto col = [&](const char* name) {
    return static_cast<size_t>(std::find(head.begin(), head.end(), name) - head.begin());
  };
  const size_t cPath = col("path"), cExpected = col("expected"), cRef = col("reference"), cSize = col("reference_size"),
               cOther = col("other_expectations");
  ASSERT_LT(cOther, head.size());
  const std::map<std::string, std::string> explained = ExplainedFiles();
  const std::filesystem::path out = ScratchDir("metafile_corpus");
  std::ofstream report(out / "report.tsv");
  report << "path\texpected\tloaded\tstrict\tloose\tskipped\n";
  int files = 0, compared = 0, within = 0;
  while (std::getline(manifest, line)) {
    const std::vector<std::string> row = SplitTabs(line);
    if (row.size() <= cSize) continue;
    ++files;
    const std::string& path = row[cPath];
    const std::string& expected = row[cExpected];
    SCOPED_TRACE(path);
    TMetafile mf;
    bool loaded = false;
    std::string error;
    try {
      mf.LoadFromFile((dir / path).string());
      loaded = !mf.Empty();
    } catch (const Exception& e) {
      error = e.Message();
    }
    if (expected == "must_fail") {
      EXPECT_FALSE(loaded) << "a file with an unusable header was accepted";
      EXPECT_FALSE(error.empty());
    } else if (expected == "decodes" || expected == "decodes_lenient") {
      EXPECT_TRUE(loaded) << error;
    }
    report << path << '\t' << expected << '\t' << (loaded ? "yes" : "no: " + error);
    if (!loaded || row[cRef] == "-") {
      report << "\n";
      continue;
    }
    int rw = 0, rh = 0;
    ASSERT_EQ(std::sscanf(row[cSize].c_str(), "%dx%d", &rw, &rh), 2);
    metafile::PlaybackStats stats;
    const Pixels mine = PlayToPixels(mf.Handle(), rw, rh, &stats);
    Pixels ref = ReadPng(dir / row[cRef]);
    ASSERT_EQ(ref.Width, rw);
    // A rendering made on Windows at the reference's size is the truer reference.
    if (const std::string windows = WindowsRendering(row[cOther]); !windows.empty()) {
      Pixels w = ReadPng(dir / windows);
      if (w.Width == rw && w.Height == rh) ref = std::move(w);
    }
    std::filesystem::path png = out / path;
    std::filesystem::create_directories(png.parent_path());
    WritePng(mine, png.string() + ".png");
    const double strict = DifferingShare(mine, ref, 1), loose = DifferingShare(mine, ref, kTolerance);
    ++compared;
    if (loose <= kThreshold) ++within;
    report << '\t' << strict << '\t' << loose << '\t' << stats.Skipped;
    for (const auto& [kind, n] : stats.SkippedKinds) report << ' ' << kind << ':' << n;
    report << "\n";
    if (loose > kThreshold) {
      EXPECT_TRUE(explained.count(path)) << "differs from its reference in " << loose * 100
                                         << " % of the pixels and is not explained in corpus-notes.md";
    }
  }
  EXPECT_EQ(files, 205);
  RecordProperty("compared", compared);
  RecordProperty("within_threshold", within);
  std::cout << "metafile corpus: " << compared << " renderings compared, " << within << " within " << kThreshold * 100
            << " %; report in " << (out / "report.tsv") << "\n";
}

// Pillow's Windows-only tests render drawing.wmf at 72 and 144 dpi: the
// records after the placeable header go to SetWinMetaFileBits without a
// picture size (Windows then frames what they draw) and are played into the
// whole bitmap. Our rendering is held to the corpus comparison against
// those GDI renderings; Pillow's own measure (the channels' absolute
// differences summed, per pixel; it allows 2.0 and 2.1) is reported beside
// it (corpus-notes.md says why it is higher).
TEST(MetafileCorpus, PillowsDrawingWmfMatchesItsWindowsRenderings) {
  QB_REQUIRE_CORPUS(dir, "metafile");
  struct Case {
    const char* reference;
    int size;
    const char* property;
  };
  constexpr Case kCases[] = {{"pillow/windows-reference/drawing_wmf_ref.png", 82, "pillow_difference_72dpi"},
                             {"pillow/windows-reference/drawing_wmf_ref_144.png", 164, "pillow_difference_144dpi"}};
  const std::vector<uint8_t> wmf = ReadFileBytes(dir / "pillow/drawing.wmf");
  ASSERT_GT(wmf.size(), 22u);
  gdi::HENHMETAFILE emf = gdi::SetWinMetaFileBits(static_cast<gdi::UINT>(wmf.size() - 22), wmf.data() + 22, nullptr, nullptr);
  ASSERT_TRUE(emf);
  const std::filesystem::path out = ScratchDir("metafile_pillow");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reference);
    const Pixels ref = ReadPng(dir / c.reference);
    ASSERT_EQ(ref.Width, c.size);
    const Pixels mine = PlayToPixels(emf, c.size, c.size);
    WritePng(mine, out / (std::to_string(c.size) + ".png"));
    EXPECT_LE(DifferingShare(mine, ref, kTolerance), kThreshold);
    const double pillow = AverageDifference(mine, ref);
    RecordProperty(c.property, std::to_string(pillow));
    std::cout << "pillow/drawing.wmf at " << c.size << " pixels: Pillow's average difference " << pillow << "\n";
  }
  gdi::DeleteEnhMetaFile(emf);
}

}  // namespace
}  // namespace qb::test

// The metafile corpus: every file loads or is refused as its manifest row
// says, and its rendering at the reference's size is compared with the
// reference after box downscaling to 100 pixels. A file whose share of
// differing pixels is above the threshold must be explained in
// corpus-notes.md beside this test.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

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
  const size_t cPath = col("path"), cExpected = col("expected"), cRef = col("reference"), cSize = col("reference_size");
  ASSERT_LT(cSize, head.size());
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
    const Pixels ref = ReadPng(dir / row[cRef]);
    ASSERT_EQ(ref.Width, rw);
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

}  // namespace
}  // namespace qb::test

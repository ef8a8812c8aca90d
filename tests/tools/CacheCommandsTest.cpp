// `qbgfx cache`: build a cache document from files, read it back in another
// process, extract the pictures, and survive being killed while it works.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "QbgfxProcess.h"
#include "formats/qbPictureGraphics.h"
#include "library/qbLibrary.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/PngImage.h"
#include "support/TestSupport.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::RunQbgfx;

// A few small pictures of our own, so the test runs without the corpus.
std::vector<std::string> WriteFixtures(const fs::path& dir) {
  // The result holds four paths, the last a repeat of the first, so callers can count on files[0]
  // to files[2] being distinct and files[3] being the duplicate.
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    // The widths are 40, 50 and 60, so a picture read back can be told by its width alone.
    b.SetSize(40 + 10 * i, 30);
    // Only the top left pixel is set, to 0x204060, 0x4080C0 and 0x60C120 in turn; together with
    // the width it identifies the picture.
    b.Canvas().SetPixels(0, 0, static_cast<TColor>(0x204060 * (i + 1)));
    const fs::path bmp = dir / ("picture" + std::to_string(i) + ".bmp");
    b.SaveToFile(bmp.string());
    files.push_back(bmp.string());
  }
  files.push_back(files[0]);  // a duplicate
  return files;
}

// Gives bare names, without the folder and without descending into subfolders. The set sorts them,
// so a comparison does not depend on the order in which the directory is read. A folder that does
// not exist throws.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class QbgfxCache : public testing::Test {
protected:
  // gtest makes a new fixture for each test, so this scope surrounds the whole test body, where
  // pictures are also loaded and written in the test's own process.
  TLibraryScope FLibrary;
};

TEST_F(QbgfxCache, BuildInfoAndExtractGiveBackTheStoredBytesByIndex) {
  const fs::path dir = test::ScratchDir("qbgfx-cache");
  std::vector<std::string> files = WriteFixtures(dir);
  const fs::path bounce = fs::path(QB_SOURCE_DIR) / "samples" / "bounce.gif";
  files.push_back(bounce.string());
  const std::string doc = (dir / "cache.xml").string();

  // Both modes build the same document path, so the second round also replaces an existing
  // document. The output folders differ by mode, which keeps the first round's pictures out of the
  // second round's listing.
  for (const char* mode : {"--memory", "--files"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args = {"cache", "build", doc};
    args.insert(args.end(), files.begin(), files.end());
    args.push_back("--hash");
    if (std::string(mode) == "--files") {
      fs::create_directories(dir / "segments");
      args.insert(args.end(), {"--files", (dir / "segments").string()});
    }
    const test::ProcessResult built = RunQbgfx(args);
    ASSERT_EQ(built.Status, 0) << built.Err;
    // The duplicate answers the index of its first copy.
    EXPECT_NE(built.Out.find("1\t" + files[3]), std::string::npos) << built.Out;
    // Five inputs give four entries: the bitmaps take 1 to 3, the repeated path adds none, and so
    // the GIF gets 4 and not 5.
    EXPECT_NE(built.Out.find("4\t" + bounce.string()), std::string::npos) << built.Out;
    // Segment files may live only as long as the build that made them. Since none remain, info and
    // extract below have to work from the document alone.
    if (std::string(mode) == "--files") {
      EXPECT_TRUE(Names(dir / "segments").empty());
    }

    const test::ProcessResult info = RunQbgfx({"cache", "info", doc});
    ASSERT_EQ(info.Status, 0) << info.Err;
    EXPECT_NE(info.Out.find("4 pictures"), std::string::npos) << info.Out;
    EXPECT_NE(info.Out.find("4: gif 64x48"), std::string::npos) << info.Out;

    const fs::path out = dir / (std::string("out") + mode);
    const test::ProcessResult extracted = RunQbgfx({"cache", "extract", doc, out.string()});
    ASSERT_EQ(extracted.Status, 0) << extracted.Err;
    // Comparing whole sets catches extra files as well as missing ones. Names carry the one-based
    // index padded to four digits.
    EXPECT_EQ(Names(out), (std::set<std::string>{"picture-0001.bmp", "picture-0002.bmp", "picture-0003.bmp",
                                                 "picture-0004.gif"}));
    // Bitmaps are stored as their class writes them; the GIF keeps its bytes.
    EXPECT_EQ(test::ReadFileBytes(out / "picture-0004.gif"), test::ReadFileBytes(bounce));
    // Index 2 is the second fixture, i = 1, hence the width 40 + 10 and the doubled colour.
    TBitmap back;
    back.LoadFromFile((out / "picture-0002.bmp").string());
    EXPECT_EQ(back.Width(), 50);
    EXPECT_EQ(back.Canvas().Pixels(0, 0), static_cast<TColor>(0x204060 * 2));
  }
}

TEST_F(QbgfxCache, EveryDecodableCorpusPictureComesBackAsTheBytesItsClassWrites) {
  QB_REQUIRE_CORPUS(corpus, "png");
  std::vector<std::string> files;
  // Runs parallel to files: encoded[k] belongs to files[k]. Both are appended only after the save
  // has succeeded, so a picture that throws leaves neither list longer.
  std::vector<std::string> encoded;  // what each file's graphic writes
  for (const char* folder : {"png", "bmp", "jpeg", "ico", "gif"}) {
    const fs::path dir = test::CorpusPath(folder);
    if (dir.empty()) continue;
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file() && e.path().extension() != ".md" && e.path().extension() != ".tsv" &&
          e.path().filename() != "SHA256SUMS")
        paths.push_back(e.path());
    // Directory iteration has no fixed order; sorting gives the build the same sequence of inputs
    // in each run.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths) {
      try {
        TFileStream in(p.string(), fmOpenRead);
        std::unique_ptr<TGraphic> g = GetGraphicFormats().LoadFromStream(in);
        if (!g || g->Empty()) continue;
        TMemoryStream out;
        g->SaveToStream(out);
        files.push_back(p.string());
        encoded.emplace_back(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
      } catch (const std::exception&) {
        // undecodable corpus files are the other tests' business
      }
    }
  }
  // Guards against passing with hardly any pictures compared, for instance when most of them fail
  // to load.
  ASSERT_GT(files.size(), 100u);
  const fs::path dir = test::ScratchDir("qbgfx-cache-corpus");
  fs::create_directories(dir / "segments");
  for (const bool fileMode : {true, false}) {
    SCOPED_TRACE(fileMode ? "files" : "memory");
    const std::string doc = (dir / "cache.xml").string();
    // Here the options stand before the files, while the first test puts them after, so the
    // command has to accept both orders.
    std::vector<std::string> args = {"cache", "build", doc, "--hash"};
    if (fileMode) args.insert(args.end(), {"--files", (dir / "segments").string()});
    args.insert(args.end(), files.begin(), files.end());
    const test::ProcessResult built = RunQbgfx(args);
    ASSERT_EQ(built.Status, 0) << built.Err.substr(0, 2000);
    const fs::path out = dir / (fileMode ? "out-files" : "out-memory");
    ASSERT_EQ(RunQbgfx({"cache", "extract", doc, out.string()}).Status, 0);
    // Each line of the build's output: INDEX TAB FILE.
    std::istringstream lines(built.Out);
    std::string line;
    size_t checked = 0;
    while (std::getline(lines, line)) {
      const size_t tab = line.find('\t');
      const int index = std::stoi(line.substr(0, tab));
      // A path that was never passed in makes find return the end, so k equals files.size() and
      // the assertion below reports the line.
      const size_t k = static_cast<size_t>(std::find(files.begin(), files.end(), line.substr(tab + 1)) - files.begin());
      ASSERT_LT(k, files.size()) << line;
      std::ostringstream name;
      // The extension depends on the stored format, so the file is looked up by prefix. The final
      // dot matters: "picture-1234." does not match picture-12345.png.
      name << "picture-" << std::setw(4) << std::setfill('0') << index << '.';
      fs::path extracted;
      for (const auto& e : fs::directory_iterator(out))
        if (e.path().filename().string().rfind(name.str(), 0) == 0) extracted = e.path();
      ASSERT_FALSE(extracted.empty()) << line;
      const std::vector<uint8_t> bytes = test::ReadFileBytes(extracted);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), encoded[k]) << line;
      ++checked;
    }
    // Each input must have its own output line, duplicates included, so a file the build dropped
    // silently shows up here.
    EXPECT_EQ(checked, files.size());
  }
}

TEST_F(QbgfxCache, BadDocumentsAndUsageAreReportedPlainly) {
  const fs::path dir = test::ScratchDir("qbgfx-cache-bad");
  const std::string other = (dir / "other.xml").string();
  { std::ofstream(other) << "<?xml version=\"1.0\"?><notacache/>"; }
  // The file is well-formed XML with another root element, so the refusal has to come from looking
  // at the root and not from a parse error.
  const test::ProcessResult r = RunQbgfx({"cache", "info", other});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("not a qbgfx cache document"), std::string::npos) << r.Err;
  // Status 2 stands for wrong usage and 1 for input that fails. Here the list of pictures is
  // missing; in the next line the value of --reduce is refused.
  EXPECT_EQ(RunQbgfx({"cache", "build", (dir / "x.xml").string()}).Status, 2);
  EXPECT_EQ(RunQbgfx({"cache", "build", (dir / "x.xml").string(), other, "--reduce", "150"}).Status, 2);
  const test::ProcessResult missing = RunQbgfx({"cache", "build", (dir / "x.xml").string(), (dir / "none.png").string()});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_NE(missing.Err.find("none.png"), std::string::npos);
}

TEST_F(QbgfxCache, AKilledBuildLeavesTheOldDocumentAndOnlyFilesTheNextCacheRemoves) {
  const fs::path dir = test::ScratchDir("qbgfx-cache-kill");
  const fs::path segments = dir / "segments";
  fs::create_directories(segments);
  std::vector<std::string> files = WriteFixtures(dir);
  // Repeats bring the list to 44 inputs, which gives the build more work for the kill to
  // interrupt.
  for (int i = 0; i < 40; ++i) files.push_back(files[static_cast<size_t>(i % 3)]);
  const std::string doc = (dir / "cache.xml").string();
  std::vector<std::string> args = {"cache", "build", doc, files[0]};
  ASSERT_EQ(RunQbgfx(args).Status, 0);
  // The one-picture document is the reference for all rounds and is not refreshed when a later
  // build completes.
  const std::vector<uint8_t> before = test::ReadFileBytes(doc);

  // The fixed seed repeats the same delays in each run, though the point a build has reached by
  // then still varies with the machine.
  std::mt19937 random(12345);
  // These arguments go to execv directly, so the program path has to come first, unlike in the
  // lists given to RunQbgfx.
  args = {QBGFX_PATH, "cache", "build", doc, "--files", segments.string()};
  args.insert(args.end(), files.begin(), files.end());
  for (int round = 0; round < 6; ++round) {
    // Forking here gives the test the process id it needs to kill the build midway; RunQbgfx hands
    // back a finished result.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::vector<char*> argv;
      // The pointers refer to the child's own copy of args, which stays in place until execv
      // replaces the process.
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      // The build's output is discarded. The _exit below is reached only when execv fails, and it
      // ends the child without running the test program's exit handlers.
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      ::execv(QBGFX_PATH, argv.data());
      ::_exit(127);
    }
    // Waits 0 to 59 ms, so the build may not have begun, be at work or be finished already; the
    // checks below must hold in each case.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));
    ::kill(child, SIGKILL);
    // Waiting for the child means that nothing is still writing when the document and the folder
    // are read.
    int status = 0;
    ::waitpid(child, &status, 0);
    // The document is either the old one or a complete new one.
    const std::vector<uint8_t> now = test::ReadFileBytes(doc);
    // Once a round has replaced the document, later rounds come here too, and info must be able to
    // read it.
    if (now != before) {
      EXPECT_EQ(RunQbgfx({"cache", "info", doc}).Status, 0);
    }
    // Leftovers are allowed after a kill, but they must carry the expected prefix and be readable
    // and writable by the owner alone, mode 0600.
    for (const std::string& name : Names(segments)) {
      EXPECT_EQ(name.rfind("qbPic", 0), 0u) << name;
      EXPECT_EQ(fs::status(segments / name).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
    }
  }
  // The next cache in the folder removes what the killed ones left.
  ASSERT_EQ(RunQbgfx({"cache", "build", (dir / "next.xml").string(), files[0], "--files", segments.string()}).Status, 0);
  EXPECT_TRUE(Names(segments).empty());
  // So does the next save in the folder with a half-written document.
  for (const std::string& name : Names(dir)) EXPECT_EQ(name.find(".qbsave"), std::string::npos) << name;
}

}  // namespace
}  // namespace qb
